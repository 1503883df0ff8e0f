using VelmoEngine;

namespace KavoSalon
{
    // A dot kind: its size, kind bits and the curve pairs (x and y scale) of
    // its appearing, pulsing and falling.
    public class HairDotSettings : ScriptBehaviour
    {
        [HeaderText("Sprite info")]
        public float size = 0.12f;
        public int kind;
        // The atlas: its tile count (a square), the first tile and how many
        // variants the dot tool picks from.
        public int tileCount = 16;
        public int firstTile;
        public int variantCount = 4;
        [HeaderText("General")]
        public CurveTriple appearCurves = new CurveTriple();
        public CurveTriple pulseCurves = new CurveTriple();
        public CurveTriple fallCurves = new CurveTriple();
        [System.NonSerialized] public float appearDuration;
        [System.NonSerialized] public float pulseDuration;
        [System.NonSerialized] public float fallDuration;

        public void ComputeDurations()
        {
            appearDuration = Duration(appearCurves);
            pulseDuration = Duration(pulseCurves);
            fallDuration = Duration(fallCurves);
        }

        // The later of the two curves' last keys; a curve without keys lasts 0,
        // so such a dot appears and falls at once.
        static float Duration(CurveTriple pair)
        {
            return pair == null ? 0f : Mathf.Max(LastKey(pair.curveX), LastKey(pair.curveY));
        }

        static float LastKey(AnimationCurve curve)
        {
            if (curve == null || curve.length == 0)
                return 0f;
            return curve.keys[curve.length - 1].time;
        }
    }

    // What a tool asks of the salon to put a dot on a strand point, with the
    // texture rectangle of its sprite.
    public class HairDotRequest
    {
        public HairDotSettings settings;
        public int pointIndex;
        public HairStrand strand;
        public float left, top, right, bottom;
    }
}
