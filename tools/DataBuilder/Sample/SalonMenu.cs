using System;
using VelmoEngine;

namespace VelmoSample
{
    // The salon's menu, a rectangle from the middle of the screen: its OnGUI
    // draws the menu's box and title with a style of its own, logs the mouse
    // downs and ups it sees and takes a down inside the menu. Each frame's
    // update logs the presses the GUI left queued for scripts.
    public class SalonMenu : ScriptBehaviour
    {
        // GUI points, origin top left: 200 x 100 from just above and left of
        // the screen's middle, which the sample touch script taps; the sprite
        // in the middle of the scene stays mostly uncovered.
        static Rect Menu()
        {
            return new Rect(Screen.width * 0.5f - 10f, Screen.height * 0.5f - 10f, 200f, 100f);
        }
        // Made once the GUI has run: a player without the GUI never calls OnGUI.
        static Event s_Left;
        static GUIStyle s_Box;
        static GUIContent s_Title;

        // A rounded pink frame round a lighter, see-through middle (the scene
        // behind stays visible), stretched by its 4-pixel borders.
        static GUIStyle MakeBoxStyle()
        {
            const int size = 16;
            Texture2D background = new Texture2D(size, size);
            Color32[] pixels = new Color32[size * size];
            Color32 frame = new Color32(196, 64, 128, 255);
            Color32 fill = new Color32(255, 214, 232, 140);
            for (int y = 0; y < size; ++y)
            {
                for (int x = 0; x < size; ++x)
                {
                    bool corner = (x == 0 || x == size - 1) && (y == 0 || y == size - 1);
                    bool edge = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
                    pixels[y * size + x] = corner ? new Color32(0, 0, 0, 0) : (edge ? frame : fill);
                }
            }
            background.SetPixels32(pixels);
            background.Apply();
            GUIStyle style = new GUIStyle();
            style.name = "salon menu";
            style.normal.background = background;
            style.normal.textColor = new Color(0.45f, 0.1f, 0.3f, 1f);
            style.border = new RectOffset(4, 4, 4, 4);
            style.padding = new RectOffset(8, 8, 8, 8);
            style.alignment = TextAnchor.UpperCenter;
            style.fontSize = 20;
            return style;
        }

        void OnGUI()
        {
            Event e = Event.current;
            if (s_Left == null)
                s_Left = new Event();
            if (s_Box == null)
            {
                s_Box = MakeBoxStyle();
                s_Title = new GUIContent("Salon");
            }
            if (e.type == EventType.Repaint)
                s_Box.Draw(Menu(), s_Title, false, false, false, false);
            EventType type = e.type;
            if (type != EventType.MouseDown && type != EventType.MouseUp)
                return;
            Vector2 point = e.mousePosition;
            bool take = type == EventType.MouseDown && Menu().Contains(point);
            Console.WriteLine("salon menu: " + Name(type) + " at " + point.x + "," + point.y + (take ? " used" : ""));
            if (take)
                e.Use();
        }

        void Update()
        {
            while (s_Left != null && Event.PopEvent(s_Left))
            {
                EventType type = s_Left.rawType;
                Vector2 point = s_Left.mousePosition;
                // The release that moves the pointer off every control lies far off screen.
                if ((type == EventType.MouseDown || type == EventType.MouseUp) && point.x < 100000f)
                    Console.WriteLine("salon menu: left queued: " + Name(type) + " at " + point.x + "," + point.y);
            }
        }

        static string Name(EventType type)
        {
            return type == EventType.MouseDown ? "down" : "up";
        }
    }
}
