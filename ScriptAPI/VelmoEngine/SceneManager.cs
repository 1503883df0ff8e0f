using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine.SceneManagement
{
    public enum LoadSceneMode
    {
        Single = 0,
        Additive = 1,
    }

    // A loaded scene, known by its handle.
    [StructLayout(LayoutKind.Sequential)]
    public struct Scene
    {
        int m_Handle;

        public int handle { get { return m_Handle; } }

        // -1 when no loaded scene has this handle.
        public int buildIndex { get { return GetBuildIndexInternal(m_Handle); } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBuildIndexInternal(int sceneHandle);

        public override int GetHashCode()
        {
            return m_Handle;
        }

        public override bool Equals(object other)
        {
            if (!(other is Scene))
                return false;
            return m_Handle == ((Scene)other).m_Handle;
        }
    }

    public class SceneManager
    {
        public static Scene GetActiveScene()
        {
            Scene scene;
            INTERNAL_CALL_GetActiveScene(out scene);
            return scene;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetActiveScene(out Scene value);

        // Null (after a logged error) for a scene that is not in the build.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern AsyncOperation LoadSceneAsyncNameIndexInternal(string sceneName, int sceneBuildIndex, bool isAdditive, bool mustCompleteNextFrame);

        // The load finishes within the next frame.
        public static void LoadScene(int sceneBuildIndex, LoadSceneMode mode)
        {
            LoadSceneAsyncNameIndexInternal(null, sceneBuildIndex, mode == LoadSceneMode.Additive, true);
        }

        public static void LoadScene(int sceneBuildIndex)
        {
            LoadScene(sceneBuildIndex, LoadSceneMode.Single);
        }

        public static AsyncOperation LoadSceneAsync(int sceneBuildIndex, LoadSceneMode mode)
        {
            return LoadSceneAsyncNameIndexInternal(null, sceneBuildIndex, mode == LoadSceneMode.Additive, false);
        }

        public static AsyncOperation LoadSceneAsync(int sceneBuildIndex)
        {
            return LoadSceneAsync(sceneBuildIndex, LoadSceneMode.Single);
        }
    }
}
