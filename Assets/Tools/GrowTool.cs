using VelmoEngine;

namespace KavoSalon
{
    // Lengthens the strands under the finger along a growth curve over the
    // time each has been growing, up to its maximum, where it bounces
    // instead; a rigid stub loosens on first contact and a hidden one shows.
    public class GrowTool : HairTool
    {
        const int kDedicatedTool = 19;
        const int kSoundFrames = 20;
        const float kRestartGap = 1000f;
        public const int kNoContact = 0;
        public const int kGrew = 1;
        public const int kBounced = 2;

        [System.NonSerialized] public AnimationCurve growCurve;
        [System.NonSerialized] public float growCurveLength;
        [System.NonSerialized] public bool anyContact;
        [System.NonSerialized] public int soundFrames;
        [System.NonSerialized] public float stepTime;
        [System.NonSerialized] public float useStartTime;
        [System.NonSerialized] public float restartTime;

        public override void OnToolInit()
        {
            base.OnToolInit();
            HairSettings settings = HairSettings.Current;
            growCurve = settings != null ? settings.growthCurve : null;
            Keyframe[] keys = growCurve != null ? growCurve.keys : null;
            growCurveLength = keys != null && keys.Length > 0 ? keys[keys.Length - 1].time : 0f;
        }

        public override void OnDeselected()
        {
            base.OnDeselected();
            soundFrames = 0;
        }

        public override void OnToolTouchBegan(QXTouch touch, float deltaTime) { useStartTime = Time.time; }

        public override void OnApply(ToolTouch record)
        {
            stepTime = record.time;
            bool grew = false, bounced = false;
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null)
                return;
            foreach (HairStrand strand in hair.strands)
            {
                if ((strand.kind & kindMask) == 0)
                    continue;
                int result = GrowStrand(strand, record.worldPoint, record.deltaTime);
                grew |= result == kGrew;
                bounced |= result == kBounced;
            }
            if (grew)
                soundFrames = kSoundFrames;
            soundActive = soundFrames > 0;
            anyContact = grew || bounced;
            if (soundFrames > 0)
                soundFrames -= 1;
            restartTime = stepTime + kRestartGap;
            hair.growCounter = 10;
        }

        public int GrowStrand(HairStrand strand, Vector3 p, float dt)
        {
            Vector2 c = CombTool.Local(strand, p);
            float radius = strand.isKind2 ? 0.03f : 0.12f;
            if (strand.toolContact)
                radius *= 4f;
            bool contact = false;
            for (int i = 0; i < strand.shapeVectorCount && !contact; ++i)
                contact = (strand.targetShape[i] - c).magnitude - 0.02f * i < radius;
            if (!contact)
            {
                strand.growStartTime = -1f;
                return kNoContact;
            }
            strand.toolContact = true;
            if (strand.points != null && strand.points.hidden)
            {
                strand.ApplyCapturedColours();
                strand.points.hidden = false;
            }
            if (strand.isRigid)
            {
                strand.rigidRow += 0.08f;
                strand.length += 0.007f;
                if (strand.rigidRow >= 1f)
                    strand.length -= 0.03f;
                strand.isRigid = false;
                strand.growSteps = 10;
                strand.SetColorAmount(strand.colorAmount);
                strand.ExtendShortSegments();
                strand.ApplyTipFade();
                strand.ApplyAppearance(false);
                strand.MarkStrandDirty();
                strand.StrandGrowStep();
                return kGrew;
            }
            if (strand.length < strand.maxLength)
            {
                if (strand.growStartTime < 0f || stepTime > restartTime)
                    strand.growStartTime = stepTime;
                float g = stepTime - strand.growStartTime;
                float h = growCurve != null && g <= growCurveLength ? growCurve.Evaluate(g) : 1f;
                strand.length += (h + strand.randomFactor) * 0.85f * dt;
                strand.RefreshCapturedColours();
                strand.UpdateWidth(false);
                strand.ApplyTipFade();
                strand.ExtendShortSegments();
                strand.MarkStrandDirty();
                strand.growSteps = 0;
                return kGrew;
            }
            strand.growStartTime = -1f;
            strand.ExtendShortSegments();
            BounceStrand(strand);
            return kBounced;
        }

        public virtual void BounceStrand(HairStrand strand) { strand.StartBounce(); }

        public override void OnToolTouchMoved(ToolTouch record)
        {
            UpdateEffects(record);
            if (anyContact)
                ShapingTools.React(this, toolId);
            else
                RestPose();
        }

        void RestPose()
        {
            CharacterAnimation animation = character != null ? character.animation : null;
            if (toolId == kDedicatedTool && animation != null)
                animation.PlayToolAnimation19();
            else
                ShapingTools.React(this, 0);
        }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime)
        {
            soundActive = false;
            restartTime = Time.time;
            RestPose();
            anyContact = false;
            if (toolId != kDedicatedTool && Time.time - useStartTime > 0.2f)
                RequestFeedbackAnimation(0.2f, 0f);
        }
    }
}
