using System;
using VelmoEngine;

namespace VelmoSample
{
    // The salon's menu, a rectangle from the middle of the screen: its OnGUI
    // draws the menu's box and title with a style of its own and the built-in
    // skin's button, label and slider, logs the mouse downs and ups it sees
    // and takes a down inside the menu. Each frame's update logs the presses
    // the GUI left queued for scripts.
    public class SalonMenu : ScriptBehaviour
    {
        // GUI points, origin top left: 200 x 100 from just above and left of
        // the screen's middle, which the sample touch script taps; the sprite
        // in the middle of the scene stays mostly uncovered.
        static Rect Menu()
        {
            return new Rect(Screen.width * 0.5f - 10f, Screen.height * 0.5f - 10f, 200f, 100f);
        }
        // The skin's controls, laid out in a fixed area in GUI points from the
        // top left: a row with the button that relays to the strand, the count
        // of its clicks, a flexible space and the strand's sway amplitude (0 to
        // 4) as a slider. The button comes out at (10, 150, 90, 30), the count
        // at (10, 184, 130, 24) and the slider at (10, 212, 130, 16): clear of
        // the strand, the sprite and the menu on a 320 x 240 screen, where the
        // sample touch script taps the button and drags the thumb.
        static readonly Rect s_Controls = new Rect(10f, 150f, 130f, 78f);
        const float kMaxAmplitude = 4f;

        // Made once the GUI has run: a player without the GUI never calls OnGUI.
        static Event s_Left;
        static GUIStyle s_Box;
        static GUIContent s_Title;
        int m_Taps;
        TapRelay m_Relay;
        SampleHair m_Sway;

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
            DrawControls(e);
            EventType type = e.type;
            if (type != EventType.MouseDown && type != EventType.MouseUp)
                return;
            Vector2 point = e.mousePosition;
            bool take = type == EventType.MouseDown && Menu().Contains(point);
            Console.WriteLine("salon menu: " + Name(type) + " at " + point.x + "," + point.y + (take ? " used" : ""));
            if (take)
                e.Use();
        }

        void DrawControls(Event e)
        {
            if (m_Relay == null)
                m_Relay = (TapRelay)VelmoEngine.Object.FindFirstObjectOfType(typeof(TapRelay));
            if (m_Sway == null)
                m_Sway = (SampleHair)VelmoEngine.Object.FindFirstObjectOfType(typeof(SampleHair));
            float x = e.mousePosition.x;
            GUILayout.BeginFixedArea(s_Controls);
            GUILayout.BeginRow();
            if (GUILayout.Button("Sway", GUILayout.FixedWidth(90f), GUILayout.FixedHeight(30f)))
            {
                ++m_Taps;
                Console.WriteLine("salon menu: button clicked");
                if (m_Relay != null)
                    m_Relay.Relay(x);
            }
            GUILayout.EndRow();
            GUILayout.Label("Taps: " + m_Taps, GUILayout.FixedHeight(24f));
            GUILayout.AddFlexibleSpace();
            // Every event must make the layout event's calls: the slider's
            // place is kept while the strand is missing.
            float amplitude = GUILayout.HorizontalSlider(m_Sway != null ? m_Sway.amplitude : 0f, 0f, kMaxAmplitude,
                                                         GUILayout.FixedWidth(130f));
            GUILayout.EndFixedArea();
            if (m_Sway != null && amplitude != m_Sway.amplitude)
                m_Sway.SetAmplitude(amplitude);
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
