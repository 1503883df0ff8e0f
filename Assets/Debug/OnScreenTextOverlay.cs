using System.Text;
using VelmoEngine;

namespace KavoSalon
{
    // Lines of debug text gathered during a frame and shown on the screen.
    public class OnScreenTextOverlay : Singleton<OnScreenTextOverlay>
    {
        readonly StringBuilder lines = new StringBuilder();
        string shown = string.Empty;

        public string text { get { return shown; } }

        public void AddLine(string line)
        {
            lines.Append(line).Append('\n');
        }

        void LateUpdate()
        {
            shown = lines.ToString();
            lines.Length = 0;
        }

        void OnGUI()
        {
            if (shown.Length > 0)
                GUI.Label(new Rect(8f, 8f, 600f, 400f), shown);
        }
    }
}
