using System.Collections;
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
        bool welcomed;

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
        // A coroutine: resumed by the player's frame after the next Update.
        IEnumerator Start()
        {
            calls += "Start;";
            yield return null;
            calls += "Resumed;";
        }
        void Update()
        {
            calls += "Update;";
            // The greeter steps forward and turns a little every frame.
            transform.position += new Vector3(0f, 0f, 1f);
            transform.Rotate(Vector3.up, 30f);
            if (!welcomed)
            {
                welcomed = true;
                SendMessage("Welcome", "guest");
            }
        }
        void Welcome(string who)
        {
            calls += "Welcome " + who + ";";
            StartCoroutine(Bow());
        }
        IEnumerator Bow()
        {
            yield return null;
            calls += "Bowed;";
        }
        void OnDisable() { calls += "OnDisable;"; }
        void OnDestroy() { calls += "OnDestroy;"; }
    }
}
