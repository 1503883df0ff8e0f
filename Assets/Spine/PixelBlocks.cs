using System;
using VelmoEngine;

namespace KavoSalon
{
    // Whole-texture copies with nearest-neighbour scaling, and block pastes
    // with clipping and optional blending. Main thread (engine texture calls).
    public static class PixelBlocks
    {
        public static Texture2D ScaleInto(Texture2D destination, Texture2D source)
        {
            return ScalePixelsInto(destination, source.GetPixels32(), source.width, source.height);
        }

        public static Texture2D ScalePixelsInto(Texture2D destination, Color32[] source, int sourceWidth, int sourceHeight)
        {
            Color32[] pixels = destination.GetPixels32();
            int w = destination.width;
            int h = destination.height;
            float fx = (float)sourceWidth / w;
            float fy = (float)sourceHeight / h;
            for (int r = 0; r < h; ++r)
            {
                int sourceRow = Mathf.FloorToInt(fy * r) * sourceWidth;
                int row = r * w;
                for (int c = 0; c < w; ++c)
                    pixels[row + c] = source[sourceRow + Mathf.FloorToInt(fx * c)];
            }
            destination.SetPixels32(pixels);
            destination.Apply();
            return destination;
        }

        public static Texture2D Paste(Texture2D destination, Texture2D source, int x, int y, bool blend)
        {
            return PastePixels(destination, source.GetPixels32(), source.width, source.height, x, y, blend);
        }

        // The part of the block inside the destination is pasted, whichever
        // edges it crosses; a block entirely outside pastes nothing.
        public static Texture2D PastePixels(Texture2D destination, Color32[] source, int sourceWidth, int sourceHeight,
                                            int x, int y, bool blend)
        {
            int destinationWidth = destination.width;
            int destinationHeight = destination.height;
            int x0 = Mathf.Max(-x, 0);
            int x1 = Mathf.Min(sourceWidth, destinationWidth - x);
            int y0 = Mathf.Max(-y, 0);
            int y1 = Mathf.Min(sourceHeight, destinationHeight - y);
            if (x0 >= x1 || y0 >= y1)
                return destination;
            int blockWidth = x1 - x0;
            int blockHeight = y1 - y0;
            int landX = Mathf.Max(x, 0);
            int landY = Mathf.Max(y, 0);
            var block = new Color32[blockWidth * blockHeight];
            Color32[] under = blend ? destination.GetPixels32() : null;
            float[] alphaScale = s_AlphaScale;
            for (int r = 0; r < blockHeight; ++r)
            {
                int sourceRow = (y0 + r) * sourceWidth + x0;
                int blockRow = r * blockWidth;
                int underRow = (landY + r) * destinationWidth + landX;
                if (!blend)
                {
                    Array.Copy(source, sourceRow, block, blockRow, blockWidth);
                    continue;
                }
                for (int c = 0; c < blockWidth; ++c)
                {
                    // Composited here rather than in a method: a call per
                    // pixel cost as much as the blend itself.
                    ref Color32 over = ref source[sourceRow + c];
                    ref Color32 old = ref under[underRow + c];
                    ref Color32 result = ref block[blockRow + c];
                    float a = alphaScale[over.a];
                    float b = 1f - a;
                    int red = (int)(a * over.r + b * old.r);
                    int green = (int)(a * over.g + b * old.g);
                    int blue = (int)(a * over.b + b * old.b);
                    result.r = (byte)(red > 255 ? 255 : red);
                    result.g = (byte)(green > 255 ? 255 : green);
                    result.b = (byte)(blue > 255 ? 255 : blue);
                    result.a = 255;
                }
            }
            destination.SetPixels32(landX, landY, blockWidth, blockHeight, block);
            destination.Apply();
            return destination;
        }

        // Blending: a x source + (1 - a) x destination per colour channel,
        // truncated and clamped to 0..255, alpha 255, with a = source alpha
        // / 255 read from this table (the same quotients, no division per
        // pixel).
        static readonly float[] s_AlphaScale = MakeAlphaScale();

        static float[] MakeAlphaScale()
        {
            var scale = new float[256];
            for (int i = 0; i < 256; ++i)
                scale[i] = i / 255f;
            return scale;
        }
    }
}
