using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The game's own analytics events. No analytics service is reached from
    // the scripts yet, so each event is kept (the newest last) and logged.
    public static class GameAnalytics
    {
        public const string kPhotoEvent = "Photo Taken";
        public const string kSceneKey = "scene";
        public const string kSetupKey = "setup";
        public const string kNoScene = "No Scene";
        public const string kNoSetup = "No Setup";
        const int kKept = 32;

        public struct Event
        {
            public string name;
            public Dictionary<string, object> properties;
        }

        public static readonly List<Event> recorded = new List<Event>();

        public static void TrackEvent(string name, Dictionary<string, object> properties)
        {
            if (recorded.Count == kKept)
                recorded.RemoveAt(0);
            recorded.Add(new Event { name = name, properties = properties });
            var parts = new List<string>();
            foreach (KeyValuePair<string, object> p in properties)
                parts.Add(p.Key + "=" + p.Value);
            Debug.Log("Analytics: " + name + " (" + string.Join(", ", parts.ToArray()) + ")");
        }

        // The root's scene object and the customer's setup (here its object's name).
        public static void TrackPhotoTaken()
        {
            GameController root = GameController.GetRoot();
            Transform customer = root != null ? root.character.transform : null;
            TrackEvent(kPhotoEvent, new Dictionary<string, object> {
                { kSceneKey, root != null ? root.gameObject.name : kNoScene },
                { kSetupKey, customer != null ? customer.name : kNoSetup } });
        }
    }
}
