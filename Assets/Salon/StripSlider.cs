using System;
using System.Collections.Generic;
using KavoGrowTool;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // One station's marker on the strip.
    public class StripItem
    {
        public Transform transform;
        public StripSlider slider;
        public float position;
        public float speed;
        public Vector3 startPosition;
        public Vector3 fullScale;
        public Vector3 zeroScale = Vector3.zero;
        public float startTime;
    }

    // The handle that slides along the strip with the view.
    public class StripHandle
    {
        public Transform transform;
        public StripSlider slider;
        public StationModule stationModule;
        public Renderer renderer;
        public Vector3 position;
        public Vector3 baseScale;
        public bool intro = true;
        public bool held;
        public float elapsed;
        public float duration;
        public Vector3 fromScale;
        public Vector3 toScale;
        public AnimationCurve curve;

        public void Update(Vector3 at, bool flag)
        {
            position = at;
            transform.position = at;
            if (!intro)
            {
                bool nowHeld = flag || stationModule.viewMover.IsMoving;
                if (nowHeld != held)
                {
                    held = nowHeld;
                    elapsed = 0f;
                    fromScale = transform.localScale;
                    if (held)
                    {
                        toScale = baseScale * slider.activeScale;
                        duration = slider.activeDuration;
                        curve = slider.activeCurve;
                    }
                    else
                    {
                        toScale = baseScale;
                        duration = slider.normalDuration;
                        curve = slider.normalCurve;
                    }
                }
            }
            if (elapsed < duration)
            {
                elapsed += Time.deltaTime;
                transform.localScale = Vector3.LerpUnclamped(fromScale, toScale, curve.Evaluate(elapsed));
                if (elapsed >= duration)
                    intro = false;
            }
        }
    }

    // A strip of markers, one per station, with a handle that follows the
    // view; a sideways drag on the strip moves between stations.
    public class StripSlider : ScriptBehaviour
    {
        public Transform itemParent;
        public Component template;
        public Color handleColour = Color.white;
        public Collider stripCollider;
        public float activeScale = 1.3f;

        public StationModule stationModule;
        public Camera stripCamera;
        public float halfSpacing;
        public float halfStep;
        public StripItem[] items;
        public AnimationCurve popCurve;
        public float popDuration;
        public AnimationCurve delayCurve;
        public StripHandle handle;
        public float viewPosition;
        public float reveal;
        public AnimationCurve activeCurve;
        public AnimationCurve normalCurve;
        public float activeDuration;
        public float normalDuration;
        public AnimationCurve introCurve;
        public bool popping;

        public const int kTallUpright = 1;
        // The device's long-screen kind (0 ordinary, 1 tall and upright, 2 tall
        // and sideways) as the device facts hold it; tests replace it.
        public static Func<int> longScreenKind = () => (int)(LongScreenKind)ServicesFacade.GetDeviceFacts()[DeviceFacts.LongScreenKindKey];

        // The drag on the strip the station selector follows, if any.
        [NonSerialized] public QXTouch dragTouch;
        [NonSerialized] bool m_Registered;

        static float LastKeyTime(AnimationCurve curve)
        {
            Keyframe[] keys = curve.keys;
            return keys.Length == 0 ? 0f : keys[keys.Length - 1].time;
        }

        void Start()
        {
            Build();
        }

        public void Build()
        {
            GameController controller = GameController.GetRoot();
            stationModule = controller.stationModule;
            SalonTuning tuning = controller.tuning;
            activeCurve = tuning.stripActiveCurve;
            normalCurve = tuning.stripNormalCurve;
            popCurve = tuning.stripPopCurve;
            delayCurve = tuning.stripDelayCurve;
            introCurve = tuning.stripIntroCurve;
            popDuration = LastKeyTime(popCurve);
            activeDuration = LastKeyTime(activeCurve);
            normalDuration = LastKeyTime(normalCurve);
            stripCamera = controller.cameraModule.secondCamera;

            // A tall screen held upright raises the strip clear of the shelf;
            // it stays in its own plane in front of the customer (at z 0 it
            // would stand behind the salon's back wall).
            if (longScreenKind() == kTallUpright)
                transform.position += new Vector3(0f, 0.33f, 0f);

            float width = Screen.width;
            Vector3 projected = stripCamera.WorldToScreenPoint(transform.position);
            Vector3 start = stripCamera.ScreenToWorldPoint(new Vector3(width / 4f, projected.y, projected.z));
            Vector3 end = stripCamera.ScreenToWorldPoint(new Vector3(3f * width / 4f, projected.y, projected.z));
            // The strip runs from the screen's left quarter towards its right:
            // along -x through a camera looking down -z, along +x through one
            // looking down +z (the salon's), so the first station's marker is
            // on the left either way and a touch left of the handle leads back.
            float along = end.x < start.x ? -1f : 1f;
            float length = Mathf.Abs(start.x - end.x);
            Bounds bounds = stripCollider.bounds;
            if (length > bounds.size.x)
            {
                start.x = along < 0f ? bounds.max.x : bounds.min.x;
                length = bounds.size.x;
            }
            var box = stripCollider as BoxCollider;
            if (box != null)
            {
                Vector3 size = box.size;
                box.size = new Vector3(10f * size.x, size.y, size.z);
            }

            int count = stationModule.stations.Count;
            items = new StripItem[count];
            Transform templateTransform = template.transform;
            for (int i = 0; i < count; ++i)
            {
                // A lone station's marker sits at the strip's start.
                float p = count < 2 ? 0f : (float)i / (count - 1);
                GameObject clone = Object.Instantiate(template.gameObject);
                clone.SetActive(true);
                Transform marker = clone.transform;
                marker.SetParent(itemParent, true);
                marker.position = start + new Vector3(along, 0f, 0f) * length * p;
                marker.rotation = templateTransform.rotation;
                var item = new StripItem
                {
                    transform = marker,
                    slider = this,
                    position = p,
                    speed = Mathf.Lerp(0.7f, 1f, p),
                    startPosition = marker.position,
                    fullScale = marker.localScale,
                };
                marker.localScale = Vector3.zero;
                items[i] = item;
            }

            handle = new StripHandle
            {
                transform = templateTransform,
                slider = this,
                stationModule = stationModule,
                renderer = template.GetComponent<Renderer>(),
                baseScale = templateTransform.localScale,
            };
            if (handle.renderer != null)
                handle.renderer.material.color = handleColour;

            if (count < 2)
            {
                halfSpacing = 0f;
                halfStep = 0f;
            }
            else
            {
                float startX = stripCamera.WorldToScreenPoint(start).x;
                float secondX = stripCamera.WorldToScreenPoint(items[1].startPosition).x;
                halfSpacing = Mathf.Abs(startX - secondX) * 0.5f;
                halfStep = 0.5f / (count - 1);
            }

            TouchInput hub = Application.isPlaying ? TouchInput.Instance : null;
            if (hub != null && !m_Registered)
            {
                // Ahead of the tool in hand, which takes every touch that begins.
                hub.AddTouchHandler(OnTouches, QXTouchPriority.Shelf);
                m_Registered = true;
            }
        }

        void OnDestroy()
        {
            TouchInput hub = TouchInput.Instance;
            if (m_Registered && hub != null)
                hub.RemoveTouchHandler(OnTouches);
            m_Registered = false;
        }

        // The touch code's side of the strip: a touch nobody holds that drags
        // the strip is taken, and while it lasts the view steps one station
        // at a time towards it, each step once the view has reached the last.
        public void OnTouches(List<QXTouch> touches)
        {
            if (items == null)
                return;
            if (dragTouch != null && dragTouch.phase == QXTouch.kEnded)
                dragTouch = null;
            if (dragTouch == null)
            {
                // While the stations are off (the entrance) or locked (the finish) nothing drags.
                if (!stationModule.switchedOn || stationModule.locked)
                    return;
                foreach (QXTouch touch in touches)
                    if (!touch.claimed && touch.phase != QXTouch.kEnded && IsStripDrag(touch))
                    {
                        dragTouch = touch;
                        touch.claimed = true;
                        break;
                    }
                if (dragTouch == null)
                    return;
            }
            StepTowards(dragTouch);
        }

        // One station towards the touch: a direction of 1 leads back to the first.
        public void StepTowards(QXTouch touch)
        {
            if (stationModule.viewMover.IsMoving || !IsStripDrag(touch))
                return;
            int count = stationModule.stations.Count;
            int index = Mathf.RoundToInt(stationModule.viewMover.target * (count - 1)) - (int)DragDirection(touch);
            if (index >= 0 && index < count)
                stationModule.SelectStation(stationModule.stations[index].id);
        }

        public void StartPopIn()
        {
            popping = true;
            foreach (StripItem item in items)
                item.startTime = Time.time + delayCurve.Evaluate(item.position);
        }

        public void RestartHandle()
        {
            handle.intro = true;
            handle.elapsed = 0f;
            handle.fromScale = Vector3.zero;
            handle.toScale = handle.baseScale * activeScale;
            handle.duration = LastKeyTime(introCurve);
            handle.curve = introCurve;
        }

        public void SetReveal(float value) { reveal = value; }

        public Vector3 HandlePosition()
        {
            viewPosition = stationModule.viewMover.current;
            float s = Mathf.Lerp(viewPosition, stationModule.viewMover.target, reveal);
            return Vector3.Lerp(items[0].startPosition, items[items.Length - 1].startPosition, s);
        }

        void Update()
        {
            if (items != null)
                Animate();
        }

        internal void Animate()
        {
            if (popping)
            {
                bool animating = false;
                foreach (StripItem item in items)
                {
                    float t = Mathf.Max(Time.time - item.startTime, 0f) * item.speed;
                    item.transform.localScale = Vector3.LerpUnclamped(item.zeroScale, item.fullScale, popCurve.Evaluate(t));
                    if (t <= popDuration)
                        animating = true;
                }
                popping = animating;
            }
            if (items.Length > 0)
                handle.Update(HandlePosition(), reveal != 0f);
        }

        public float DragDirection(QXTouch touch)
        {
            float h = stripCamera.WorldToScreenPoint(handle.transform.position).x;
            float b = h - touch.position.x;
            if (Mathf.Abs(b) <= halfSpacing)
                return 0f;
            return b >= 0f ? 1f : -1f;
        }

        // Whether moving the given way leaves the view on the strip; a strip
        // with fewer than two stations never moves.
        public bool CanMove(float direction)
        {
            if (items.Length < 2 || direction == 0f)
                return false;
            if (direction > 0f && viewPosition - halfStep <= 0f)
                return false;
            return !(direction < 0f && viewPosition + halfStep >= 1f);
        }

        public bool IsStripDrag(QXTouch touch)
        {
            RaycastHit hit;
            bool now = stripCollider.Raycast(touch.GetTouchWorldRayFrom(stripCamera), out hit, 1000f);
            Ray from = stripCamera.ScreenPointToRay(new Vector3(touch.startPosition.x, touch.startPosition.y, 0f));
            bool began = stripCollider.Raycast(from, out hit, 1000f);
            bool movable = CanMove(DragDirection(touch));
            return now && began && !touch.IsQuickSwipe() && !touch.IsQuickDrag() && movable;
        }
    }
}
