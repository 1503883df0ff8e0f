using VelmoEngine;

namespace VelmoSample
{
    // The salon's photo: cameras render into a temporary target, its pixels
    // are read into a texture and encoded as PNG.
    public static class PhotoRoad
    {
        public static byte[] Take(Camera[] cameras, int width, int height)
        {
            RenderTexture target = RenderTexture.GetTemporary(width, height, 24);
            foreach (Camera camera in cameras)
            {
                camera.targetTexture = target;
                camera.Render();
                camera.targetTexture = null;
            }
            RenderTexture previous = RenderTexture.active;
            RenderTexture.active = target;
            var photo = new Texture2D(width, height);
            photo.ReadPixels(new Rect(0, 0, width, height), 0, 0);
            photo.Apply();
            RenderTexture.active = previous;
            RenderTexture.ReleaseTemporary(target);
            byte[] png = photo.EncodeToPNG();
            Object.DestroyImmediate(photo);
            return png;
        }
    }
}
