using System;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // Where a button's idle pulse takes its beat: the ambience scene's music.
    public interface ITempoSource
    {
        float MusicTime { get; }
        float BeatsPerMinute { get; }
    }

    public static class MusicBeat
    {
        // The ambience scene's music timer while one runs.
        public static ITempoSource ambience;

        // 0 to 1 over `beats` beats of the music.
        public static float BeatPhase(ITempoSource source, float beats)
        {
            if (source == null || source.BeatsPerMinute <= 0f)
                return 0f;
            float period = beats * 60f / source.BeatsPerMinute;
            return Mathf.Repeat(source.MusicTime, period) / period;
        }
    }

    // A button that is a 3D object with a collider, outside the salon
    // chair: it hit-tests touches against its collider, keeps the touch
    // that holds it and plays pressed, clicked and released states.
    public class WorldButton : ManagedBehaviour
    {
        public static readonly string kPressedState = "Button Pressed";
        public static readonly string kClickedState = "Button Clicked";
        public static readonly string kReleasedState = "Button Released";
        const float kRayLength = 100f;

        public float m_FadeTime = 0.2f;
        public bool m_StartHidden;
        [NonSerialized] public bool interactable;
        [NonSerialized] public bool isPressed;
        public Collider m_Collider;
        public Animation m_Animation;
        public Renderer m_Renderer;
        [NonSerialized] public GameObject buttonObject;
        [NonSerialized] public Transform visualRoot;
        [NonSerialized] public bool isDown, animateStates;
        [NonSerialized] public QXTouch heldTouch;
        [NonSerialized] public Func<float> clock = () => Time.time;
        // The states played, for a test without clips.
        [NonSerialized] public Action<string> statePlayed;

        protected float Now { get { return clock(); } }

        protected override void OnManagedInit()
        {
            buttonObject = gameObject;
            if (m_Collider == null)
                m_Collider = GetComponent<Collider>();
            if (m_Animation == null)
                m_Animation = GetComponent<Animation>() ?? FirstInChildren<Animation>();
            if (m_Renderer == null)
                m_Renderer = GetComponent<Renderer>() ?? FirstInChildren<Renderer>();
            visualRoot = transform.childCount > 0 ? transform.GetChild(0) : transform;
            interactable = !m_StartHidden;
            if (m_StartHidden)
                gameObject.SetActive(false);
        }

        T FirstInChildren<T>() where T : Component
        {
            T[] found = GetComponentsInChildren<T>(true);
            return found.Length > 0 ? found[0] : null;
        }

        protected override void OnManagedUpdate() { Tick(); }

        public virtual void Tick() {}

        public static Camera RootCamera()
        {
            GameController root = GameController.GetRoot();
            if (root != null && root.cameraModule != null && root.cameraModule.camera != null)
                return root.cameraModule.camera;
            TouchInput hub = TouchInput.Instance;
            return hub != null ? hub.inputCamera : null;
        }

        public bool HitTest(QXTouch touch, bool unheldOnly, Camera camera)
        {
            if ((unheldOnly && heldTouch != null) || m_Collider == null || touch == null)
                return false;
            Camera cam = camera != null ? camera : RootCamera();
            if (cam == null)
                return false;
            RaycastHit hit;
            return m_Collider.Raycast(touch.GetTouchWorldRayFrom(cam), out hit, kRayLength);
        }

        public bool OwnsCollider(Collider collider) { return m_Collider != null && m_Collider == collider; }
        public void SetHeldTouch(QXTouch touch) { heldTouch = touch; }
        public void ClearHeldTouch() { heldTouch = null; }

        public void DropEndedTouch()
        {
            if (heldTouch != null && heldTouch.phase == QXTouch.kEnded)
                heldTouch = null;
        }

        public void EnableInteraction() { interactable = true; }
        public void DisableInteraction() { interactable = false; }

        public bool SetPressed(bool pressed)
        {
            if (pressed && !isPressed)
                ShowPressed();
            else if (!pressed && isPressed)
                ShowReleased();
            return !interactable;
        }

        public virtual void PressDown(bool animate)
        {
            isDown = true;
            isPressed = true;
            animateStates = animate;
            if (animate)
                FadeTo(kPressedState);
        }

        public virtual void Click(bool animate)
        {
            isDown = false;
            isPressed = false;
            animateStates = true;
            if (animate)
                FadeTo(kClickedState);
            OnClicked();
        }

        public virtual void Cancel(bool animate)
        {
            isDown = false;
            isPressed = false;
            animateStates = animate;
            if (animate)
                FadeTo(kReleasedState);
            OnClicked();
        }

        public virtual void ShowPressed()
        {
            isPressed = true;
            if (animateStates)
                FadeTo(kPressedState);
        }

        public virtual void ShowReleased()
        {
            isPressed = false;
            if (animateStates)
                FadeTo(kReleasedState);
        }

        public void PlayState(string state)
        {
            isDown = true;
            isPressed = true;
            animateStates = false;
            if (HasState(state))
                m_Animation.Play(state);
        }

        public void FadeToState(string state)
        {
            isDown = false;
            animateStates = false;
            isPressed = false;
            FadeTo(state);
            OnClicked();
        }

        public void PlayStateAt(string state, float time)
        {
            if (!HasState(state))
                return;
            m_Animation[state].time = time;
            m_Animation.Play(state);
        }

        public bool IsDown { get { return isDown; } }

        // The click notification hook.
        protected virtual void OnClicked() {}

        bool HasState(string state) { return m_Animation != null && m_Animation[state] != null; }

        void FadeTo(string state)
        {
            if (statePlayed != null)
                statePlayed(state);
            if (HasState(state))
                m_Animation.CrossFade(state, m_FadeTime);
        }

        protected static void Play(Object sound, float pan)
        {
            ToolSoundPlayer.Instance.PlaySound(sound, pan, -1f, -1f);
        }
    }

    // Shared by the scale and spin buttons: a visual that pops when pressed,
    // grows in when shown and shrinks away when hidden.
    public class PoppingButton : WorldButton
    {
        public const int kIdle = 0, kPressing = 1, kReleasing = 2, kHiding = 3, kShowing = 4;
        const float kDone = 0.999f;

        public Object m_PressSound, m_ReleaseSound, m_ShowSound;
        public AnimationCurve m_PressCurve = Ramp(), m_ReleaseCurve = Ramp(), m_ShowCurve = Ramp(), m_HideCurve = Ramp();
        public Transform m_Visual;
        [NonSerialized] public GameObject visualObject;
        [NonSerialized] public float stateStart;
        public float m_PressTime = 0.2f, m_ReleaseTime = 0.1f, m_ShowTime = 0.3f, m_HideTime = 0.4f;
        public float m_PressScale = 1.2f;
        [NonSerialized] public Vector3 baseScale, currentScale;
        [NonSerialized] public float pan;
        [NonSerialized] public int scaleState;

        public static AnimationCurve Ramp() { return new AnimationCurve(new Keyframe(0f, 0f, 1f, 1f), new Keyframe(1f, 1f, 1f, 1f)); }

        protected override void OnManagedInit()
        {
            base.OnManagedInit();
            if (m_Visual == null)
                m_Visual = visualRoot;
            baseScale = currentScale = m_Visual.localScale;
            visualObject = m_Visual.gameObject;
            Camera cam = RootCamera();
            pan = cam != null ? ToolSoundPlayer.ScreenXToPan(cam.WorldToScreenPoint(transform.position).x) : 0f;
        }

        public void HideNow()
        {
            interactable = false;
            if (m_Collider != null)
                m_Collider.enabled = false;
            visualObject.SetActive(false);
            scaleState = kIdle;
        }

        public virtual void Show()
        {
            stateStart = Now;
            scaleState = kShowing;
            visualObject.SetActive(true);
            if (m_Collider != null)
                m_Collider.enabled = true;
            m_Visual.localScale = Vector3.zero;
            Play(m_ShowSound, pan);
        }

        public void Hide()
        {
            stateStart = Now;
            scaleState = kHiding;
        }

        public override void PressDown(bool animate)
        {
            base.PressDown(animate);
            ShowPressed();
        }

        public override void ShowPressed()
        {
            base.ShowPressed();
            stateStart = Now;
            scaleState = kPressing;
            Play(m_PressSound, pan);
        }

        public override void ShowReleased()
        {
            base.ShowReleased();
            stateStart = Now;
            scaleState = kReleasing;
            Play(m_ReleaseSound, pan);
        }

        public bool IsColliderEnabled() { return m_Collider != null && m_Collider.enabled; }

        protected virtual float HideFactor(float t) { return Mathf.Lerp(1f, 0f, m_HideCurve.Evaluate(t)); }

        // The pop of the current state; false in the idle state.
        protected bool AnimateScale()
        {
            float duration, factor;
            float elapsed = Now - stateStart;
            switch (scaleState)
            {
                case kPressing: duration = m_PressTime; break;
                case kReleasing: duration = m_ReleaseTime; break;
                case kHiding: duration = m_HideTime; break;
                case kShowing: duration = m_ShowTime; break;
                default: return false;
            }
            float t = duration > 0f ? Mathf.Min(elapsed / duration, 1f) : 1f;
            switch (scaleState)
            {
                case kPressing: factor = Mathf.Lerp(1f, m_PressScale, m_PressCurve.Evaluate(t)); break;
                case kReleasing: factor = Mathf.Lerp(m_PressScale, 1f, m_ReleaseCurve.Evaluate(t)); break;
                case kHiding: factor = HideFactor(t); break;
                default: factor = Mathf.Lerp(0f, 1f, m_ShowCurve.Evaluate(t)); break;
            }
            currentScale = baseScale * factor;
            m_Visual.localScale = currentScale;
            if (t >= kDone)
            {
                if (scaleState == kHiding)
                {
                    if (m_Collider != null)
                        m_Collider.enabled = false;
                    visualObject.SetActive(false);
                }
                scaleState = kIdle;
            }
            return true;
        }
    }

    // Pops up when pressed and shrinks away when clicked; pulses with the
    // ambience music while idle (never in the salon, which has no tempo source).
    public class ScaleButton : PoppingButton
    {
        public Object m_ClickSound;
        public AnimationCurve m_ClickHideCurve = Ramp();
        public AnimationCurve m_IdleCurve = new AnimationCurve();
        [NonSerialized] public float idlePhase, idleLength;
        [NonSerialized] public ITempoSource tempoSource;
        [NonSerialized] public bool hideAfterClick;

        protected override void OnManagedInit()
        {
            base.OnManagedInit();
            if (GameController.GetRoot() == null)
                tempoSource = MusicBeat.ambience;
            Keyframe[] keys = m_IdleCurve.keys;
            idleLength = keys.Length > 0 ? keys[keys.Length - 1].time : 0f;
            HideNow();
        }

        public override void Show()
        {
            base.Show();
            hideAfterClick = false;
        }

        public override void Click(bool animate)
        {
            base.Click(animate);
            stateStart = Now;
            scaleState = kHiding;
            hideAfterClick = true;
            Play(m_ClickSound, 0f);
        }

        protected override float HideFactor(float t)
        {
            return hideAfterClick ? Mathf.Lerp(m_PressScale, 0f, m_ClickHideCurve.Evaluate(t)) : base.HideFactor(t);
        }

        public override void Tick()
        {
            AnimateScale();
            if (idleLength <= 0f || tempoSource == null || !visualObject.activeSelf)
                return;
            idlePhase = isDown ? 0f : MusicBeat.BeatPhase(tempoSource, 2f);
            m_Visual.localScale = currentScale + Vector3.one * m_IdleCurve.Evaluate(idlePhase);
        }
    }

    // Pops like a scale button and spins its visual twice around on a click.
    public class SpinButton : PoppingButton
    {
        const float kLoopUntil = 0.8f;
        const float kSpinDone = 0.999f;

        public Object m_SpinEndSound, m_SpinLoopSound;
        [NonSerialized] public SoundSource spinLoopSource;
        public AnimationCurve m_SpinCurve = Ramp();
        [NonSerialized] public bool spinning, spinEndPlayed;
        [NonSerialized] public float spinStart;
        public float m_SpinTime = 0.65f;
        public float m_SpinAngle = 720f;
        [NonSerialized] public Quaternion baseRotation;

        protected override void OnManagedInit()
        {
            base.OnManagedInit();
            baseRotation = m_Visual.localRotation;
            HideNow();
        }

        public override void Show()
        {
            base.Show();
            spinEndPlayed = false;
        }

        public override void Click(bool animate)
        {
            base.Click(animate);
            spinStart = Now;
            spinning = true;
            spinEndPlayed = false;
            ShowReleased();
        }

        public override void Tick()
        {
            AnimateScale();
            if (!spinning)
            {
                m_Visual.localRotation = baseRotation;
                return;
            }
            float c = m_SpinCurve.Evaluate(m_SpinTime > 0f ? (Now - spinStart) / m_SpinTime : 1f);
            m_Visual.localRotation = baseRotation * Quaternion.AngleAxis(-c * m_SpinAngle, Vector3.forward);
            if (c >= kSpinDone)
                spinning = false;
            if (c < kLoopUntil)
                spinLoopSource = ToolSoundPlayer.Instance.KeepPlaying(m_SpinLoopSound, spinLoopSource, pan);
            else if (!spinEndPlayed)
            {
                spinEndPlayed = true;
                Play(m_SpinEndSound, pan);
            }
        }
    }
}
