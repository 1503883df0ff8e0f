using System;
using System.Runtime.InteropServices;

namespace KavoGrowTool
{
    // The end of the photo road: PNG bytes to the device's saved-photos album.
    public static class PhotoAlbumSaver
    {
        [DllImport("__Internal")] static extern int KZSaveImageToPhotoAlbum(IntPtr bytes, int length);

        // The name is not used on this platform. True once the native saver
        // took the bytes (its outcome is only logged); null or empty bytes are
        // refused here without a native call.
        public static bool SavePngToPhotoAlbum(byte[] png, string name)
        {
            if (png == null || png.Length == 0)
                return false;
            GCHandle pin = GCHandle.Alloc(png, GCHandleType.Pinned);
            try
            {
                return KZSaveImageToPhotoAlbum(pin.AddrOfPinnedObject(), png.Length) != 0;
            }
            finally
            {
                pin.Free();
            }
        }

        public static ImageSize GetImageSize(byte[] data) { return ImageSize.Of(data); }
    }
}
