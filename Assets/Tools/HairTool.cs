using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // The driving touch of a tool as its kind sees it.
    public class ToolTouch
    {
        public QXTouch touch;
        public float deltaTime;
        public float time;
        public Vector3 worldPoint;
        public Vector3 previousWorldPoint;
    }

    // The base of every styling tool: it turns the frame's touches into one
    // driving touch (the newest held one), keeps its world points at the
    // character's depth and runs the shared trail, particles, sounds and
    // animation requests. Tool kinds override the hooks.
    public class HairTool : ScriptBehaviour
    {
        // Tools with these ids reach rigid strands in the nearest-strand search.
        const int kRigidToolA = 5;
        const int kRigidToolB = 26;
        const float kSelectSoundGap = 0.8f;
        // How far the character may move before the hair's transforms are refreshed.
        const float kCharacterMoveLimit = 0.5f;
        const float kParticleFollow = 40f;

        public int toolId;
        [HeaderText("Sounds")]
        public Object useSound;
        public Object loopSound;
        public Object selectSound;
        [System.NonSerialized] public float lastSelectSoundTime;
        [System.NonSerialized] public bool selectSoundPlayed;
        [System.NonSerialized] public SalonCharacter character;
        [HeaderText("Logic")]
        public int kindMask = 1;
        public bool tracksStrandKind;
        [System.NonSerialized] public bool strandKindTracked;
        public GameObject trailPrefab;
        [System.NonSerialized] public TrailRenderer trail;
        [System.NonSerialized] public bool effectsStarted;
        [System.NonSerialized] public EffectsPart effects;
        [HeaderText("Particles")]
        public GameObject particlePrefabA;
        [System.NonSerialized] public ParticleGroup particlesA;
        public GameObject particlePrefabB;
        [System.NonSerialized] public ParticleGroup particlesB;
        [System.NonSerialized] public ToolTouch touchRecord = new ToolTouch();
        [System.NonSerialized] public QXTouch recordedTouch;
        [System.NonSerialized] public bool touchIsNew;
        [System.NonSerialized] public float touchStartTime;
        [System.NonSerialized] public List<QXTouch> touches = new List<QXTouch>();
        [System.NonSerialized] public Vector3 characterPosition;
        [System.NonSerialized] public float hairPlaneZ;
        [System.NonSerialized] public AnimationCurve followCurve;
        [System.NonSerialized] public float randomValue;
        [System.NonSerialized] public ISoundPlayer soundPlayer;
        [System.NonSerialized] public SoundSource currentSource;
        public float volume = 1f;
        [System.NonSerialized] public bool soundActive;
        [System.NonSerialized] public int animRequest;
        [System.NonSerialized] public float animWeight = 1f;
        [System.NonSerialized] public float animParam;
        [System.NonSerialized] public bool strokeActive;
        public float soundInterval;
        [System.NonSerialized] public float lastSoundTime;
        public float selectSoundPan;
        [System.NonSerialized] public bool isSelected;
        // The tool as the hand holds it: a model shown at the finger while a
        // use lasts, so a child sees what it picked up.
        public GameObject heldPrefab;
        [System.NonSerialized] public GameObject held;

        public const int kAnimNone = 0;
        public const int kAnimPose = 1;
        public const int kAnimReaction = 2;
        public const int kAnimFeedback = 3;

        static GameController Root { get { return GameController.GetRoot(); } }

        public void InitTool(SalonCharacter owner)
        {
            currentSource = null;
            touchRecord = new ToolTouch();
            touches = new List<QXTouch>();
            strokeActive = false;
            lastSoundTime = 0f;
            lastSelectSoundTime = 0f;
            recordedTouch = null;
            touchIsNew = false;
            soundActive = false;
            effectsStarted = false;
            strandKindTracked = false;
            GameController root = Root;
            effects = root != null ? root.effects : null;
            followCurve = effects != null ? effects.followCurve : null;
            character = owner;
            hairPlaneZ = owner != null ? owner.position.z : 0f;
            soundPlayer = ToolSoundPlayer.Instance;
            if (trailPrefab != null)
            {
                GameObject clone = InstantiateUnder(trailPrefab, root != null ? root.transform : null);
                trail = clone.GetComponent<TrailRenderer>();
                ShowTrail(false);
            }
            if (heldPrefab != null)
            {
                held = InstantiateUnder(heldPrefab, root != null ? root.transform : null);
                held.SetActive(false);
            }
            if (effects != null)
            {
                particlesA = effects.GetParticleGroup(particlePrefabA);
                particlesB = effects.GetParticleGroup(particlePrefabB);
            }
            OnToolInit();
        }

        void ShowTrail(bool shown)
        {
            if (trail != null)
                trail.gameObject.SetActive(shown);
        }

        HairDriver Hair { get { return character != null ? character.hair : null; } }

        // The held model at the finger's point on the effects plane, shown
        // while a use lasts.
        void HoldAt(Vector3 world)
        {
            if (held == null)
                return;
            held.transform.position = effects != null ? effects.ProjectToEffectsPlane(world) : world;
            if (!held.activeSelf)
                held.SetActive(true);
        }

        void PutDown()
        {
            if (held != null && held.activeSelf)
                held.SetActive(false);
        }

        void RefreshCharacter()
        {
            if (Hair != null)
                Hair.RefreshTransforms();
            if (character != null)
                characterPosition = character.position;
            hairPlaneZ = HairPlaneZ();
        }

        // The z of the plane the character's strands lie in: the mean of
        // their roots', or the character's own without strands. A character's
        // model may stand behind its place (the salon's does, by 0.3, so its
        // accessories show in front); a finger's point taken at the place
        // would land on the strands displaced towards the view's middle.
        float HairPlaneZ()
        {
            HairDriver hair = Hair;
            if (hair == null || hair.strands.Count == 0)
                return character != null ? character.position.z : 0f;
            float sum = 0f;
            foreach (HairStrand strand in hair.strands)
                sum += strand.cachedTransform.position.z;
            return sum / hair.strands.Count;
        }

        // The tool's touches work on the strands: a posted step of the hair
        // ends first.
        public void AwaitHairStep()
        {
            if (Hair != null)
                Hair.AwaitStep();
        }

        public void UpdateTouches(List<QXTouch> frameTouches, float deltaTime)
        {
            AwaitHairStep();
            bool driven = false;
            for (int i = touches.Count - 1; i >= 0; --i)
            {
                QXTouch touch = touches[i];
                if (touch.phase == QXTouch.kEnded)
                {
                    touches.RemoveAt(i);
                    if (touches.Count == 0)
                        EndUse(touch, deltaTime);
                }
                else if (touch.phase == QXTouch.kMoved && !driven)
                {
                    driven = true;
                    if (character != null && Mathf.Abs(character.position.x - characterPosition.x) > kCharacterMoveLimit)
                        RefreshCharacter();
                    ContinueUse(touch, deltaTime);
                }
            }
            if (frameTouches == null)
                return;
            for (int i = 0; i < frameTouches.Count; ++i)
            {
                QXTouch touch = frameTouches[i];
                if (!IsFreshTouch(touch))
                    continue;
                touch.claimed = true;
                touches.Add(touch);
                if (touches.Count == 1)
                {
                    RefreshCharacter();
                    StartUse(touch, deltaTime);
                }
            }
        }

        public void BeginTouch(QXTouch touch, float deltaTime)
        {
            if (touches.Count > 0 || touch == null)
                return;
            AwaitHairStep();
            touch.claimed = true;
            touches.Add(touch);
            RefreshCharacter();
            StartUse(touch, deltaTime);
        }

        public bool CanTakeTouch(QXTouch touch) { return touches.Count == 0 && IsFreshTouch(touch); }

        public static bool IsFreshTouch(QXTouch touch) { return !touch.claimed && touch.phase == QXTouch.kBegan; }

        public void SetTouchRecord(QXTouch touch, float value)
        {
            randomValue = Random.value;
            touchRecord.worldPoint = TouchWorldPoint(touch.position);
            touchRecord.previousWorldPoint = TouchWorldPoint(touch.previousPosition);
            touchRecord.deltaTime = value;
            touchRecord.time = Time.time;
            touchRecord.touch = touch;
            if (touch != recordedTouch)
            {
                recordedTouch = touch;
                touchStartTime = FrameClock.time;
                touchIsNew = true;
            }
        }

        // The screen point at the depth of the character's strands, as seen
        // when the hair's transforms were last refreshed.
        public Vector3 TouchWorldPoint(Vector3 screen)
        {
            return QXTouch.ScreenToWorld(screen, hairPlaneZ);
        }

        public void StartUse(QXTouch touch, float deltaTime)
        {
            SetTouchRecord(touch, deltaTime);
            if (tracksStrandKind)
            {
                strandKindTracked = true;
                kindMask = NearestStrandKind(touchRecord.worldPoint);
            }
            effectsStarted = false;
            if (particlesA != null)
                particlesA.Play();
            HoldAt(touchRecord.worldPoint);
            OnToolTouchBegan(touch, deltaTime);
        }

        public void ContinueUse(QXTouch touch, float deltaTime)
        {
            SetTouchRecord(touch, deltaTime);
            GameController root = Root;
            if (root != null)
                root.hairUpdater.applyRequested = true;
            OnToolTouchMoved(touchRecord);
        }

        public void EndUse(QXTouch touch, float deltaTime)
        {
            effectsStarted = false;
            if (particlesA != null)
                particlesA.Stop();
            PutDown();
            OnToolTouchEnded(touch, deltaTime);
            if (Hair != null)
                foreach (HairStrand strand in Hair.strands)
                    strand.toolContact = false;
            strokeActive = false;
            animParam = 0f;
        }

        public void ApplyTool() { ApplyRecord(touchRecord); }

        public void ApplyRecord(ToolTouch record)
        {
            OnApply(record);
            if (tracksStrandKind && strandKindTracked)
                kindMask = NearestStrandKind(record.worldPoint);
        }

        public bool HasTouches() { return touches.Count > 0; }

        public void RequestFeedbackAnimation(float weight, float param)
        {
            animWeight = weight;
            animParam = param;
            animRequest = kAnimFeedback;
        }

        public int NearestStrandKind(Vector3 p)
        {
            HairStrand nearest = FindNearestStrand(p, float.PositiveInfinity);
            return nearest != null ? nearest.kind : 1;
        }

        // The strand with a point nearest to p, its depth weighed a tenth;
        // maxDistance bounds the squared value.
        public HairStrand FindNearestStrand(Vector3 p, float maxDistance)
        {
            if (Hair == null || Hair.strands.Count == 0)
                return null;
            bool rigidToo = toolId == kRigidToolA || toolId == kRigidToolB;
            HairStrand best = null;
            float bestValue = maxDistance;
            var target = new Vector3(p.x, p.y, p.z + 1f);
            foreach (HairStrand strand in Hair.strands)
            {
                if (strand.isRigid && !rigidToo)
                    continue;
                HairStrandPoints chain = strand.points;
                if (chain == null || chain.points == null)
                    continue;
                for (int j = 0; j < chain.pointCount; ++j)
                {
                    Vector3 w = strand.cachedTransform.TransformPoint(chain.points[j].position);
                    float value = (new Vector3(w.x, w.y, 0.1f * w.z) - target).sqrMagnitude;
                    if (value < bestValue)
                    {
                        bestValue = value;
                        best = strand;
                    }
                }
            }
            return best;
        }

        protected void UpdateEffects(ToolTouch record)
        {
            UpdateSounds(record);
            RunAnimationRequest();
            HoldAt(record.worldPoint);
            if (effects == null)
            {
                effectsStarted = true;
                touchIsNew = false;
                return;
            }
            Vector3 q = effects.ProjectToEffectsPlane(record.worldPoint);
            if (trail != null)
            {
                Transform t = trail.transform;
                if (!effectsStarted || touchIsNew)
                {
                    trail.Clear();
                    t.position = q;
                }
                float follow = followCurve != null ? followCurve.Evaluate(FrameClock.time - touchStartTime) : 1f;
                t.position = Vector3.Slerp(t.position, q, Time.deltaTime * follow);
            }
            if (particlesA != null)
            {
                if (!effectsStarted)
                    particlesA.SetPosition(q);
                particlesA.SetPosition(Vector3.Slerp(particlesA.GetPosition(), q, Time.deltaTime * kParticleFollow));
            }
            effectsStarted = true;
            touchIsNew = false;
        }

        void UpdateSounds(ToolTouch record)
        {
            if (!soundActive)
            {
                currentSource = null;
                return;
            }
            float pan = record.touch != null ? ToolSoundPlayer.ScreenXToPan(record.touch.position.x) : 0f;
            if (useSound != null)
            {
                if (currentSource == null)
                {
                    if (Time.time > lastSoundTime + soundInterval)
                    {
                        currentSource = soundPlayer.PlaySound(useSound, pan, -1f, volume);
                        lastSoundTime = Time.time;
                        if (particlesB != null && effects != null)
                        {
                            particlesB.SetPosition(effects.ProjectToEffectsPlane(record.worldPoint));
                            particlesB.Emit(1);
                        }
                    }
                    else
                    {
                        soundActive = false;
                    }
                }
                else if (ToolSoundPlayer.IsSourceFinished(currentSource))
                {
                    soundActive = false;
                    currentSource = null;
                }
            }
            else if (loopSound != null)
            {
                currentSource = soundPlayer.PlaySoundOn(loopSound, currentSource, pan, 1f, volume);
            }
            else
            {
                soundActive = false;
            }
        }

        void RunAnimationRequest()
        {
            CharacterAnimation animation = character != null ? character.animation : null;
            if (animation != null)
            {
                if (animRequest == kAnimPose)
                    animation.PlayToolGesture(toolId != 0, animWeight);
                else if (animRequest == kAnimReaction)
                    animation.PlayReaction(toolId);
                else if (animRequest == kAnimFeedback)
                    animation.ReactToStyling(animParam >= 0.5f ? 1 : 0, 1f, 1.5f);
            }
            if (animRequest != kAnimNone)
            {
                animRequest = kAnimNone;
                animParam = 0f;
            }
        }

        public virtual void OnToolInit() { isSelected = false; }

        public virtual void Cleanup()
        {
            if (touchRecord != null)
                touchRecord.touch = null;
            character = null;
            trail = null;
            held = null;
            particlesA = null;
            particlesB = null;
            touches = null;
            soundPlayer = null;
            touchRecord = null;
        }

        public virtual bool IsInUse() { return touchRecord != null && touchRecord.touch != null; }

        public virtual QXTouch GetTouch(int index)
        {
            return touches != null && index >= 0 && index < touches.Count ? touches[index] : null;
        }

        public virtual void OnSelected()
        {
            ShowTrail(true);
            if (!isSelected)
            {
                if (selectSound != null && Time.time - lastSelectSoundTime > kSelectSoundGap)
                {
                    lastSelectSoundTime = Time.time;
                    selectSoundPlayed = true;
                    soundPlayer.PlaySound(selectSound, selectSoundPan, -1f, -1f);
                }
            }
            isSelected = true;
        }

        public virtual void OnDeselected()
        {
            ShowTrail(false);
            if (touches.Count > 0)
            {
                EndUse(touches[0], Time.smoothDeltaTime);
                touches.Clear();
            }
            if (particlesA != null)
                particlesA.Stop();
            animWeight = 1f;
            isSelected = false;
        }

        public virtual void OnRackHook() {}
        public virtual void OnToolTouchBegan(QXTouch touch, float deltaTime) {}
        public virtual void OnToolHook() {}
        public virtual void OnApply(ToolTouch record) {}
        public virtual void OnToolTouchEnded(QXTouch touch, float deltaTime) {}
        public virtual void OnToolTick() {}
        public virtual void OnToolTouchMoved(ToolTouch record) { UpdateEffects(record); }

        public static GameObject InstantiateUnder(GameObject prefab, Transform parent)
        {
            var clone = (GameObject)Object.Instantiate(prefab);
            Transform t = clone.transform;
            t.parent = parent;
            t.localPosition = Vector3.zero;
            t.localRotation = Quaternion.identity;
            return clone;
        }

        public static float DistanceToSegment(Vector2 a, Vector2 b, Vector2 p)
        {
            Vector2 ab = b - a;
            float lengthSq = ab.sqrMagnitude;
            if (lengthSq == 0f)
                return (p - a).magnitude;
            float t = Vector2.Dot(p - a, ab) / lengthSq;
            if (t <= 0f)
                return (p - a).magnitude;
            if (t >= 1f)
                return (p - b).magnitude;
            return (p - (a + ab * t)).magnitude;
        }

        public static Vector3 FlattenZ(Vector3 v) { return new Vector3(v.x, v.y, 0f); }
    }
}
