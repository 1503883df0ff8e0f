using System;
using System.Reflection;
using VelmoEngine;

namespace VelmoEngineTests
{
    public static class GUIControlScriptTests
    {
        const BindingFlags kHidden = BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;

        static object CallGUI(string name, params object[] arguments)
        {
            foreach (MethodInfo method in typeof(GUI).GetMethods(kHidden | BindingFlags.Public))
                if (method.Name == name && method.GetParameters().Length == arguments.Length)
                    return method.Invoke(null, arguments);
            throw new MissingMethodException("GUI", name);
        }

        static Vector2 At(float x, float y) { return new Vector2(x, y); }

        // A skin whose scrollbars have 15-point buttons and a 10-point thumb.
        static GUISkin ScrollbarSkin()
        {
            GUISkin skin = ScriptableObject.CreateInstance<GUISkin>();
            skin.horizontalScrollbar = new GUIStyle();
            skin.horizontalScrollbar.fixedHeight = 15f;
            skin.horizontalScrollbarLeftButton = new GUIStyle();
            skin.horizontalScrollbarLeftButton.fixedWidth = 15f;
            skin.horizontalScrollbarRightButton = new GUIStyle();
            skin.horizontalScrollbarRightButton.fixedWidth = 15f;
            skin.horizontalScrollbarThumb = new GUIStyle();
            skin.horizontalScrollbarThumb.fixedWidth = 10f;
            skin.verticalScrollbar = new GUIStyle();
            skin.verticalScrollbar.fixedWidth = 15f;
            return skin;
        }

        static float Scrollbar(GUISkin skin, EventType type, Vector2 mouse, float value, float left, float right)
        {
            return GUIPass.Run(type, mouse, () =>
            {
                GUI.skin = skin;
                return GUI.HorizontalScrollbar(new Rect(0f, 0f, 200f, 15f), value, 10f, left, right);
            });
        }

        [Test]
        static void ARepeatButtonReleasedOutsideIsFalseAndFreesTheHotControl()
        {
            Rect rect = new Rect(10f, 10f, 50f, 20f);
            GUIStyle style = new GUIStyle();
            bool down = GUIPass.Run(EventType.MouseDown, At(20f, 15f), () => GUI.RepeatButton(rect, GUIContent.none, style));
            Assert.IsTrue(!down && GUIPass.Used, "a press inside is used and not yet reported");
            Assert.IsTrue(GUIUtility.hotControl != 0, "the button holds the mouse");
            bool held = GUIPass.Run(EventType.Repaint, At(20f, 15f), () => GUI.RepeatButton(rect, GUIContent.none, style));
            Assert.IsTrue(held, "held inside, every repaint reports it");
            bool outside = GUIPass.Run(EventType.MouseUp, At(200f, 15f), () => GUI.RepeatButton(rect, GUIContent.none, style));
            Assert.IsTrue(!outside, "released outside");
            Assert.AreEqual(0, GUIUtility.hotControl, "the hot control is free");
        }

        [Test]
        static void AHeldScrollbarButtonStepsFirstThenAfter250ThenEvery30Milliseconds()
        {
            GUISkin skin = ScrollbarSkin();
            Vector2 onLeftButton = At(5f, 5f);
            GUIPass.clock = 100.0;
            float value = Scrollbar(skin, EventType.MouseDown, onLeftButton, 50f, 0f, 100f);
            Assert.AreEqual(50f, value, "the press itself does not step");
            value = Scrollbar(skin, EventType.Repaint, onLeftButton, value, 0f, 100f);
            Assert.AreEqual(40f, value, "the first event that reports the button held steps");
            // (seconds after the first step, whether it steps); only events
            // that reach the button compare the time
            double[,] steps = { { 0.1, 0 }, { 0.2499, 0 }, { 0.25, 1 }, { 0.27, 0 }, { 0.2799, 0 }, { 0.2801, 1 }, { 0.5, 1 }, { 0.51, 0 } };
            for (int i = 0; i < steps.GetLength(0); ++i)
            {
                GUIPass.clock = 100.0 + steps[i, 0];
                float next = Scrollbar(skin, EventType.Repaint, onLeftButton, value, 0f, 100f);
                Assert.AreEqual(steps[i, 1] == 1 ? value - 10f : value, next, "at +" + steps[i, 0] + " s");
                value = next;
            }
            Scrollbar(skin, EventType.MouseUp, onLeftButton, value, 0f, 100f);
            Assert.AreEqual(0, GUIUtility.hotControl, "released");
            Assert.AreEqual(0, typeof(GUI).GetField("s_ScrollControlId", kHidden).GetValue(null), "the scrollbar no longer steps");
        }

        [Test]
        static void AReversedScrollbarsMinButtonAddsTenWithinRightToLeftLessSize()
        {
            GUISkin skin = ScrollbarSkin();
            GUIPass.clock = 200.0;
            // (value, result) of a held min button of a 100-to-0 bar
            float[,] cases = { { 50f, 60f }, { 85f, 90f }, { -20f, 0f } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                Scrollbar(skin, EventType.MouseDown, At(5f, 5f), cases[i, 0], 100f, 0f);
                float value = Scrollbar(skin, EventType.Repaint, At(5f, 5f), cases[i, 0], 100f, 0f);
                Scrollbar(skin, EventType.MouseUp, At(5f, 5f), value, 100f, 0f);
                Assert.AreEqual(cases[i, 1], value, "from " + cases[i, 0]);
            }
        }

        [Test]
        static void AScrollerTakesThreeControlIDsAnEvent()
        {
            GUISkin skin = ScrollbarSkin();
            int[] after = new int[2];
            for (int i = 0; i < 2; ++i)
            {
                after[i] = GUIPass.Run(EventType.Layout, Vector2.zero, () =>
                {
                    GUI.skin = skin;
                    int before = GUIUtility.GetControlID(1, FocusType.Passive);
                    GUI.HorizontalScrollbar(new Rect(0f, 0f, 200f, 15f), 0f, 10f, 0f, 100f);
                    return GUIUtility.GetControlID(1, FocusType.Passive) - before;
                });
            }
            Assert.AreEqual(4, after[0], "the scroller's own and its two buttons' IDs lie between");
            Assert.AreEqual(after[0], after[1], "the same in the next event");
        }

        static Vector2 ScrollView(GUISkin skin, EventType type, Vector2 mouse, Vector2 delta, Vector2 position, Rect view,
                                  GUIStyle horizontal, GUIStyle vertical, out Rect clip)
        {
            Rect pushed = new Rect();
            Vector2 result = GUIPass.Run(type, mouse, delta, () =>
            {
                GUI.skin = skin;
                Vector2 scrolled = GUI.BeginScrollView(new Rect(0f, 0f, 100f, 100f), position, view, false, false, horizontal,
                                                       vertical, GUIStyle.none);
                GUIPass.TopClip(out pushed);
                GUI.EndScrollView();
                return scrolled;
            });
            clip = pushed;
            return result;
        }

        [Test]
        static void AFittingScrollViewShowsNoBarsAndResetsOrClampsItsPosition()
        {
            GUISkin skin = ScrollbarSkin();
            Rect clip;
            Rect fits = new Rect(0f, 0f, 80f, 80f);
            Vector2 real = ScrollView(skin, EventType.Repaint, Vector2.zero, Vector2.zero, At(30f, 40f), fits,
                                      skin.horizontalScrollbar, skin.verticalScrollbar, out clip);
            Assert.AreEqual(Vector2.zero, real, "real scrollbar styles reset the position");
            Assert.AreEqual(new Rect(0f, 0f, 100f, 100f), clip, "no room is taken for bars");
            Rect wide = new Rect(0f, 0f, 130f, 80f);
            Vector2 none = ScrollView(skin, EventType.Repaint, Vector2.zero, Vector2.zero, At(50f, 40f), wide, GUIStyle.none,
                                      GUIStyle.none, out clip);
            Assert.AreEqual(At(30f, 0f), none, "without styles the position is clamped to the overflow");
            Assert.IsTrue(GUIPass.DrawCount() == 0, "and nothing is drawn");
        }

        [Test]
        static void OneWheelNotchScrollsTwentyPoints()
        {
            GUISkin skin = ScrollbarSkin();
            Rect clip;
            Rect tall = new Rect(0f, 0f, 80f, 300f);
            ScrollView(skin, EventType.ScrollWheel, At(50f, 50f), At(0f, 1f), Vector2.zero, tall, GUIStyle.none, GUIStyle.none, out clip);
            Assert.IsTrue(GUIPass.Used, "the wheel event is used");
            Vector2 next = ScrollView(skin, EventType.Repaint, At(50f, 50f), Vector2.zero, Vector2.zero, tall, GUIStyle.none,
                                      GUIStyle.none, out clip);
            Assert.AreEqual(At(0f, 20f), next, "the next begin takes the wheel's position over");
        }

        [Test]
        static void AGroupWithoutContentOrStyleDrawsNothingLeavesTheMouseButClips()
        {
            Texture2D background;
            GUIStyle drawn = GUIPass.Drawn(out background);
            EventType[] types = { EventType.Repaint, EventType.MouseDown };
            foreach (EventType type in types)
            {
                Rect clip = new Rect();
                int clips = GUIPass.Run(type, At(30f, 30f), () =>
                {
                    GUI.BeginGroup(new Rect(20f, 20f, 40f, 40f), GUIContent.none, GUIStyle.none);
                    int count = GUIPass.TopClip(out clip);
                    GUI.EndGroup();
                    return count;
                });
                Assert.AreEqual(0, GUIPass.DrawCount(), type + ": nothing drawn");
                Assert.AreEqual(0, GUIPass.MouseUsed(), type + ": the mouse is not used");
                Assert.IsTrue(clips >= 2 && clip == new Rect(20f, 20f, 40f, 40f), type + ": the group clips, " + clip);
            }
            GUIPass.Run(EventType.MouseDown, At(30f, 30f), () =>
            {
                GUI.BeginGroup(new Rect(20f, 20f, 40f, 40f), GUIContent.none, drawn);
                GUI.EndGroup();
            });
            Assert.AreEqual(1, GUIPass.MouseUsed(), "a styled group marks the mouse used");
        }
    }
}
