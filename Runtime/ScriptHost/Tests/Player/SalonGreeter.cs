using VelmoEngine;

namespace VelmoSample
{
    // A scene behaviour the player test reads back: every script call it got.
    public class SalonGreeter : ScriptBehaviour
    {
        static string calls = "";

        public static string Calls()
        {
            return calls;
        }

        void Awake() { calls += "Awake;"; }
        void OnEnable() { calls += "OnEnable;"; }
        void Start() { calls += "Start;"; }
        void Update() { calls += "Update;"; }
        void OnDisable() { calls += "OnDisable;"; }
        void OnDestroy() { calls += "OnDestroy;"; }
    }
}
