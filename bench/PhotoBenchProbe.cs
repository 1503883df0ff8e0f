using VelmoEngine;
using KavoSalon;

namespace VelmoBench
{
    // The photo tool against the engine calls it cannot avoid, and its
    // blended paste against a plain loop over the same pixel arrays. Every
    // loop answers the operations it made.
    public static class PhotoLoop
    {
        const int kSize = PhotoTool.kPhotoSize;
        const int kStamp = 200;
        const int kStampX = kSize - kStamp - 42;
        const int kStampY = 6;

        static PhotoTool s_Tool;
        static Camera s_Camera;
        static Texture2D s_Stamp;
        static Texture2D s_Plain;
        // A picture with gradients and fine detail, as a photo has, for the encoders.
        static Texture2D s_Pattern;
        static int s_Sink;

        public static int Setup()
        {
            // The album is not part of the photo's cost: the bytes are only counted.
            PhotoTool.albumSaver = (png, name) => { s_Sink += png.Length; return true; };
            s_Tool = new GameObject("Photo Tool").AddComponent<PhotoTool>();
            s_Tool.OnToolInit();
            s_Camera = new GameObject("Photo Camera").AddComponent<Camera>();
            s_Camera.enabled = false;
            s_Stamp = new Texture2D(kStamp, kStamp, TextureFormat.ARGB32, false);
            var pixels = new Color32[kStamp * kStamp];
            for (int i = 0; i < pixels.Length; ++i)
                pixels[i] = new Color32((byte)i, (byte)(i >> 8), 90, (byte)(i * 7));
            s_Stamp.SetPixels32(pixels);
            s_Stamp.Apply();
            s_Plain = new Texture2D(kSize, kSize, TextureFormat.RGB24, false);
            s_Pattern = new Texture2D(kSize, kSize, TextureFormat.RGB24, false);
            var picture = new Color32[kSize * kSize];
            uint h = 2166136261u;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                {
                    h = (h ^ (uint)(x * 31 + y)) * 16777619u;
                    int d = (x - 512) * (x - 512) + (y - 480) * (y - 480);
                    byte noise = (byte)(h >> 29);
                    picture[y * kSize + x] = d < 200 * 200 ? new Color32((byte)(220 + noise), (byte)(170 + noise), 140, 255)
                                                           : new Color32((byte)(40 + (x >> 4)), (byte)(70 + (y >> 4)), (byte)(120 + noise), 255);
                }
            s_Pattern.SetPixels32(picture);
            s_Pattern.Apply();
            s_Tool.TakePhoto(s_Camera, null);
            return 1;
        }

        public static int TakePhoto(int passes)
        {
            for (int p = 0; p < passes; ++p)
                s_Tool.TakePhoto(s_Camera, null);
            return passes;
        }

        // The same engine calls, made directly.
        public static int TakeFloor(int passes)
        {
            for (int p = 0; p < passes; ++p)
            {
                bool save = !PlayerPrefs.HasKey(PhotoTool.savePhotosKey) || PlayerPrefs.GetInt(PhotoTool.savePhotosKey, 0) != 0;
                RenderTexture rt = RenderTexture.GetTemporary(kSize, kSize, 32, RenderTextureFormat.Default,
                                                              RenderTextureReadWrite.Default, 1);
                RenderTexture target = s_Camera.targetTexture;
                RenderTexture active = RenderTexture.active;
                s_Camera.targetTexture = rt;
                s_Camera.Render();
                RenderTexture.active = rt;
                s_Plain.ReadPixels(new Rect(0f, 0f, kSize, kSize), 0, 0);
                s_Plain.Apply();
                s_Camera.targetTexture = target;
                RenderTexture.active = active;
                if (save)
                    s_Sink += s_Plain.EncodeToPNG().Length;
                RenderTexture.ReleaseTemporary(rt);
            }
            return passes;
        }

        public static int Paste(int passes)
        {
            for (int p = 0; p < passes; ++p)
                PixelBlocks.Paste(s_Tool.Photo, s_Stamp, kStampX, kStampY, true);
            return passes;
        }

        // The paste's arrays and engine calls with the blend written out in a plain loop.
        public static int PasteLoop(int passes)
        {
            Texture2D photo = s_Tool.Photo;
            for (int p = 0; p < passes; ++p)
            {
                Color32[] stamp = s_Stamp.GetPixels32();
                Color32[] under = photo.GetPixels32();
                var block = new Color32[kStamp * kStamp];
                for (int r = 0; r < kStamp; ++r)
                    for (int c = 0; c < kStamp; ++c)
                    {
                        Color32 s = stamp[r * kStamp + c];
                        Color32 d = under[(kStampY + r) * kSize + kStampX + c];
                        float a = s.a / 255f;
                        block[r * kStamp + c] = new Color32((byte)(a * s.r + (1f - a) * d.r), (byte)(a * s.g + (1f - a) * d.g),
                                                            (byte)(a * s.b + (1f - a) * d.b), 255);
                    }
                photo.SetPixels32(kStampX, kStampY, kStamp, kStamp, block);
                photo.Apply();
            }
            return passes;
        }

        // The photo's RGB rows (bottom row first) for the native encoder.
        public static byte[] PhotoBytes()
        {
            Color32[] pixels = s_Pattern.GetPixels32();
            var bytes = new byte[pixels.Length * 3];
            for (int i = 0; i < pixels.Length; ++i)
            {
                bytes[3 * i] = pixels[i].r;
                bytes[3 * i + 1] = pixels[i].g;
                bytes[3 * i + 2] = pixels[i].b;
            }
            return bytes;
        }

        public static int Encode(int passes)
        {
            for (int p = 0; p < passes; ++p)
                s_Sink += s_Pattern.EncodeToPNG().Length;
            return passes;
        }
    }
}
