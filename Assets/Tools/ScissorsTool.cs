using VelmoEngine;

namespace KavoSalon
{
    // Cuts the strands the finger's path crosses: each is shortened to its
    // point nearest the cut, the end falls as a piece (a few a step), its dots
    // beyond the cut go, and after a few cuts the character reacts.
    public class ScissorsTool : HairTool
    {
        const float kHeadMinLength = 0.1f;
        const float kFacialMinLength = 0.03f;
        const float kTapReach = 0.1f;
        const float kPathReach = 5.1f;

        [System.NonSerialized] public bool cutting;
        [System.NonSerialized] public int cutsSinceFeedback;
        [System.NonSerialized] public int cutsForFeedback;

        // Shared by every cutting tool: the pieces made in this apply step and
        // how many one step may make.
        public static int piecesThisStep;
        public static int piecesPerStepLimit;

        static int SettingsPieceLimit() { return GameSettings.GetGameSettings().maxCutPieces; }

        public override void OnSelected()
        {
            base.OnSelected();
            if (particlesB != null)
                particlesB.burstLimit = 1;
            animWeight = 0.2f;
            piecesPerStepLimit = SettingsPieceLimit();
            soundInterval = 0.15f;
        }

        public override void OnDeselected()
        {
            base.OnDeselected();
            cutting = false;
        }

        public override void OnToolTouchBegan(QXTouch touch, float deltaTime)
        {
            cutsSinceFeedback = 0;
            cutsForFeedback = Random.Range(1, 4);
            cutting = false;
        }

        public override void OnToolHook() {}

        public override void OnApply(ToolTouch record)
        {
            piecesThisStep = 0;
            piecesPerStepLimit = SettingsPieceLimit();
            HairDriver hair = character != null ? character.hair : null;
            bool cut = false;
            if (hair != null)
                foreach (HairStrand strand in hair.strands)
                    if ((strand.kind & kindMask) != 0
                        && CutAlongPath(strand, !cutting, record.worldPoint, record.previousWorldPoint, record.deltaTime))
                        cut = true;
            if (cut)
            {
                strandKindTracked = false;
                soundActive = true;
                strokeActive = true;
                cutsSinceFeedback += piecesThisStep;
                CharacterAnimation animation = character.animation;
                if (animation != null && animation.IsExpired(record.time) && cutsSinceFeedback > cutsForFeedback)
                {
                    animRequest = kAnimFeedback;
                    animWeight = 1f;
                    animParam = cutsSinceFeedback * 0.1f;
                    cutsSinceFeedback = 0;
                }
            }
            cutting = true;
        }

        // Cuts the strand where the segment from `to` to `from` crosses its
        // control polygon (a first step cuts at the finger without crossing).
        public static bool CutAlongPath(HairStrand strand, bool firstStep, Vector3 from, Vector3 to, float deltaTime)
        {
            float minLength = strand.isKind1 || strand.isKind2 ? kFacialMinLength : kHeadMinLength;
            if (strand.isRigid || strand.length <= minLength)
                return false;
            Vector2 localFrom = CombTool.Local(strand, from), localTo = CombTool.Local(strand, to);
            bool crosses = false;
            Vector2[] target = strand.targetShape;
            for (int i = 0; i + 1 < strand.shapeVectorCount && !crosses; ++i)
                crosses = SegmentsCross(localTo, localFrom, target[i], target[i + 1]);
            if (!crosses && !firstStep)
                return false;

            HairStrandPoint[] chain = strand.points.points;
            int n = strand.pointCount;
            int index = -1;
            float best = firstStep ? kTapReach : kPathReach;
            for (int j = 0; j < n; ++j)
            {
                Vector3 q = chain[j].position;
                float d = new Vector2(q.x - localFrom.x, q.y - localFrom.y).magnitude;
                if (d < best)
                {
                    best = d;
                    index = j;
                }
            }
            if (index < 0 || index == n - 1)
                return false;

            float cutLength = (index + 1) * strand.length / n;
            if (strand.mode == 2 && cutLength <= strand.patternPhase)
                strand.patternPhase = cutLength;
            if (cutLength < minLength)
            {
                cutLength = minLength;
                index = 0;
            }
            strand.length = cutLength;
            strand.CutDotsAbove((float)index / n);
            if (piecesThisStep < piecesPerStepLimit)
            {
                // A frame without time gives the piece no speed.
                Vector3 velocity = deltaTime > 0f ? (from - to) / deltaTime : Vector3.zero;
                strand.CutStrand(index, velocity);
                piecesThisStep += 1;
            }
            if (strand.colorAmount < 0.01f)
                strand.StretchColours(Mathf.Max(index, 2) / (float)(n - 1));
            strand.EndPopMode();
            strand.SetColorAmount(strand.colorAmount);
            strand.ClampStrandShape(1f);
            strand.ApplyTipFade();
            strand.ApplyAppearance(false);
            strand.MarkStrandDirty();
            strand.toolContact = true;
            return true;
        }

        // Each segment's end points lie strictly on opposite sides of the
        // other: an end point on a segment is no crossing.
        public static bool SegmentsCross(Vector2 a1, Vector2 a2, Vector2 b1, Vector2 b2)
        {
            float d1 = Cross2D(a2 - a1, b1 - a1), d2 = Cross2D(a2 - a1, b2 - a1);
            float d3 = Cross2D(b2 - b1, a1 - b1), d4 = Cross2D(b2 - b1, a2 - b1);
            return ((d1 > 0f && d2 < 0f) || (d1 < 0f && d2 > 0f)) && ((d3 > 0f && d4 < 0f) || (d3 < 0f && d4 > 0f));
        }

        public static float Cross2D(Vector2 u, Vector2 v) { return u.x * v.y - u.y * v.x; }
    }
}
