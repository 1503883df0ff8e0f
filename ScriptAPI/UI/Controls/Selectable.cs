using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // The base of every interactive control: its navigation links, its state
    // (from the pointer, the selection, its own flag and the canvas groups
    // above it) and how that state shows on its target graphic. Enabled
    // controls sit in one list, which directional navigation searches.
    [ComponentMenu("UI/Selectable", 70)]
    [EditModeExecution]
    [SingleComponent]
    public class Selectable : UIComponentBase, IMoveReceiver, IPointerDownReceiver, IPointerUpReceiver, IPointerEnterReceiver,
                              IPointerExitReceiver, ISelectReceiver, IDeselectReceiver
    {
        static readonly List<Selectable> s_Registered = new List<Selectable>();

        [FormerlySerializedAs("navigation")] [SerializeField] Navigation m_Navigation = Navigation.defaultNavigation;
        [FormerlySerializedAs("transition")] [SerializeField] Transition m_Transition = Transition.ColorTint;
        [FormerlySerializedAs("colors")] [SerializeField] StateColours m_Colors = StateColours.defaultStateColours;
        [FormerlySerializedAs("spriteState")] [SerializeField] StateSprites m_SpriteState;
        [FormerlySerializedAs("animationTriggers")] [SerializeField] StateTriggers m_AnimationTriggers = new StateTriggers();
        [TooltipText("Can the Selectable be interacted with?")] [SerializeField] bool m_Interactable = true;
        [FormerlySerializedAs("m_HighlightGraphic")] [FormerlySerializedAs("highlightGraphic")] [SerializeField] Graphic m_TargetGraphic;

        [NonSerialized] bool m_GroupsPermit = true;
        [NonSerialized] InteractionState m_State = InteractionState.Normal;
        readonly List<CanvasGroup> m_GroupScratch = new List<CanvasGroup>();

        protected Selectable() {}

        public static IList<Selectable> registeredSelectables
        {
            get { return s_Registered.AsReadOnly(); }
        }

        protected bool pointerInside { get; set; }
        protected bool pointerHeld { get; set; }
        protected bool holdsSelection { get; set; }

        public Navigation navigation
        {
            get { return m_Navigation; }
            set { if (PropertySetters.SetStruct(ref m_Navigation, value)) OnSetProperty(); }
        }

        public Transition transition
        {
            get { return m_Transition; }
            set { if (PropertySetters.SetStruct(ref m_Transition, value)) OnSetProperty(); }
        }

        public StateColours colors
        {
            get { return m_Colors; }
            set { if (PropertySetters.SetStruct(ref m_Colors, value)) OnSetProperty(); }
        }

        public StateSprites spriteState
        {
            get { return m_SpriteState; }
            set { if (PropertySetters.SetStruct(ref m_SpriteState, value)) OnSetProperty(); }
        }

        public StateTriggers animationTriggers
        {
            get { return m_AnimationTriggers; }
            set { if (PropertySetters.SetClass(ref m_AnimationTriggers, value)) OnSetProperty(); }
        }

        public Graphic targetGraphic
        {
            get { return m_TargetGraphic; }
            set { if (PropertySetters.SetClass(ref m_TargetGraphic, value)) OnSetProperty(); }
        }

        public bool interactable
        {
            get { return m_Interactable; }
            set
            {
                if (!PropertySetters.SetStruct(ref m_Interactable, value))
                    return;
                // A control that just became usable starts out unselected.
                if (m_Interactable && EventSystem.current != null && EventSystem.current.currentSelection == gameObject)
                    EventSystem.current.SelectObject(null);
                OnSetProperty();
            }
        }

        // Stored as the target graphic without showing the state again.
        public Image image
        {
            get { return m_TargetGraphic as Image; }
            set { m_TargetGraphic = value; }
        }

        // Looked up on every call: an animator added or removed later counts.
        public Animator animator
        {
            get { return GetComponent<Animator>(); }
        }

        public InteractionState currentSelectionState
        {
            get { return m_State; }
        }

        void OnSetProperty()
        {
            ShowCurrentState(false);
        }

        protected override void OnDidApplyAnimationProperties()
        {
            ShowCurrentState(false);
        }

        public virtual bool CanInteract()
        {
            return m_GroupsPermit && m_Interactable;
        }

        protected override void Awake()
        {
            if (m_TargetGraphic == null)
                m_TargetGraphic = GetComponent<Graphic>();
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            s_Registered.Add(this);
            m_State = holdsSelection ? InteractionState.Highlighted : InteractionState.Normal;
            ShowCurrentState(true);
        }

        protected override void OnDisable()
        {
            s_Registered.Remove(this);
            ResetStateVisuals();
            base.OnDisable();
        }

        // A group that is not interactable disables the control; one that
        // ignores its parents ends the walk after its own object.
        protected override void OnCanvasGroupChanged()
        {
            bool allow = true;
            Transform t = transform;
            while (t != null)
            {
                t.GetComponents(m_GroupScratch);
                bool stop = false;
                for (int i = 0; i < m_GroupScratch.Count; i++)
                {
                    if (!m_GroupScratch[i].interactable)
                    {
                        allow = false;
                        stop = true;
                    }
                    if (m_GroupScratch[i].ignoreParentGroups)
                        stop = true;
                }
                if (stop)
                    break;
                t = t.parent;
            }
            m_GroupScratch.Clear();
            if (allow != m_GroupsPermit)
            {
                m_GroupsPermit = allow;
                OnSetProperty();
            }
        }

        protected virtual void ResetStateVisuals()
        {
            string normal = m_AnimationTriggers.normalTrigger;
            pointerInside = false;
            pointerHeld = false;
            holdsSelection = false;
            switch (m_Transition)
            {
                case Transition.ColorTint:
                    StartTint(Color.white, true);
                    break;
                case Transition.SpriteSwap:
                    SwapSprite(null);
                    break;
                case Transition.Animation:
                    SetStateTrigger(normal);
                    break;
            }
        }

        protected virtual void ApplyStateVisual(InteractionState state, bool instant)
        {
            Color tint;
            Sprite sprite;
            string trigger;
            switch (state)
            {
                case InteractionState.Normal:
                    tint = m_Colors.normalColor;
                    sprite = null;
                    trigger = m_AnimationTriggers.normalTrigger;
                    break;
                case InteractionState.Highlighted:
                    tint = m_Colors.highlightedColor;
                    sprite = m_SpriteState.highlightedSprite;
                    trigger = m_AnimationTriggers.highlightedTrigger;
                    break;
                case InteractionState.Pressed:
                    tint = m_Colors.pressedColor;
                    sprite = m_SpriteState.pressedSprite;
                    trigger = m_AnimationTriggers.pressedTrigger;
                    break;
                case InteractionState.Disabled:
                    tint = m_Colors.disabledColor;
                    sprite = m_SpriteState.disabledSprite;
                    trigger = m_AnimationTriggers.disabledTrigger;
                    break;
                default:
                    tint = Color.black;
                    sprite = null;
                    trigger = string.Empty;
                    break;
            }
            if (!gameObject.activeInHierarchy)
                return;
            switch (m_Transition)
            {
                case Transition.ColorTint:
                    StartTint(tint * m_Colors.colorMultiplier, instant);
                    break;
                case Transition.SpriteSwap:
                    SwapSprite(sprite);
                    break;
                case Transition.Animation:
                    SetStateTrigger(trigger);
                    break;
            }
        }

        protected void StartTint(Color target, bool instant)
        {
            if (m_TargetGraphic == null)
                return;
            m_TargetGraphic.FadeColour(target, instant ? 0f : m_Colors.fadeDuration, true, true);
        }

        // Sprites are swapped by image graphics, which handle it themselves.
        protected void SwapSprite(Sprite newSprite)
        {
            var swapper = m_TargetGraphic as ISpriteStateTarget;
            if (swapper != null)
                swapper.overrideSprite = newSprite;
        }

        // The four state triggers are reset first, so that only the new
        // state's trigger is pending however many changes came before it.
        protected void SetStateTrigger(string trigger)
        {
            Animator stateAnimator = animator;
            if (stateAnimator == null || !stateAnimator.isActiveAndEnabled || stateAnimator.runtimeAnimatorController == null ||
                string.IsNullOrEmpty(trigger))
                return;
            stateAnimator.ResetTrigger(m_AnimationTriggers.normalTrigger);
            stateAnimator.ResetTrigger(m_AnimationTriggers.pressedTrigger);
            stateAnimator.ResetTrigger(m_AnimationTriggers.highlightedTrigger);
            stateAnimator.ResetTrigger(m_AnimationTriggers.disabledTrigger);
            stateAnimator.SetTrigger(trigger);
        }

        public virtual Selectable NeighbourLeft()
        {
            return Neighbour(m_Navigation.selectOnLeft, NavigationMode.Horizontal, new Vector3(-1f, 0f, 0f));
        }

        public virtual Selectable NeighbourRight()
        {
            return Neighbour(m_Navigation.selectOnRight, NavigationMode.Horizontal, new Vector3(1f, 0f, 0f));
        }

        public virtual Selectable NeighbourUp()
        {
            return Neighbour(m_Navigation.selectOnUp, NavigationMode.Vertical, new Vector3(0f, 1f, 0f));
        }

        public virtual Selectable NeighbourDown()
        {
            return Neighbour(m_Navigation.selectOnDown, NavigationMode.Vertical, new Vector3(0f, -1f, 0f));
        }

        Selectable Neighbour(Selectable link, NavigationMode axis, Vector3 localDirection)
        {
            if (m_Navigation.mode == NavigationMode.Explicit)
                return link;
            if ((m_Navigation.mode & axis) != 0)
                return FindNeighbour(transform.rotation * localDirection);
            return null;
        }

        // The enabled control best placed along the direction from this
        // control's edge: the largest projection over squared distance.
        public Selectable FindNeighbour(Vector3 dir)
        {
            dir = dir.normalized;
            Transform own = transform;
            Vector3 localDir = Quaternion.Inverse(own.rotation) * dir;
            Vector3 pos = own.TransformPoint(RectEdgePoint(own as RectTransform, new Vector2(localDir.x, localDir.y)));
            float bestScore = float.NegativeInfinity;
            Selectable best = null;
            for (int i = 0; i < s_Registered.Count; ++i)
            {
                Selectable candidate = s_Registered[i];
                if (ReferenceEquals(candidate, this) || candidate == null)
                    continue;
                if (!candidate.CanInteract() || candidate.m_Navigation.mode == NavigationMode.None)
                    continue;
                Transform ct = candidate.transform;
                var rt = ct as RectTransform;
                Vector3 centre = rt != null ? (Vector3)rt.rect.center : Vector3.zero;
                Vector3 v = ct.TransformPoint(centre) - pos;
                float dot = Vector3.Dot(dir, v);
                if (dot <= 0f)
                    continue;
                float score = dot / v.sqrMagnitude;
                if (score > bestScore)
                {
                    bestScore = score;
                    best = candidate;
                }
            }
            return best;
        }

        // Where a ray from the centre along dir leaves the rectangle, with
        // the direction put on the unit square.
        public static Vector3 RectEdgePoint(RectTransform rect, Vector2 dir)
        {
            if (rect == null)
                return Vector3.zero;
            if (dir != Vector2.zero)
                dir /= Mathf.Max(Mathf.Abs(dir.x), Mathf.Abs(dir.y));
            Rect r = rect.rect;
            Vector2 p = r.center + new Vector2(r.size.x * dir.x * 0.5f, r.size.y * dir.y * 0.5f);
            return new Vector3(p.x, p.y, 0f);
        }

        protected void Navigate(AxisEventRecord eventData, Selectable target)
        {
            if (target != null && target.IsActive())
                eventData.selectionTarget = target.gameObject;
        }

        public virtual void ReceiveMove(AxisEventRecord eventData)
        {
            switch (eventData.moveDir)
            {
                case NavDirection.Right: Navigate(eventData, NeighbourRight()); break;
                case NavDirection.Up: Navigate(eventData, NeighbourUp()); break;
                case NavDirection.Left: Navigate(eventData, NeighbourLeft()); break;
                case NavDirection.Down: Navigate(eventData, NeighbourDown()); break;
            }
        }

        protected bool ShowsPressed()
        {
            if (!IsActive())
                return false;
            return pointerInside && pointerHeld;
        }

        [Obsolete("Is Pressed no longer requires eventData", false)]
        protected bool ShowsPressed(EventRecordBase eventData)
        {
            return ShowsPressed();
        }

        protected bool ShowsHighlight(EventRecordBase eventData)
        {
            if (!IsActive() || ShowsPressed())
                return false;
            bool selected = holdsSelection;
            var pointer = eventData as PointerEventRecord;
            if (pointer != null)
            {
                GameObject press = pointer.pressTarget;
                selected |= (pointerHeld && !pointerInside && press == gameObject) ||
                            (!pointerHeld && pointerInside && press == gameObject) ||
                            (!pointerHeld && pointerInside && press == null);
            }
            else
            {
                selected |= pointerInside;
            }
            return selected;
        }

        protected void RecomputeState(EventRecordBase eventData)
        {
            if (ShowsPressed())
                m_State = InteractionState.Pressed;
            else if (ShowsHighlight(eventData))
                m_State = InteractionState.Highlighted;
            else
                m_State = InteractionState.Normal;
        }

        protected void RecomputeAndShowState(EventRecordBase eventData)
        {
            if (!IsActive())
                return;
            RecomputeState(eventData);
            ShowCurrentState(false);
        }

        // The stored state stays; a control that cannot be used shows Disabled.
        protected void ShowCurrentState(bool instant)
        {
            InteractionState shown = m_State;
            if (IsActive() && !CanInteract())
                shown = InteractionState.Disabled;
            ApplyStateVisual(shown, instant);
        }

        public virtual void ReceivePointerDown(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left)
                return;
            if (CanInteract() && m_Navigation.mode != NavigationMode.None && EventSystem.current != null)
                EventSystem.current.SelectObject(gameObject, eventData);
            pointerHeld = true;
            RecomputeAndShowState(eventData);
        }

        public virtual void ReceivePointerUp(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left)
                return;
            pointerHeld = false;
            RecomputeAndShowState(eventData);
        }

        public virtual void ReceivePointerEnter(PointerEventRecord eventData)
        {
            pointerInside = true;
            RecomputeAndShowState(eventData);
        }

        public virtual void ReceivePointerExit(PointerEventRecord eventData)
        {
            pointerInside = false;
            RecomputeAndShowState(eventData);
        }

        public virtual void ReceiveSelect(EventRecordBase eventData)
        {
            holdsSelection = true;
            RecomputeAndShowState(eventData);
        }

        public virtual void ReceiveDeselect(EventRecordBase eventData)
        {
            holdsSelection = false;
            RecomputeAndShowState(eventData);
        }

        public virtual void Select()
        {
            EventSystem system = EventSystem.current;
            if (system == null || system.selectionChanging)
                return;
            system.SelectObject(gameObject);
        }
    }

    // A target graphic that shows a state's sprite in place of its own.
    public interface ISpriteStateTarget
    {
        Sprite overrideSprite { get; set; }
    }
}
