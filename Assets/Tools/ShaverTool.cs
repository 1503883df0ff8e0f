using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // An electric shaver: over a strand's root it shaves the whole strand
    // off as a flying piece and leaves a short rigid stub; elsewhere it cuts
    // as the scissors do. Its motor hums louder and lower while it moves.
    public class ShaverTool : HairTool
    {
        public const float kRootReach = 0.07f;
        public const float kStubLength = 0.08f;
        public const int kBuzzFrames = 20;
        const float kMovedSquared = 0.001f;
        const float kMotorMax = 0.7f;
        public const float kMotorIdle = 0.6f;
        public const float kIdlePitch = 0.9f;
        const float kCutPitch = 0.8f;

        public Object m_MotorSound;
        public Object m_StartSound;
        [System.NonSerialized] public SoundSource motorSource;
        [System.NonSerialized] public float motorVolume;
        [System.NonSerialized] public float motorPitch = 1f;
        [System.NonSerialized] public float cutPitch = 1f;
        [System.NonSerialized] public float idlePitch = 1f;
        [System.NonSerialized] public int buzzFrames;
        [System.NonSerialized] public int cutCount;
        [System.NonSerialized] public int cutsForFeedback;

        public override void OnSelected()
        {
            if (!isSelected)
            {
                motorVolume = 0f;
                motorPitch = 1f;
                cutPitch = 1f;
            }
            base.OnSelected();
        }

        public override void OnDeselected()
        {
            base.OnDeselected();
            buzzFrames = 0;
        }

        public override void OnToolTouchBegan(QXTouch touch, float deltaTime)
        {
            buzzFrames = 0;
            cutsForFeedback = Random.Range(1, 4);
            idlePitch = 1f;
            soundPlayer.PlaySound(m_StartSound, 0.1f, -1f, -1f);
        }

        public override void OnApply(ToolTouch record)
        {
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null)
                return;
            ScissorsTool.piecesThisStep = 0;
            ScissorsTool.piecesPerStepLimit = GameSettings.GetGameSettings().maxCutPieces;
            Vector3 p = record.worldPoint;
            int sum = 0;
            foreach (HairStrand strand in hair.strands)
            {
                if ((strand.kind & kindMask) != 0)
                    sum += ShaveStrand(strand, p, record.previousWorldPoint, record.deltaTime);
                strand.RemoveDotsNear(~0, p.x, p.y, p.z);
            }
            if (sum > 0)
            {
                strandKindTracked = false;
                strokeActive = true;
                buzzFrames = kBuzzFrames;
                cutCount += sum;
                cutPitch = idlePitch = kCutPitch;
                if (ShapingTools.Expired(this, record.time) && cutCount > cutsForFeedback)
                {
                    RequestFeedbackAnimation(1f, cutCount * 0.1f);
                    cutCount = 0;
                }
            }
            else
            {
                cutPitch = idlePitch = 1f;
            }
            soundActive = buzzFrames > 0;
            if (buzzFrames > 0)
                buzzFrames -= 1;
        }

        // 1 when the strand was cut, else 0.
        public int ShaveStrand(HairStrand strand, Vector3 p, Vector3 q, float deltaTime)
        {
            if (strand.isRigid)
                return 0;
            Vector2 local = CombTool.Local(strand, p);
            Vector2[] target = strand.targetShape;
            if ((target[0] - local).magnitude >= kRootReach)
                return ScissorsTool.CutAlongPath(strand, false, p, q, deltaTime) ? 1 : 0;
            strand.CutStrand(0, PieceVelocity(strand, p, q, deltaTime, randomValue));
            strand.length = kStubLength;
            if (strand.points != null)
                strand.points.width = strand.baseWidth;
            strand.isRigid = true;
            strand.rigidRow = 0f;
            int last = strand.shapeVectorCount - 1;
            target[last] = new Vector2(0f, 1f);
            Vector2 l = target[last] - target[0];
            for (int i = 1; i < last; ++i)
                target[i] = l * (i * 0.33f * strand.length);
            strand.ClampStrandShape(1f);
            strand.EndPopMode();
            strand.ApplyTipFade();
            strand.ApplyAppearance(false);
            strand.MarkStrandDirty();
            strand.colorAmount = 0f;
            strand.dotDropDelay = -1f;
            strand.SetColorAmount(0f);
            strand.KeepDots();
            strand.CutDotsAbove(0f);
            return 1;
        }

        // Flung along the strand's right axis against the finger's move and
        // up by its speed; a frame without time gives no move.
        public static Vector3 PieceVelocity(HairStrand strand, Vector3 p, Vector3 q, float deltaTime, float random)
        {
            Vector3 v = deltaTime > 0f ? (p - q) / deltaTime : Vector3.zero;
            Vector3 right = strand.cachedTransform.TransformDirection(new Vector3(1f, 0f, 0f)).normalized;
            Vector3 up = strand.cachedTransform.TransformDirection(new Vector3(0f, 1f, 0f)).normalized;
            float s = Mathf.Max(v.magnitude, 0.1f);
            Vector3 a = -v.normalized * (s + random * 2f + 0.5f);
            Vector3 velocity = right * Vector3.Dot(a, right) + up * v.magnitude;
            return new Vector3(velocity.x, velocity.y, 0f);
        }

        public override void OnToolTouchMoved(ToolTouch record)
        {
            UpdateEffects(record);
            RunMotor(record);
        }

        public void RunMotor(ToolTouch record)
        {
            float dt = record.deltaTime;
            motorSource = soundPlayer.PlaySoundOn(m_MotorSound, motorSource, ShapingTools.Pan(record.touch), 1f, motorVolume);
            if (motorSource != null)
            {
                motorSource.volume = motorVolume;
                motorSource.pitch = motorPitch;
            }
            if ((record.worldPoint - record.previousWorldPoint).sqrMagnitude > kMovedSquared)
            {
                motorVolume = Mathf.Min(motorVolume + 2f * dt, kMotorMax);
                motorPitch = Mathf.Lerp(motorPitch, cutPitch, 4f * dt);
            }
            else
            {
                motorVolume = Mathf.Lerp(motorVolume, kMotorIdle, 4f * dt);
                motorPitch = Mathf.Lerp(motorPitch, idlePitch, 4f * dt);
                idlePitch = Mathf.MoveTowards(idlePitch, kIdlePitch, 2f * dt);
                cutPitch = 1f;
            }
        }
    }
}
