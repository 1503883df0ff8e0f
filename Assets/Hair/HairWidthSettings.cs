using VelmoEngine;

namespace KavoSalon
{
    // The style entry of one strand mode: width modifiers for head and facial
    // hair (x for short hair, y for long), the reshape curve and the curves of
    // the pop transition.
    public class HairWidthSettings : ScriptBehaviour
    {
        // The phase up to which a pop-transition mode shows its transition pattern.
        public static float popPhaseThreshold = 0.3f;

        public int id;
        public int linkedValue;
        public AnimationCurve reshapeCurve;
        [HeaderText("==== WIDTH MODIFIERS ====")]
        [HeaderText("Head hair width modifier")]
        [HeaderText("X representing short hair and Y long hairs")]
        public Vector2 headWidthModifier = new Vector2(1f, 1f);
        public Vector2 headMinWidth = new Vector2(1f, 1f);
        public Vector2 headMaxWidth = new Vector2(1f, 1f);
        [HeaderText("Beard Moustache width modifier")]
        public Vector2 facialWidthModifier = new Vector2(1f, 1f);
        public Vector2 facialMinWidth = new Vector2(1f, 1f);
        public Vector2 facialMaxWidth = new Vector2(1f, 1f);
        [HeaderText("if popTransition we'll use the curves for the transition")]
        [HeaderText("==== TRANSITION MODIFIERS ====")]
        public bool popTransition;
        public AnimationCurve popInCurve;
        public AnimationCurve popOutCurve;
        [System.NonSerialized] public float popInDuration;
        [System.NonSerialized] public float popOutDuration;

        public void ComputePopDurations()
        {
            if (!popTransition)
                return;
            popInDuration = LastKeyTime(popInCurve);
            popOutDuration = LastKeyTime(popOutCurve);
        }

        static float LastKeyTime(AnimationCurve curve)
        {
            if (curve == null || curve.length == 0)
                return 0f;
            return curve.keys[curve.length - 1].time;
        }

        // (min, max, default) width modifiers for the strand's length: short
        // hair below 30 % of its longest, long hair from there on.
        public Vector3 GetWidthRanges(HairStrand strand)
        {
            float t = strand.length / (0.3f * strand.maxLength);
            bool facial = strand.isKind1 || strand.isKind2;
            Vector2 modifier = facial ? facialWidthModifier : headWidthModifier;
            Vector2 min = facial ? facialMinWidth : headMinWidth;
            Vector2 max = facial ? facialMaxWidth : headMaxWidth;
            return new Vector3(Mathf.Lerp(min.x, min.y, t), Mathf.Lerp(max.x, max.y, t), Mathf.Lerp(modifier.x, modifier.y, t));
        }
    }
}
