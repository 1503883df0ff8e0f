using VelmoEngine;

namespace VelmoSceneTests
{
    // Every call the scene behaviours got, as "<behaviour>.<call>;" in order;
    // each behaviour is named by its scene and the order it woke in.
    public static class SceneCalls
    {
        static string calls = "";
        static int woken;

        public static string Calls()
        {
            return calls;
        }

        public static string Wake(string scene)
        {
            woken++;
            string name = scene + woken;
            Add(name, "Awake");
            return name;
        }

        public static void Add(string name, string call)
        {
            calls += name + "." + call + ";";
        }

        // Listed by the test to run when the first scene loads.
        public static void BeforeFirstScene() { Add("Load", "Before"); }
        public static void AfterFirstScene() { Add("Load", "After"); }
        public static void WithParameter(int unused) { Add("Load", "WithParameter"); }
        public static void Throws() { throw new System.InvalidOperationException("listed method fails"); }
    }

    public abstract class RecordingBehaviour : ScriptBehaviour
    {
        string me;

        protected abstract string Scene();

        protected void Awake() { me = SceneCalls.Wake(Scene()); }
        protected void Start() { SceneCalls.Add(me, "Start"); }
        protected void Update() { SceneCalls.Add(me, "Update"); }
        protected void OnLevelWasLoaded(int level) { SceneCalls.Add(me, "OnLevelWasLoaded " + level); }
        protected void OnDestroy() { SceneCalls.Add(me, "OnDestroy"); }
    }

    // The behaviour of the first scene.
    public class FirstSceneBehaviour : RecordingBehaviour
    {
        protected override string Scene() { return "First"; }
    }

    // The behaviour of the second scene.
    public class SecondSceneBehaviour : RecordingBehaviour
    {
        protected override string Scene() { return "Second"; }
    }
}

namespace VelmoSceneTests
{
    using System.Collections;
    using VelmoEngine.SceneManagement;

    // Loads scene 1 additively from its Start coroutine, yields the operation
    // and logs once it is done.
    public class AdditiveSceneLoader : ScriptBehaviour
    {
        IEnumerator Start()
        {
            AsyncOperation operation = SceneManager.LoadSceneAsync(1, LoadSceneMode.Additive);
            SceneCalls.Add("Loader", "Started " + (operation != null && !operation.isDone));
            AsyncOperation missing = SceneManager.LoadSceneAsync(7, LoadSceneMode.Additive);
            SceneCalls.Add("Loader", "Missing " + (missing == null));
            // Held before its activation, the load does not finish.
            operation.allowSceneActivation = false;
            for (int i = 0; i < 10; ++i)
                yield return null;
            SceneCalls.Add("Loader", "Held " + (!operation.isDone && !operation.allowSceneActivation));
            operation.allowSceneActivation = true;
            yield return operation;
            SceneCalls.Add("Loader", "Done " + operation.isDone + " " + operation.progress);
            Debug.Log("Scene 1 loaded additively");
        }
    }
}

namespace VelmoSceneTests
{
    // Reads the level it starts in, then replaces the scenes with scene 1.
    public class LevelLoader : ScriptBehaviour
    {
        void Start()
        {
            SceneCalls.Add("Loader", "Level " + Application.loadedLevel);
            Application.LoadLevel(1);
        }
        void OnDestroy() { SceneCalls.Add("Loader", "OnDestroy"); }
    }

    // Reads the level of the scene it woke in.
    public class LevelReporter : ScriptBehaviour
    {
        void Start()
        {
            SceneCalls.Add("Reporter", "Level " + Application.loadedLevel);
            Debug.Log("Level 1 started");
        }
    }
}

namespace VelmoSceneTests
{
    // Records its start and every OnRenderObject call the cameras make.
    public class RenderObjectRecorder : ScriptBehaviour
    {
        void Start() { SceneCalls.Add("Render", "Start"); }
        void OnRenderObject() { SceneCalls.Add("Render", "OnRenderObject"); }
    }
}

namespace VelmoSceneTests
{
    // Makes three textures at run time, keeps one in a static and one in a
    // field, drops the third and replaces the scenes with scene 1; once the
    // dropped texture is unloaded it reads the kept ones back.
    public class TextureKeeper : ScriptBehaviour
    {
        static Texture2D kept;
        Texture2D held;
        System.WeakReference dropped;

        static Texture2D Make(string name, int size, byte green)
        {
            Texture2D texture = new Texture2D(size, size);
            texture.name = name;
            Color32[] pixels = new Color32[size * size];
            for (int i = 0; i < pixels.Length; ++i)
                pixels[i] = new Color32(1, green, 3, 255);
            texture.SetPixels32(pixels);
            texture.Apply();
            return texture;
        }

        void Start()
        {
            DontDestroyOnLoad(gameObject);
            kept = Make("Kept static", 4, 20);
            held = Make("Kept field", 8, 40);
            dropped = new System.WeakReference(Make("Dropped", 2, 60));
            Application.LoadLevel(1);
        }

        void Update()
        {
            Texture2D notYetUnloaded = dropped.Target as Texture2D;
            if (Application.loadedLevel != 1 || notYetUnloaded != null)
                return;
            SceneCalls.Add("Keeper", "Static " + (kept != null) + " " + kept.width + " " + kept.GetPixels32()[0].g);
            SceneCalls.Add("Keeper", "Field " + (held != null) + " " + held.width + " " + held.GetPixels32()[5].g);
            Debug.Log("Textures read after the unload");
            enabled = false;
        }
    }
}
