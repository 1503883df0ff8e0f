using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // The effective minimum, preferred and flexible size of a rectangle when
    // several components on it report sizes: the highest layout priority
    // wins, and among equal priorities the largest value (the earlier
    // component on a tie). A negative value means "not set" and takes no part.
    public static class LayoutSizeQuery
    {
        // Made on first use and kept, so a query allocates nothing.
        static Func<ILayoutSizeProvider, float> s_MinWidth;
        static Func<ILayoutSizeProvider, float> s_PreferredWidth;
        static Func<ILayoutSizeProvider, float> s_FlexibleWidth;
        static Func<ILayoutSizeProvider, float> s_MinHeight;
        static Func<ILayoutSizeProvider, float> s_PreferredHeight;
        static Func<ILayoutSizeProvider, float> s_FlexibleHeight;

        static void MakeSelectors()
        {
            s_MinWidth = e => e.minWidth;
            s_PreferredWidth = e => e.preferredWidth;
            s_FlexibleWidth = e => e.flexibleWidth;
            s_MinHeight = e => e.minHeight;
            s_PreferredHeight = e => e.preferredHeight;
            s_FlexibleHeight = e => e.flexibleHeight;
        }

        public static float MinSizeAlong(RectTransform rect, int axis)
        {
            return axis == 0 ? MinWidth(rect) : MinHeight(rect);
        }

        public static float PreferredSizeAlong(RectTransform rect, int axis)
        {
            return axis == 0 ? PreferredWidth(rect) : PreferredHeight(rect);
        }

        public static float FlexibleSizeAlong(RectTransform rect, int axis)
        {
            return axis == 0 ? FlexibleWidth(rect) : FlexibleHeight(rect);
        }

        public static float MinWidth(RectTransform rect)
        {
            if (s_MinWidth == null)
                MakeSelectors();
            return ResolveProperty(rect, s_MinWidth, 0f);
        }

        // Never below the minimum.
        public static float PreferredWidth(RectTransform rect)
        {
            if (s_MinWidth == null)
                MakeSelectors();
            return Mathf.Max(ResolveProperty(rect, s_MinWidth, 0f), ResolveProperty(rect, s_PreferredWidth, 0f));
        }

        public static float FlexibleWidth(RectTransform rect)
        {
            if (s_MinWidth == null)
                MakeSelectors();
            return ResolveProperty(rect, s_FlexibleWidth, 0f);
        }

        public static float MinHeight(RectTransform rect)
        {
            if (s_MinWidth == null)
                MakeSelectors();
            return ResolveProperty(rect, s_MinHeight, 0f);
        }

        public static float PreferredHeight(RectTransform rect)
        {
            if (s_MinWidth == null)
                MakeSelectors();
            return Mathf.Max(ResolveProperty(rect, s_MinHeight, 0f), ResolveProperty(rect, s_PreferredHeight, 0f));
        }

        public static float FlexibleHeight(RectTransform rect)
        {
            if (s_MinWidth == null)
                MakeSelectors();
            return ResolveProperty(rect, s_FlexibleHeight, 0f);
        }

        public static float ResolveProperty(RectTransform rect, Func<ILayoutSizeProvider, float> selector, float defaultValue)
        {
            ILayoutSizeProvider source;
            return ResolveProperty(rect, selector, defaultValue, out source);
        }

        // A missing or destroyed rectangle gives 0, not the default.
        public static float ResolveProperty(RectTransform rect, Func<ILayoutSizeProvider, float> selector, float defaultValue, out ILayoutSizeProvider source)
        {
            source = null;
            if (rect == null)
                return 0f;
            float result = defaultValue;
            int bestPriority = int.MinValue;
            List<Component> components = ReusableListPool<Component>.Get();
            rect.GetComponents(typeof(ILayoutSizeProvider), components);
            for (int i = 0; i < components.Count; i++)
            {
                Behaviour behaviour = components[i] as Behaviour;
                if (behaviour != null && !behaviour.isActiveAndEnabled)
                    continue;
                var provider = (ILayoutSizeProvider)components[i];
                int priority = provider.layoutPriority;
                if (priority < bestPriority)
                    continue;
                float value = selector(provider);
                if (value < 0f)
                    continue;
                if (priority > bestPriority)
                {
                    result = value;
                    bestPriority = priority;
                    source = provider;
                }
                else if (value > result)
                {
                    result = value;
                    source = provider;
                }
            }
            ReusableListPool<Component>.Release(components);
            return result;
        }
    }
}
