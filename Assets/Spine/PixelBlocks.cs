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
                    Composite(ref source[sourceRow + c], ref under[underRow + c], ref block[blockRow + c]);
            }
            destination.SetPixels32(landX, landY, blockWidth, blockHeight, block);
            destination.Apply();
            return destination;
        }

        // a x source + (1 - a) x destination per channel, truncated; opaque.
        static void Composite(ref Color32 source, ref Color32 under, ref Color32 result)
        {
            float a = source.a / 255f;
            float b = 1f - a;
            int r = (int)(a * source.r + b * under.r);
            int g = (int)(a * source.g + b * under.g);
            int bl = (int)(a * source.b + b * under.b);
            result.r = (byte)(r > 255 ? 255 : r);
            result.g = (byte)(g > 255 ? 255 : g);
            result.b = (byte)(bl > 255 ? 255 : bl);
            result.a = 255;
        }
    }
}
