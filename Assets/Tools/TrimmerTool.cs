using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // Shortens the strands under the finger a step a stroke; a short or
    // rigid strand is taken off and left as a hidden stub, and near a dot it
    // cuts as the scissors do.
    public class TrimmerTool : HairTool
    {
        public const float kTrimStep = 0.049f;
        public const float kShortest = 0.08f;
        public const float kShortLength = 0.07f;
        const float kReach = 0.05f;
        const float kDotReach = 0.2f;
        const int kTipPoints = 6;
        const float kSnipGap = 0.05f;

        public Object m_SnipSound;
        [System.NonSerialized] public SoundSource snipSource;
        [System.NonSerialized] public bool snipPending;
        [System.NonSerialized] public bool snipEnabled;

        public override void OnSelected()
        {
            base.OnSelected();
            soundInterval = kSnipGap;
            snipEnabled = true;
        }

        public override void OnDeselected() { base.OnDeselected(); }

        public override void OnApply(ToolTouch record)
        {
            Vector3 p = record.worldPoint;
            HairDotManager dots = HairDotManager.GetDotManager();
            bool nearDot = dots != null && dots.IsAnyDotNear(p.x, p.y, p.z);
            ScissorsTool.piecesThisStep = 0;
            ScissorsTool.piecesPerStepLimit = GameSettings.GetGameSettings().maxCutPieces;
            HairDriver hair = character != null ? character.hair : null;
            if (hair != null)
                foreach (HairStrand strand in hair.strands)
                {
                    strand.RemoveDotsNear(~0, p.x, p.y, p.z);
                    if ((strand.kind & kindMask) != 0 && TrimStrand(strand, nearDot, p, record))
                        strokeActive = true;
                }
            if (strokeActive)
                strandKindTracked = false;
            if (!soundActive && strokeActive)
            {
                float moved = new Vector2(p.x - record.previousWorldPoint.x, p.y - record.previousWorldPoint.y).magnitude;
                if (CombTool.StrokeSpeed(moved, record.deltaTime) > 0.1f)
                {
                    if (nearDot)
                        snipPending = true;
                    else
                        soundActive = true;
                }
                strokeActive = false;
            }
            snipEnabled = false;
        }

        // Whether the strand was cut.
        public bool TrimStrand(HairStrand strand, bool nearDot, Vector3 p, ToolTouch record)
        {
            if (strand.points != null && strand.points.hidden)
                return false;
            Vector2 local = CombTool.Local(strand, p);
            float reach = nearDot ? kDotReach : kReach;
            int found = -1;
            for (int i = 0; i < strand.shapeVectorCount && found < 0; ++i)
                if ((strand.targetShape[i] - local).magnitude < reach)
                    found = i;
            if (found < 0)
                return false;
            if (strand.length < kShortest || strand.isRigid || nearDot)
            {
                if (nearDot && found > 1)
                {
                    ScissorsTool.CutAlongPath(strand, true, p, record.previousWorldPoint, record.deltaTime);
                    return true;
                }
                TakeOff(strand);
                strand.KeepDots();
                return true;
            }
            if (!strand.toolContact)
            {
                strand.length -= kTrimStep;
                if (strand.length < kShortest)
                {
                    strand.length = kShortLength;
                    strand.LayOutStraight();
                    strand.patternPhase = 0f;
                    strand.SetMode(0);
                    strand.colorAmount = 0f;
                }
                strand.ApplyTipFade();
                strand.toolContact = true;
                strand.CutStrand(strand.pointCount - kTipPoints, Vector3.zero);
            }
            strand.EndPopMode();
            strand.ClampStrandShape(1f);
            strand.MarkStrandDirty();
            if (randomValue > 0.95f)
                strand.KeepDots();
            return true;
        }

        // The whole strand falls; a hidden rigid stub stays.
        public static void TakeOff(HairStrand strand)
        {
            strand.EndPopMode();
            strand.CutStrand(0, Vector3.zero);
            strand.CutDotsAbove(0f);
            strand.isRigid = true;
            strand.length = kShortest;
            strand.colorAmount = 0f;
            strand.LayOutStraight();
            strand.ClampStrandShape(1f);
            strand.ApplyTipFade();
            if (strand.points != null)
                strand.points.hidden = true;
            strand.MarkStrandDirty();
        }

        public override void OnToolTouchMoved(ToolTouch record)
        {
            UpdateEffects(record);
            if (snipSource == null)
            {
                if (snipPending && Time.time > lastSoundTime + soundInterval)
                {
                    snipSource = soundPlayer.PlaySound(m_SnipSound, ShapingTools.Pan(record.touch), -1f, -1f);
                    lastSoundTime = Time.time;
                    snipPending = false;
                }
            }
            else if (ToolSoundPlayer.IsSourceFinished(snipSource))
            {
                snipPending = false;
                snipSource = null;
            }
        }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime)
        {
            if (strokeActive)
                RequestFeedbackAnimation(0.7f, 0f);
            snipPending = false;
        }
    }
}
