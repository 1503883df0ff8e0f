using System;
using System.Collections.Generic;
using System.Reflection;
using VelmoEngine;

namespace VelmoEngineTests
{
    // The script text generator: its cache decides when layout runs again,
    // its copy-outs check the list before the generator, and the font's
    // rebuild hook reaches every listener.
    public class TextGeneratorTests
    {
        // Without a live font the size is corrected with a warning on every
        // real layout, which makes the warnings count the layouts.
        static TextGeneratorSettings Sized()
        {
            var settings = new TextGeneratorSettings();
            settings.fontSize = 14;
            settings.color = new Color(0.2f, 0.4f, 0.6f, 1f);
            settings.scaleFactor = 1f;
            settings.lineSpacing = 1f;
            settings.extents = new Vector2(200f, 50f);
            return settings;
        }

        [Test]
        static void EqualInputReusesTheLastLayout()
        {
            using (var log = new LogLines())
            {
                var generator = new TextGenerator();
                TextGeneratorSettings settings = Sized();
                Assert.IsTrue(!generator.Populate("Velmo", settings), "no font: no layout");
                Assert.AreEqual(1, log.Count(LogType.Warning), "one warning for the size: " + log.All());
                Assert.IsTrue(!generator.Populate("Velmo", settings), "same answer");
                Assert.AreEqual(1, log.Count(LogType.Warning), "equal input is not laid out again");

                TextGeneratorSettings nearColour = settings;
                nearColour.color.r = 0.2f * (1f + 5e-7f);
                Assert.IsTrue(nearColour.color.r != settings.color.r, "the colours differ");
                generator.Populate("Velmo", nearColour);
                Assert.AreEqual(1, log.Count(LogType.Warning), "a colour within the tolerance is equal");

                TextGeneratorSettings keep = settings;
                keep.keepOutOfBounds = true;
                generator.Populate("Velmo", keep);
                Assert.AreEqual(2, log.Count(LogType.Warning), "keepOutOfBounds lays out again");
                generator.Populate("Velmo!", keep);
                Assert.AreEqual(3, log.Count(LogType.Warning), "another text lays out again");

                generator.MeasureTextWidth("Velmo!", keep);
                Assert.AreEqual(4, log.Count(LogType.Warning), "measuring changes the settings");
                generator.Populate("Velmo!", keep);
                Assert.AreEqual(5, log.Count(LogType.Warning), "the caller's settings differ from the measured ones");
                generator.Invalidate();
                generator.Populate("Velmo!", keep);
                Assert.AreEqual(6, log.Count(LogType.Warning), "invalidated");

                Assert.AreEqual(0, generator.vertexCount, "no vertices after a failed layout");
                Assert.AreEqual(0, generator.lineCount, "no lines");
                Assert.AreEqual(0, generator.vertices.Count, "an empty vertex list");
                Assert.AreEqual(0, generator.CountVisibleCharacters(), "nothing visible");
                generator.Populate("", keep);
                Assert.AreEqual(0, generator.CountVisibleCharacters(), "an empty text shows nothing");
                generator.Dispose();
            }
        }

        [Test]
        static void CopyOutsCheckTheListFirst()
        {
            var generator = new TextGenerator();
            var filled = new List<UIVertex>(new UIVertex[100]);
            generator.Populate("Velmo", new TextGeneratorSettings());
            generator.GetVertices(filled);
            Assert.AreEqual(0, filled.Count, "the failed layout's vertices replace the list's");
            Assert.AreEqual(100, filled.Capacity, "and keep its array");

            generator.Dispose();
            string message = "";
            try
            {
                generator.GetVertices(null);
            }
            catch (ArgumentException e)
            {
                message = e.Message;
            }
            Assert.AreEqual("The results list cannot be null", message, "a null list even without a generator");
            var lists = new List<KeyValuePair<string, Action>>
            {
                new KeyValuePair<string, Action>("vertices", () => generator.GetVertices(new List<UIVertex>())),
                new KeyValuePair<string, Action>("characters", () => generator.GetCharacters(new List<UICharInfo>())),
                new KeyValuePair<string, Action>("lines", () => generator.GetLines(new List<UILineInfo>())),
                new KeyValuePair<string, Action>("count", () => { int n = generator.vertexCount; }),
            };
            foreach (var c in lists)
            {
                string raised = "";
                try
                {
                    c.Value();
                }
                catch (NullReferenceException e)
                {
                    raised = e.Message;
                }
                Assert.AreEqual("GetRef", raised, c.Key + " of a disposed generator");
            }
            generator.Dispose();
        }

        [Test]
        static void TextureRebuiltReachesTheStaticHandlersFirst()
        {
            var order = new List<string>();
            Action<Font> handler = f => order.Add("static");
            Font.textureRebuilt += handler;
            MethodInfo invoke = typeof(Font).GetMethod("InvokeTextureRebuilt_Internal", BindingFlags.Static | BindingFlags.NonPublic);
            string raised = "none";
            try
            {
                invoke.Invoke(null, new object[] { null });
            }
            catch (TargetInvocationException e)
            {
                raised = e.InnerException.GetType().Name;
            }
            Font.textureRebuilt -= handler;
            Font.textureRebuilt -= handler;
            Assert.AreEqual("static", string.Join(",", order.ToArray()), "the static handlers run before the font is checked");
            Assert.AreEqual("NullReferenceException", raised, "a null font");
        }

        static TextGeneratorSettings InFont(Font font)
        {
            TextGeneratorSettings settings = Sized();
            settings.font = font;
            settings.fontSize = 16;
            settings.horizontalOverflowMode = 1;
            settings.verticalOverflowMode = 1;
            return settings;
        }

        [Test]
        static void LayoutInARealFontFillsCallerListsInPlace()
        {
            Font font = HostNative.MakeTestFont(true);
            Assert.IsTrue(font != null && font.dynamic, "a dynamic test font");
            Assert.AreEqual(16, font.fontSize, "its size");
            Assert.IsTrue(font.HasCharacter('V'), "it has V");
            var generator = new TextGenerator();
            Assert.IsTrue(generator.Populate("VelmoVelm", InFont(font)), "laid out");
            Assert.AreEqual(40, generator.vertexCount, "nine characters and the end: 40 vertices");
            Assert.AreEqual(9, generator.CountVisibleCharacters(), "nine visible");
            Assert.AreEqual(1, generator.lineCount, "one line");
            Assert.IsTrue(generator.rectExtents.width > 0f, "measured extents");

            var list = new List<UIVertex>(new UIVertex[100]);
            var enumerator = list.GetEnumerator();
            generator.GetVertices(list);
            Assert.AreEqual(40, list.Count, "the list holds the 40 vertices");
            Assert.AreEqual(100, list.Capacity, "in its own array");
            Assert.AreEqual("InvalidOperationException", Check.Thrown(() => enumerator.MoveNext()), "its version moved on");
            Assert.IsTrue(list[0].position == generator.vertices[0].position && list[39].uv0 == generator.vertices[39].uv0,
                          "the same records as the generator's own list");
            var characters = new List<UICharInfo>();
            generator.GetCharacters(characters);
            Assert.AreEqual(generator.characterCount, characters.Count, "one record per character");

            generator.Populate("Vel", InFont(font));
            Assert.AreEqual(3, generator.CountVisibleCharacters(), "three visible after a shorter text");
            generator.Dispose();
        }

        [Test]
        static void PlainFontsDropSizeAndStyleWithOneWarning()
        {
            Font font = HostNative.MakeTestFont(false);
            Assert.IsTrue(font != null && !font.dynamic, "a plain font");
            using (var log = new LogLines())
            {
                var generator = new TextGenerator();
                TextGeneratorSettings settings = InFont(font);
                settings.fontSize = 14;
                generator.Populate("Velmo", settings);
                generator.Populate("Velmo", settings);
                Assert.AreEqual(1, log.Count(LogType.Warning), "one warning: " + log.All());
                settings.fontSize = 0;
                settings.bestFit = true;
                generator.Populate("Velmo", settings);
                Assert.AreEqual(2, log.Count(LogType.Warning), "best fit has its own warning: " + log.All());
                generator.Dispose();
            }
        }

        [Test]
        static void TextureRebuiltReachesTheFontsOwnCallbackLast()
        {
            Font font = HostNative.MakeTestFont(true);
            var order = new List<string>();
            Action<Font> handler = f => order.Add(f == font ? "static" : "other");
            Font.textureRebuilt += handler;
            font.textureRebuildCallback = () => order.Add("font");
            typeof(Font).GetMethod("InvokeTextureRebuilt_Internal", BindingFlags.Static | BindingFlags.NonPublic).Invoke(null, new object[] { font });
            Font.textureRebuilt -= handler;
            font.textureRebuildCallback = null;
            Assert.AreEqual("static,font", string.Join(",", order.ToArray()), "static handlers, then the font's callback");
        }

        // The sample's overlay label (compiled in from the sample's sources)
        // over the host's dynamic font: the whole printable range at 20 and
        // 24 fills its 256-pixel texture, at 28 it no longer fits and the
        // font rebuilds the texture with what is in use.
        [Test]
        static void ARealFontTextureRebuildLaysTheOverlayLabelOutOnce()
        {
            Font font = HostNative.MakeTestFont(true);
            var printable = new System.Text.StringBuilder();
            for (char c = '!'; c < (char)127; ++c)
                printable.Append(c);
            int rebuilt = 0;
            Action<Font> handler = f => { if (f == font) ++rebuilt; };
            Font.textureRebuilt += handler;
            var generator = new TextGenerator();
            try
            {
                using (var scene = new Scene())
                using (var log = new LogLines())
                {
                    Func<int> layouts = () => log.lines.FindAll(line => line.StartsWith("Overlay label:")).Count;
                    GameObject root = scene.Make("Overlay Canvas");
                    root.AddComponent<VelmoSample.OverlayLabel>().font = font;
                    HostNative.FrameStep();
                    HostNative.FrameStep();
                    Assert.AreEqual(1, layouts(), "laid out once, then the generator's cache answers: " + log.All());

                    foreach (int size in new[] { 20, 24 })
                    {
                        TextGeneratorSettings settings = Sized();
                        settings.font = font;
                        settings.fontSize = size;
                        settings.extents = new Vector2(100000f, 100000f);
                        Assert.IsTrue(generator.Populate(printable.ToString(), settings), "laid out at " + size);
                        HostNative.FrameStep();
                    }
                    Assert.AreEqual(0, rebuilt, "both sizes still fit");
                    Assert.AreEqual(1, layouts(), "no rebuild, no new layout");

                    TextGeneratorSettings larger = Sized();
                    larger.font = font;
                    larger.fontSize = 28;
                    larger.extents = new Vector2(100000f, 100000f);
                    Assert.IsTrue(generator.Populate(printable.ToString(), larger), "laid out at 28");
                    Assert.AreEqual(1, rebuilt, "the texture was rebuilt once: " + log.All());
                    Assert.AreEqual(0, log.Count(LogType.Error), "the rebuild fit: " + log.All());
                    HostNative.FrameStep();
                    HostNative.FrameStep();
                    Assert.AreEqual(2, layouts(), "the label laid out again once after the rebuild: " + log.All());
                }
            }
            finally
            {
                Font.textureRebuilt -= handler;
                generator.Dispose();
            }
        }
    }
}
