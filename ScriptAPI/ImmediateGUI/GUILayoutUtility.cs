using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // One behaviour's layout tree: the container requests go to, the entered
    // containers (the pass's top container at the bottom) and the fixed areas.
    internal sealed class GUILayoutState
    {
        public GUILayoutContainer topContainer;
        public Stack<GUILayoutContainer> containerStack;
        public GUILayoutContainer freeContainers;

        public GUILayoutState()
        {
            topContainer = new GUILayoutContainer();
            containerStack = new Stack<GUILayoutContainer>();
            freeContainers = new GUILayoutContainer();
            containerStack.Push(topContainer);
        }
    }

    // The two-pass automatic layout: the layout event builds a tree of the
    // requests, which is measured and placed when that event ends; the later
    // events of the pass take the placed rectangles back in request order.
    public static class GUILayoutUtility
    {
        // Behaviours' states stay for the whole run, also after the behaviour is gone.
        static readonly Dictionary<int, GUILayoutState> s_StatesByInstance = new Dictionary<int, GUILayoutState>();
        internal static readonly GUILayoutState current = new GUILayoutState();
        static readonly Rect s_PlaceholderRect = new Rect(0f, 0f, 1f, 1f);
        static GUIStyle s_SpacerStyle;

        // The screen in GUI points is read from these; tests set screens of their own.
        internal static Func<int> screenWidth = () => Screen.width;
        internal static Func<int> screenHeight = () => Screen.height;

        // Items made with this very style are spaces: no margins, no spacing.
        internal static GUIStyle spacerStyle
        {
            get
            {
                if (s_SpacerStyle == null)
                    s_SpacerStyle = new GUIStyle();
                s_SpacerStyle.stretchWidth = false;
                return s_SpacerStyle;
            }
        }

        internal static GUILayoutState SelectState(int instanceID)
        {
            GUILayoutState state;
            if (!s_StatesByInstance.TryGetValue(instanceID, out state))
            {
                state = new GUILayoutState();
                s_StatesByInstance[instanceID] = state;
            }
            current.topContainer = state.topContainer;
            current.containerStack = state.containerStack;
            current.freeContainers = state.freeContainers;
            return state;
        }

        internal static void BeginPass(int instanceID)
        {
            GUILayoutState state = SelectState(instanceID);
            if (Event.current.type == EventType.Layout)
            {
                state.topContainer = current.topContainer = new GUILayoutContainer();
                current.containerStack.Clear();
                current.containerStack.Push(current.topContainer);
                state.freeContainers = current.freeContainers = new GUILayoutContainer();
            }
            else
            {
                current.topContainer = state.topContainer;
                current.containerStack = state.containerStack;
                current.freeContainers = state.freeContainers;
            }
        }

        static float ScreenWidthInPoints() { return (float)screenWidth() / GUIUtility.pixelsPerPoint; }
        static float ScreenHeightInPoints() { return (float)screenHeight() / GUIUtility.pixelsPerPoint; }

        // The tree keeps its own size up to the screen's; it does not stretch to it.
        internal static void RunLayout()
        {
            GUILayoutContainer top = current.topContainer;
            top.MeasureWidth();
            top.PlaceHorizontally(0f, Math.Min(ScreenWidthInPoints(), top.maxWidth));
            top.MeasureHeight();
            top.PlaceVertically(0f, Math.Min(ScreenHeightInPoints(), top.maxHeight));
            LayoutFreeContainers(current.freeContainers);
        }

        internal static void RunLayoutFullScreen()
        {
            GUILayoutContainer top = current.topContainer;
            top.MeasureWidth();
            top.PlaceHorizontally(0f, ScreenWidthInPoints());
            top.MeasureHeight();
            top.PlaceVertically(0f, ScreenHeightInPoints());
            LayoutFreeContainers(current.freeContainers);
        }

        internal static void LayoutFreeContainers(GUILayoutContainer list)
        {
            foreach (GUILayoutItem child in list.items)
                LayoutSingleContainer((GUILayoutContainer)child);
            list.RewindCursor();
        }

        // Each fixed area alone, within its own limits (equal for an area: its size).
        internal static void LayoutSingleContainer(GUILayoutContainer container)
        {
            float keptMin = container.minWidth, keptMax = container.maxWidth;
            container.MeasureWidth();
            container.PlaceHorizontally(container.rect.x, GUILayoutContainer.Clamp(container.maxWidth, keptMin, keptMax));
            keptMin = container.minHeight;
            keptMax = container.maxHeight;
            container.MeasureHeight();
            container.PlaceVertically(container.rect.y, GUILayoutContainer.Clamp(container.maxHeight, keptMin, keptMax));
        }

        internal static GUILayoutContainer CreateContainer(Type type)
        {
            if (!typeof(GUILayoutContainer).IsAssignableFrom(type))
                throw new ArgumentException("A layout container must be a kind of GUILayoutContainer.");
            return (GUILayoutContainer)Activator.CreateInstance(type);
        }

        static bool Builds(EventType type) { return type == EventType.Layout || type == EventType.Used; }

        internal static GUILayoutContainer BeginContainer(GUIStyle style, GUILayoutConstraint[] constraints, Type type)
        {
            return Enter(current.topContainer, style, constraints, true, type);
        }

        internal static GUILayoutContainer BeginAreaContainer(GUIStyle style, Type type)
        {
            return Enter(current.freeContainers, style, null, false, type);
        }

        // Adds a new container to the parent in a layout or used event, takes
        // the stored one back in any other; the new top either way.
        static GUILayoutContainer Enter(GUILayoutContainer parent, GUIStyle style, GUILayoutConstraint[] constraints,
                                        bool withConstraints, Type type)
        {
            EventType eventType = Event.current.type;
            GUILayoutContainer container;
            if (Builds(eventType))
            {
                container = CreateContainer(type);
                container.style = style;
                if (withConstraints && constraints != null)
                    container.ApplyConstraints(constraints);
                parent.AddItem(container);
            }
            else
            {
                container = parent.NextItem() as GUILayoutContainer;
                if (container == null)
                    throw new ArgumentException("Automatic layout: a row or column is begun where the layout event made a control, in the event " + eventType);
                container.RewindCursor();
            }
            current.containerStack.Push(container);
            current.topContainer = container;
            return container;
        }

        internal static void EndContainer()
        {
            current.containerStack.Pop();
            current.topContainer = current.containerStack.Peek();
        }

        internal static Rect RequestRect(GUIContent content, GUIStyle style, GUILayoutConstraint[] constraints)
        {
            return RequestRectForContent(content, style, constraints);
        }

        internal static Rect RequestRect(float width, float height, GUIStyle style, GUILayoutConstraint[] constraints)
        {
            return RequestRectForSize(width, width, height, height, style, constraints);
        }

        internal static Rect RequestRectForContent(GUIContent content, GUIStyle style, GUILayoutConstraint[] constraints)
        {
            GUIUtility.CheckOnGUI();
            EventType type = Event.current.type;
            if (type == EventType.Used)
                return s_PlaceholderRect;
            if (type != EventType.Layout)
                return current.topContainer.NextItem().rect;
            if (style.heightDependsOnWidth)
            {
                current.topContainer.AddItem(new GUILayoutWrapItem(style, content, constraints));
            }
            else
            {
                Vector2 limits = Vector2.zero;
                if (constraints != null)
                {
                    foreach (GUILayoutConstraint constraint in constraints)
                    {
                        if (constraint.kind == GUILayoutConstraint.kMaxWidth)
                            limits.x = (float)constraint.value;
                        else if (constraint.kind == GUILayoutConstraint.kMaxHeight)
                            limits.y = (float)constraint.value;
                    }
                }
                Vector2 size = style.CalcSizeWithConstraints(content, limits);
                current.topContainer.AddItem(new GUILayoutItem(size.x, size.x, size.y, size.y, style, constraints));
            }
            return s_PlaceholderRect;
        }

        internal static Rect RequestRectForSize(float minWidth, float maxWidth, float minHeight, float maxHeight, GUIStyle style,
                                                GUILayoutConstraint[] constraints)
        {
            EventType type = Event.current.type;
            if (type == EventType.Used)
                return s_PlaceholderRect;
            if (type != EventType.Layout)
                return current.topContainer.NextItem().rect;
            current.topContainer.AddItem(new GUILayoutItem(minWidth, maxWidth, minHeight, maxHeight, style, constraints));
            return s_PlaceholderRect;
        }

        // --- Window rectangles (native)

        internal static Rect Internal_GetWindowRect(int windowID)
        {
            Rect rect;
            INTERNAL_CALL_Internal_GetWindowRect(windowID, out rect);
            return rect;
        }

        internal static void Internal_MoveWindow(int windowID, Rect r)
        {
            INTERNAL_CALL_Internal_MoveWindow(windowID, ref r);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_GetWindowRect(int windowID, out Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_MoveWindow(int windowID, ref Rect r);
    }
}
