using System;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoEngine.UI
{
    public enum ScrollMovement
    {
        Unrestricted = 0,
        Elastic = 1,
        Clamped = 2,
    }

    public enum ScrollbarShowMode
    {
        Permanent = 0,
        AutoHide = 1,
        AutoHideAndExpandViewport = 2,
    }

    // Moves a content rectangle inside a view by drags, the scroll wheel,
    // scrollbars and code; keeps it in the view by its movement type and
    // carries on with inertia after a drag. It sizes its view and bars but
    // lays out no children, so a layout root search stops at it.
    [ComponentMenu("UI/Scroll Rect", 37)]
    [SingleComponent]
    [EditModeExecution]
    [RequiredComponents(typeof(RectTransform))]
    public class ScrollRect : UIComponentBase, IDragCandidateReceiver, IDragStartReceiver, IDragReceiver, IDragEndReceiver,
                              IScrollReceiver, IRebuildTarget, ILayoutSizeProvider, ILayoutDriver
    {
        [Serializable]
        public class ScrollPositionEvent : PersistentEvent<Vector2> {}

        [SerializeField] RectTransform m_Content;
        [SerializeField] bool m_Horizontal = true;
        [SerializeField] bool m_Vertical = true;
        [SerializeField] ScrollMovement m_MovementType = ScrollMovement.Elastic;
        [SerializeField] float m_Elasticity = 0.1f;
        [SerializeField] bool m_Inertia = true;
        [SerializeField] float m_DecelerationRate = 0.135f;
        [SerializeField] float m_ScrollSensitivity = 1.0f;
        [SerializeField] RectTransform m_Viewport;
        [SerializeField] Scrollbar m_HorizontalScrollbar;
        [SerializeField] Scrollbar m_VerticalScrollbar;
        [SerializeField] ScrollbarShowMode m_HorizontalScrollbarVisibility;
        [SerializeField] ScrollbarShowMode m_VerticalScrollbarVisibility;
        [SerializeField] float m_HorizontalScrollbarSpacing;
        [SerializeField] float m_VerticalScrollbarSpacing;
        [SerializeField] ScrollPositionEvent m_OnValueChanged = new ScrollPositionEvent();

        Vector2 m_DragStartLocalPoint = Vector2.zero;
        Vector2 m_DragStartContentPos = Vector2.zero;
        RectTransform m_ViewRect;
        Bounds m_ContentBox;
        Bounds m_ViewBox;
        Vector2 m_Velocity;
        bool m_Dragging;
        Vector2 m_LastContentPos = Vector2.zero;
        Bounds m_LastContentBounds;
        Bounds m_LastViewBounds;
        bool m_LayoutFlushed;
        bool m_HBarExpands;
        bool m_VBarExpands;
        float m_HBarHeight;
        float m_VBarWidth;
        RectTransform m_Rect;
        RectTransform m_HorizontalScrollbarRect;
        RectTransform m_VerticalScrollbarRect;
        readonly Vector3[] m_Corners = new Vector3[4];
        readonly ListenerAction<float> m_SetHorizontal;
        readonly ListenerAction<float> m_SetVertical;

        protected ScrollRect()
        {
            m_SetHorizontal = SetHorizontalNormalizedPosition;
            m_SetVertical = SetVerticalNormalizedPosition;
        }

        public RectTransform content { get { return m_Content; } set { m_Content = value; } }
        public bool horizontal { get { return m_Horizontal; } set { m_Horizontal = value; } }
        public bool vertical { get { return m_Vertical; } set { m_Vertical = value; } }
        public ScrollMovement movementType { get { return m_MovementType; } set { m_MovementType = value; } }
        public float elasticity { get { return m_Elasticity; } set { m_Elasticity = value; } }
        public bool inertia { get { return m_Inertia; } set { m_Inertia = value; } }
        public float decelerationRate { get { return m_DecelerationRate; } set { m_DecelerationRate = value; } }
        public float scrollSensitivity { get { return m_ScrollSensitivity; } set { m_ScrollSensitivity = value; } }
        public ScrollPositionEvent onValueChanged { get { return m_OnValueChanged; } set { m_OnValueChanged = value; } }
        public Vector2 velocity { get { return m_Velocity; } set { m_Velocity = value; } }

        public RectTransform viewport
        {
            get { return m_Viewport; }
            set { m_Viewport = value; SetDirtyCaching(); }
        }

        public ScrollbarShowMode horizontalScrollbarVisibility
        {
            get { return m_HorizontalScrollbarVisibility; }
            set { m_HorizontalScrollbarVisibility = value; SetDirtyCaching(); }
        }

        public ScrollbarShowMode verticalScrollbarVisibility
        {
            get { return m_VerticalScrollbarVisibility; }
            set { m_VerticalScrollbarVisibility = value; SetDirtyCaching(); }
        }

        public float horizontalScrollbarSpacing
        {
            get { return m_HorizontalScrollbarSpacing; }
            set { m_HorizontalScrollbarSpacing = value; SetDirty(); }
        }

        public float verticalScrollbarSpacing
        {
            get { return m_VerticalScrollbarSpacing; }
            set { m_VerticalScrollbarSpacing = value; SetDirty(); }
        }

        public Scrollbar horizontalScrollbar
        {
            get { return m_HorizontalScrollbar; }
            set
            {
                if (m_HorizontalScrollbar != null)
                    m_HorizontalScrollbar.onValueChanged.RemoveListener(m_SetHorizontal);
                m_HorizontalScrollbar = value;
                if (m_HorizontalScrollbar != null)
                    m_HorizontalScrollbar.onValueChanged.AddListener(m_SetHorizontal);
                SetDirtyCaching();
            }
        }

        public Scrollbar verticalScrollbar
        {
            get { return m_VerticalScrollbar; }
            set
            {
                if (m_VerticalScrollbar != null)
                    m_VerticalScrollbar.onValueChanged.RemoveListener(m_SetVertical);
                m_VerticalScrollbar = value;
                if (m_VerticalScrollbar != null)
                    m_VerticalScrollbar.onValueChanged.AddListener(m_SetVertical);
                SetDirtyCaching();
            }
        }

        protected RectTransform viewRect
        {
            get
            {
                if (m_ViewRect == null)
                    m_ViewRect = m_Viewport;
                if (m_ViewRect == null)
                    m_ViewRect = (RectTransform)transform;
                return m_ViewRect;
            }
        }

        public RectTransform rectTransform
        {
            get
            {
                if (ReferenceEquals(m_Rect, null))
                    m_Rect = GetComponent<RectTransform>();
                return m_Rect;
            }
        }

        public Vector2 normalizedPosition
        {
            get { return new Vector2(horizontalNormalizedPosition, verticalNormalizedPosition); }
            set
            {
                SetScrollPosition(value.x, 0);
                SetScrollPosition(value.y, 1);
            }
        }

        public float horizontalNormalizedPosition
        {
            get { return NormalizedPosition(0); }
            set { SetScrollPosition(value, 0); }
        }

        public float verticalNormalizedPosition
        {
            get { return NormalizedPosition(1); }
            set { SetScrollPosition(value, 1); }
        }

        bool hScrollingNeeded
        {
            get { return !Application.isPlaying || m_ContentBox.size.x > m_ViewBox.size.x + 0.01f; }
        }

        bool vScrollingNeeded
        {
            get { return !Application.isPlaying || m_ContentBox.size.y > m_ViewBox.size.y + 0.01f; }
        }

        public override bool IsActive()
        {
            return base.IsActive() && m_Content != null;
        }

        public virtual void StopMovement()
        {
            m_Velocity = Vector2.zero;
        }

        void SetHorizontalNormalizedPosition(float value) { SetScrollPosition(value, 0); }
        void SetVerticalNormalizedPosition(float value) { SetScrollPosition(value, 1); }

        protected void SetDirty()
        {
            if (!IsActive())
                return;
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
        }

        protected void SetDirtyCaching()
        {
            if (!IsActive())
                return;
            CanvasRebuildRegistry.RegisterForLayoutRebuild(this);
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            if (m_HorizontalScrollbar != null)
                m_HorizontalScrollbar.onValueChanged.AddListener(m_SetHorizontal);
            if (m_VerticalScrollbar != null)
                m_VerticalScrollbar.onValueChanged.AddListener(m_SetVertical);
            CanvasRebuildRegistry.RegisterForLayoutRebuild(this);
        }

        protected override void OnDisable()
        {
            CanvasRebuildRegistry.UnregisterForRebuild(this);
            if (m_HorizontalScrollbar != null)
                m_HorizontalScrollbar.onValueChanged.RemoveListener(m_SetHorizontal);
            if (m_VerticalScrollbar != null)
                m_VerticalScrollbar.onValueChanged.RemoveListener(m_SetVertical);
            m_LayoutFlushed = false;
            m_Velocity = Vector2.zero;
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
            base.OnDisable();
        }

        protected override void OnRectTransformDimensionsChange()
        {
            SetDirty();
        }

        public virtual void Rebuild(RebuildStage stage)
        {
            if (stage == RebuildStage.BeforeLayout)
            {
                UpdateCachedData();
            }
            else if (stage == RebuildStage.AfterLayout)
            {
                RecomputeBounds();
                SyncScrollbars(Vector2.zero);
                StorePreviousFrame();
                m_LayoutFlushed = true;
            }
        }

        public virtual void OnLayoutRebuildDone() {}
        public virtual void OnGraphicRebuildDone() {}

        void UpdateCachedData()
        {
            Transform own = transform;
            m_HorizontalScrollbarRect = m_HorizontalScrollbar == null ? null : m_HorizontalScrollbar.transform as RectTransform;
            m_VerticalScrollbarRect = m_VerticalScrollbar == null ? null : m_VerticalScrollbar.transform as RectTransform;
            bool viewIsChild = viewRect.parent == own;
            bool hBarIsChild = m_HorizontalScrollbarRect == null || m_HorizontalScrollbarRect.parent == own;
            bool vBarIsChild = m_VerticalScrollbarRect == null || m_VerticalScrollbarRect.parent == own;
            bool allChildren = viewIsChild && hBarIsChild && vBarIsChild;
            m_HBarExpands = allChildren && m_HorizontalScrollbarRect != null && m_HorizontalScrollbarVisibility == ScrollbarShowMode.AutoHideAndExpandViewport;
            m_VBarExpands = allChildren && m_VerticalScrollbarRect != null && m_VerticalScrollbarVisibility == ScrollbarShowMode.AutoHideAndExpandViewport;
            m_HBarHeight = m_HorizontalScrollbarRect == null ? 0f : m_HorizontalScrollbarRect.rect.height;
            m_VBarWidth = m_VerticalScrollbarRect == null ? 0f : m_VerticalScrollbarRect.rect.width;
        }

        public virtual void ReceiveDragCandidate(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left)
                return;
            m_Velocity = Vector2.zero;
        }

        public virtual void ReceiveDragStart(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left || !IsActive())
                return;
            RecomputeBounds();
            m_DragStartLocalPoint = Vector2.zero;
            Vector2 local;
            if (RectTransformUtility.ScreenPointToLocalPointOnRect(viewRect, eventData.position, eventData.pressCamera, out local))
                m_DragStartLocalPoint = local;
            m_DragStartContentPos = m_Content.anchoredPosition;
            m_Dragging = true;
        }

        public virtual void ReceiveDragEnd(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left)
                return;
            m_Dragging = false;
        }

        public virtual void ReceiveDrag(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left || !IsActive())
                return;
            Vector2 local;
            if (!RectTransformUtility.ScreenPointToLocalPointOnRect(viewRect, eventData.position, eventData.pressCamera, out local))
                return;
            RecomputeBounds();
            Vector2 position = m_DragStartContentPos + (local - m_DragStartLocalPoint);
            Vector2 offset = OutOfBoundsOffset(position - m_Content.anchoredPosition);
            position += offset;
            if (m_MovementType == ScrollMovement.Elastic)
            {
                if (offset.x != 0f)
                    position.x -= RubberBand(offset.x, m_ViewBox.size.x);
                if (offset.y != 0f)
                    position.y -= RubberBand(offset.y, m_ViewBox.size.y);
            }
            MoveContent(position);
        }

        public virtual void ReceiveScroll(PointerEventRecord eventData)
        {
            if (!IsActive())
                return;
            FlushPendingLayout();
            RecomputeBounds();
            Vector2 delta = eventData.scrollAmount;
            delta.y *= -1f;
            if (m_Vertical && !m_Horizontal)
            {
                if (Mathf.Abs(delta.x) > Mathf.Abs(delta.y))
                    delta.y = delta.x;
                delta.x = 0f;
            }
            if (m_Horizontal && !m_Vertical)
            {
                if (Mathf.Abs(delta.y) > Mathf.Abs(delta.x))
                    delta.x = delta.y;
                delta.y = 0f;
            }
            Vector2 position = m_Content.anchoredPosition + delta * m_ScrollSensitivity;
            if (m_MovementType == ScrollMovement.Clamped)
                position += OutOfBoundsOffset(position - m_Content.anchoredPosition);
            MoveContent(position);
            RecomputeBounds();
        }

        protected virtual void MoveContent(Vector2 position)
        {
            Vector2 current = m_Content.anchoredPosition;
            if (!m_Horizontal)
                position.x = current.x;
            if (!m_Vertical)
                position.y = current.y;
            if (position != current)
            {
                m_Content.anchoredPosition = position;
                RecomputeBounds();
            }
        }

        protected virtual void LateUpdate()
        {
            StepFrame(Time.unscaledDeltaTime);
        }

        // One frame of dt unscaled seconds: the return into the view, inertia,
        // the drag's velocity and the scrollbars.
        internal void StepFrame(float dt)
        {
            if (m_Content == null)
                return;
            FlushPendingLayout();
            RefreshScrollbarVisibility();
            RecomputeBounds();
            Vector2 offset = OutOfBoundsOffset(Vector2.zero);
            if (!m_Dragging && (offset != Vector2.zero || m_Velocity != Vector2.zero))
            {
                Vector2 position = m_Content.anchoredPosition;
                for (int axis = 0; axis < 2; axis++)
                {
                    if (m_MovementType == ScrollMovement.Elastic && offset[axis] != 0f)
                    {
                        float speed = m_Velocity[axis];
                        position[axis] = Mathf.SmoothDamp(m_Content.anchoredPosition[axis], m_Content.anchoredPosition[axis] + offset[axis],
                                                          ref speed, m_Elasticity, float.PositiveInfinity, dt);
                        m_Velocity[axis] = speed;
                    }
                    else if (m_Inertia)
                    {
                        m_Velocity[axis] *= Mathf.Pow(m_DecelerationRate, dt);
                        if (Mathf.Abs(m_Velocity[axis]) < 1f)
                            m_Velocity[axis] = 0f;
                        position[axis] += m_Velocity[axis] * dt;
                    }
                    else
                    {
                        m_Velocity[axis] = 0f;
                    }
                }
                if (m_Velocity != Vector2.zero)
                {
                    if (m_MovementType == ScrollMovement.Clamped)
                    {
                        offset = OutOfBoundsOffset(position - m_Content.anchoredPosition);
                        position += offset;
                    }
                    MoveContent(position);
                }
            }
            // A frame in which the clock did not move gives no velocity: the
            // division would be infinite or NaN and throw the content away.
            if (m_Dragging && m_Inertia && dt > 0f)
            {
                Vector2 newVelocity = (m_Content.anchoredPosition - m_LastContentPos) / dt;
                if (!float.IsInfinity(newVelocity.x) && !float.IsNaN(newVelocity.x) && !float.IsInfinity(newVelocity.y) && !float.IsNaN(newVelocity.y))
                    m_Velocity = Vector2.Lerp(m_Velocity, newVelocity, dt * 10f);
            }
            if (m_ViewBox != m_LastViewBounds || m_ContentBox != m_LastContentBounds || m_Content.anchoredPosition != m_LastContentPos)
            {
                SyncScrollbars(offset);
                m_OnValueChanged.Invoke(normalizedPosition);
                StorePreviousFrame();
            }
        }

        void StorePreviousFrame()
        {
            m_LastContentPos = m_Content != null ? m_Content.anchoredPosition : Vector2.zero;
            m_LastViewBounds = m_ViewBox;
            m_LastContentBounds = m_ContentBox;
        }

        void SyncScrollbars(Vector2 offset)
        {
            if (m_HorizontalScrollbar != null)
            {
                m_HorizontalScrollbar.size = m_ContentBox.size.x > 0f
                    ? Mathf.Clamp01((m_ViewBox.size.x - Mathf.Abs(offset.x)) / m_ContentBox.size.x) : 1f;
                m_HorizontalScrollbar.value = horizontalNormalizedPosition;
            }
            if (m_VerticalScrollbar != null)
            {
                m_VerticalScrollbar.size = m_ContentBox.size.y > 0f
                    ? Mathf.Clamp01((m_ViewBox.size.y - Mathf.Abs(offset.y)) / m_ContentBox.size.y) : 1f;
                m_VerticalScrollbar.value = verticalNormalizedPosition;
            }
        }

        float NormalizedPosition(int axis)
        {
            RecomputeBounds();
            float contentSize = m_ContentBox.size[axis];
            float viewSize = m_ViewBox.size[axis];
            if (contentSize <= viewSize)
                return m_ViewBox.min[axis] > m_ContentBox.min[axis] ? 1f : 0f;
            return (m_ViewBox.min[axis] - m_ContentBox.min[axis]) / (contentSize - viewSize);
        }

        void SetScrollPosition(float value, int axis)
        {
            if (m_Content == null)
                return;
            FlushPendingLayout();
            RecomputeBounds();
            float hidden = m_ContentBox.size[axis] - m_ViewBox.size[axis];
            float contentMin = m_ViewBox.min[axis] - value * hidden;
            Vector3 local = m_Content.localPosition;
            float newLocal = local[axis] + contentMin - m_ContentBox.min[axis];
            if (Mathf.Abs(local[axis] - newLocal) > 0.01f)
            {
                local[axis] = newLocal;
                m_Content.localPosition = local;
                m_Velocity[axis] = 0f;
                RecomputeBounds();
            }
        }

        static float RubberBand(float overStretching, float viewSize)
        {
            return (1f - 1f / (Mathf.Abs(overStretching) * 0.55f / viewSize + 1f)) * viewSize * (overStretching >= 0f ? 1f : -1f);
        }

        void FlushPendingLayout()
        {
            if (!m_LayoutFlushed && !CanvasRebuildRegistry.IsInLayoutPhase())
                Canvas.ForceUpdateCanvases();
        }

        void RefreshScrollbarVisibility()
        {
            if (m_VerticalScrollbar != null && m_VerticalScrollbarVisibility != ScrollbarShowMode.Permanent &&
                m_VerticalScrollbar.gameObject.activeSelf != vScrollingNeeded)
                m_VerticalScrollbar.gameObject.SetActive(vScrollingNeeded);
            if (m_HorizontalScrollbar != null && m_HorizontalScrollbarVisibility != ScrollbarShowMode.Permanent &&
                m_HorizontalScrollbar.gameObject.activeSelf != hScrollingNeeded)
                m_HorizontalScrollbar.gameObject.SetActive(hScrollingNeeded);
        }

        void RecomputeViewAndContent()
        {
            Rect view = viewRect.rect;
            m_ViewBox = new Bounds(new Vector3(view.center.x, view.center.y, 0f), new Vector3(view.size.x, view.size.y, 0f));
            m_ContentBox = GetBounds();
        }

        void RecomputeBounds()
        {
            RecomputeViewAndContent();
            if (m_Content == null)
                return;
            Vector3 contentSize = m_ContentBox.size;
            Vector3 contentCentre = m_ContentBox.center;
            Vector2 pivot = m_Content.pivot;
            Vector3 excess = m_ViewBox.size - contentSize;
            if (excess.x > 0f)
            {
                contentCentre.x -= excess.x * (pivot.x - 0.5f);
                contentSize.x = m_ViewBox.size.x;
            }
            if (excess.y > 0f)
            {
                contentCentre.y -= excess.y * (pivot.y - 0.5f);
                contentSize.y = m_ViewBox.size.y;
            }
            m_ContentBox.size = contentSize;
            m_ContentBox.center = contentCentre;
        }

        Bounds GetBounds()
        {
            if (m_Content == null)
                return new Bounds();
            m_Content.GetCornersInWorldSpace(m_Corners);
            Matrix4x4 toLocal = viewRect.worldToLocalMatrix;
            var min = new Vector3(float.MaxValue, float.MaxValue, float.MaxValue);
            var max = new Vector3(float.MinValue, float.MinValue, float.MinValue);
            for (int j = 0; j < 4; j++)
            {
                Vector3 v = toLocal.MultiplyPointAffine(m_Corners[j]);
                min = Vector3.Min(v, min);
                max = Vector3.Max(v, max);
            }
            var bounds = new Bounds(min, Vector3.zero);
            bounds.Encapsulate(max);
            return bounds;
        }

        Vector2 OutOfBoundsOffset(Vector2 delta)
        {
            Vector2 offset = Vector2.zero;
            if (m_MovementType == ScrollMovement.Unrestricted)
                return offset;
            Vector2 min = m_ContentBox.min;
            Vector2 max = m_ContentBox.max;
            if (m_Horizontal)
            {
                min.x += delta.x;
                max.x += delta.x;
                if (min.x > m_ViewBox.min.x)
                    offset.x = m_ViewBox.min.x - min.x;
                else if (max.x < m_ViewBox.max.x)
                    offset.x = m_ViewBox.max.x - max.x;
            }
            if (m_Vertical)
            {
                min.y += delta.y;
                max.y += delta.y;
                if (max.y < m_ViewBox.max.y)
                    offset.y = m_ViewBox.max.y - max.y;
                else if (min.y > m_ViewBox.min.y)
                    offset.y = m_ViewBox.min.y - min.y;
            }
            return offset;
        }

        public virtual void ComputeHorizontalInput() {}
        public virtual void ComputeVerticalInput() {}
        public virtual float minWidth { get { return -1f; } }
        public virtual float preferredWidth { get { return -1f; } }
        public virtual float flexibleWidth { get { return -1f; } }
        public virtual float minHeight { get { return -1f; } }
        public virtual float preferredHeight { get { return -1f; } }
        public virtual float flexibleHeight { get { return -1f; } }
        public virtual int layoutPriority { get { return -1; } }

        public virtual void ApplyHorizontalLayout()
        {
            if (m_HBarExpands || m_VBarExpands)
            {
                viewRect.anchorMin = Vector2.zero;
                viewRect.anchorMax = Vector2.one;
                viewRect.sizeDelta = Vector2.zero;
                viewRect.anchoredPosition = Vector2.zero;
                LayoutRebuildJob.RebuildImmediately(m_Content);
                RecomputeViewAndContent();
            }
            if (m_VBarExpands && vScrollingNeeded)
            {
                viewRect.sizeDelta = new Vector2(-(m_VBarWidth + m_VerticalScrollbarSpacing), viewRect.sizeDelta.y);
                LayoutRebuildJob.RebuildImmediately(m_Content);
                RecomputeViewAndContent();
            }
            if (m_HBarExpands && hScrollingNeeded)
            {
                viewRect.sizeDelta = new Vector2(viewRect.sizeDelta.x, -(m_HBarHeight + m_HorizontalScrollbarSpacing));
                RecomputeViewAndContent();
            }
            if (m_VBarExpands && vScrollingNeeded && viewRect.sizeDelta.x == 0f && viewRect.sizeDelta.y < 0f)
                viewRect.sizeDelta = new Vector2(-(m_VBarWidth + m_VerticalScrollbarSpacing), viewRect.sizeDelta.y);
        }

        public virtual void ApplyVerticalLayout()
        {
            RefreshScrollbarLayout();
            RecomputeViewAndContent();
        }

        void RefreshScrollbarLayout()
        {
            if (m_VBarExpands && m_HorizontalScrollbar != null)
            {
                RectTransform bar = m_HorizontalScrollbarRect;
                bar.anchorMin = new Vector2(0f, bar.anchorMin.y);
                bar.anchorMax = new Vector2(1f, bar.anchorMax.y);
                bar.anchoredPosition = new Vector2(0f, bar.anchoredPosition.y);
                bar.sizeDelta = new Vector2(vScrollingNeeded ? -(m_VBarWidth + m_VerticalScrollbarSpacing) : 0f, bar.sizeDelta.y);
            }
            if (m_HBarExpands && m_VerticalScrollbar != null)
            {
                RectTransform bar = m_VerticalScrollbarRect;
                bar.anchorMin = new Vector2(bar.anchorMin.x, 0f);
                bar.anchorMax = new Vector2(bar.anchorMax.x, 1f);
                bar.anchoredPosition = new Vector2(bar.anchoredPosition.x, 0f);
                bar.sizeDelta = new Vector2(bar.sizeDelta.x, hScrollingNeeded ? -(m_HBarHeight + m_HorizontalScrollbarSpacing) : 0f);
            }
        }
    }
}
