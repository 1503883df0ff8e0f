using VelmoEngine;

namespace KavoSalon
{
    // Grabs a strand near its control polygon and pulls its outer part to
    // the finger; pulled out past its tip the strand lets go and springs back
    // to the shape it had before the grab.
    public class PullTool : HairTool
    {
        const float kGrabReach = 0.1f;
        const float kHeld = -1f;
        const float kReleaseShare = 0.9f;
        const float kSpringTime = 1f;

        [System.NonSerialized] public AnimationCurve pullStrengthCurve;
        [System.NonSerialized] public AnimationCurve springBackCurve;

        public override void OnToolInit()
        {
            base.OnToolInit();
            HairSettings settings = HairSettings.Current;
            if (settings != null)
            {
                pullStrengthCurve = settings.pullStrengthCurve;
                springBackCurve = settings.springBackCurve;
            }
        }

        // Every strand is free and still when a use starts.
        public override void OnToolTouchBegan(QXTouch touch, float deltaTime) { ResetStrands(); }

        public override void OnApply(ToolTouch record)
        {
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null)
                return;
            foreach (HairStrand strand in hair.strands)
                PullStrand(strand, record.worldPoint, record.deltaTime, record.time);
        }

        public static bool IsHeld(HairStrand strand) { return strand.shapeWeights[0] == kHeld; }

        public void PullStrand(HairStrand strand, Vector3 p, float dt, float t)
        {
            Vector2 c = CombTool.Local(strand, p);
            Vector2[] target = strand.targetShape;
            int count = strand.shapeVectorCount;
            if (!IsHeld(strand))
            {
                int found = -1;
                float best = kGrabReach;
                for (int i = 0; i + 1 < count; ++i)
                {
                    float d = DistanceToSegment(target[i], target[i + 1], c);
                    if (d < best)
                    {
                        best = d;
                        found = i;
                    }
                }
                if (found < 0)
                {
                    if (t - strand.grabTime < kSpringTime)
                    {
                        float k = Evaluate(springBackCurve, t - strand.grabTime, 1f);
                        for (int i = 1; i < count; ++i)
                        {
                            Vector3 v = Vector3.SlerpUnclamped(strand.shapeAtRelease[i], strand.shapeBeforeGrab[i], k);
                            target[i] = new Vector2(v.x, v.y);
                        }
                        strand.MarkStrandDirty();
                    }
                    return;
                }
                strand.grabTime = t;
                strand.shapeWeights[0] = kHeld;
                strand.heldIndex = -1;
                System.Array.Copy(target, strand.shapeBeforeGrab, count);
            }
            float distance = (c - target[0]).magnitude;
            float share = strand.length > 0f ? Mathf.Clamp01(distance / strand.length) : 1f;
            int u = (int)Mathf.Lerp(1f, count - 1, share);
            if (strand.heldIndex != -1 && strand.heldIndex != u)
                strand.grabTime = t;
            strand.heldIndex = u;
            float strength = Mathf.LerpUnclamped(0f, 40f, Evaluate(pullStrengthCurve, t - strand.grabTime, 1f));
            Vector2 offset = (c - target[u]) * dt * strength;
            for (int i = u; i < count; ++i)
                target[i] += offset / i;
            if (u == count - 1 && distance > kReleaseShare * strand.length)
            {
                strand.shapeWeights[0] = 0f;
                strand.grabTime = t;
                System.Array.Copy(target, strand.shapeAtRelease, count);
            }
            strand.ClampStrandShape(1f);
            strand.MarkStrandDirty();
        }

        public void ResetStrands()
        {
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null)
                return;
            foreach (HairStrand strand in hair.strands)
            {
                strand.shapeWeights[0] = 0f;
                strand.grabTime = float.NegativeInfinity;
            }
        }

        static float Evaluate(AnimationCurve curve, float t, float fallback)
        {
            return curve != null ? curve.Evaluate(t) : fallback;
        }
    }
}
