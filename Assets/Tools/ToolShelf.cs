using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The salon's sliding panel as the shelf sees it: it may claim a
    // horizontal drag that starts on it.
    public interface IShelfDrawer
    {
        bool IsDrawerDrag(QXTouch touch);
        // -1, 0 or 1: the touch's side of the panel's handle.
        int DrawerDirection(QXTouch touch);
    }

    // The shelf of styling tools at the bottom of the screen, in trays of
    // which one is shown. A touch that starts on a tool goes to the tray's
    // parts and, once drawn up past the pick-up line, to the tool rack; a
    // touch anywhere on the shelf may drag it sideways to the next tray.
    [Serializable]
    public class ToolShelf : ManagedModule
    {
        public QXTouchHandler[] trays = new QXTouchHandler[0];
        public bool locked;
        public bool open;
        [NonSerialized] public QXTouch shelfTouch;
        public ShelfScroller scroller;
        [NonSerialized] public ToolRack toolRack;
        [NonSerialized] public ItemDragPart itemDrag;
        [NonSerialized] public bool touchHeld;
        [NonSerialized] public QXTouchHandler currentTray;
        [NonSerialized] TouchListHandler registered;

        public QXTouchHandler CurrentTray
        {
            get { return currentTray; }
            set { currentTray = value; }
        }

        // The scroller exists as soon as the shelf has an owner, so trays
        // waking after it find it.
        public override void OnAttach() { EnsureScroller(); }

        // Trays, rack and input are all there on the owner's first frame.
        public override void OnModuleFirstFrame()
        {
            InitShelf();
            if (!ManagedBehaviour.IsPlaying)
                return;
            scroller.InitScroller();
            RegisterTouches();
        }

        void EnsureScroller()
        {
            if (owner != null)
            {
                ManagedBehaviour.EnsureChild(owner, ref scroller);
                // A scroller from the scene's data joins the owner too.
                if (!owner.modules.Contains(scroller))
                    owner.AddModule(scroller);
            }
            else if (scroller == null)
                scroller = new ShelfScroller();
            scroller.shelf = this;
        }

        public void InitShelf()
        {
            EnsureScroller();
            if (!ManagedBehaviour.IsPlaying)
                return;
            trays = SortedTrays(trays);
            for (int i = 0; i < trays.Length; ++i)
                trays[i].handlerIndex = i;
            currentTray = FindTray(1);
            scroller.LayoutTrays(trays);
            GameController root = GameController.GetRoot();
            if (root != null)
            {
                toolRack = root.toolRack;
                itemDrag = root.itemDrag;
            }
        }

        // Greatest x first; the few trays of a shelf sort by insertion.
        static QXTouchHandler[] SortedTrays(QXTouchHandler[] source)
        {
            var sorted = new List<QXTouchHandler>();
            if (source != null)
                foreach (QXTouchHandler tray in source)
                    if (tray != null)
                        sorted.Add(tray);
            for (int i = 1; i < sorted.Count; ++i)
            {
                QXTouchHandler tray = sorted[i];
                int at = i;
                while (at > 0 && CompareByX(tray, sorted[at - 1]) < 0)
                {
                    sorted[at] = sorted[at - 1];
                    --at;
                }
                sorted[at] = tray;
            }
            return sorted.ToArray();
        }

        // Never reports two trays as equal: a tray with the greater x comes first.
        public static int CompareByX(QXTouchHandler a, QXTouchHandler b)
        {
            return a.transform.position.x > b.transform.position.x ? -1 : 1;
        }

        public void RegisterTouches()
        {
            TouchInput input = TouchInput.Instance;
            if (input == null)
                return;
            if (registered == null)
                registered = HandleTouches;
            input.AddTouchHandler(registered, QXTouchPriority.Shelf);
        }

        // Leaves the input hub (the scene ends).
        public void Unregister()
        {
            TouchInput input = TouchInput.Instance;
            if (input != null && registered != null)
                input.RemoveTouchHandler(registered);
        }

        public void HandleTouches(List<QXTouch> touches)
        {
            if (locked || !open)
                return;
            if (shelfTouch != null)
            {
                FollowShelfTouch();
                return;
            }
            if (itemDrag != null && itemDrag.HoldsItem())
                return;
            foreach (QXTouch touch in touches)
            {
                if (touch.claimed || touch.phase != QXTouch.kBegan)
                    continue;
                Ray ray = scroller.ShelfRay(touch);
                bool onPart = false;
                if (currentTray != null && currentTray.TryTakeTouch(ray, touch, out onPart))
                {
                    shelfTouch = touch;
                    touch.claimed = true;
                }
                if (scroller.AreaHitBy(ray))
                {
                    scroller.BeginShelfDrag(touch, onPart);
                    shelfTouch = touch;
                    touch.claimed = true;
                    break;
                }
                if (shelfTouch != null)
                    break;
            }
            if (shelfTouch != null)
                touchHeld = true;
        }

        void FollowShelfTouch()
        {
            QXTouch touch = shelfTouch;
            if (touch.phase == QXTouch.kMoved)
            {
                scroller.UpdateShelfDrag(touch);
                if (touchHeld)
                    CheckPickUp(touch);
                return;
            }
            if (currentTray != null)
                currentTray.ReleaseTouchOnPart(scroller.ShelfRay(touch), touch);
            scroller.EndShelfDrag(touch);
            shelfTouch = null;
        }

        public void CheckPickUp(QXTouch touch)
        {
            if (scroller.IsBusy())
            {
                touchHeld = false;
                return;
            }
            if (touch.position.y <= scroller.pickUpLineY)
                return;
            if (toolRack != null)
                toolRack.TouchBegan(touch);
            shelfTouch = null;
            touchHeld = false;
        }

        public QXTouchHandler FindTray(int id)
        {
            foreach (QXTouchHandler tray in trays)
                if (tray != null && tray.handlerId == id)
                    return tray;
            return null;
        }

        public void StepTray(int step)
        {
            if (currentTray == null || trays.Length == 0)
                return;
            int index = Mathf.Clamp(currentTray.handlerIndex + step, 0, trays.Length - 1);
            SelectTray(trays[index].handlerId);
        }

        public void SelectTray(int id)
        {
            if (currentTray != null && currentTray.IsTouched && currentTray.handlerId != id)
                currentTray.OnTouchEnded();
            currentTray = FindTray(id);
            if (currentTray != null)
                scroller.SetTarget(currentTray);
        }

        public void Lock()
        {
            locked = true;
            if (toolRack != null)
                toolRack.SelectTool(0);
            HideCurrentTray();
        }

        public void Open()
        {
            open = true;
            ShowCurrentTray();
        }

        public void SetTouchHeld() { touchHeld = true; }
        public void ClearTouchHeld() { touchHeld = false; }

        public void ClearShelfTouch()
        {
            shelfTouch = null;
            touchHeld = false;
        }

        public void DisableDrag() { scroller.canDrag = false; }

        public void ShowCurrentTray()
        {
            if (open && currentTray != null)
                currentTray.OnTouchBegan();
        }

        public void RestCurrentTray()
        {
            if (open && currentTray != null)
                currentTray.OnTouchMoved();
        }

        public void HideCurrentTray()
        {
            if (currentTray != null)
                currentTray.OnTouchEnded();
        }
    }

    // Moves the shelf's root towards the shown tray, turns finger movement
    // into shelf movement with an elastic limit and decides on release
    // whether the shelf steps to the neighbouring tray.
    [Serializable]
    public class ShelfScroller : ManagedModule
    {
        public const float kSwipeFactor = 0.08f;
        public const float kElasticFactor = 0.25f;
        public const float kAreaWidening = 50f;
        // Past the elastic range by this much the shelf no longer follows.
        public const float kElasticOvershoot = 0.1f;
        public const float kMoveRate = 10f;
        public const float kLeanFactor = 5f;
        public const float kPush = 10f;
        public static readonly Vector3 kAlternateCameraPosition = new Vector3(0f, 1.582f, 2.7f);

        [NonSerialized] public ToolShelf shelf;
        public Transform shelfRoot;
        public Camera shelfCamera;
        [NonSerialized] public IShelfDrawer drawer;
        [NonSerialized] public float velocity;
        [NonSerialized] public float traySpacing;
        [NonSerialized] public float pickUpLineY;
        [NonSerialized] public bool moving = true;
        [NonSerialized] public bool tracking;
        [NonSerialized] public bool startedOnPart;
        [NonSerialized] public bool canDrag;
        [NonSerialized] public bool dragging;
        [NonSerialized] public bool touchActive;
        [NonSerialized] public bool drawerTouch;
        [NonSerialized] public Vector3 dragStartWorld;
        [NonSerialized] public float worldPerPixel;
        [NonSerialized] public Vector3 target;
        [NonSerialized] public float swipeDistance;
        public float settleDistance = 0.1f;
        [NonSerialized] public Vector2 elasticRange;
        [NonSerialized] public Vector2 trayRange;
        [NonSerialized] public Bounds shelfArea;
        [NonSerialized] public SalonCharacter character;
        // Without two trays there is no spacing: the shelf stays put.
        [NonSerialized] public bool scrollable;
        [NonSerialized] public bool hasArea;
        [NonSerialized] public bool initialised;
        [NonSerialized] bool layoutReported;

        public override void OnModuleUpdate() { UpdateScroller(); }

        public void InitScroller()
        {
            GameController root = GameController.GetRoot();
            if (root != null)
            {
                if (shelf == null)
                    shelf = root.toolShelf;
                if (shelfCamera == null && root.cameraModule != null)
                    shelfCamera = root.cameraModule.camera;
                drawer = root.drawer;
                character = root.CurrentCharacter();
            }
            if (shelfCamera == null && TouchInput.Instance != null)
                shelfCamera = TouchInput.InputCamera;
            if (shelfRoot != null)
                target = shelfRoot.position;
            Camera view = ViewCamera();
            if (view != null)
            {
                float width = Screen.width;
                Vector3 left = QXTouch.PointOnPlaneZ(view, new Vector3(0f, 0f, 0f), 0f);
                Vector3 right = QXTouch.PointOnPlaneZ(view, new Vector3(width, 0f, 0f), 0f);
                worldPerPixel = width > 0f ? (left.x - right.x) / width : 0f;
            }
            pickUpLineY = ComputePickUpLineY();
            if (ScreenInfoInstance.Instance.GetInt(ScreenInfoInstance.kShelfLayoutKey) == 1 && shelfCamera != null)
                shelfCamera.transform.localPosition = kAlternateCameraPosition;
            initialised = true;
        }

        // The trays are seen, and so touched, through the shelf camera: it
        // moves with the root, so only its rays meet the tray shown. Without
        // one the input camera serves.
        public Camera ViewCamera()
        {
            if (shelfCamera != null)
                return shelfCamera;
            return TouchInput.Instance != null ? TouchInput.InputCamera : null;
        }

        public Ray ShelfRay(QXTouch touch)
        {
            Camera view = ViewCamera();
            return view != null ? touch.GetTouchWorldRayFrom(view) : touch.GetTouchWorldRay();
        }

        // The ray of a touch on a part of the shelf, through the game's shelf
        // camera; the input camera's ray where there is no shelf.
        public static Ray PartRay(QXTouch touch)
        {
            GameController root = GameController.GetRoot();
            ShelfScroller scroller = root != null && root.toolShelf != null ? root.toolShelf.scroller : null;
            return scroller != null ? scroller.ShelfRay(touch) : touch.GetTouchWorldRay();
        }

        public void LayoutTrays(QXTouchHandler[] trays)
        {
            int count = trays != null ? trays.Length : 0;
            hasArea = count > 0 && trays[0].areaCollider != null;
            if (hasArea)
            {
                shelfArea = trays[0].areaCollider.bounds;
                shelfArea.size += new Vector3(kAreaWidening, 0f, 0f);
            }
            scrollable = count >= 2;
            if (!scrollable)
            {
                // One tray has no spacing to scroll by: it stays where it is.
                if (!layoutReported)
                    Log("Tool shelf has " + count + " tray(s): it needs two to scroll, so it stays put");
                layoutReported = true;
                float x = count > 0 ? trays[0].transform.position.x : 0f;
                traySpacing = swipeDistance = 0f;
                trayRange = elasticRange = new Vector2(x, x);
                return;
            }
            float first = trays[0].transform.position.x;
            float last = trays[count - 1].transform.position.x;
            traySpacing = Mathf.Abs(first - trays[1].transform.position.x);
            swipeDistance = kSwipeFactor * traySpacing;
            trayRange = new Vector2(last, first);
            elasticRange = new Vector2(last - kElasticFactor * traySpacing, first + kElasticFactor * traySpacing);
        }

        // The screen y of the area's top edge, seen through the shelf
        // camera, raised by half.
        public float ComputePickUpLineY()
        {
            if (shelfCamera == null || !hasArea)
                return 0f;
            Ray ray = shelfCamera.ScreenPointToRay(new Vector3(Screen.width * 0.5f, 0f, 0f));
            Vector3 max = shelfArea.max, min = shelfArea.min;
            var plane = new Plane(new Vector3(0f, 0f, 1f), new Vector3(max.x, max.y, min.z));
            Vector3 hit = QXTouch.RayOnPlane(ray, plane);
            Vector3 screen = shelfCamera.WorldToScreenPoint(new Vector3(hit.x, max.y, min.z));
            return screen.y * 1.5f;
        }

        public void SetTarget(QXTouchHandler tray)
        {
            if (tray != null)
                target = tray.transform.position;
        }

        public bool AreaHitBy(Ray ray) { return hasArea && shelfArea.IntersectRay(ray); }

        bool DrawerClaims(QXTouch touch) { return drawer != null && drawer.IsDrawerDrag(touch); }

        public void BeginShelfDrag(QXTouch touch, bool onPart)
        {
            touchActive = true;
            tracking = true;
            canDrag = true;
            startedOnPart = onPart;
            dragging = false;
            dragStartWorld = touch.WorldPoint(ViewCamera(), 0f);
            drawerTouch = DrawerClaims(touch);
            if (drawerTouch)
                StartMoving();
        }

        public void UpdateShelfDrag(QXTouch touch)
        {
            if (!touchActive)
                return;
            if (drawerTouch)
            {
                drawerTouch = DrawerClaims(touch);
                if (!drawerTouch)
                {
                    Arrive();
                    shelf.SetTouchHeld();
                }
            }
            if (tracking && canDrag)
                WatchForDrag(touch);
            else if (dragging)
                Follow(touch);
        }

        void WatchForDrag(QXTouch touch)
        {
            Vector3 w = touch.WorldPoint(ViewCamera(), 0f);
            float dy = touch.position.y - pickUpLineY;
            float height = Mathf.Max(1f, Screen.height);
            float tolerance = Mathf.Lerp(0.01f, 0.05f, Mathf.Clamp01(Mathf.Abs(dy) / height * 4f));
            if (dy > 0f || Mathf.Abs(w.y - dragStartWorld.y) > tolerance)
            {
                dragging = false;
                tracking = false;
                return;
            }
            float dx = Mathf.Abs(w.x - dragStartWorld.x);
            if (startedOnPart)
            {
                // No drag starts from a tool.
                if (touch.updateCount > 10 || dx > 0.3f)
                {
                    dragging = false;
                    tracking = false;
                }
            }
            else if (dx > 0.1f && scrollable)
            {
                dragging = true;
                drawerTouch = false;
                tracking = false;
                StartMoving();
            }
        }

        // The step shrinks as the finger pushes past the elastic range and
        // is gone once it is kElasticOvershoot past it.
        public void Follow(QXTouch touch)
        {
            float m = (touch.position.x - touch.previousPosition.x) * worldPerPixel;
            float unclamped = target.x + m;
            float s = Mathf.Clamp(unclamped, elasticRange.x, elasticRange.y);
            target.x += Mathf.Lerp(s - target.x, 0f, Mathf.Abs(s - unclamped) / kElasticOvershoot);
        }

        public void EndShelfDrag(QXTouch touch)
        {
            if (!touchActive)
                return;
            Follow(touch);
            tracking = true;
            Vector2 moved = touch.position - touch.startPosition;
            float push;
            if (touch.IsSwipe() && Mathf.Abs(moved.x) > 2f * Mathf.Abs(moved.y))
                push = moved.x * kPush;
            else if (!dragging && DrawerClaims(touch))
                push = drawer.DrawerDirection(touch) * kPush;
            else
                push = shelf.currentTray != null ? target.x - shelf.currentTray.transform.position.x : 0f;
            int step = Mathf.Abs(push) < swipeDistance ? 0 : (push > 0f ? -1 : 1);
            shelf.StepTray(step);
            dragging = false;
            touchActive = false;
            drawerTouch = false;
        }

        public void StartMoving()
        {
            if (moving)
                return;
            moving = true;
            if (shelf.toolRack != null)
                shelf.toolRack.SelectTool(0);
            shelf.HideCurrentTray();
        }

        public void Arrive()
        {
            moving = false;
            shelf.ShowCurrentTray();
        }

        public void UpdateScroller()
        {
            if (!initialised || shelfRoot == null)
                return;
            Vector3 old = shelfRoot.position;
            float d = Vector2.Distance(new Vector2(old.x, old.y), new Vector2(target.x, target.y));
            if (!moving)
            {
                if (d > settleDistance)
                    StartMoving();
                else
                    shelf.RestCurrentTray();
            }
            else if (d <= settleDistance && !touchActive)
            {
                Arrive();
            }
            Vector3 next = Vector3.Lerp(old, target, Time.deltaTime * kMoveRate);
            shelfRoot.position = next;
            velocity = (old - next).magnitude;
            if (character != null && character.animation != null)
                character.animation.SetLean((old.x - next.x) * kLeanFactor);
        }

        public bool IsBusy() { return dragging || drawerTouch; }
        public bool IsMovingOrDragging() { return dragging || moving; }

        // 0 at the first tray (the greatest x), 1 at the last; 0 for a shelf without a range.
        static float Position01(float x, Vector2 range)
        {
            float span = range.y - range.x;
            return span == 0f ? 0f : 1f - (x - range.x) / span;
        }

        public float RootPosition01() { return shelfRoot != null ? Position01(shelfRoot.position.x, trayRange) : 0f; }

        public float CameraPosition01()
        {
            return shelfCamera != null ? Position01(shelfCamera.transform.position.x, trayRange) : 0f;
        }

        public float RootPositionElastic01()
        {
            return shelfRoot != null ? Position01(shelfRoot.position.x, elasticRange) : 0f;
        }
    }
}
