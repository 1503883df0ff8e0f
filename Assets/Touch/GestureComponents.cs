using VelmoEngine;

namespace KavoSalon
{
    // Gesture kinds the scenes carry as settings only: the game's touch
    // handling runs through its own touch records and handlers.
    public class GestureRecognizerComponent : ScriptBehaviour {}

    [ComponentMenu("Gesture Recognizers/Drag")]
    public class DragGesture : ScriptBehaviour {}

    [ComponentMenu("Gesture Recognizers/Long Press")]
    public class LongPressGesture : ScriptBehaviour {}

    [ComponentMenu("Gesture Recognizers/Mouse Pinch")]
    public class MousePinchGesture : ScriptBehaviour {}

    // Answers as a recogniser that has seen nothing.
    [ComponentMenu("Gesture Recognizers/Tap (Multi)")]
    public class MultiTapGesture : ScriptBehaviour
    {
        public int requiredTaps = 3;
        public int TapCount() { return 0; }
        public int FingerCount() { return 0; }
        public Vector2 TapPosition() { return Vector2.zero; }
    }

    [ComponentMenu("Gesture Recognizers/Pinch")]
    public class PinchGesture : ScriptBehaviour {}

    [ComponentMenu("Gesture Recognizers/Rotation")]
    public class RotationGesture : ScriptBehaviour {}

    [ComponentMenu("Gesture Recognizers/Swipe")]
    public class SwipeGesture : ScriptBehaviour
    {
        public int maxTouches = 5;
        public int MaxTouches() { return maxTouches; }
        public int TouchCount() { return 0; }
        public Vector2 SwipeDirection() { return Vector2.zero; }
    }

    [ComponentMenu("Gesture Recognizers/Tap")]
    public class TapGesture : ScriptBehaviour {}

    // Keeps targets on their sources and spins them about their own up axis.
    public class PairFollower : ScriptBehaviour
    {
        [System.Serializable]
        public class Pair
        {
            public Transform source;
            public Component target;
        }

        public float spinSpeed = 150f;
        public Pair[] pairs = new Pair[0];

        void Update() { Spin(Time.deltaTime); }

        public void Spin(float deltaTime)
        {
            foreach (Pair pair in pairs)
                pair.target.transform.Rotate(Vector3.up, spinSpeed * deltaTime, Space.Self);
        }

        // After the salon swaps a prop's mesh and scale.
        public void SnapToSources()
        {
            foreach (Pair pair in pairs)
                pair.target.transform.position = pair.source.position;
        }
    }
}
