using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // The graphics that draw on each canvas, for the graphic raycaster.
    // Main thread only.
    public class CanvasGraphicsRegistry
    {
        static CanvasGraphicsRegistry s_Instance;

        readonly Dictionary<Canvas, IndexedUniqueList<Graphic>> m_Graphics = new Dictionary<Canvas, IndexedUniqueList<Graphic>>();

        // The answer for a canvas without graphics; never add to it.
        static readonly List<Graphic> s_EmptyList = new List<Graphic>();

        protected CanvasGraphicsRegistry() {}

        public static CanvasGraphicsRegistry instance
        {
            get
            {
                if (s_Instance == null)
                    s_Instance = new CanvasGraphicsRegistry();
                return s_Instance;
            }
        }

        public static void RegisterCanvasGraphic(Canvas c, Graphic graphic)
        {
            if (c == null)
                return;
            IndexedUniqueList<Graphic> graphics;
            if (instance.m_Graphics.TryGetValue(c, out graphics))
            {
                graphics.AddUnique(graphic);
                return;
            }
            graphics = new IndexedUniqueList<Graphic>();
            graphics.Add(graphic);
            instance.m_Graphics.Add(c, graphics);
        }

        // A canvas whose last graphic leaves loses its entry, so a destroyed
        // canvas is not kept referenced for the rest of the process.
        public static void UnregisterCanvasGraphic(Canvas c, Graphic graphic)
        {
            if (c == null)
                return;
            IndexedUniqueList<Graphic> graphics;
            if (!instance.m_Graphics.TryGetValue(c, out graphics))
                return;
            graphics.Remove(graphic);
            if (graphics.Count == 0)
                instance.m_Graphics.Remove(c);
        }

        // Read-only by convention.
        public static IList<Graphic> GraphicsOfCanvas(Canvas canvas)
        {
            IndexedUniqueList<Graphic> graphics;
            if (canvas != null && instance.m_Graphics.TryGetValue(canvas, out graphics))
                return graphics;
            return s_EmptyList;
        }
    }
}
