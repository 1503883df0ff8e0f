using System;
using VelmoEngine;

namespace KavoSalon
{
    // How the hair-strand spawner lays strands out along a path.
    [Serializable]
    public class StrandSpawnSettings
    {
        public bool fixedRotation;
        public Vector3 rotationEuler = new Vector3(0f, -90f, 0f);
        public Vector3 upVector = new Vector3(0f, 1f, 0f);
        public float widthScale = 0.04f;
        public AnimationCurve widthCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 1f));
        public Vector2 widthRange = new Vector2(1f, 1f);
        public bool offsetEnabled;
        public bool alternateOffsets;
        public Vector2 offsetRange;
        public AnimationCurve offsetCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 1f));
        [NonSerialized] public System.Random random;

        public void SetRandomSource(System.Random source) { random = source; }

        public float RandomBetween(float min, float max) { return min + (max - min) * (float)random.NextDouble(); }

        public float StrandWidth(float t)
        {
            return RandomBetween(widthRange.x, widthRange.y) * widthCurve.Evaluate(t) * widthScale;
        }
    }
}
