using System;
using VelmoEngine;

namespace VelmoSample
{
    // The salon's menu, a rectangle in the middle of the screen: its OnGUI
    // logs the mouse downs and ups it sees and takes a down inside the menu.
    // Each frame's update logs the presses the GUI left queued for scripts.
    public class SalonMenu : ScriptBehaviour
    {
        // GUI points, origin top left.
        static readonly Rect s_Menu = new Rect(412f, 334f, 200f, 100f);
        // Made once the GUI has run: a player without the GUI never calls OnGUI.
        static Event s_Left;

        void OnGUI()
        {
            Event e = Event.current;
            if (s_Left == null)
                s_Left = new Event();
            EventType type = e.type;
            if (type != EventType.MouseDown && type != EventType.MouseUp)
                return;
            Vector2 point = e.mousePosition;
            bool take = type == EventType.MouseDown && s_Menu.Contains(point);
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
