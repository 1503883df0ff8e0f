using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    // The test host's frame step on a clock the test sets, and the
    // collector's count.
    static class HostNative
    {
        // The collector's running count of bytes handed out.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern long AllocatedBytes();
        // A dynamic font of the test font file at size 16, or a plain one without glyphs.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Font MakeTestFont(bool dynamic);
        // A material on a shader parsed from the source text.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Material MakeTestMaterial(string shaderSource);
        // A sprite of a rectangle (pixels) of the texture, with borders
        // (left, bottom, right, top) and pixels per unit.
        public static Sprite MakeTestSprite(Texture2D texture, Rect rect, Vector4 border, float pixelsPerUnit)
        {
            return INTERNAL_MakeTestSprite(texture, ref rect, ref border, pixelsPerUnit);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Sprite INTERNAL_MakeTestSprite(Texture2D texture, ref Rect rect, ref Vector4 border, float pixelsPerUnit);
        // A controller whose parameters are triggers of the comma-separated
        // names, set on an animator as a load sets it, and a trigger's state:
        // 1 set, 0 not, -1 no such trigger or no bound controller.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern RuntimeAnimatorController MakeTriggerController(string names);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAnimatorController(Animator animator, RuntimeAnimatorController controller);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int AnimatorTriggerState(Animator animator, string name);
        // Every step lasts 1 / framesPerSecond unscaled seconds; the clock
        // restarts and deltaTime already reads one step.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetFrameClock(int framesPerSecond, float timeScale);
        // Time, input and touches, starts, updates, coroutines, late updates,
        // then the canvases' will-render event and the end-of-frame coroutines.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FrameStep();
        // An empty overlay canvas of the host: its batches marked for the
        // next batching, and whether that batching is still to come.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MarkProbeCanvasForBatching();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool ProbeCanvasBatchingPending();
        // Stored as a load stores them: the mode (0 overlay, 1 camera, 2
        // world) with its camera, the pixel-perfect flag, and a group's
        // raycast flags.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCanvasRenderMode(Canvas canvas, int mode, Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCanvasPixelPerfect(Canvas canvas, bool pixelPerfect);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCanvasGroupFlags(CanvasGroup group, bool blocksRaycasts, bool ignoreParentGroups);
        // A group's interactable flag as a load stores it (no announcement).
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCanvasGroupInteractable(CanvasGroup group, bool interactable);
        // The screen as a device of the given model (its table density, e.g.
        // 326 dpi for "iPhone7,2", 0 for "x86_64") at the given pixel size;
        // false without a screen manager.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetTestScreen(int width, int height, string model);
        // Queues an input event (4 key down, 13 validate command, 14 execute
        // command) for the next reader of the event queue.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QueueGUIEvent(int type, int keyCode, char character, int modifiers, string command);
        // Presses the on-screen keyboard's Cancel button.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CancelKeyboard();
    }

    // Collects the engine's log lines, with their types, while it is alive.
    sealed class LogLines : IDisposable
    {
        public readonly List<string> lines = new List<string>();
        public readonly List<LogType> types = new List<LogType>();
        readonly LogMessageHandler m_Handler;

        public LogLines()
        {
            m_Handler = (text, trace, type) => { lines.Add(text); types.Add(type); };
            Application.AddMainThreadLogHandler(m_Handler);
        }

        public int Count(LogType type)
        {
            return types.FindAll(t => t == type).Count;
        }

        public string All()
        {
            return string.Join(" | ", lines.ToArray());
        }

        public void Dispose()
        {
            Application.RemoveMainThreadLogHandler(m_Handler);
        }
    }

    // Game objects made by one test, destroyed at its end.
    sealed class Scene : IDisposable
    {
        readonly List<GameObject> m_Objects = new List<GameObject>();

        public GameObject Make(string name, GameObject parent = null)
        {
            var go = new GameObject(name);
            if (parent != null)
                go.transform.SetParent(parent.transform, false);
            m_Objects.Add(go);
            return go;
        }

        public void Dispose()
        {
            for (int i = m_Objects.Count - 1; i >= 0; --i)
                if (m_Objects[i] != null)
                    VelmoEngine.Object.DestroyImmediate(m_Objects[i]);
        }
    }

    static class Check
    {
        public static void Near(float expected, float actual, string what)
        {
            Assert.IsTrue(Math.Abs(expected - actual) <= 1e-4f, what + ": expected <" + expected + "> but was <" + actual + ">");
        }

        public static void Near(Color expected, Color actual, string what)
        {
            Assert.IsTrue(Math.Abs(expected.r - actual.r) <= 1e-4f && Math.Abs(expected.g - actual.g) <= 1e-4f &&
                          Math.Abs(expected.b - actual.b) <= 1e-4f && Math.Abs(expected.a - actual.a) <= 1e-4f,
                          what + ": expected " + Text(expected) + " but was " + Text(actual));
        }

        public static string Text(Color c)
        {
            return "(" + c.r + ", " + c.g + ", " + c.b + ", " + c.a + ")";
        }

        // The exception's type name, or "none".
        public static string Thrown(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }
    }
}
