using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // The meshes a mesh cycler steps through.
    public class MeshSet : ScriptBehaviour
    {
        public Mesh[] meshes = new Mesh[0];
    }

    // A pool of hidden copies of one object that all show the same mesh.
    public class MeshEffect : ScriptBehaviour
    {
        public const int kPoolSize = 10;

        public GameObject m_Template;
        [NonSerialized] public readonly List<MeshFilter> clones = new List<MeshFilter>();
        [NonSerialized] public Mesh mesh;
        [NonSerialized] public int started;

        public void SetMesh(Mesh shown)
        {
            mesh = shown;
            if (clones.Count == 0 && m_Template != null)
                for (int i = 0; i < kPoolSize; ++i)
                {
                    GameObject clone = (GameObject)Instantiate(m_Template);
                    clone.transform.parent = transform;
                    clone.SetActive(false);
                    MeshFilter filter = clone.GetComponent<MeshFilter>();
                    if (filter != null)
                        clones.Add(filter);
                }
            foreach (MeshFilter filter in clones)
                filter.sharedMesh = shown;
        }

        // Shows the next copy where the effect stands.
        public void StartEffect()
        {
            if (clones.Count == 0)
                return;
            MeshFilter next = clones[started % clones.Count];
            next.transform.position = transform.position;
            next.gameObject.SetActive(true);
            ++started;
        }

        public void ResetEffect()
        {
            foreach (MeshFilter filter in clones)
                filter.gameObject.SetActive(false);
            started = 0;
        }
    }

    // The clips of a button or model by name, as a mesh cycler plays them.
    public interface IButtonClips
    {
        bool IsPlaying(string name);
        void Play(string name);
        void CrossFade(string name, float fade);
    }

    public class EngineButtonClips : IButtonClips
    {
        readonly Animation animation;
        public EngineButtonClips(Animation animation) { this.animation = animation; }
        public bool IsPlaying(string name) { return animation.IsPlaying(name); }
        // Play mode 4: the clip stops every other.
        public void Play(string name) { animation.Play(name, PlayMode.StopAll); }
        public void CrossFade(string name, float fade) { animation.CrossFade(name, fade); }
    }

    // A tool whose shelf button steps through meshes; the tool keeps the button's sounds.
    public class MeshTool : HairTool
    {
        public Object m_PressSound;
        public Object m_ReleaseSound;
        public Object m_ClickSound;
    }

    // The push button of the mesh tool: every click shows the next mesh of
    // its set on the model and on two mesh effects. Clicks closer together
    // than the repeat delay wait for a later move of the finger.
    public class MeshCycler : TouchPart
    {
        public const int kMeshToolId = 21;
        public const string kClickClip = "Click";
        public const string kPressClip = "Press";
        public const string kReleaseClip = "Release";
        const float kFade = 0.1f;

        public Animation m_ModelAnimation;
        public Animation m_ButtonAnimation;
        [NonSerialized] public bool pressedInside;
        public MeshEffect m_MeshEffectA;
        public MeshEffect m_MeshEffectB;
        public float m_RepeatDelay = 0.2f;
        [NonSerialized] public float lastCycleTime = float.NegativeInfinity;
        [NonSerialized] public bool cyclePending;
        [NonSerialized] public float pendingSince;
        [NonSerialized] public QXTouch pressTouch;
        [NonSerialized] public MeshTool meshTool;
        public Component m_MeshSetOwner;
        [NonSerialized] public Mesh[] meshes;
        public int currentIndex;
        public MeshFilter m_MeshFilter;
        // Tests set their own players and clock.
        [NonSerialized] public IButtonClips buttonClips;
        [NonSerialized] public IButtonClips modelClips;
        [NonSerialized] public Func<float> clock = () => Time.time;
        [NonSerialized] public Func<QXTouch, bool> hitTest;
        bool reportedEmpty;

        public override void OnPartStart()
        {
            base.OnPartStart();
            MeshSet set = m_MeshSetOwner != null ? m_MeshSetOwner.GetComponent<MeshSet>() : null;
            meshes = set != null ? set.meshes : new Mesh[0];
            meshTool = rack != null ? rack.FindTool(kMeshToolId) as MeshTool : null;
            if (buttonClips == null && m_ButtonAnimation != null)
                buttonClips = new EngineButtonClips(m_ButtonAnimation);
            if (modelClips == null && m_ModelAnimation != null)
                modelClips = new EngineButtonClips(m_ModelAnimation);
            if (!HasMeshes())
                return;
            currentIndex = Mathf.Clamp(currentIndex, 0, meshes.Length - 1);
            ShowMesh(meshes[currentIndex]);
            if (m_MeshEffectA != null)
                m_MeshEffectA.ResetEffect();
        }

        public override void OnPartTouchBegan(QXTouch touch)
        {
            if (touch != null)
            {
                pressTouch = touch;
                pressedInside = false;
            }
            base.OnPartTouchBegan(touch);
        }

        public override void OnOwnerTouchMoved()
        {
            base.OnOwnerTouchMoved();
            if (cyclePending)
                Cycle();
            if (pressTouch == null)
                return;
            bool hit = hitTest != null ? hitTest(pressTouch) : RaycastPart(pressTouch.GetTouchWorldRay());
            bool clicking = ButtonPlaying(kClickClip);
            if (pressTouch.phase == QXTouch.kEnded)
            {
                if (hit)
                    Cycle();
                if (hit != pressedInside && !clicking && buttonClips != null)
                    buttonClips.Play(kReleaseClip);
                pressTouch = null;
            }
            else if (hit != pressedInside && !clicking)
            {
                pressedInside = hit;
                if (buttonClips != null)
                    buttonClips.CrossFade(hit ? kPressClip : kReleaseClip, kFade);
                if (meshTool != null)
                    PlayToolSound(hit ? meshTool.m_PressSound : meshTool.m_ReleaseSound);
            }
        }

        public override void OnOwnerTouchEnded()
        {
            base.OnOwnerTouchEnded();
            if (m_MeshEffectA != null)
                m_MeshEffectA.ResetEffect();
            Click(false);
            cyclePending = false;
            if (pressTouch != null && ButtonPlaying(kPressClip))
            {
                buttonClips.CrossFade(kReleaseClip, kFade);
                if (meshTool != null)
                    PlayToolSound(meshTool.m_ReleaseSound);
            }
            pressTouch = null;
        }

        public void Click(bool withAnimation)
        {
            if (withAnimation && modelClips != null)
                modelClips.Play(kClickClip);
            if (meshTool != null)
                PlayToolSound(meshTool.m_ClickSound);
        }

        public int PreviousIndex()
        {
            if (!HasMeshes())
                return 0;
            return currentIndex == 0 ? meshes.Length - 1 : currentIndex - 1;
        }

        public int StepIndex()
        {
            if (!HasMeshes())
                return 0;
            return (currentIndex + 1) % meshes.Length;
        }

        public int CurrentIndex { get { return currentIndex; } }

        public void Cycle()
        {
            if (!HasMeshes())
                return;
            float now = clock();
            if (now - lastCycleTime >= m_RepeatDelay)
            {
                cyclePending = false;
                lastCycleTime = now;
                currentIndex = StepIndex();
                if (buttonClips != null)
                    buttonClips.CrossFade(kClickClip, kFade);
                Click(true);
                ShowMesh(meshes[currentIndex]);
            }
            else if (!cyclePending)
            {
                cyclePending = true;
                pendingSince = now;
            }
        }

        // Entry point of a scene event.
        public void PressEffect()
        {
            if (m_MeshEffectA != null)
                m_MeshEffectA.StartEffect();
            Click(true);
        }

        void ShowMesh(Mesh mesh)
        {
            if (m_MeshFilter != null)
                m_MeshFilter.sharedMesh = mesh;
            if (m_MeshEffectA != null)
                m_MeshEffectA.SetMesh(mesh);
            if (m_MeshEffectB != null)
                m_MeshEffectB.SetMesh(mesh);
        }

        // An empty set has nothing to step through: said once, then nothing cycles.
        bool HasMeshes()
        {
            if (meshes != null && meshes.Length > 0)
                return true;
            if (!reportedEmpty)
            {
                reportedEmpty = true;
                Debug.LogError("Mesh cycler \"" + name + "\" has no meshes: nothing to cycle");
            }
            return false;
        }

        bool ButtonPlaying(string clip)
        {
            return buttonClips != null && buttonClips.IsPlaying(clip);
        }

        static void PlayToolSound(Object sound)
        {
            ToolSoundPlayer.Instance.PlaySound(sound, 0f, -1f, -1f);
        }
    }
}
