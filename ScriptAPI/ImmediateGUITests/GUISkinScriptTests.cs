using System;
using System.Reflection;
using VelmoEngine;

namespace VelmoEngineTests
{
    public static class GUISkinScriptTests
    {
        const BindingFlags kHidden = BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;

        static GUISkin NewSkin()
        {
            GUISkin skin = ScriptableObject.CreateInstance<GUISkin>();
            skin.name = "salon skin";
            return skin;
        }

        static void Apply(GUISkin skin) { typeof(GUISkin).GetMethod("Apply", kHidden).Invoke(skin, null); }

        // Settings are stored data: tests write their fields.
        static void SetSetting(GUISettings settings, string field, object value)
        {
            typeof(GUISettings).GetField(field, kHidden).SetValue(settings, value);
        }

        static GUIStyle Named(string name)
        {
            GUIStyle style = new GUIStyle();
            style.name = name;
            return style;
        }

        [Test]
        static void NamesIgnoreCaseAndCustomStylesShadowTheSlots()
        {
            GUISkin skin = NewSkin();
            GUIStyle button = new GUIStyle();
            skin.button = button;
            Assert.IsTrue(ReferenceEquals(button, skin.GetStyle("BUTTON")), "the built-in name in upper case");
            Assert.AreEqual("button", button.name, "the slot style is named after its slot");

            GUIStyle custom = Named("Button");
            GUIStyle later = Named("tooltip");
            GUIStyle latest = Named("TOOLTIP");
            skin.customStyles = new GUIStyle[] { custom, null, later, latest };
            Assert.IsTrue(ReferenceEquals(custom, skin.GetStyle("button")), "a custom style shadows the slot");
            Assert.IsTrue(ReferenceEquals(button, skin.button), "the slot property keeps the slot's");
            Assert.IsTrue(ReferenceEquals(latest, skin.FindStyle("ToolTip")), "a later custom style shadows an earlier one");

            // The cache is rebuilt by writes, not by renaming a style.
            later.name = "renamed";
            Assert.IsTrue(skin.FindStyle("renamed") == null, "a rename after the cache was built");
        }

        [Test]
        static void NullCustomStylesLogAtEveryApplyAndTheSlotsStillResolve()
        {
            GUISkin skin = NewSkin();
            using (HeardGUILog log = new HeardGUILog())
            {
                skin.customStyles = null;
                Apply(skin);
                Assert.AreEqual(2, log.Count("Log:GUISkin.customStyles is null"), log.Joined);
            }
            Assert.IsTrue(skin.FindStyle("label") != null && ReferenceEquals(skin.label, skin.FindStyle("label")),
                          "the cache holds the slots");
        }

        [Test]
        static void AMissingNameWarnsAndGivesTheErrorStyleInAndOutsideOnGUI()
        {
            GUISkin skin = NewSkin();
            GUIStyle[] found = new GUIStyle[2];
            using (HeardGUILog log = new HeardGUILog())
            {
                // Before the GUI's first pass there is no current event to name.
                FieldInfo current = typeof(Event).GetField("s_Current", kHidden);
                object master = current.GetValue(null);
                current.SetValue(null, null);
                try { found[0] = skin.GetStyle("no such style"); }
                finally { current.SetValue(null, master); }
                GUIPass.Run(EventType.Repaint, Vector2.zero, () => { found[1] = skin.GetStyle("no such style"); });
                Assert.AreEqual(2, log.Count("Warning:Unable to find style 'no such style' in skin 'salon skin'"), log.Joined);
                Assert.AreEqual(1, log.Count("(event Repaint)"), log.Joined);
            }
            foreach (GUIStyle style in found)
            {
                Assert.IsTrue(style != null && ReferenceEquals(style, found[0]), "one error style");
                Assert.IsTrue(style.stretchHeight, "it stretches in height");
                Assert.AreEqual(Color.red, style.normal.textColor, "its text is red");
            }
        }

        [Test]
        static void FindStyleOnADestroyedSkinLogsAnErrorAndGivesNull()
        {
            GUISkin skin = NewSkin();
            VelmoEngine.Object.DestroyImmediate(skin);
            using (HeardGUILog log = new HeardGUILog())
            {
                Assert.IsTrue(skin.FindStyle("box") == null, "no style");
                Assert.AreEqual(1, log.Count("Error:GUISkin.FindStyle: the skin was destroyed"), log.Joined);
            }
        }

        [Test]
        static void CursorFlashSpeedKeepsZeroAndReplacesNegatives()
        {
            float[,] cases = { { 0f, 0f }, { -1f, 2f }, { -0.5f, 2f }, { 0.75f, 0.75f } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                GUISettings settings = new GUISettings();
                SetSetting(settings, "m_CursorFlashSpeed", cases[i, 0]);
                Assert.AreEqual(cases[i, 1], settings.cursorFlashSpeed, "speed " + cases[i, 0]);
            }
            GUISettings fresh = NewSkin().settings;
            Assert.AreEqual(2f, fresh.cursorFlashSpeed, "a new skin's speed is the engine's");
            Assert.AreEqual(Color.white, fresh.cursorColor, "white cursor");
            Assert.AreEqual(new Color(0.5f, 0.5f, 1f, 1f), fresh.selectionColor, "blue selection");
        }

        [Test]
        static void NamedStylesComeFromTheCurrentSkinOrTheErrorStyle()
        {
            GUISkin skin = NewSkin();
            GUIStyle label = new GUIStyle();
            skin.label = label;
            GUIStyle fromName = null;
            GUIPass.Run(EventType.Layout, Vector2.zero, () =>
            {
                GUI.skin = skin;
                fromName = "LABEL";
            });
            Assert.IsTrue(ReferenceEquals(label, fromName), "the current skin's label");
            Assert.IsTrue(ReferenceEquals(skin, typeof(GUISkin).GetField("current", kHidden).GetValue(null)), "setting the skin made it current");

            VelmoEngine.Object.DestroyImmediate(skin);
            using (HeardGUILog log = new HeardGUILog())
            {
                GUIStyle orphan = "label";
                Assert.IsTrue(orphan != null && orphan.stretchHeight, "the error style without a live skin");
                Assert.AreEqual(1, log.Count("Error:Unable to use a named GUIStyle without a current skin"), log.Joined);
            }
        }

        [Test]
        static void TheCursorShowsTheSkinsColourForTheFirstHalfOfEachFlash()
        {
            GUISkin skin = NewSkin();
            SetSetting(skin.settings, "m_CursorColor", new Color(0f, 1f, 0f, 1f));
            GUIStyle style = new GUIStyle();
            GUIContent content = new GUIContent("ab");
            // (flash speed, clock, drawn colour as 0xRRGGBBAA)
            double[,] cases = { { 0, 10.7, 0x00FF00FF }, { 1, 10.2, 0x00FF00FF }, { 1, 10.7, 0 }, { 0.5, 10.1, 0x00FF00FF } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                SetSetting(skin.settings, "m_CursorFlashSpeed", (float)cases[i, 0]);
                GUIPass.clock = cases[i, 1];
                GUIPass.Run(EventType.Repaint, Vector2.zero, () =>
                {
                    GUI.skin = skin;
                    style.DrawCursor(new Rect(0f, 0f, 100f, 20f), content, 1, 1);
                });
                string what = "speed " + cases[i, 0] + " at " + cases[i, 1];
                Assert.AreEqual(1, GUIPass.DrawCount(), what + ": one cursor");
                Assert.AreEqual((uint)cases[i, 2], GUIPass.DrawColor(0), what);
            }
            GUIPass.Run(EventType.Layout, Vector2.zero, () =>
            {
                GUI.skin = skin;
                style.DrawCursor(new Rect(0f, 0f, 100f, 20f), content, 1, 1);
            });
            Assert.AreEqual(0, GUIPass.DrawCount(), "only repaints draw the cursor");

            // With keyboard focus (no keyboard control here: control 0) a
            // selection draws in the skin's selection colour, a cursor in its cursor colour.
            SetSetting(skin.settings, "m_SelectionColor", new Color(1f, 0f, 1f, 1f));
            int[,] selections = { { 0, 2, unchecked((int)0xFF00FFFF) }, { 1, 1, 0x00FF00FF } };
            for (int i = 0; i < selections.GetLength(0); ++i)
            {
                GUIPass.Run(EventType.Repaint, Vector2.zero, () =>
                {
                    GUI.skin = skin;
                    style.DrawWithTextSelection(new Rect(0f, 0f, 100f, 20f), content, 0, selections[i, 0], selections[i, 1]);
                });
                bool found = false;
                for (int d = 0; d < GUIPass.DrawCount(); ++d)
                    found = found || GUIPass.DrawColor(d) == (uint)selections[i, 2];
                Assert.IsTrue(found, "selection " + i + " in its colour among " + GUIPass.DrawCount() + " draws");
            }
        }
    }
}
