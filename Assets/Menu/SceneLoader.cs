using System;
using System.Collections;
using KavoGrowTool;
using VelmoEngine;

namespace KavoSalon
{
    // The loader scene's start-up: frame rate, errors to the crash log, the
    // intro movie by screen size, and the load of the next scene, held back
    // until the logo lets it in.
    public class SceneLoader : Singleton<SceneLoader>
    {
        public static readonly string[] kIntroMovies = { "Intro Tall", "Intro Large", "Intro Medium", "Intro Small" };
        // The frames the start-up waits before it is ready.
        public const int kStartUpFrames = 3;

        public ShaderVariantCollection shaderVariants;
        public GameObject loadingIndicator;
        [NonSerialized] public bool ready;
        [NonSerialized] public AsyncOperation loadOperation;
        // BeginLoad came before the start-up was ready; the start-up loads then.
        [NonSerialized] public bool loadRequested;
        [NonSerialized] public bool loadStarted;

        // The crash reporter's log, the movie player and the level load;
        // tests replace them.
        [NonSerialized] public Action<string> crashLog = ServicesFacade.LogNativeLine;
        [NonSerialized] public Action<string> playIntroMovie = ServicesFacade.PlayIntroMovie;
        [NonSerialized] public Func<int, AsyncOperation> loadLevelAsync = Application.LoadLevelAsync;
        [NonSerialized] public Action servicesStartUp = ServicesFacade.ServicesStartUp;
        [NonSerialized] public bool registerLogHandler = true;
        bool m_Forwarding;

        void Start()
        {
            if (registerLogHandler)
                Application.AddMainThreadLogHandler(HandleLog);
            Application.targetFrameRate = 60;
            if (loadingIndicator != null)
                loadingIndicator.SetActive(false);
            ready = false;
            StartCoroutine(StartUpRoutine(MovieFor(Screen.width, Screen.height)));
        }

        // The intro movie for a screen of that size in pixels; the first match wins.
        public static string MovieFor(int width, int height)
        {
            if (width >= 1080 && height >= 1920)
                return kIntroMovies[0];
            if (width > 844 && height >= 1280)
                return kIntroMovies[1];
            if (width >= 640 && height >= 960)
                return kIntroMovies[2];
            return kIntroMovies[3];
        }

        public IEnumerator StartUpRoutine(string movie)
        {
            for (int i = 0; i < kStartUpFrames; ++i)
                yield return null;
            ready = true;
            playIntroMovie(movie);
            // An intro shorter than the frames above asked for the load early.
            if (loadRequested)
                StartLoad();
            yield return null;
            if (loadingIndicator != null)
                loadingIndicator.SetActive(true);
            yield return null;
        }

        public void BeginLoad()
        {
            GameSettings.SetLevel(Application.loadedLevel);
            if (shaderVariants != null)
                shaderVariants.WarmUp();
            servicesStartUp();
            if (!ready)
            {
                loadRequested = true;
                return;
            }
            StartLoad();
        }

        void StartLoad()
        {
            if (loadStarted)
                return;
            loadStarted = true;
            loadOperation = loadLevelAsync(Application.loadedLevel + 1);
            if (loadOperation != null)
                loadOperation.allowSceneActivation = false;
        }

        public void ActivateScene()
        {
            loadOperation.allowSceneActivation = true;
        }

        // Errors, asserts and exceptions go to the crash reporter's log, the
        // message and then the stack trace; an error raised while forwarding
        // is not forwarded again.
        public void HandleLog(string message, string stackTrace, LogType type)
        {
            if (type != LogType.Error && type != LogType.Assert && type != LogType.Exception)
                return;
            if (m_Forwarding)
                return;
            m_Forwarding = true;
            try
            {
                crashLog(message);
                crashLog(stackTrace);
            }
            finally
            {
                m_Forwarding = false;
            }
        }
    }

    // The loader's logo: its intro, a loop while the next scene loads, the
    // leave and outro animations, then the loaded scene takes over. The
    // clips animate the two alphas; the states that need them copy them
    // into the renderers' shared property block.
    public class LoadingScreen : ScriptBehaviour
    {
        public const string kIntroClip = "Logo Intro";
        public const string kLoopClip = "Logo Loop";
        public const string kLeaveClip = "Logo Leave";
        public const string kOutroClip = "Logo Outro";
        public const string kColourProperty = "_Color";
        public const int kIntro = 0, kLoading = 1, kLeaving = 2, kOutro = 3, kDone = 4;
        // Where a load held back by allowSceneActivation stands once its data is in.
        const float kHeldProgress = 0.9f;

        public Animation introAnimation;
        public Animation loopAnimation;
        public Renderer logoRenderer;
        public Renderer[] fadeRenderers;
        public float logoAlpha = 1f;
        public float fadeAlpha = 1f;
        [NonSerialized] public SceneLoader loader;
        [NonSerialized] public MaterialPropertyBlock propertyBlock;
        [NonSerialized] public int colourPropertyId;
        [NonSerialized] public Color logoColour;
        [NonSerialized] public Color fadeColour;
        [NonSerialized] public int state;
        // How far the held load stands; tests replace it.
        [NonSerialized] public Func<AsyncOperation, float> loadProgress = op => op.progress;

        void Start()
        {
            loader = SceneLoader.Instance;
            colourPropertyId = Shader.PropertyToID(kColourProperty);
            propertyBlock = new MaterialPropertyBlock();
            logoColour = logoRenderer.sharedMaterial.GetColor(colourPropertyId);
            logoColour.a = logoAlpha;
            fadeColour = fadeRenderers.Length > 0 ? fadeRenderers[0].sharedMaterial.GetColor(colourPropertyId) : Color.white;
            ApplyLogoColour();
            state = kIntro;
            introAnimation.Play(kIntroClip);
            ApplyFadeColour();
        }

        void ApplyLogoColour()
        {
            logoColour.a = logoAlpha;
            propertyBlock.SetColor(colourPropertyId, logoColour);
            logoRenderer.SetPropertyBlock(propertyBlock);
        }

        void ApplyFadeColour()
        {
            fadeColour.a = fadeAlpha;
            propertyBlock.SetColor(colourPropertyId, fadeColour);
            foreach (Renderer r in fadeRenderers)
                r.SetPropertyBlock(propertyBlock);
        }

        void Update()
        {
            switch (state)
            {
            case kIntro:
                ApplyFadeColour();
                if (introAnimation.isPlaying)
                    return;
                loader.BeginLoad();
                state = kLoading;
                break;
            case kLoading:
                if (loader.loadOperation == null || loadProgress(loader.loadOperation) != kHeldProgress)
                    return;
                AnimationState leave = loopAnimation[kLeaveClip];
                AnimationState loop = loopAnimation[kLoopClip];
                leave.normalizedTime = LeaveStart(loop.normalizedTime);
                leave.speed = kLeaveSpeed;
                loopAnimation.Play(kLeaveClip);
                state = kLeaving;
                break;
            case kLeaving:
                if (loopAnimation.isPlaying)
                    return;
                introAnimation.Play(kOutroClip);
                state = kOutro;
                break;
            case kOutro:
                ApplyFadeColour();
                ApplyLogoColour();
                if (introAnimation.isPlaying)
                    return;
                loader.ActivateScene();
                state = kDone;
                break;
            }
        }

        // The leave animation starts at the loop's phase, at double speed.
        public const float kLeaveSpeed = 2f;

        public static float LeaveStart(float loopNormalizedTime)
        {
            return loopNormalizedTime % 1f;
        }
    }
}
