using System.Collections;
using VelmoEngine;

namespace VelmoSample
{
    // A scene behaviour the player test reads back: every script call it got.
    public class SalonGreeter : ScriptBehaviour
    {
        static string calls = "";
        bool welcomed;

        public static string Calls()
        {
            return calls;
        }

        void Awake() { calls += "Awake;"; }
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
            if (!welcomed)
            {
                welcomed = true;
                SendMessage("Welcome", "guest");
            }
        }
        void Welcome(string who)
        {
            calls += "Welcome " + who + ";";
            bow = StartCoroutine(Bow());
        }
        IEnumerator Bow()
        {
            yield return null;
            calls += "Bowed;";
        }
        Coroutine bow;
        void OnDisable() { calls += "OnDisable;"; }
        void OnDestroy() { calls += "OnDestroy;"; }
    }
}
