using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // A root that plays a menu tune the radio can dance to.
    public interface IMenuMusicRoot
    {
        MenuMusicTrack MenuMusic { get; }
    }

    // The salon's radio: a tap steps the playlist (after the last track it
    // is off), the dial slides to the track, and it dances on every beat.
    public class RadioProp : ScriptBehaviour
    {
        public const string kPressClip = "Radio Press";
        public const string kDanceClipA = "Radio Dance A";
        public const string kDanceClipB = "Radio Dance B";
        public const string kLightProperty = "_Glow";
        public const float kTapTime = 0.2f;
        public const float kTouchReach = 100f;

        public SoundDefinition switchOnSound;
        public SoundDefinition switchOffSound;
        public SoundDefinition nextTrackSound;
        public Collider tapCollider;
        public Animation radioAnimation;
        public Renderer dialRenderer;
        [System.NonSerialized] public Material dialMaterial;
        public AnimationCurve dialCurve;
        public float dialDuration = 10f;
        public Vector3 dialStart;
        public Vector3 dialEnd;
        public int shownTrack = -1;
        public int lightProperty;
        public float danceToggle;
        public float lastBeatPhase;
        [System.NonSerialized] public GameController controller;
        [System.NonSerialized] public IMenuMusicRoot menuController;
        [System.NonSerialized] public AnimationState danceA;
        [System.NonSerialized] public AnimationState danceB;
        public float clipBeatsPerMinute;
        public Collider dialRangeCollider;
        public Bounds dialBounds;
        [System.NonSerialized] public MusicPlayer music;
        public float pressTime;
        public float dialElapsed;

        void Start()
        {
            controller = GameController.GetRoot();
            if (controller != null)
            {
                music = controller.musicPlayer;
                music.PlayCurrentTrack();
                TouchInput.Instance.AddTouchHandler(OnTouches, QXTouchPriority.Lowest);
            }
            else
            {
                menuController = RootRegistry.root as IMenuMusicRoot;
            }
            Keyframe[] keys = dialCurve != null ? dialCurve.keys : null;
            if (keys != null && keys.Length > 0)
                dialDuration = keys[keys.Length - 1].time;
            if (dialRangeCollider != null)
            {
                dialBounds = dialRangeCollider.bounds;
                dialRangeCollider.enabled = false;
            }
            if (dialRenderer != null)
                dialMaterial = dialRenderer.material;
            lightProperty = Shader.PropertyToID(kLightProperty);
            if (radioAnimation != null)
            {
                danceA = radioAnimation[kDanceClipA];
                danceB = radioAnimation[kDanceClipB];
            }
            clipBeatsPerMinute = danceA != null && danceA.length > 0f ? 60f / danceA.length : 0f;
            SetDanceSpeed();
        }

        void OnDestroy()
        {
            TouchInput hub = TouchInput.Instance;
            if (hub != null)
                hub.RemoveTouchHandler(OnTouches);
            if (dialMaterial != null)
                Destroy(dialMaterial);
        }

        float Tempo
        {
            get
            {
                if (music != null)
                    return music.CurrentBpm;
                MenuMusicTrack menu = menuController != null ? menuController.MenuMusic : null;
                return menu != null ? menu.Bpm : 0f;
            }
        }

        // One dance loop a beat: a 0.5 s clip at 120 beats a minute runs at speed 1.
        public static float DanceSpeed(float tempo, float clipBeatsPerMinute)
        {
            return clipBeatsPerMinute > 0f ? tempo / clipBeatsPerMinute : 0f;
        }

        void SetDanceSpeed()
        {
            float speed = DanceSpeed(Tempo, clipBeatsPerMinute);
            if (danceA != null)
                danceA.speed = speed;
            if (danceB != null)
                danceB.speed = speed;
        }

        public bool TouchHitsRadio(QXTouch touch)
        {
            if (touch == null || tapCollider == null)
                return false;
            RaycastHit hit;
            return Physics.Raycast(touch.GetTouchWorldRay(), out hit, kTouchReach) && hit.collider == tapCollider;
        }

        void OnTouches(List<QXTouch> touches)
        {
            HandleRadioTouch();
        }

        public void HandleRadioTouch()
        {
            if (Time.time - pressTime < kTapTime)
            {
                QXTouch ended = TouchInput.FindTouch(QXTouch.kEnded, true);
                if (ended != null && TouchHitsRadio(ended))
                {
                    Tap(ended);
                    return;
                }
            }
            QXTouch began = TouchInput.FindTouch(QXTouch.kBegan, true);
            if (began != null && TouchHitsRadio(began))
                pressTime = Time.time;
        }

        void Tap(QXTouch touch)
        {
            bool wasOff = music.IsSilentSlot;
            music.NextTrack();
            if (radioAnimation != null)
                radioAnimation.Play(kPressClip);
            SoundDefinition sound = music.IsSilentSlot ? switchOffSound : wasOff ? switchOnSound : nextTrackSound;
            SoundHelpers.PlaySound(sound, SoundHelpers.ScreenXToPan(touch.position.x));
            touch.claimed = true;
            if (music.IsSilentSlot)
                return;
            danceToggle = 0f;
            SetDanceSpeed();
            if (radioAnimation != null)
                radioAnimation.CrossFadeQueued(kDanceClipA, 0.1f, QueueMode.CompleteOthers);
        }

        // The music's volume and pan for a camera at cameraX and the radio
        // at radioX: quieter and further to one side as the camera moves away.
        public static Vector2 VolumeAndPan(float cameraX, float radioX)
        {
            float c = (cameraX - radioX) * (cameraX - radioX) / 400f;
            return new Vector2(Mathf.Clamp01(1f - c) * 0.35f, (cameraX < radioX ? -c : c) * 0.5f);
        }

        // The dial's end for a track: its travel is the range's width.
        public static float DialZ(float width, int index, int count)
        {
            return count > 0 ? -(width * index / count) : 0f;
        }

        void Update()
        {
            if (controller != null && !controller.IsFinishing && music != null)
            {
                Camera camera = controller.cameraModule.camera;
                Vector2 mix = VolumeAndPan(camera.transform.position.x, transform.position.x);
                music.SetVolume(mix.x);
                music.SetPan(mix.y);
                if (!music.IsPlaying && radioAnimation != null && !radioAnimation.IsPlaying(kPressClip))
                    radioAnimation.Stop();
            }
            int index, count;
            bool off;
            float phase;
            if (controller != null && music != null)
            {
                index = music.CurrentTrackIndex;
                count = music.TrackCount;
                off = index == count;
                phase = music.BeatPhase();
            }
            else
            {
                MenuMusicTrack menu = menuController != null ? menuController.MenuMusic : null;
                index = 0;
                count = 2;
                off = false;
                phase = menu != null ? menu.BeatPhase(1f) : 0f;
            }
            Transform dial = dialRenderer != null ? dialRenderer.transform : null;
            if (index != shownTrack && dial != null)
            {
                shownTrack = index;
                dialElapsed = 0f;
                dialStart = dial.localPosition;
                dialEnd = new Vector3(dialStart.x, dialStart.y, DialZ(dialBounds.size.x, index, count));
            }
            if (dialElapsed < dialDuration && dial != null)
            {
                dialElapsed += Time.deltaTime;
                float p = dialCurve != null ? dialCurve.Evaluate(dialElapsed) : 1f;
                dial.localPosition = Vector3.LerpUnclamped(dialStart, dialEnd, p);
                if (dialMaterial != null)
                    dialMaterial.SetFloat(lightProperty, Mathf.Lerp(dialMaterial.GetFloat(lightProperty), off ? 0.5f : 2f, p));
                lastBeatPhase = -1f;
                return;
            }
            if (off)
                return;
            if (lastBeatPhase == -1f)
            {
                danceToggle = 0f;
            }
            else if (phase < lastBeatPhase)
            {
                danceToggle = 1f - danceToggle;
                if (radioAnimation != null && !radioAnimation.IsPlaying(kPressClip))
                    radioAnimation.CrossFade(danceToggle == 1f ? kDanceClipB : kDanceClipA, 0.1f);
            }
            lastBeatPhase = phase;
        }
    }
}
