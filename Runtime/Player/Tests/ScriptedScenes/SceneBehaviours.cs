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
