using System.Collections.Generic;

namespace KavoSalon
{
    // The screen-information service: integer settings the layout reads by
    // key, made once for the process. A key nobody set reads 0.
    public class ScreenInfoInstance
    {
        // 1 selects the shelf camera's position for tall screens.
        public const string kShelfLayoutKey = "ShelfLayout";

        static ScreenInfoInstance s_Instance;
        readonly Dictionary<string, int> values = new Dictionary<string, int>();

        public static ScreenInfoInstance Instance
        {
            get { return s_Instance ?? (s_Instance = new ScreenInfoInstance()); }
        }

        public int GetInt(string key)
        {
            int value;
            return key != null && values.TryGetValue(key, out value) ? value : 0;
        }

        public void SetInt(string key, int value) { values[key] = value; }

        public void Clear(string key) { values.Remove(key); }
    }
}
