using VelmoEngine;

namespace VelmoSample
{
    // Logs the first collider the falling box lands on.
    public class FallingBoxWatcher : ScriptBehaviour
    {
        bool landed;

        void OnCollisionEnter(Collision collision)
        {
            if (landed)
                return;
            landed = true;
            string body = collision.rigidbody == null ? "static" : "moving";
            Debug.Log("FallingBox landed on " + collision.collider.gameObject.name + " (" + body + ")");
        }
    }
}
