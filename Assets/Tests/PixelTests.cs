using System;
using System.Collections;
using System.Threading;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class PixelTests
    {
        // Each pixel tells its own column and row (red, green); blue marks the texture.
        static Color32[] Numbered(int width, int height, byte mark, byte alpha)
        {
            var pixels = new Color32[width * height];
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels[y * width + x] = new Color32((byte)x, (byte)y, mark, alpha);
            return pixels;
        }

        static Texture2D Texture(int width, int height, byte mark)
        {
            var texture = new Texture2D(width, height);
            texture.SetPixels32(Numbered(width, height, mark, 255));
            texture.Apply();
            return texture;
        }

        static string Show(Color32 c) { return "(" + c.r + ", " + c.g + ", " + c.b + ", " + c.a + ")"; }

        static void Pixel(Texture2D texture, int x, int y, Color32 expected, string what)
        {
            Color32 actual = texture.GetPixels32()[y * texture.width + x];
            Check.IsTrue(actual.r == expected.r && actual.g == expected.g && actual.b == expected.b && actual.a == expected.a,
                         what + " at (" + x + ", " + y + "): expected " + Show(expected) + ", got " + Show(actual));
        }

        [GameTest]
        static IEnumerator ScalingTakesTheNearestSourcePixel(GameTestContext context)
        {
            Texture2D source = Texture(4, 4, 7);
            var destination = new Texture2D(2, 2);
            Check.IsTrue(PixelBlocks.ScaleInto(destination, source) == destination, "the destination is returned");
            int[,] taken = { { 0, 0 }, { 2, 0 }, { 0, 2 }, { 2, 2 } };
            for (int i = 0; i < 4; ++i)
                Pixel(destination, i % 2, i / 2, new Color32((byte)taken[i, 0], (byte)taken[i, 1], 7, 255), "4x4 into 2x2");
            var wide = new Texture2D(4, 1);
            PixelBlocks.ScalePixelsInto(wide, Numbered(2, 2, 9, 255), 2, 2);
            for (int x = 0; x < 4; ++x)
                Pixel(wide, x, 0, new Color32((byte)(x / 2), 0, 9, 255), "2x2 into 4x1");
            Object.DestroyImmediate(source);
            Object.DestroyImmediate(destination);
            Object.DestroyImmediate(wide);
            yield break;
        }

        [GameTest]
        static IEnumerator PastesAreClippedToTheDestination(GameTestContext context)
        {
            var cases = new[] {
                // a block no wider than the destination, left of it: its left column goes
                new { x = -1, y = 1, width = 3, height = 2, from = new[] { 1, 0 }, land = new[] { 0, 1 }, size = new[] { 2, 2 } },
                // a block wider than the destination, starting left of it
                new { x = -1, y = 0, width = 6, height = 2, from = new[] { 1, 0 }, land = new[] { 0, 0 }, size = new[] { 4, 2 } },
                // taller than the destination, below it, and past its right edge
                new { x = 3, y = -2, width = 3, height = 7, from = new[] { 0, 2 }, land = new[] { 3, 0 }, size = new[] { 1, 4 } },
                // entirely outside
                new { x = 4, y = 0, width = 2, height = 2, from = new[] { 0, 0 }, land = new[] { 0, 0 }, size = new[] { 0, 0 } },
                new { x = -3, y = 0, width = 2, height = 2, from = new[] { 0, 0 }, land = new[] { 0, 0 }, size = new[] { 0, 0 } },
            };
            foreach (var c in cases)
            {
                string what = c.width + "x" + c.height + " at (" + c.x + ", " + c.y + ")";
                Texture2D destination = Texture(4, 4, 1);
                PixelBlocks.PastePixels(destination, Numbered(c.width, c.height, 2, 255), c.width, c.height, c.x, c.y, false);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                    {
                        int bx = x - c.land[0], by = y - c.land[1];
                        bool inside = bx >= 0 && by >= 0 && bx < c.size[0] && by < c.size[1];
                        Color32 expected = inside ? new Color32((byte)(c.from[0] + bx), (byte)(c.from[1] + by), 2, 255)
                                                  : new Color32((byte)x, (byte)y, 1, 255);
                        Pixel(destination, x, y, expected, what);
                    }
                Object.DestroyImmediate(destination);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator BlendedPastesCompositeOverTheDestination(GameTestContext context)
        {
            var destination = new Texture2D(3, 1);
            destination.SetPixels32(new[] { new Color32(200, 100, 50, 10), new Color32(200, 100, 50, 10), new Color32(200, 100, 50, 10) });
            destination.Apply();
            var block = new[] { new Color32(0, 0, 0, 0), new Color32(10, 20, 30, 255), new Color32(100, 0, 250, 128) };
            PixelBlocks.PastePixels(destination, block, 3, 1, 0, 0, true);
            Pixel(destination, 0, 0, new Color32(200, 100, 50, 255), "a clear source pixel");
            Pixel(destination, 1, 0, new Color32(10, 20, 30, 255), "an opaque source pixel");
            // a = 128 / 255: a x source + (1 - a) x destination, truncated
            Pixel(destination, 2, 0, new Color32(149, 49, 150, 255), "a half opaque source pixel");
            Object.DestroyImmediate(destination);
            yield break;
        }

        // Every source alpha, over destination pixels that differ per pixel,
        // with the block clipped on the right and landing off the origin: each
        // result is the composite over the very pixel it replaces.
        [GameTest]
        static IEnumerator BlendedPastesCompositeEveryAlphaOverThePixelTheyReplace(GameTestContext context)
        {
            const int width = 260, height = 3, blockWidth = 256, blockHeight = 2, x = 7, y = 1;
            var before = new Color32[width * height];
            for (int i = 0; i < before.Length; ++i)
                before[i] = new Color32((byte)(i * 37), (byte)(255 - i), (byte)(i * 11 + 3), (byte)(i * 5));
            var destination = new Texture2D(width, height);
            destination.SetPixels32(before);
            destination.Apply();
            var block = new Color32[blockWidth * blockHeight];
            for (int r = 0; r < blockHeight; ++r)
                for (int c = 0; c < blockWidth; ++c)
                    block[r * blockWidth + c] = new Color32((byte)(255 - c), (byte)(c * 3 + r), (byte)(128 + r * 100), (byte)c);
            PixelBlocks.PastePixels(destination, block, blockWidth, blockHeight, x, y, true);
            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px)
                {
                    Color32 under = before[py * width + px];
                    int bx = px - x, by = py - y;
                    Color32 expected = under;
                    if (bx >= 0 && by >= 0 && bx < blockWidth && by < blockHeight)
                    {
                        Color32 over = block[by * blockWidth + bx];
                        float a = over.a / 255f;
                        float b = 1f - a;
                        expected = new Color32((byte)Mathf.Min((int)(a * over.r + b * under.r), 255),
                                               (byte)Mathf.Min((int)(a * over.g + b * under.g), 255),
                                               (byte)Mathf.Min((int)(a * over.b + b * under.b), 255), 255);
                    }
                    Pixel(destination, px, py, expected, "alpha " + (bx >= 0 && bx < blockWidth ? bx : -1));
                }
            Object.DestroyImmediate(destination);
            yield break;
        }

        [GameTest]
        static IEnumerator BackgroundWorkSizesItsPoolAndSurvivesFailingJobs(GameTestContext context)
        {
            int[,] sizes = { { 1, 2 }, { 2, 2 }, { 6, 6 } };
            for (int i = 0; i < 3; ++i)
                Check.AreEqual(sizes[i, 1], BackgroundWork.ChooseWorkerCount(sizes[i, 0]), sizes[i, 0] + " processors");

            // One worker: a failing job, an item of the wrong kind, then a job that must still run.
            var done = new ManualResetEvent(false);
            int failuresLogged = 0;
            LogMessageHandler handler = (message, trace, type) => {
                if (type == LogType.Exception && message.Contains("a failing job"))
                    Interlocked.Increment(ref failuresLogged);
            };
            Application.AddAnyThreadLogHandler(handler);
            var single = new WorkerPool<object>(1, BackgroundWork.RunJob);
            single.Enqueue((GameCallback)(() => { throw new InvalidOperationException("a failing job"); }));
            single.Enqueue("not a job");
            single.Enqueue((GameCallback)(() => done.Set()));
            bool ran = done.WaitOne(5000);
            single.Stop();
            Application.RemoveAnyThreadLogHandler(handler);
            Check.IsTrue(ran, "the job after the failures ran on the same worker");
            Check.AreEqual(1, failuresLogged, "the failing job's error is logged");

            var shared = new ManualResetEvent(false);
            BackgroundWork.Enqueue(() => shared.Set());
            Check.IsTrue(shared.WaitOne(5000), "a queued job runs");
            Check.AreEqual(Math.Max(SystemInfo.processorCount, 2), BackgroundWork.WorkerCount, "the pool's workers");
            BackgroundWork.Shutdown();
            Check.IsTrue(!BackgroundWork.HasPool, "shut down");
            yield break;
        }
    }
}
