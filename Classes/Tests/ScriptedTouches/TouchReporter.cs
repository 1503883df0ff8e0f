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

    // Prints the game time each frame with the touches' phases, for the
    // player test of the capture frame rate's clock.
    public class FrameClockReporter : ScriptBehaviour
    {
        void Update()
        {
            string phases = "";
            foreach (Touch touch in Input.touches)
                phases += " " + (int)touch.phase;
            System.Console.WriteLine("frame clock: time " + Time.time.ToString("R") + " delta " + Time.deltaTime.ToString("R") +
                                     " touches" + phases);
        }
    }
}
