using System;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // The salon chair: it lowers at the washing station, dips while the
    // station's handle pumps, and brings its seat to the arriving character.
    public class ChairLift : ManagedBehaviour
    {
        const int kLowerStation = 4;
        const float kDrop = 0.3f;

        public Transform seatPart;
        [NonSerialized] public StationModule selector;
        [NonSerialized] public SalonCharacter character;
        [NonSerialized] public SalonTuning tuning;
        [NonSerialized] public bool lowered;
        [NonSerialized] public bool settling = true;
        [NonSerialized] public bool following;
        [NonSerialized] public bool sliding;
        [NonSerialized] public float lastFollowY;
        [NonSerialized] public Quaternion seatRotation, seatTurnedRotation;
        [NonSerialized] public float moveTime, moveEnd, moveDelay;
        [NonSerialized] public AnimationCurve moveCurve;
        [NonSerialized] public Vector3 moveStart, moveTarget;
        [NonSerialized] public Vector3 restLocalPosition, loweredLocalPosition;
        [NonSerialized] public SalonSoundSet soundSet;
        [NonSerialized] public float soundDelay;
        [NonSerialized] public int soundStage;
        [NonSerialized] public SoundDefinition moveSound;
        [NonSerialized] public float bob;
        // The station's handle: held, its position (0..1) and this frame's motion.
        // Without a handle it is never held and never moves.
        [NonSerialized] public Func<bool> handleHeld = () => false;
        [NonSerialized] public Func<float> handlePosition = () => 0f;
        [NonSerialized] public Func<float> handleMotion = () => 0f;
        [NonSerialized] public Func<float> sinceLevelLoad = () => Time.timeSinceLevelLoad;
        // Where a sound was asked for, so the tools can hear the chair.
        [NonSerialized] public Action<SoundDefinition> playSound = s => SoundHelpers.PlaySound(s);

        protected override void OnManagedInit()
        {
            GameController root = GameController.GetRoot();
            if (root == null)
                return;
            Init(root.stationModule, root.customerModule != null ? root.customerModule.spawned : null,
                 root.tuning, root.soundSetModule != null ? root.soundSetModule.soundSet : null);
        }

        public void Init(StationModule stations, SalonCharacter seated, SalonTuning salonTuning, SalonSoundSet sounds)
        {
            selector = stations;
            if (stations != null)
            {
                handleHeld = () => stations.HandleHeld;
                handlePosition = () => stations.HandlePosition;
                handleMotion = () => stations.HandleMotion;
            }
            tuning = salonTuning;
            restLocalPosition = transform.localPosition;
            loweredLocalPosition = restLocalPosition - Vector3.up * kDrop;
            character = seated;
            soundSet = sounds;
            seatRotation = seatPart.rotation;
            seatTurnedRotation = seatRotation * Quaternion.AngleAxis(Random.Range(-20f, -40f), Vector3.up);
            seatPart.rotation = seatTurnedRotation;
            if (character != null)
                character.chair = this;
        }

        static float LastKeyTime(AnimationCurve curve)
        {
            return curve != null && curve.length > 0 ? curve.keys[curve.length - 1].time : 0f;
        }

        public void UpdateForCharacter()
        {
            float dt = Time.deltaTime;
            UpdateHeight(dt);
            UpdateSeat(dt);
            float v = Mathf.Clamp01(bob * 6f);
            if (!Mathf.Approximately(v, 0f) && soundSet != null)
                soundSet.pumpSource = SoundHelpers.PlaySoundOn(soundSet.pumpLoop, soundSet.pumpSource, 0f, v, Mathf.Clamp01(bob) * 0.4f + 1f);
        }

        public void UpdateHeight(float dt)
        {
            bool lowerWanted = selector.current != null && selector.current.id == kLowerStation
                               && (!handleHeld() || handlePosition() >= 0.999999f);
            if (lowerWanted && !lowered)
                StartMove(loweredLocalPosition, tuning.chairLower, Random.Range(0.2f, 0.5f), soundSet != null ? soundSet.chairLowerSound : null, true);
            else if (!lowerWanted && lowered)
                StartMove(restLocalPosition, tuning.chairRaise, 0f, soundSet != null ? soundSet.chairRaiseSound : null, false);

            if (moveDelay > 0f)
            {
                moveDelay -= dt;
                return;
            }
            if (lowered || moveTime < moveEnd)
            {
                bob = 0f;
                moveTime += dt;
                if (moveTime < moveEnd)
                {
                    transform.localPosition = GameMath.LerpUnclamped(moveStart, moveTarget, moveCurve.Evaluate(moveTime));
                    if (soundStage == 1 && moveTime >= soundDelay)
                    {
                        playSound(moveSound);
                        soundStage = 2;
                    }
                }
                else
                    transform.localPosition = moveTarget;
                return;
            }
            // A zero-length frame has no handle speed; the bob holds.
            if (dt > 0f)
                bob = Mathf.Lerp(bob, Mathf.Min(handleMotion() / dt / 10f, 2f), dt * 8f);
            float dip = tuning.chairDip != null ? tuning.chairDip.Evaluate(bob) : 0f;
            transform.localPosition = restLocalPosition + Vector3.up * GameMath.LerpUnclamped(0f, -0.07f, dip);
        }

        void StartMove(Vector3 target, AnimationCurve curve, float delay, SoundDefinition sound, bool lower)
        {
            moveStart = transform.localPosition;
            moveTarget = target;
            moveCurve = curve;
            moveTime = 0f;
            moveEnd = LastKeyTime(curve);
            moveDelay = delay;
            soundStage = 1;
            moveSound = sound;
            soundDelay = delay;
            lowered = lower;
        }

        public void UpdateSeat(float dt)
        {
            if (character == null || seatPart == null)
                return;
            Transform look = character.animation.lookTransform;
            if (settling && sinceLevelLoad() > 0.5f && look != null)
            {
                if (character.animation.IsLocked)
                {
                    float y = look.localPosition.y;
                    float dx = Mathf.Abs(seatPart.position.x - look.position.x);
                    if (dx < 1f)
                        seatPart.rotation = Quaternion.Lerp(seatRotation, seatTurnedRotation, Mathf.Clamp01((dx - 0.2f) / 0.4f));
                    if (dx < 0.1f && y <= 0f && !following)
                    {
                        following = sliding = true;
                        lastFollowY = 0f;
                    }
                    if (following)
                    {
                        seatPart.position += Vector3.up * (y - lastFollowY);
                        lastFollowY = y;
                    }
                }
                else
                    settling = false;
            }
            if (sliding && look != null)
            {
                Vector3 p = seatPart.position;
                p.x = Mathf.MoveTowards(p.x, look.position.x, dt * 10f);
                seatPart.position = p;
                if (p.x == look.position.x && !settling)
                {
                    sliding = false;
                    seatPart.parent = look;
                    Vector3 local = seatPart.localPosition;
                    seatPart.localPosition = new Vector3(0f, local.y, local.z);
                }
            }
        }
    }
}
