using KavoGrowTool;
using VelmoEngine;

namespace VelmoSample
{
    // The script object "KavoGrowTool" of the sample: shows the plug-in's
    // parents and promo tiles at start; a tap on it opens the birth-year gate.
    // The first pass is deferred and hands the parents' area address back
    // here; later passes open the sample's parents' area page in the
    // plug-in's web view, whose appearing and closing come back here. Every
    // step is logged, the gate's close too (a fail sends nothing, so it is
    // polled).
    public class PluginTilesSample : ScriptBehaviour
    {
        const string ParentsAreaAddress = "https://parents.velmo.invalid/area?from=sample";
        bool gateShowing;
        bool deferGate = true;

        static string ParentsAreaPage()
        {
            return new System.Uri(Application.streamingAssetsPath + "/parents.html").AbsoluteUri;
        }

        void Start()
        {
            NativeBridge.KZShowParentsTile(true);
            // The promotion picture comes from the sample's streaming assets; it
            // slides in once loaded.
            string promo = new System.Uri(Application.streamingAssetsPath + "/SamplePromo.png").AbsoluteUri;
            NativeBridge.KZShowPromoTile(promo);
            Debug.Log("Plug-in sample: parents tile shown, promo tile asked for SamplePromo.png");
        }

        void Update()
        {
            if (gateShowing && !NativeBridge.KZIsParentalGateShowing())
            {
                gateShowing = false;
                Debug.Log("Plug-in sample: gate closed");
            }
        }

        void OnParentsTap()
        {
            if (deferGate)
                NativeBridge.KZShowParentalGate(ParentsAreaAddress, true);
            else
                NativeBridge.KZShowParentalGate(ParentsAreaPage(), false);
            gateShowing = NativeBridge.KZIsParentalGateShowing();
            Debug.Log("Plug-in sample: parents tile tapped, gate showing " + gateShowing);
        }

        void OnParentsDeferred(string address)
        {
            Debug.Log("Plug-in sample: parents' area deferred to " + address);
            deferGate = false;
        }

        void InvokeOnParentsWebViewWillAppear(string argument)
        {
            Debug.Log("Plug-in sample: parents' area shown, " + ParentsAreaPage());
        }

        void InvokeOnParentsWebViewDidDisappear(string argument)
        {
            Debug.Log("Plug-in sample: parents' area closed" + (argument == "" ? "" : " with " + argument));
        }

        void OnPromoTap()
        {
            Debug.Log("Plug-in sample: promo tile tapped");
        }
    }
}
