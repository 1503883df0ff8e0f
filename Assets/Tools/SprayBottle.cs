using System;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // The water spray bottle hanging on its cord at the side of the salon:
    // held, it follows the finger and sprays from its nozzle; let go, it
    // swings back under its hook as a damped spring pendulum.
    public class SprayBottle : TouchPart
    {
        const float kGravity = 9.82f;
        const float kStep = 0.016666668f;
        const float kRestForce = 0.1f;
        const float kSwingSeconds = 5f;
        const float kHookY = 5f;
        const float kCordTop = 1.5f;
        const float kBottleNeck = 0.16f;
        const float kMaxTiltStep = 40.1f;
        const float kReleasePan = 0.3f;

        public ParticleSystem[] m_SprayParticles = new ParticleSystem[0];
        [NonSerialized] public float[] savedRates = new float[0];
        public Transform m_Nozzle;
        public float m_Mass = 0.32f;
        public float m_Stiffness = 2.26f;
        public float m_Damping = 0.03f;
        public float m_RestLength = 1.13f;
        [NonSerialized] public bool spraying;
        [NonSerialized] public Vector2[] cord = new Vector2[3];
        [NonSerialized] public Vector3 velocity, anchor;
        [NonSerialized] public Vector3 nozzleParentStart;
        [NonSerialized] public float dragTime, depth;
        [NonSerialized] public bool swinging = true;
        [NonSerialized] public float swingTime = kSwingSeconds;
        [NonSerialized] public bool atRest;
        [NonSerialized] public QXTouch dragTouch, trackedTouch;
        [NonSerialized] public WaterSprayTool sprayTool;
        [NonSerialized] public Vector3 startPosition;
        // The last pendulum step's force.
        [NonSerialized] public Vector3 force;

        [NonSerialized] public Func<QXTouch, float, Vector3> touchPoint = (touch, z) => touch.WorldPoint(z);
        [NonSerialized] public Func<float> frameDelta = () => Time.deltaTime;

        Transform NozzleParent { get { return m_Nozzle != null ? m_Nozzle.parent : null; } }

        public override void OnPartStart()
        {
            base.OnPartStart();
            sprayTool = rack != null ? rack.FindTool(partId) as WaterSprayTool : null;
            Vector3 at = transform.position;
            anchor = new Vector3(at.x, kHookY, 0f);
            depth = at.z;
            if (NozzleParent != null)
                nozzleParentStart = NozzleParent.localPosition;
            startPosition = at;
            cord = new[] { new Vector2(anchor.x, anchor.y), new Vector2(anchor.x, anchor.y + kCordTop), new Vector2(anchor.x, anchor.y) };
            velocity = Vector3.zero;
            savedRates = new float[m_SprayParticles.Length];
            for (int i = 0; i < m_SprayParticles.Length; ++i)
                savedRates[i] = m_SprayParticles[i] != null ? m_SprayParticles[i].emissionRate : 0f;
            swingTime = kSwingSeconds;
            swinging = true;
        }

        public override void OnPartTouchBegan(QXTouch touch)
        {
            base.OnPartTouchBegan(touch);
            if (touch == null)
                return;
            dragTouch = touch;
            StartSpray();
        }

        public void StartSpray()
        {
            for (int i = 0; i < m_SprayParticles.Length; ++i)
                if (m_SprayParticles[i] != null)
                    m_SprayParticles[i].emissionRate = savedRates[i];
            trackedTouch = null;
            dragTime = 0f;
            spraying = true;
        }

        public void StopSpray()
        {
            foreach (ParticleSystem system in m_SprayParticles)
                if (system != null)
                    system.emissionRate = 0f;
            spraying = false;
            trackedTouch = null;
            if (atRest || sprayTool == null || !sprayTool.selectSoundPlayed)
                return;
            sprayTool.selectSoundPlayed = false;
            float volume = 0.5f * Vector3.Distance(transform.position, startPosition);
            ToolSoundPlayer.Instance.PlaySound(sprayTool.m_ReleaseSound, kReleasePan, volume, -1f);
        }

        public override void Deactivate()
        {
            base.Deactivate();
            dragTouch = null;
        }

        protected override void OnManagedUpdate()
        {
            base.OnManagedUpdate();
            Step(frameDelta());
        }

        public void Step(float deltaTime)
        {
            if (sprayTool != null)
            {
                sprayTool.spraying = dragTouch != null;
                sprayTool.nozzlePosition = m_Nozzle != null ? m_Nozzle.position : transform.position;
            }
            if (dragTouch == null)
            {
                if (spraying)
                    StopSpray();
                if (swinging)
                {
                    swingTime -= deltaTime;
                    PendulumStep();
                    swinging = swingTime > 0f;
                }
            }
            else if (dragTouch.phase == QXTouch.kEnded)
            {
                dragTouch = null;
                if (rack != null)
                    rack.SelectTool(0);
            }
            else
                DragStep(deltaTime);
        }

        void DragStep(float deltaTime)
        {
            foreach (ParticleSystem system in m_SprayParticles)
                if (system != null && !system.isPlaying)
                    system.Play();
            QXTouch followed = sprayTool != null && sprayTool.IsInUse() ? sprayTool.touchRecord.touch : dragTouch;
            if (followed != trackedTouch)
            {
                dragTime = 0f;
                trackedTouch = followed;
            }
            Vector3 p = touchPoint(followed, depth);
            dragTime += deltaTime;
            AnimationCurve follow = sprayTool != null ? sprayTool.m_FollowCurve : null;
            float speed = follow != null ? follow.Evaluate(dragTime) : 1f;
            Vector3 at = Vector3.MoveTowards(transform.position, p, deltaTime * speed);
            transform.position = at;
            cord[0] = new Vector2(at.x, at.y + kBottleNeck);
            cord[1].x = 0.1f * at.x + 0.9f * cord[1].x;
            cord[2].x = 0.07f * at.x + 0.93f * cord[2].x;
            atRest = false;
            Tilt();
            swinging = true;
            swingTime = kSwingSeconds;
        }

        // One Euler step of the spring on its cord; a fixed 1/60 s, whatever
        // the frame's length.
        public void PendulumStep()
        {
            Vector3 at = transform.position;
            cord[2] = new Vector2(0.9f * cord[2].x + 0.1f * anchor.x, anchor.y);
            cord[1].x = 0.96f * cord[1].x + 0.04f * anchor.x;
            float dx = at.x - anchor.x, dy = at.y - anchor.y;
            float d = Mathf.Sqrt(dx * dx + dy * dy);
            if (d > 0f)
            {
                dx /= d;
                dy /= d;
            }
            else
                dx = dy = 0f;
            float s = (d - m_RestLength) * m_Stiffness / m_Mass;
            float damping = m_Damping / m_Mass;
            force = new Vector3(-dx * s - damping * velocity.x, -kGravity - dy * s - damping * velocity.y, 0f);
            velocity += force;
            atRest = force.magnitude < kRestForce;
            transform.position = at + velocity * kStep;
            cord[0] = new Vector2(at.x, at.y + kBottleNeck);
            cord[1].x = 0.95f * cord[1].x + 0.05f * anchor.x + velocity.x * 0.008333334f;
            cord[2].x = 0.98f * cord[2].x + 0.02f * anchor.x;
            Tilt();
        }

        // Hangs the bottle along its cord's lower end and shifts the nozzle with it.
        void Tilt()
        {
            float angle = Mathf.Atan2(cord[1].y - cord[0].y, cord[1].x - cord[0].x) * 57.2958f - 90f;
            transform.rotation = Quaternion.RotateTowards(transform.rotation, Quaternion.AngleAxis(angle, Vector3.forward), kMaxTiltStep);
            if (NozzleParent != null)
                NozzleParent.localPosition = nozzleParentStart + new Vector3(angle * 0.01f, 0f, angle * 0.025f);
        }
    }

    // The tool the bottle selects: while it sprays, strands under the nozzle
    // get wet (darker, hanging down, their dots dropped); the character
    // reacts while the nozzle is over its head.
    public class WaterSprayTool : HairTool
    {
        public const int kReaction = 16;
        const float kReachScale = 1.3f;
        const float kWetReach = 0.2f;
        const float kDarkening = 0.048f;
        const float kDrop = 1.2f;
        const int kReshapeSteps = 10;

        public Object m_SpraySound;
        public Object m_EndSound;
        public Object m_ReleaseSound;
        [NonSerialized] public SoundSource sprayLoop;
        public AnimationCurve m_FollowCurve = new AnimationCurve(new Keyframe(0f, 4f), new Keyframe(0.5f, 12f));
        [NonSerialized] public bool spraying;
        [NonSerialized] public Vector3 nozzlePosition;
        [NonSerialized] public Vector3 sprayPoint;
        [NonSerialized] public bool reacting;
        [NonSerialized] public float headReach;

        public override void OnToolInit()
        {
            isSelected = false;
            Collider head = character != null ? character.bodyCollider : null;
            headReach = head != null ? kReachScale * head.bounds.extents.x : 0f;
        }

        public override void OnApply(ToolTouch record)
        {
            if (!spraying)
                return;
            sprayPoint = record.worldPoint;
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null)
                return;
            foreach (HairStrand strand in hair.strands)
                WetStrand(strand, nozzlePosition.x, record.deltaTime);
            soundActive = true;
            hair.growCounter = 10;
        }

        public override void OnToolTouchMoved(ToolTouch record)
        {
            if (spraying)
            {
                float characterX = character != null ? character.position.x : 0f;
                reacting = Mathf.Abs(nozzlePosition.x - characterX) <= headReach;
                ShapingTools.React(this, reacting ? kReaction : 0);
                if (reacting)
                    sprayLoop = soundPlayer.KeepPlayingAt(m_SpraySound, sprayLoop, sprayPoint);
            }
            UpdateEffects(record);
        }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime)
        {
            if (reacting)
            {
                reacting = false;
                ShapingTools.React(this, 0);
            }
            soundPlayer.PlaySoundAt(m_EndSound, sprayPoint);
        }

        // Wets the strand's control vectors under the nozzle, or those whose
        // segment the nozzle's x lies in; true when any was reached.
        public bool WetStrand(HairStrand strand, float nozzleX, float deltaTime)
        {
            if (strand.shapeVectorCount < 2 || strand.targetShape == null)
                return false;
            TransformSnapshot space = strand.cachedTransform;
            float e = space.position.x;
            bool reached = false;
            for (int i = 1; i < strand.shapeVectorCount; ++i)
            {
                Vector3 world = space.TransformPoint(strand.targetShape[i]);
                float f = world.x;
                if (Mathf.Abs(nozzleX - f) < kWetReach || (nozzleX - e) * (nozzleX - f) <= 0f)
                {
                    reached = true;
                    if (!strand.isRigid)
                    {
                        strand.colorAmount += deltaTime * kDarkening;
                        Vector3 lowered = space.InverseTransformPoint(new Vector3(world.x, world.y - i * kDrop * deltaTime * strand.length, 0f));
                        strand.targetShape[i] = new Vector2(lowered.x, lowered.y);
                        strand.shapeVelocity[i] = new Vector2(0f, -1f);
                        strand.pushAge = 10;
                        strand.StartReshape(kReshapeSteps);
                    }
                }
                e = f;
            }
            if (!reached)
                return false;
            strand.dotDropDelay = -0.1f;
            strand.DropDots(nozzleX, nozzlePosition.y, nozzlePosition.z);
            strand.SetColorAmount(strand.colorAmount);
            strand.ClampStrandShape(1f);
            strand.MarkStrandDirty();
            return true;
        }
    }
}
