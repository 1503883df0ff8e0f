using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    static class ImageScene
    {
        // Sprites at 100 pixels per unit: one pixel per canvas unit. Sides
        // that are powers of two fill their texture (uvs 0 to 1).
        public static Sprite MakeSprite(int width, int height, float border, float pixelsPerUnit = 100f)
        {
            var texture = new Texture2D(Math.Max(1, width), Math.Max(1, height));
            return HostNative.MakeTestSprite(texture, new Rect(0f, 0f, width, height), new Vector4(border, border, border, border), pixelsPerUnit);
        }

        public static ProbeImage Make(Scene scene, Sprite sprite, Image.ImageType type, float width, float height)
        {
            GameObject canvas = UIScene.Canvas(scene, "Canvas");
            ProbeImage image = UIScene.Graphic<ProbeImage>(scene, "Image", canvas);
            image.sprite = sprite;
            image.type = type;
            image.rectTransform.sizeDelta = new Vector2(width, height);
            return image;
        }

        public static List<UIVertex> Vertices(VertexHelper vh)
        {
            var list = new List<UIVertex>();
            var v = new UIVertex();
            for (int i = 0; i < vh.vertexTotal; ++i)
            {
                vh.ReadVertex(ref v, i);
                list.Add(v);
            }
            return list;
        }

        public static Rect Bounds(List<UIVertex> vertices, bool uv)
        {
            float xMin = float.MaxValue, yMin = float.MaxValue, xMax = float.MinValue, yMax = float.MinValue;
            foreach (UIVertex v in vertices)
            {
                float x = uv ? v.uv0.x : v.position.x;
                float y = uv ? v.uv0.y : v.position.y;
                xMin = Math.Min(xMin, x);
                yMin = Math.Min(yMin, y);
                xMax = Math.Max(xMax, x);
                yMax = Math.Max(yMax, y);
            }
            return Rect.MinMaxRect(xMin, yMin, xMax, yMax);
        }

        public static string Text(Rect r)
        {
            return string.Format("({0}, {1}, {2}, {3})", r.xMin, r.yMin, r.xMax, r.yMax);
        }
    }

    // The image's properties, meshes, sizes and hit test, and the raw image.
    public class ImageTests
    {
        [Test]
        static void PropertiesMarkOnlyRealChangesAndKeepFillsInRange()
        {
            using (var scene = new Scene())
            {
                Sprite sprite = ImageScene.MakeSprite(16, 16, 0f);
                ProbeImage image = ImageScene.Make(scene, sprite, Image.ImageType.Simple, 50f, 50f);
                HostNative.FrameStep();
                int layout = 0, geometry = 0, material = 0;
                image.AddLayoutDirtyListener(() => layout++);
                image.AddGeometryDirtyListener(() => geometry++);
                image.AddMaterialDirtyListener(() => material++);
                image.sprite = sprite;
                image.type = Image.ImageType.Simple;
                Assert.AreEqual("0 0 0", layout + " " + geometry + " " + material, "the same values mark nothing");
                image.sprite = ImageScene.MakeSprite(8, 8, 0f);
                Assert.AreEqual("1 1 1", layout + " " + geometry + " " + material, "another sprite marks all");

                image.fillOrigin = 3;
                image.fillMethod = Image.FillShape.Horizontal;
                Assert.AreEqual(0, image.fillOrigin, "a new method starts from origin 0");
                image.fillOrigin = 1;
                image.fillMethod = Image.FillShape.Horizontal;
                Assert.AreEqual(1, image.fillOrigin, "the same method keeps the origin");

                image.fillAmount = 1.5f;
                Assert.AreEqual(1f, image.fillAmount, "amounts above 1 store 1");
                image.fillAmount = -2f;
                Assert.AreEqual(0f, image.fillAmount, "amounts below 0 store 0");

                var stored = new[]
                {
                    new { method = Image.FillShape.Vertical, origin = 2, loaded = 0 },
                    new { method = Image.FillShape.Radial90, origin = 3, loaded = 3 },
                    new { method = Image.FillShape.Radial360, origin = -1, loaded = 0 },
                    new { method = Image.FillShape.Radial180, origin = 4, loaded = 0 },
                };
                foreach (var c in stored)
                {
                    image.fillMethod = c.method;
                    image.fillOrigin = c.origin;
                    image.OnAfterDeserialize();
                    Assert.AreEqual(c.loaded, image.fillOrigin, c.method + " origin " + c.origin);
                }
            }
        }

        [Test]
        static void PlainAndSlicedMeshesFollowTheSpriteAndItsBorders()
        {
            var cases = new[]
            {
                new { what = "aspect kept", w = 100, h = 50, border = 0f, type = Image.ImageType.Simple, rw = 200f, rh = 200f, aspect = true, centre = true,
                      vertices = 4, bounds = "(-100, -50, 100, 50)" },
                new { what = "sliced without border", w = 20, h = 20, border = 0f, type = Image.ImageType.Sliced, rw = 40f, rh = 30f, aspect = true, centre = true,
                      vertices = 4, bounds = "(-20, -15, 20, 15)" },
                new { what = "borders fitted", w = 30, h = 30, border = 10f, type = Image.ImageType.Sliced, rw = 15f, rh = 40f, aspect = false, centre = true,
                      vertices = 36, bounds = "(-7.5, -20, 7.5, 20)" },
                new { what = "no centre", w = 30, h = 30, border = 10f, type = Image.ImageType.Sliced, rw = 60f, rh = 60f, aspect = false, centre = false,
                      vertices = 32, bounds = "(-30, -30, 30, 30)" },
                new { what = "under half a pixel wide", w = 0, h = 10, border = 0f, type = Image.ImageType.Simple, rw = 40f, rh = 20f, aspect = false, centre = true,
                      vertices = 4, bounds = "(-20, -10, 20, 10)" },
            };
            foreach (var c in cases)
            {
                using (var scene = new Scene())
                using (var vh = new VertexHelper())
                {
                    ProbeImage image = ImageScene.Make(scene, ImageScene.MakeSprite(c.w, c.h, c.border), c.type, c.rw, c.rh);
                    image.preserveAspect = c.aspect;
                    image.fillCenter = c.centre;
                    image.Populate(vh);
                    List<UIVertex> vertices = ImageScene.Vertices(vh);
                    Assert.AreEqual(c.vertices, vertices.Count, c.what + ": vertices");
                    Assert.AreEqual(c.vertices / 4 * 6, vh.indexTotal, c.what + ": two triangles a quad");
                    Assert.AreEqual(c.bounds, ImageScene.Text(ImageScene.Bounds(vertices, false)), c.what + ": bounds");
                }
            }

            // The fitted borders: 7.5 each, the centre column (cells 3 to 5) emitted with zero width.
            using (var scene = new Scene())
            using (var vh = new VertexHelper())
            {
                ProbeImage image = ImageScene.Make(scene, ImageScene.MakeSprite(30, 30, 10f), Image.ImageType.Sliced, 15f, 40f);
                image.Populate(vh);
                List<UIVertex> vertices = ImageScene.Vertices(vh);
                Rect centreColumn = ImageScene.Bounds(vertices.GetRange(12, 12), false);
                Assert.AreEqual("(0, -20, 0, 20)", ImageScene.Text(centreColumn), "the centre column");
                Assert.AreEqual("(-7.5, -20, 0, 20)", ImageScene.Text(ImageScene.Bounds(vertices.GetRange(0, 12), false)), "the left column");
            }
        }

        [Test]
        static void LayoutAndNativeSizesComeFromTheSprite()
        {
            using (var scene = new Scene())
            {
                ProbeImage image = ImageScene.Make(scene, ImageScene.MakeSprite(64, 32, 0f), Image.ImageType.Simple, 10f, 10f);
                image.sprite = HostNative.MakeTestSprite(new Texture2D(64, 32), new Rect(0f, 0f, 64f, 32f), new Vector4(6f, 4f, 10f, 2f), 100f);
                Assert.AreEqual("64 32", image.preferredWidth + " " + image.preferredHeight, "simple: the whole sprite");
                image.type = Image.ImageType.Sliced;
                Assert.AreEqual("16 6", image.preferredWidth + " " + image.preferredHeight, "sliced: the border sums");
                Assert.AreEqual("0 0 -1 -1", image.minWidth + " " + image.minHeight + " " + image.flexibleWidth + " " + image.flexibleHeight, "the rest");
                image.SetNativeSize();
                Assert.AreEqual(new Vector2(64f, 32f).ToString(), image.rectTransform.sizeDelta.ToString(), "native size");
                image.sprite = null;
                Assert.AreEqual("0 0", image.preferredWidth + " " + image.preferredHeight, "no sprite");
            }
        }

        [Test]
        static void FilledAndTiledMeshesCutAndRepeatTheSprite()
        {
            var cases = new[]
            {
                new { what = "almost empty", type = Image.ImageType.Filled, method = Image.FillShape.Horizontal, amount = 0.0005f, origin = 0, w = 100f, h = 50f, tile = 0,
                      vertices = 0, bounds = "", uv = "" },
                new { what = "horizontal from the left", type = Image.ImageType.Filled, method = Image.FillShape.Horizontal, amount = 0.25f, origin = 0, w = 100f, h = 50f, tile = 0,
                      vertices = 4, bounds = "(-50, -25, -25, 25)", uv = "(0, 0, 0.25, 1)" },
                new { what = "horizontal from the right", type = Image.ImageType.Filled, method = Image.FillShape.Horizontal, amount = 0.25f, origin = 1, w = 100f, h = 50f, tile = 0,
                      vertices = 4, bounds = "(25, -25, 50, 25)", uv = "(0.75, 0, 1, 1)" },
                new { what = "radial full", type = Image.ImageType.Filled, method = Image.FillShape.Radial360, amount = 1f, origin = 0, w = 100f, h = 50f, tile = 0,
                      vertices = 4, bounds = "(-50, -25, 50, 25)", uv = "(0, 0, 1, 1)" },
                new { what = "radial half from the bottom", type = Image.ImageType.Filled, method = Image.FillShape.Radial360, amount = 0.5f, origin = 0, w = 100f, h = 50f, tile = 0,
                      vertices = 8, bounds = "(-50, -25, 0, 25)", uv = "(0, 0, 0.5, 1)" },
                new { what = "radial 180 half on the left edge", type = Image.ImageType.Filled, method = Image.FillShape.Radial180, amount = 0.5f, origin = 1, w = 100f, h = 50f, tile = 0,
                      vertices = 4, bounds = "(-50, 0, 50, 25)", uv = "(0, 0.5, 1, 1)" },
                new { what = "tiles clipped", type = Image.ImageType.Tiled, method = Image.FillShape.Radial360, amount = 1f, origin = 0, w = 40f, h = 16f, tile = 16,
                      vertices = 12, bounds = "(-20, -8, 20, 8)", uv = "(0, 0, 1, 1)" },
            };
            foreach (var c in cases)
            {
                using (var scene = new Scene())
                using (var vh = new VertexHelper())
                {
                    Sprite sprite = ImageScene.MakeSprite(c.tile > 0 ? c.tile : 16, c.tile > 0 ? c.tile : 16, 0f);
                    ProbeImage image = ImageScene.Make(scene, sprite, c.type, c.w, c.h);
                    image.fillMethod = c.method;
                    image.fillOrigin = c.origin;
                    image.fillAmount = c.amount;
                    image.Populate(vh);
                    List<UIVertex> vertices = ImageScene.Vertices(vh);
                    Assert.AreEqual(c.vertices, vertices.Count, c.what + ": vertices");
                    if (c.vertices == 0)
                        continue;
                    Assert.AreEqual(c.bounds, ImageScene.Text(ImageScene.Bounds(vertices, false)), c.what + ": bounds");
                    Assert.AreEqual(c.uv, ImageScene.Text(ImageScene.Bounds(vertices, true)), c.what + ": uvs");
                }
            }

            // The last tile: half a tile wide with half the u range.
            using (var scene = new Scene())
            using (var vh = new VertexHelper())
            {
                ProbeImage image = ImageScene.Make(scene, ImageScene.MakeSprite(16, 16, 0f), Image.ImageType.Tiled, 40f, 16f);
                image.Populate(vh);
                List<UIVertex> last = ImageScene.Vertices(vh).GetRange(8, 4);
                Assert.AreEqual("(12, -8, 20, 8)", ImageScene.Text(ImageScene.Bounds(last, false)), "the last tile");
                Assert.AreEqual("(0, 0, 0.5, 1)", ImageScene.Text(ImageScene.Bounds(last, true)), "its uvs");
            }

            // Radial 90 at a half: the quad cut on the diagonal from its pivot corner, two corners shared.
            using (var scene = new Scene())
            using (var vh = new VertexHelper())
            {
                ProbeImage image = ImageScene.Make(scene, ImageScene.MakeSprite(16, 16, 0f), Image.ImageType.Filled, 100f, 100f);
                image.fillMethod = Image.FillShape.Radial90;
                image.fillAmount = 0.5f;
                image.Populate(vh);
                List<UIVertex> vertices = ImageScene.Vertices(vh);
                Assert.AreEqual(4, vertices.Count, "one quad");
                var corners = new HashSet<string>();
                foreach (UIVertex v in vertices)
                {
                    corners.Add(Math.Round(v.position.x, 2) + "," + Math.Round(v.position.y, 2));
                    Assert.IsTrue(v.position.y >= v.position.x - 1e-3f, "on or above the diagonal: " + v.position);
                }
                Assert.AreEqual(3, corners.Count, "a triangle: " + string.Join(" ", new List<string>(corners).ToArray()));
            }
        }

        [Test]
        static void TiledMeshesStayUnderTheVertexLimitAndEnd()
        {
            var cases = new[]
            {
                new { what = "bordered sprite, borders its whole size", w = 20, border = 10f, pixels = 100f, rect = 60f, vertices = 36, warnings = 0 },
                new { what = "one pixel on a large rectangle", w = 1, border = 0f, pixels = 100f, rect = 1000f, vertices = 62500, warnings = 1 },
                new { what = "a negative tile size", w = 10, border = 0f, pixels = -100f, rect = 100f, vertices = 4, warnings = 0 },
            };
            foreach (var c in cases)
            {
                using (var scene = new Scene())
                using (var vh = new VertexHelper())
                using (var log = new LogLines())
                {
                    ProbeImage image = ImageScene.Make(scene, ImageScene.MakeSprite(c.w, c.w, c.border, c.pixels), Image.ImageType.Tiled, c.rect, c.rect);
                    image.Populate(vh);
                    Assert.AreEqual(c.vertices, vh.vertexTotal, c.what + ": vertices");
                    Assert.AreEqual(c.warnings, log.Count(LogType.Warning), c.what + ": warnings " + log.All());
                    foreach (UIVertex v in ImageScene.Vertices(vh))
                        Assert.IsTrue(!float.IsNaN(v.position.x) && !float.IsNaN(v.position.y), c.what + ": finite vertices");
                }
            }

            // Borders equal to the sprite: the centre is one quad over the inner region.
            using (var scene = new Scene())
            using (var vh = new VertexHelper())
            {
                ProbeImage image = ImageScene.Make(scene, ImageScene.MakeSprite(20, 20, 10f), Image.ImageType.Tiled, 60f, 60f);
                image.Populate(vh);
                Assert.AreEqual("(-20, -20, 20, 20)", ImageScene.Text(ImageScene.Bounds(ImageScene.Vertices(vh).GetRange(0, 4), false)), "the centre quad");
                image.fillCenter = false;
                image.Populate(vh);
                Assert.AreEqual(32, vh.vertexTotal, "without the centre only the border quads");
            }
        }

        [Test]
        static void TheAlphaHitTestReadsTheTextureOnlyBelowThreshold1()
        {
            using (var scene = new Scene())
            {
                var texture = new Texture2D(4, 4);
                texture.Apply(false, true);
                Sprite sprite = HostNative.MakeTestSprite(texture, new Rect(0f, 0f, 4f, 4f), Vector4.zero, 100f);
                ProbeImage image = ImageScene.Make(scene, sprite, Image.ImageType.Simple, 40f, 40f);
                using (var log = new LogLines())
                {
                    Assert.IsTrue(image.AcceptsRaycast(Vector2.zero, null), "threshold 1 accepts");
                    Assert.AreEqual(0, log.Count(LogType.Error), "without reading the texture: " + log.All());
                    image.alphaHitThreshold = 0.5f;
                    Assert.IsTrue(image.AcceptsRaycast(Vector2.zero, null), "an unreadable texture accepts");
                    Assert.IsTrue(image.AcceptsRaycast(new Vector2(3f, 3f), null), "every time");
                    Assert.AreEqual(2, log.Count(LogType.Error), "one error per test: " + log.All());
                }
                image.sprite = null;
                Assert.IsTrue(image.AcceptsRaycast(Vector2.zero, null), "no sprite accepts");
            }
        }

        [Test]
        static void TheAlphaHitTestAcceptsOnlyWhereTheSpriteIsOpaqueEnough()
        {
            using (var scene = new Scene())
            {
                // Left half clear, right half opaque.
                var texture = new Texture2D(4, 4);
                var pixels = new Color32[16];
                for (int i = 0; i < pixels.Length; i++)
                    pixels[i] = new Color32(255, 255, 255, (byte)(i % 4 < 2 ? 0 : 255));
                texture.SetPixels32(pixels);
                texture.Apply();
                Sprite sprite = HostNative.MakeTestSprite(texture, new Rect(0f, 0f, 4f, 4f), Vector4.zero, 100f);
                ProbeImage image = ImageScene.Make(scene, sprite, Image.ImageType.Simple, 40f, 40f);
                image.alphaHitThreshold = 0.5f;
                Vector3 centre = image.transform.position;
                Assert.IsTrue(!image.AcceptsRaycast(new Vector2(centre.x - 12f, centre.y), null), "the clear half refuses");
                Assert.IsTrue(image.AcceptsRaycast(new Vector2(centre.x + 12f, centre.y), null), "the opaque half accepts");
            }
        }

        [Test]
        static void RawImagesDrawTheirUVRectangleAndNativeSize()
        {
            using (var scene = new Scene())
            using (var vh = new VertexHelper())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                ProbeRawImage raw = UIScene.Graphic<ProbeRawImage>(scene, "Raw", canvas);
                raw.rectTransform.sizeDelta = new Vector2(40f, 20f);
                Assert.IsTrue(raw.drawTexture == Texture2D.whiteTexture, "no texture: white");
                raw.texture = new Texture2D(8, 8);
                raw.uvRect = new Rect(0f, 0f, 2f, 2f);
                raw.Populate(vh);
                Assert.AreEqual("(0, 0, 2, 2)", ImageScene.Text(ImageScene.Bounds(ImageScene.Vertices(vh), true)), "uvs to 2");
                Assert.AreEqual("(-20, -10, 20, 10)", ImageScene.Text(ImageScene.Bounds(ImageScene.Vertices(vh), false)), "the rectangle");

                HostNative.FrameStep();
                int geometry = 0;
                raw.AddGeometryDirtyListener(() => geometry++);
                raw.uvRect = new Rect(0f, 0f, 2f, 2f);
                Assert.AreEqual(0, geometry, "the same uv rectangle marks nothing");

                var sizes = new[]
                {
                    new { w = 256, h = 128, uvWidth = 0.5f, expected = new Vector2(128f, 128f) },
                    new { w = 3, h = 1, uvWidth = 0.5f, expected = new Vector2(2f, 1f) },
                };
                foreach (var c in sizes)
                {
                    raw.texture = new Texture2D(c.w, c.h);
                    raw.uvRect = new Rect(0f, 0f, c.uvWidth, 1f);
                    raw.SetNativeSize();
                    Assert.AreEqual(c.expected.ToString(), raw.rectTransform.sizeDelta.ToString(), c.w + " x " + c.h);
                }
            }
        }
    }
}
