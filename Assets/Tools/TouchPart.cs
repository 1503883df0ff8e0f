using VelmoEngine;

namespace KavoSalon
{
    // What a touch part asks of a legacy animation: its clips by state name
    // and the four ways of playing one.
    public interface IPartClipPlayer
    {
        // False when the animation has no state of that name.
        bool FindClip(string name, out float length, out int wrapMode);
        bool IsPlaying { get; }
        void PlayQueued(string name);
        void CrossFade(string name, float fade);
        void Play(string name);
        // The play time of the state of that name (0 without one).
        float StateTime(string name);
    }

    public class EnginePartClipPlayer : IPartClipPlayer
    {
        readonly Animation animation;

        public EnginePartClipPlayer(Animation animation) { this.animation = animation; }

        public bool FindClip(string name, out float length, out int wrapMode)
        {
            AnimationClip clip = animation.GetClip(name);
            length = clip != null ? clip.length : 0f;
            wrapMode = clip != null ? (int)clip.wrapMode : 0;
            return clip != null;
        }

        public bool IsPlaying { get { return animation.isPlaying; } }
        public void PlayQueued(string name) { animation.PlayQueued(name, QueueMode.CompleteOthers, PlayMode.StopSameLayer); }
        public void CrossFade(string name, float fade) { animation.CrossFade(name, fade, PlayMode.StopAll); }
        public void Play(string name) { animation.Play(name); }

        public float StateTime(string name)
        {
            AnimationState state = animation[name];
            return state ? state.time : 0f;
        }
    }

    // A touchable object of the salon that belongs to one tool id: touching
    // it selects that tool in the rack, and it shows itself open while its
    // tool is the selected one. The touch handler above it finds it by its
    // collider on the touch layer.
    public class TouchPart : ManagedBehaviour
    {
        public const string kTouchLayerName = "Touch";
        public const string kOpenClip = "Part Open";
        public const string kOpenLoopClip = "Part Open Loop";
        public const string kCloseClip = "Part Close";
        public const int kNow = 0;
        public const int kQueued = 1;
        const int kClampForever = (int)WrapMode.ClampForever;
        const float kCrossFade = 0.2f;
        const float kQueuedStart = 0.99f;
        const float kRayLength = 100f;

        public static int touchLayer = -1;

        public int partId;
        public Collider m_Collider;
        public Animation m_Animation;
        public bool marksShelfDrag;
        public bool focusable = true;
        [System.NonSerialized] public string queuedClip;
        [System.NonSerialized] public string currentState;
        [System.NonSerialized] public float currentEndTime;
        [System.NonSerialized] public int currentWrapMode;
        [System.NonSerialized] public ToolRack rack;
        [System.NonSerialized] public bool isActive;
        // The player over m_Animation (a test may set its own).
        [System.NonSerialized] public IPartClipPlayer ownClips;

        // The touch layer's number, looked up by name once it is known.
        public static int TouchLayer
        {
            get
            {
                if (touchLayer == -1)
                    touchLayer = LayerMask.NameToLayer(kTouchLayerName);
                return touchLayer;
            }
        }

        protected override void OnManagedStart() { OnPartStart(); }
        protected override void OnManagedUpdate() { CheckQueuedClip(); }
        protected override void OnManagedLateUpdate() {}

        public virtual void OnPartStart()
        {
            int layer = TouchLayer;
            if (m_Collider == null)
                // Not thrown: the part stays in its handler's list, untouchable.
                Debug.LogError("Touch part \"" + name + "\" has no collider: it cannot be touched");
            else if (layer >= 0)
                m_Collider.gameObject.layer = layer;
            GameController root = GameController.GetRoot();
            rack = root != null ? root.toolRack : null;
        }

        public virtual void OnPartTouchBegan(QXTouch touch)
        {
            if (rack != null)
                rack.SelectTool(partId);
        }

        public virtual void OnPartTouchEnded(QXTouch touch)
        {
            if (rack != null)
                rack.NotifySelectedTool();
        }

        public virtual void Activate()
        {
            isActive = true;
            Reopen();
        }

        public virtual void Deactivate()
        {
            isActive = false;
            PlayClip(m_Animation, kCloseClip, kNow);
        }

        public virtual bool IsActiveFor(int toolId) { return partId == toolId; }

        public virtual void OnOwnerTouchBegan() {}

        public virtual void OnOwnerTouchMoved()
        {
            if (rack == null || !rack.HasSelectedTool())
                return;
            bool active = IsActiveFor(rack.CurrentToolId());
            if (active && !isActive)
                Activate();
            else if (!active && isActive)
                Deactivate();
        }

        public virtual void OnOwnerTouchEnded()
        {
            if (isActive)
                Deactivate();
        }

        public bool OwnsCollider(Collider collider)
        {
            return m_Collider != null && m_Collider == collider;
        }

        public bool RaycastPart(Ray ray)
        {
            RaycastHit hit;
            return m_Collider != null && m_Collider.Raycast(ray, out hit, kRayLength);
        }

        public void Reopen()
        {
            PlayClip(m_Animation, kOpenClip, kNow);
            PlayClip(m_Animation, kOpenLoopClip, kQueued);
        }

        IPartClipPlayer OwnClips
        {
            get
            {
                if (ownClips == null && m_Animation != null)
                    ownClips = new EnginePartClipPlayer(m_Animation);
                return ownClips;
            }
        }

        // Plays the clip now (mode 0) or after the others (mode 1); true
        // when it acted. The part's own animation keeps what it plays, so a
        // clip queued behind a clamp-forever one waits for the per-frame check.
        public bool PlayClip(Animation animation, string clipName, int mode)
        {
            bool own = animation == m_Animation;
            if (own && ownClips != null)
                return PlayClipOn(ownClips, true, clipName, mode);
            if (animation == null)
                return false;
            return PlayClipOn(own ? OwnClips : new EnginePartClipPlayer(animation), own, clipName, mode);
        }

        public bool PlayClipOn(IPartClipPlayer player, bool own, string clipName, int mode)
        {
            float length;
            int wrapMode;
            if (player == null || !player.FindClip(clipName, out length, out wrapMode))
                return false;
            if (own)
                queuedClip = null;
            if (mode == kQueued)
            {
                if (own && currentWrapMode == kClampForever)
                    queuedClip = clipName;
                else
                    player.PlayQueued(clipName);
                return true;
            }
            if (player.IsPlaying)
                player.CrossFade(clipName, kCrossFade);
            else
                player.Play(clipName);
            if (own)
            {
                currentWrapMode = wrapMode;
                currentState = clipName;
                currentEndTime = length * kQueuedStart;
            }
            return true;
        }

        public void CheckQueuedClip()
        {
            IPartClipPlayer player = ownClips ?? OwnClips;
            if (queuedClip == null || currentState == null || player == null)
                return;
            if (player.StateTime(currentState) < currentEndTime)
                return;
            player.CrossFade(queuedClip, kCrossFade);
            queuedClip = null;
        }
    }
}
