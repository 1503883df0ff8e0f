using KavoGrowTool;
using VelmoEngine;

namespace VelmoSample
{
    // Reads what the maker's plug-in tells of the screen when the scene starts:
    // the long-screen kind and the safe area, through the plug-in's imports.
    public class PluginSample : ScriptBehaviour
    {
        void Start()
        {
            Vector4 insets = NativeBridge.GetSafeAreaInsetsVector();
            Rect area = NativeBridge.GetSafeAreaRectangle();
            Debug.Log("Plug-in sample: long screen kind " + (int)NativeBridge.GetLongScreenKind() + ", insets (" + insets.x + ", " +
                      insets.y + ", " + insets.z + ", " + insets.w + "), safe area (" + area.x + ", " + area.y + ", " + area.width +
                      ", " + area.height + ")");
        }
    }
}
