using VelmoEngine;

namespace VelmoSample
{
    // The script object "KavoGrowTool" of the plug-in's player test: notes
    // every message the native plug-in sends it, in the order received.
    public class PluginMessageProbe : ScriptBehaviour
    {
        static string calls = "";

        public static string Calls()
        {
            return calls;
        }

        void OnParentsTap() { calls += "OnParentsTap;"; }
        void OnParentsDeferred(string address) { calls += "OnParentsDeferred(" + address + ");"; }
        void OnWebViewCustomLink(string link) { calls += "OnWebViewCustomLink(" + link + ");"; }
        void OnApplicationPause(bool paused) { calls += "OnApplicationPause(" + paused + ");"; }
    }
}
