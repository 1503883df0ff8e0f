using KavoGrowTool;
using VelmoEngine;

namespace VelmoSample
{
    // Reads what the maker's plug-in tells of the screen when the scene starts:
    // the long-screen kind and the safe area, through the plug-in's imports;
    // starts the plug-in's services (logging when their parents' area page
    // comes and goes) and, 1 s later, lets them show their tiles; after 2 s it
    // saves a picture of what the scene's camera shows to the photo album.
    public class PluginSample : ScriptBehaviour
    {
        const int kPictureWidth = 256;
        const int kPictureHeight = 192;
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
            Texture2D picture = PictureOfTheView();
            if (picture == null)
            {
                Debug.Log("Plug-in sample: no camera in the scene, no picture saved");
                return;
            }
            byte[] png = picture.EncodeToPNG();
            ImageSize size = PhotoAlbumSaver.GetImageSize(png);
            bool taken = PhotoAlbumSaver.SavePngToPhotoAlbum(png, "Plug-in Sample");
            Debug.Log("Plug-in sample: picture " + size + ", handed to the album " + taken);
        }

        // The scene's camera rendered into a picture of the screen's shape.
        static Texture2D PictureOfTheView()
        {
            Camera view = Camera.main;
            if (view == null)
            {
                Camera[] cameras = Camera.allCameras;
                view = cameras.Length > 0 ? cameras[0] : null;
            }
            if (view == null)
                return null;
            var picture = new Texture2D(kPictureWidth, kPictureHeight, TextureFormat.RGB24, false);
            RenderTexture rt = RenderTexture.GetTemporary(kPictureWidth, kPictureHeight, 24);
            RenderTexture target = view.targetTexture;
            RenderTexture active = RenderTexture.active;
            try
            {
                view.targetTexture = rt;
                view.Render();
                RenderTexture.active = rt;
                picture.ReadPixels(new Rect(0f, 0f, kPictureWidth, kPictureHeight), 0, 0);
                picture.Apply();
            }
            finally
            {
                view.targetTexture = target;
                RenderTexture.active = active;
            }
            RenderTexture.ReleaseTemporary(rt);
            return picture;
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
