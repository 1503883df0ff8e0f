using KavoGrowTool;
using VelmoEngine;

namespace VelmoSample
{
    // Reads what the maker's plug-in tells of the screen when the scene starts:
    // the long-screen kind and the safe area, through the plug-in's imports;
    // starts the plug-in's services (logging when their parents' area page
    // comes and goes) and, 1 s later, lets them show their tiles; after 2 s it saves a 64 x 64 picture of its own to the photo album.
    public class PluginSample : ScriptBehaviour
    {
        bool saved;
        bool tilesAllowed;

        void Update()
        {
            if (!tilesAllowed && Time.time >= 1f)
            {
                tilesAllowed = true;
                ServicesFacade.ServicesSetStateFromFlag(false, false);
            }
            if (saved || Time.time < 2f)
                return;
            saved = true;
            var picture = new Texture2D(64, 64);
            byte[] png = picture.EncodeToPNG();
            ImageSize size = PhotoAlbumSaver.GetImageSize(png);
            bool taken = PhotoAlbumSaver.SavePngToPhotoAlbum(png, "Plug-in Sample");
            Debug.Log("Plug-in sample: picture " + size + ", handed to the album " + taken);
        }

        void Start()
        {
            // The facade makes the services' root; its start-up counts the launch.
            ServicesFacade.ServicesStartUp();
            ServicesFacade.AddParentsWebViewWillAppear(() => Debug.Log("Plug-in sample: parents' area shown"));
            ServicesFacade.AddParentsWebViewDidDisappear(() => Debug.Log("Plug-in sample: parents' area closed"));
            Vector4 insets = NativeBridge.GetSafeAreaInsetsVector();
            Rect area = NativeBridge.GetSafeAreaRectangle();
            Debug.Log("Plug-in sample: long screen kind " + (int)NativeBridge.GetLongScreenKind() + ", insets (" + insets.x + ", " +
                      insets.y + ", " + insets.z + ", " + insets.w + "), safe area (" + area.x + ", " + area.y + ", " + area.width +
                      ", " + area.height + ")");
        }
    }
}
