using VelmoEngine;

namespace VelmoSample
{
    // Prints the touches scripts read each frame, for the player test that
    // replays a touch script.
    public class TouchReporter : ScriptBehaviour
    {
        void Update()
        {
            foreach (Touch touch in Input.touches)
                System.Console.WriteLine("script touch: frame " + Time.frameCount + " finger " + touch.fingerId + " phase " + (int)touch.phase +
                                         " at " + touch.position.x + "," + touch.position.y + " moved " + touch.deltaPosition.x + "," +
                                         touch.deltaPosition.y + " mouse " + Input.GetMouseButton(0));
        }
    }
}
