using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class GUIStyleNative
    {
        // A glyphless font of that line spacing and size.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Font MakeFont(float lineSpacing, int size);
    }

    public static class GUIStyleScriptTests
    {
        const BindingFlags kHidden = BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;

        static string Raised(Action action)
        {
            try { action(); }
            catch (TargetInvocationException exception) { return Describe(exception.InnerException); }
            catch (Exception exception) { return Describe(exception); }
            return "nothing";
        }

        static string Describe(Exception exception)
        {
            return exception is NullReferenceException ? "null:" + exception.Message : exception.GetType().Name;
        }

        static object CallHidden(object target, string name, params object[] arguments)
        {
            Type type = target as Type ?? target.GetType();
            foreach (MethodInfo method in type.GetMethods(kHidden))
                if (method.Name == name && method.GetParameters().Length == arguments.Length)
                    return method.Invoke(target is Type ? null : target, arguments);
            throw new MissingMethodException(type.Name, name);
        }

        static RectOffset PaddingOfADroppedStyle()
        {
            GUIStyle style = new GUIStyle();
            style.padding.left = 3;
            return style.padding;
        }

        [Test]
        static void OffsetWrappersKeepTheirStyleAndAssignedOffsetsStayIndependent()
        {
            RectOffset padding = PaddingOfADroppedStyle();
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Assert.AreEqual(3, padding.left, "the wrapper still reads its style's record");
            padding.right = 5;
            Assert.AreEqual(8, padding.horizontal, "and writes it");

            GUIStyle style = new GUIStyle();
            RectOffset border = style.border;
            RectOffset standAlone = new RectOffset(1, 2, 3, 4);
            style.border = standAlone;
            standAlone.left = 9;
            Assert.AreEqual(1, style.border.left, "the border copied the offset");
            Assert.AreEqual(4, border.bottom, "the cached wrapper shows the copied values");
            Assert.IsTrue(object.ReferenceEquals(border, style.border), "one wrapper per offset");
        }

        [Test]
        static void StatesCopyOnAssignmentAndCopiesCopyEveryField()
        {
            GUIStyle style = new GUIStyle();
            style.name = "salon";
            style.fontSize = 20;
            style.wordWrap = true;
            style.alignment = TextAnchor.MiddleCenter;
            style.contentOffset = new Vector2(2.5f, -1f);
            GUIStyleState state = new GUIStyleState();
            Color pink = new Color(1f, 0.5f, 0.75f, 1f);
            state.textColor = pink;
            style.hover = state;
            state.textColor = new Color(0f, 0f, 0f, 1f);
            Assert.AreEqual(pink, style.hover.textColor, "the hover state copied the text colour");
            Assert.AreEqual(new Color(0f, 0f, 0f, 1f), style.normal.textColor, "the default text colour");

            GUIStyle copy = new GUIStyle(style);
            style.name = "changed";
            Assert.AreEqual("salon", copy.name, "the copy keeps the name");
            Assert.AreEqual(20, copy.fontSize, "font size");
            Assert.IsTrue(copy.wordWrap, "word wrap");
            Assert.AreEqual(TextAnchor.MiddleCenter, copy.alignment, "alignment");
            Assert.AreEqual(new Vector2(2.5f, -1f), copy.contentOffset, "content offset");
            Assert.AreEqual(pink, copy.hover.textColor, "states");
            Assert.IsTrue(copy.stretchWidth && !copy.stretchHeight && copy.richText, "defaults carried over");

            Assert.AreEqual("null:", Raised(() => { style.normal = null; }).Substring(0, 5), "a null state");
        }

        [Test]
        static void PaddedSizesRoundUpAndLineHeightsRoundHalvesToEven()
        {
            GUIStyle style = new GUIStyle();
            style.padding = new RectOffset(2, 3, 1, 1);
            Vector2 size = (Vector2)CallHidden(style, "CalcPaddedSize", new Vector2(10.2f, 4f));
            Assert.AreEqual(16f, size.x, "10.2 + 2 + 3 rounds up");
            Assert.AreEqual(6f, size.y, "height");
            style.fixedWidth = 40f;
            size = (Vector2)CallHidden(style, "CalcPaddedSize", new Vector2(10.2f, 4f));
            Assert.AreEqual(40f, size.x, "a fixed width wins");

            float[,] heights = { { 12.5f, 12f }, { 13.5f, 14f }, { 12.4f, 12f } };
            for (int i = 0; i < heights.GetLength(0); ++i)
            {
                Font font = GUIStyleNative.MakeFont(heights[i, 0], 16);
                style.font = font;
                Assert.AreEqual(heights[i, 1], style.lineHeight, "line spacing " + heights[i, 0]);
                Assert.IsTrue(style.font == font, "the font reads back");
                VelmoEngine.Object.DestroyImmediate(font);
            }
        }

        [Test]
        static void BadRecordsAndIndicesRaiseAndChangeNothing()
        {
            Assert.AreEqual("null:GetRef", Raised(() => new GUIStyle(null)), "a copy of null");
            Type styleType = typeof(GUIStyle);
            Assert.AreEqual("null:GetRef", Raised(() => CallHidden(styleType, "Internal_GetLineHeight", IntPtr.Zero)),
                            "a static body with a zero record");
            Assert.AreEqual("null:GetRef",
                            Raised(() => CallHidden(styleType, "Internal_CalcHeight", IntPtr.Zero, GUIContent.none, 10f)),
                            "measuring with a zero record");

            GUIStyle style = new GUIStyle();
            foreach (int index in new int[] { -1, 8 })
                Assert.AreEqual("IndexOutOfRangeException", Raised(() => CallHidden(style, "GetStyleStatePtr", index)),
                                "state " + index);
            foreach (int index in new int[] { -1, 4 })
                Assert.AreEqual("IndexOutOfRangeException",
                                Raised(() => CallHidden(style, "AssignRectOffset", index, new RectOffset(1, 1, 1, 1).m_Ptr)),
                                "offset " + index);
            Assert.AreEqual("null:GetRef", Raised(() => CallHidden(style, "AssignRectOffset", 0, IntPtr.Zero)),
                            "a zero offset record");
            Assert.AreEqual(0, style.border.left + style.margin.left + style.padding.left + style.overflow.left,
                            "no offset changed");
        }

        [Test]
        static void NullContentWarnsAndDrawsNothing()
        {
            string logged = null;
            LogMessageHandler handler = (condition, stack, type) => { if (type == LogType.Warning) logged = condition; };
            Application.AddMainThreadLogHandler(handler);
            try
            {
                new GUIStyle().Draw(new Rect(0, 0, 10, 10), (GUIContent)null, false, false, false, false);
            }
            finally
            {
                Application.RemoveMainThreadLogHandler(handler);
            }
            Assert.AreEqual("GUIContent is null. Use GUIContent.none.", logged, "the warning");
        }

        [Test]
        static void ScratchContentsAreSharedAndCleared()
        {
            GUIContent text = (GUIContent)CallHidden(typeof(GUIContent), "TempText", "Velmo");
            Assert.AreEqual("Velmo", text.text, "the text scratch");
            Assert.IsTrue(object.ReferenceEquals(text, CallHidden(typeof(GUIContent), "TempText", "other")), "one scratch");
            CallHidden(typeof(GUIContent), "ClearTemps");
            Assert.AreEqual("", text.text, "cleared");
            Assert.AreEqual("", GUIContent.none.text, "none is empty");
            GUIContent original = new GUIContent("a");
            original.tooltip = "b";
            GUIContent copy = new GUIContent(original);
            Assert.AreEqual("a", copy.text, "the copy constructor: text");
            Assert.AreEqual("b", copy.tooltip, "and tooltip");
        }
    }
}
