using System;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // A region that clips the graphics below it once a frame, between the
    // layout and the graphic stages of the rebuild pass.
    public interface IClipRegion
    {
        void ApplyClipping();
    }

    // The clip regions that take part in the rebuild pass. Main thread only.
    public class ClipRegistry
    {
        static ClipRegistry s_Instance;

        readonly IndexedUniqueList<IClipRegion> m_Regions = new IndexedUniqueList<IClipRegion>();

        protected ClipRegistry() {}

        public static ClipRegistry instance
        {
            get
            {
                if (s_Instance == null)
                    s_Instance = new ClipRegistry();
                return s_Instance;
            }
        }

        // Every registered region clips, in list order; a region that throws
        // is logged and the others still clip.
        public static void Cull()
        {
            IndexedUniqueList<IClipRegion> regions = instance.m_Regions;
            for (int i = 0; i < regions.Count; ++i)
            {
                IClipRegion region = regions[i];
                try
                {
                    region.ApplyClipping();
                }
                catch (Exception e)
                {
                    Component component = region as Component;
                    if (component != null)
                        Debug.LogException(e, component);
                    else
                        Debug.LogException(e);
                }
            }
        }

        public static void Register(IClipRegion region)
        {
            if (region == null)
                return;
            instance.m_Regions.AddUnique(region);
        }

        public static void Unregister(IClipRegion region)
        {
            if (region == null)
                return;
            instance.m_Regions.Remove(region);
        }
    }
}
