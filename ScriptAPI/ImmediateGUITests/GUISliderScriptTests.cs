using System;
using VelmoEngine;

namespace VelmoEngineTests
{
    public static class GUISliderScriptTests
    {
        static readonly Rect kTrack = new Rect(0f, 0f, 110f, 20f);

        // A thumb of that width: fixed, or (0) from its padding.
        static GUIStyle Thumb(float fixedWidth, int padding)
        {
            GUIStyle thumb = new GUIStyle();
            thumb.fixedWidth = fixedWidth;
            thumb.padding = new RectOffset(padding / 2, padding - padding / 2, 0, 0);
            return thumb;
        }

        static float Slide(EventType type, Vector2 mouse, float value, float size, float start, float end, GUIStyle slider,
                           GUIStyle thumb, Rect track)
        {
            return GUIPass.Run(type, mouse, () => GUI.Slider(track, value, size, start, end, slider, thumb, true, 4242));
        }

        static float Slide(EventType type, float mouseX, float value, float size, float start, float end, GUIStyle thumb)
        {
            return Slide(type, new Vector2(mouseX, 10f), value, size, start, end, new GUIStyle(), thumb, kTrack);
        }

        static void Release(float mouseX)
        {
            Slide(EventType.MouseUp, mouseX, 0f, 0f, 0f, 100f, Thumb(10f, 0));
            Assert.AreEqual(0, GUIUtility.hotControl, "released");
        }

        [Test]
        static void AnEmptyRangeIgnoresTheMouseAndDrawsNoThumb()
        {
            Texture2D trackTexture, thumbTexture;
            GUIStyle slider = GUIPass.Drawn(out trackTexture);
            GUIStyle thumb = GUIPass.Drawn(out thumbTexture);
            thumb.fixedWidth = 10f;
            float value = Slide(EventType.MouseDown, new Vector2(50f, 10f), 5f, 0f, 5f, 5f, slider, thumb, kTrack);
            Assert.IsTrue(value == 5f && !GUIPass.Used && GUIUtility.hotControl == 0, "the press is ignored");
            Slide(EventType.Repaint, new Vector2(50f, 10f), 5f, 0f, 5f, 5f, slider, thumb, kTrack);
            Assert.IsTrue(GUIPass.DrawnTextures().Contains(trackTexture.GetInstanceID()), "the track is drawn");
            Assert.IsTrue(!GUIPass.DrawnTextures().Contains(thumbTexture.GetInstanceID()), "no thumb");

            Slide(EventType.Repaint, new Vector2(50f, 10f), 5f, 0f, 0f, 10f, slider, thumb, kTrack);
            Assert.IsTrue(GUIPass.DrawnTextures().Contains(thumbTexture.GetInstanceID()), "a thumb with a range");
        }

        [Test]
        static void TheTwelvePointGrabAreaOfAFourPointThumbDragsWithoutAJump()
        {
            // Track 110, thumb 4: 106 pixels for 0-100; value 50 puts the thumb at 53-57.
            GUIStyle thumb = Thumb(4f, 0);
            float value = Slide(EventType.MouseDown, 60f, 50f, 0f, 0f, 100f, thumb);
            Assert.AreEqual(50f, value, "a press 3 points right of the thumb grabs it");
            Assert.IsTrue(GUIPass.Used, "and is used");
            float dragged = GUIPass.Run(EventType.MouseDrag, new Vector2(60f + 10.6f, 10f), () =>
                GUI.Slider(kTrack, value, 0f, 0f, 100f, new GUIStyle(), thumb, true, 4242));
            Assert.IsTrue(Mathf.Abs(dragged - 60f) < 1e-3f, "10.6 points move it by 10: " + dragged);
            Release(70f);
        }

        [Test]
        static void WithoutAThumbSizeAPressJumpsCentredAndDrags()
        {
            // Thumb 10 from its padding: 100 pixels for 0-100.
            GUIStyle thumb = Thumb(0f, 10);
            float value = Slide(EventType.MouseDown, 80f, 20f, 0f, 0f, 100f, thumb);
            Assert.AreEqual(75f, value, "the thumb's middle comes under the mouse");
            float dragged = Slide(EventType.MouseDrag, 90f, value, 0f, 0f, 100f, thumb);
            Assert.AreEqual(85f, dragged, "and it drags from there");
            Release(90f);
        }

        [Test]
        static void PagingStepsNineTenthsOfTheSizeFirstAfter250ThenEvery30Milliseconds()
        {
            // Size 10 over 0-100, thumb 10: (110 - 10) / 100 = 1 pixel a value;
            // value 20 puts the thumb at 20-40.
            GUIStyle thumb = Thumb(10f, 0);
            GUIPass.clock = 50.0;
            float value = Slide(EventType.MouseDown, 90f, 20f, 10f, 0f, 100f, thumb);
            Assert.AreEqual(29f, value, "a press right of the thumb pages once");
            // (seconds after the press, whether the repaint pages)
            double[,] steps = { { 0.1, 0 }, { 0.2499, 0 }, { 0.25, 1 }, { 0.27, 0 }, { 0.2801, 1 }, { 0.3102, 1 } };
            for (int i = 0; i < steps.GetLength(0); ++i)
            {
                GUIPass.clock = 50.0 + steps[i, 0];
                float next = Slide(EventType.Repaint, 90f, value, 10f, 0f, 100f, thumb);
                Assert.IsTrue(Mathf.Abs(next - (steps[i, 1] == 1 ? value + 9f : value)) < 1e-4f, "at +" + steps[i, 0] + " s: " + next);
                value = next;
            }
            Release(90f);
        }

        [Test]
        static void AReversedRangePagesWithinZeroToItsStartLessSize()
        {
            // 100 to 0 with size 10 and a 10-point thumb: -1 pixel a value; the
            // thumb of value v spans 90 - v to 110 - v.
            GUIStyle thumb = Thumb(10f, 0);
            GUIPass.clock = 300.0;
            // (value, press at, result)
            float[,] cases = { { 50f, 108f, 41f }, { 3f, 108f, 0f }, { 88f, 1f, 90f } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                float paged = Slide(EventType.MouseDown, cases[i, 1], cases[i, 0], 10f, 100f, 0f, thumb);
                Assert.AreEqual(cases[i, 2], paged, "value " + cases[i, 0] + ", press at " + cases[i, 1]);
                Release(cases[i, 1]);
            }
        }

        [Test]
        static void ASliderWithNoRoomForItsThumbKeepsItsValue()
        {
            // 30 points of track, 20 of padding, a 10-point thumb at 10-20: no
            // pixel maps to a value.
            GUIStyle slider = new GUIStyle();
            slider.padding = new RectOffset(10, 10, 0, 0);
            GUIStyle thumb = Thumb(10f, 0);
            Rect narrow = new Rect(0f, 0f, 30f, 20f);
            float jumped = Slide(EventType.MouseDown, new Vector2(26f, 10f), 30f, 0f, 0f, 100f, slider, thumb, narrow);
            Assert.AreEqual(30f, jumped, "a jump keeps the value");
            Release(26f);
            float grabbed = Slide(EventType.MouseDown, new Vector2(15f, 10f), 30f, 0f, 0f, 100f, slider, thumb, narrow);
            float dragged = Slide(EventType.MouseDrag, new Vector2(28f, 10f), grabbed, 0f, 0f, 100f, slider, thumb, narrow);
            Assert.AreEqual(30f, dragged, "a drag keeps the value");
            Release(28f);
        }
    }
}
