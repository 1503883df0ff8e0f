using VelmoEngine;

namespace VelmoSample
{
    // A scene behaviour the player test reads back: every script call it got.
    public class SalonGreeter : ScriptBehaviour
    {
        static string calls = "";
        static string fields = "";

        // Loaded from the scene file before Awake.
        public string greeting = "Hello";
        public int chairs = 1;
        public VelmoEngine.Object seat;

        public static string Calls()
        {
            return calls;
        }

        public static string Fields()
        {
            return fields;
        }

        void Awake()
        {
            calls += "Awake;";
            fields = greeting + ";" + chairs + ";" + (seat == null ? 0 : seat.GetInstanceID());
        }
        void OnEnable() { calls += "OnEnable;"; }
        void Start() { calls += "Start;"; }
        void Update() { calls += "Update;"; }
        void OnDisable() { calls += "OnDisable;"; }
        void OnDestroy() { calls += "OnDestroy;"; }
    }
}
