using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // Whether a control takes keyboard focus: Keyboard counts in Tab cycling.
    public enum FocusType
    {
        Native = 0,
        Keyboard = 1,
        Passive = 2,
    }

    // Leaves the running GUI pass; the GUI's end-of-pass handling takes it.
    public sealed class ExitGUIException : Exception
    {
        public ExitGUIException() {}
        internal ExitGUIException(string message) : base(message) {}
    }

    // The displays an OnGUI method runs for: bit n for display n. Without
    // the attribute OnGUI runs for display 0 only.
    [AttributeUsage(AttributeTargets.Method)]
    public class GUITargetAttribute : Attribute
    {
        internal int displayMask;

        public GUITargetAttribute(params int[] displays)
        {
            foreach (int display in displays)
                displayMask |= 1 << display;
        }

        // Called by the native GUI: -1 when the method or the attribute is missing.
        static int GetGUITargetAttrValue(Type klass, string methodName)
        {
            MethodInfo method = klass.GetMethod(methodName, BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic);
            if (method == null)
                return -1;
            object[] attributes = method.GetCustomAttributes(true);
            if (attributes == null)
                return -1;
            foreach (object attribute in attributes)
            {
                if (attribute.GetType() == typeof(GUITargetAttribute))
                    return ((GUITargetAttribute)attribute).displayMask;
            }
            return -1;
        }
    }

    // One state object per control ID (drag and scroll state of controls).
    internal class GUIControlStates
    {
        static Dictionary<int, object> s_ControlStates;

        static GUIControlStates()
        {
            s_ControlStates = new Dictionary<int, object>();
        }

        // A control ID reused with another type gets a fresh object.
        public static object GetStateObject(Type t, int controlID)
        {
            object state;
            if (s_ControlStates.TryGetValue(controlID, out state) && state.GetType() == t)
                return state;
            state = Activator.CreateInstance(t);
            s_ControlStates[controlID] = state;
            return state;
        }
    }

    // The per-pass state of the native GUI: control IDs, the hot and
    // keyboard controls, the clipboard text; and the methods the native GUI
    // calls around every OnGUI.
    public class GUIUtility
    {
        internal static int s_SkinMode;
        internal static int s_OwnerID;

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetControlID(int hint, FocusType focus);

        public static int GetControlID(int hint, FocusType focus, Rect position)
        {
            return Internal_GetNextControlID2(hint, focus, position);
        }

        static int Internal_GetNextControlID2(int hint, FocusType focusType, Rect rect)
        {
            return INTERNAL_CALL_Internal_GetNextControlID2(hint, focusType, ref rect);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_GetNextControlID2(int hint, FocusType focusType, ref Rect rect);

        public static object GetStateObject(Type t, int controlID)
        {
            return GUIControlStates.GetStateObject(t, controlID);
        }

        public static int hotControl
        {
            get { return Internal_GetHotControl(); }
            set { Internal_SetHotControl(value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetHotControl();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetHotControl(int value);

        public static extern int keyboardControl { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // The engine's own clipboard text.
        public static extern string systemCopyBuffer
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        internal static extern bool mouseUsed { [MethodImpl(MethodImplOptions.InternalCall)] set; }

        public static float pixelsPerPoint { get { return Internal_GetPixelsPerPoint(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float Internal_GetPixelsPerPoint();

        // GUI calls outside OnGUI are refused.
        internal static void CheckOnGUI()
        {
            if (Internal_GetGUIDepth() <= 0)
                throw new ArgumentException("You can only call GUI functions from inside OnGUI.");
        }

        // The built-in skin.
        internal static GUISkin GetDefaultSkin() { return Internal_GetDefaultSkin(s_SkinMode) as GUISkin; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object Internal_GetDefaultSkin(int skinMode);

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int Internal_GetGUIDepth();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ExitGUI();

        // Called by the native GUI before an OnGUI call: every pass starts
        // with the built-in skin, the behaviour's layout tree (a fresh one in
        // a layout event) and an unchanged GUI.
        internal static void BeginGUI(int skinMode, int instanceID, int useGUILayout)
        {
            s_SkinMode = skinMode;
            s_OwnerID = instanceID;
            GUI.DoSetSkin(null);
            if (useGUILayout != 0)
            {
                GUILayoutUtility.SelectState(instanceID);
                GUILayoutUtility.BeginPass(instanceID);
            }
            GUI.changed = false;
        }

        // Called by the native GUI after an OnGUI call that returned normally.
        // In a layout event, layout type 1 runs the layout and 2 the
        // full-screen layout; other types run none.
        internal static void EndGUI(int layoutType)
        {
            try
            {
                if (Event.current.type == EventType.Layout)
                {
                    if (layoutType == 1)
                        GUILayoutUtility.RunLayout();
                    else if (layoutType == 2)
                        GUILayoutUtility.RunLayoutFullScreen();
                }
                GUILayoutUtility.SelectState(s_OwnerID);
                GUIContent.ClearTemps();
            }
            finally
            {
                Internal_ExitGUI();
            }
        }

        // Called by the native GUI when an OnGUI call raised: true when the
        // exception (or the one it wraps directly) is an ExitGUIException.
        internal static bool EndGUIFromException(Exception exception)
        {
            if (exception == null)
                return false;
            if (!(exception is ExitGUIException) && !(exception.InnerException is ExitGUIException))
                return false;
            Internal_ExitGUI();
            return true;
        }
    }
}
