using VelmoEngine;

namespace VelmoGolden
{
    // Turns its object about the vertical axis by the first finger's
    // horizontal drag: 0.45 degrees a point, dragging right turns it left.
    public class GoldenCubeDrag : ScriptBehaviour
    {
        void Update()
        {
            if (Input.touchCount == 0)
                return;
            Touch touch = Input.GetTouch(0);
            if (touch.deltaPosition.x == 0f)
                return;
            Vector3 angles = transform.localEulerAngles;
            angles.y -= touch.deltaPosition.x * 0.45f;
            transform.localEulerAngles = angles;
        }
    }
}
