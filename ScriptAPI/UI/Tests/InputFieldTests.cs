using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The shell's keyboard and the input method, as the platform test host serves them.
    static class PlatformNative
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetComposition(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ShellTurn();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool TypeKeyboardText(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool KeyboardPlatformActive();
    }

    // Opens the field's protected state to the tests.
    public class ProbeInputField : InputField
    {
        public bool caretShown { get { return m_CaretShown; } }
        public int visibleStart { get { return m_VisibleStart; } }
        public int visibleEnd { get { return m_VisibleEnd; } }
        public TouchScreenKeyboard keyboard { get { return m_OpenKeyboard; } }
    }

    // A field on an overlay canvas with its text graphic and placeholder, an
    // event system, and the field's events written to a journal.
    sealed class FieldRig : IDisposable
    {
        public readonly Scene scene = new Scene();
        public readonly EventSystem system;
        public readonly ProbeInputField field;
        public readonly Text label;
        public readonly Text placeholder;
        public readonly List<string> journal = new List<string>();

        public FieldRig(string text = "", bool keyEvents = false, Vector2? size = null)
        {
            InputField.s_ForceKeyEvents = keyEvents;
            system = Controls.System(scene);
            GameObject canvas = UIScene.Canvas(scene, "Canvas");
            field = Controls.Make<ProbeInputField>(scene, "Field", Vector2.zero, size ?? new Vector2(200f, 30f), canvas);
            field.gameObject.SetActive(false);
            Font font = HostNative.MakeTestFont(true);
            placeholder = MakeText("Placeholder", font);
            placeholder.text = "Type here";
            label = MakeText("Text", font);
            field.textGraphic = label;
            field.placeholderGraphic = placeholder;
            field.text = text;
            field.onValueChanged.AddListener(v => journal.Add("changed " + v));
            field.onEditEnded.AddListener(v => journal.Add("ended " + v));
            field.gameObject.SetActive(true);
        }

        Text MakeText(string name, Font font)
        {
            Text t = UIScene.Graphic<Text>(scene, name, field.gameObject);
            t.rectTransform.anchorMin = Vector2.zero;
            t.rectTransform.anchorMax = Vector2.one;
            t.rectTransform.sizeDelta = Vector2.zero;
            t.font = font;
            t.alignment = TextAnchor.UpperLeft;
            return t;
        }

        public string Take()
        {
            string all = string.Join(" | ", journal.ToArray());
            journal.Clear();
            return all;
        }

        // A tap (press and click): editing after the next late update.
        public void StartEditing()
        {
            field.ReceivePointerDown(Controls.Pointer(system, PointerButton.Left, Vector2.zero));
            field.ReceivePointerClick(Controls.Pointer(system, PointerButton.Left, Vector2.zero));
            HostNative.FrameStep();
            Assert.IsTrue(field.isEditing, "editing after the late update");
        }

        public void Key(int keyCode, char character = '\0', int modifiers = 0)
        {
            HostNative.QueueGUIEvent(4, keyCode, character, modifiers, "");
            field.ReceiveSelectedTick(new EventRecordBase(system));
        }

        public void Type(string typed)
        {
            foreach (char c in typed)
                Key(c, c);
        }

        public void Dispose()
        {
            PlatformNative.SetComposition("");
            InputField.s_ForceKeyEvents = false;
            scene.Dispose();
        }
    }

    // The field's presets, validation, editing through the keyboard and
    // through keys, its visible range, caret object and blink.
    public class InputFieldTests
    {
        const int kControl = 2; // the control modifier bit (the player's platform)

        [Test]
        static void PresetsSetTheirFieldsAndAnyOwnChoiceMakesTheFieldCustom()
        {
            using (var rig = new FieldRig())
            {
                InputField f = rig.field;
                f.contentType = InputContentType.Pin;
                Assert.AreEqual(InputLineType.SingleLine, f.lineType, "pin: single line");
                Assert.AreEqual(InputTextType.Password, f.inputType, "pin: password input");
                Assert.AreEqual(TouchScreenKeyboardType.NumberPad, f.keyboardType, "pin: number pad");
                Assert.AreEqual(InputValidation.Integer, f.validation, "pin: integers");
                f.keyboardType = TouchScreenKeyboardType.Default;
                Assert.AreEqual(InputContentType.Custom, f.contentType, "an own keyboard makes it custom");
                Assert.AreEqual(InputTextType.Password, f.inputType, "the rest is kept: input");
                Assert.AreEqual(InputValidation.Integer, f.validation, "the rest is kept: validation");

                var table = new[]
                {
                    new { start = InputContentType.Standard, expected = InputContentType.Standard },
                    new { start = InputContentType.AutoCorrected, expected = InputContentType.AutoCorrected },
                    new { start = InputContentType.IntegerNumber, expected = InputContentType.Custom },
                    new { start = InputContentType.EmailAddress, expected = InputContentType.Custom },
                };
                foreach (var row in table)
                {
                    f.contentType = row.start;
                    f.lineType = InputLineType.MultiLineNewline;
                    Assert.AreEqual(row.expected, f.contentType, "a new line type on " + row.start);
                    f.lineType = InputLineType.SingleLine;
                }
                f.contentType = InputContentType.Standard;
                f.validation = InputValidation.Name;
                Assert.AreEqual(InputContentType.Custom, f.contentType, "an own validation makes it custom");
            }
        }

        [Test]
        static void ValidationAcceptsChangesOrRefusesEachTypedCharacter()
        {
            var table = new[]
            {
                new { check = InputValidation.Integer, text = "", pos = 0, anchor = 0, focus = 0, typed = '-', expected = '-' },
                new { check = InputValidation.Integer, text = "-3", pos = 0, anchor = 0, focus = 0, typed = '5', expected = '\0' },
                new { check = InputValidation.Integer, text = "12", pos = 1, anchor = 1, focus = 1, typed = '-', expected = '\0' },
                new { check = InputValidation.Integer, text = "12", pos = 1, anchor = 2, focus = 0, typed = '-', expected = '-' },
                new { check = InputValidation.Integer, text = "12", pos = 2, anchor = 2, focus = 2, typed = '.', expected = '\0' },
                new { check = InputValidation.Integer, text = "12", pos = 2, anchor = 2, focus = 2, typed = '7', expected = '7' },
                new { check = InputValidation.Decimal, text = "1", pos = 1, anchor = 1, focus = 1, typed = '.', expected = '.' },
                new { check = InputValidation.Decimal, text = "1.5", pos = 3, anchor = 3, focus = 3, typed = '.', expected = '\0' },
                new { check = InputValidation.Alphanumeric, text = "a", pos = 1, anchor = 1, focus = 1, typed = 'Z', expected = 'Z' },
                new { check = InputValidation.Alphanumeric, text = "a", pos = 1, anchor = 1, focus = 1, typed = '\u00e9', expected = '\0' },
                new { check = InputValidation.Name, text = "Jo ", pos = 3, anchor = 3, focus = 3, typed = 'a', expected = 'A' },
                new { check = InputValidation.Name, text = "Jo", pos = 2, anchor = 2, focus = 2, typed = 'B', expected = 'b' },
                new { check = InputValidation.Name, text = "Jo", pos = 2, anchor = 2, focus = 2, typed = ' ', expected = ' ' },
                new { check = InputValidation.Name, text = "O'Ne", pos = 4, anchor = 4, focus = 4, typed = '\'', expected = '\0' },
                new { check = InputValidation.Name, text = "Jo", pos = 2, anchor = 2, focus = 2, typed = '7', expected = '\0' },
                new { check = InputValidation.EmailAddress, text = "a", pos = 1, anchor = 1, focus = 1, typed = '@', expected = '@' },
                new { check = InputValidation.EmailAddress, text = "a@b", pos = 3, anchor = 3, focus = 3, typed = '@', expected = '\0' },
                new { check = InputValidation.EmailAddress, text = "a", pos = 1, anchor = 1, focus = 1, typed = '+', expected = '+' },
                new { check = InputValidation.EmailAddress, text = "a.", pos = 2, anchor = 2, focus = 2, typed = '.', expected = '\0' },
                new { check = InputValidation.EmailAddress, text = "ab", pos = 2, anchor = 2, focus = 2, typed = '.', expected = '.' },
                new { check = InputValidation.EmailAddress, text = "ab", pos = 2, anchor = 2, focus = 2, typed = ' ', expected = '\0' },
                new { check = InputValidation.None, text = "ab", pos = 2, anchor = 2, focus = 2, typed = ' ', expected = ' ' },
            };
            using (var rig = new FieldRig())
            {
                foreach (var row in table)
                {
                    string what = row.check + " '" + row.typed + "' at " + row.pos + " of \"" + row.text + "\"";
                    rig.field.validation = row.check;
                    rig.field.text = row.text;
                    rig.field.selectionAnchorIndex = row.anchor;
                    rig.field.selectionFocusIndex = row.focus;
                    Assert.AreEqual(row.expected, rig.field.ValidateChar(row.text, row.pos, row.typed), what);
                }
            }
        }

        [Test]
        static void TheLimitIsNeverNegativeAndSetTextIsStoredWholeOnce()
        {
            using (var rig = new FieldRig("abc"))
            {
                InputField f = rig.field;
                f.characterLimit = -5;
                Assert.AreEqual(0, f.characterLimit, "a negative limit is no limit");
                f.characterLimit = 3;
                rig.Take();
                f.text = "longer text";
                Assert.AreEqual("longer text", f.text, "set text is not cut to the limit");
                Assert.AreEqual("changed longer text", rig.Take(), "one value-changed event");
                f.text = "longer text";
                Assert.AreEqual("", rig.Take(), "the same text raises nothing");
                Assert.IsTrue(!f.effectiveHideMobileInput, "this platform answers the stored flag (off)");
                f.effectiveHideMobileInput = true;
                Assert.IsTrue(f.effectiveHideMobileInput, "and on");
            }
        }

        [Test]
        static void ATapEditsThroughTheKeyboardWithTheCaretAtTheEnd()
        {
            using (var rig = new FieldRig("Hi"))
            {
                rig.field.ReceivePointerDown(Controls.Pointer(rig.system, PointerButton.Left, Vector2.zero));
                Assert.IsTrue(!rig.field.isEditing, "not editing before the late update");
                HostNative.FrameStep();
                Assert.IsTrue(rig.field.isEditing, "editing after it");
                Assert.IsTrue(rig.field.keyboard != null, "a keyboard is open");
                Assert.AreEqual("Hi", rig.field.keyboard.text, "with the field's text");
                Assert.AreEqual(2, rig.field.caretIndex, "caret at the end");
                Assert.IsTrue(rig.system.currentSelection == rig.field.gameObject, "the field is selected");

                TouchScreenKeyboard first = rig.field.keyboard;
                rig.field.ReceivePointerDown(Controls.Pointer(rig.system, PointerButton.Left, Vector2.zero));
                HostNative.FrameStep();
                Assert.IsTrue(ReferenceEquals(first, rig.field.keyboard), "a further tap opens no keyboard");
                Assert.AreEqual(2, rig.field.caretIndex, "and leaves the caret");

                PlatformNative.ShellTurn();
                Assert.IsTrue(PlatformNative.TypeKeyboardText(" there"), "the shown keyboard takes typing");
                HostNative.FrameStep();
                Assert.AreEqual("Hi there", rig.field.text, "the keyboard's text is taken over");
                Assert.AreEqual("changed Hi there", rig.Take(), "with a value-changed event");
                Assert.AreEqual(8, rig.field.caretIndex, "caret at the new end");

                // The keyboard's Cancel: the text from the start of the edit comes back.
                HostNative.CancelKeyboard();
                HostNative.FrameStep();
                Assert.IsTrue(!rig.field.isEditing, "the edit ended");
                Assert.IsTrue(rig.field.wasCancelled, "as cancelled");
                Assert.AreEqual("Hi", rig.field.text, "the text restored");
                Assert.AreEqual("changed Hi | ended Hi", rig.Take(), "value-changed, then end-edit with the restored text");
            }
        }

        [Test]
        static void AReadOnlyFieldRevertsTheKeyboardAndASubmittingNewlineEndsTheEdit()
        {
            using (var rig = new FieldRig("keep"))
            {
                rig.StartEditing();
                PlatformNative.ShellTurn();
                rig.field.readOnly = true;
                Assert.IsTrue(PlatformNative.TypeKeyboardText("x"), "typing reaches the keyboard");
                HostNative.FrameStep();
                Assert.AreEqual("keep", rig.field.keyboard.text, "the keyboard's edit is reverted");
                Assert.AreEqual("keep", rig.field.text, "the text kept");
                Assert.AreEqual("", rig.Take(), "no event");
                rig.field.readOnly = false;
            }
            using (var rig = new FieldRig("ab"))
            {
                rig.field.lineType = InputLineType.MultiLineSubmit;
                rig.StartEditing();
                PlatformNative.ShellTurn();
                Assert.IsTrue(PlatformNative.TypeKeyboardText("c\nd"), "typing reaches the keyboard");
                HostNative.FrameStep();
                Assert.IsTrue(!rig.field.isEditing, "the newline ended the edit");
                Assert.AreEqual("abc", rig.field.text, "the text keeps what came before it");
                Assert.AreEqual("ended abc", rig.Take(), "end-edit with it");
            }
        }

        [Test]
        static void TheKeyboardsTextIsValidatedAndCutToTheLimit()
        {
            using (var rig = new FieldRig(""))
            {
                rig.field.contentType = InputContentType.IntegerNumber;
                rig.field.characterLimit = 4;
                rig.StartEditing();
                PlatformNative.ShellTurn();
                Assert.IsTrue(PlatformNative.TypeKeyboardText("-1a2.345"), "typing reaches the keyboard");
                HostNative.FrameStep();
                Assert.AreEqual("-123", rig.field.text, "letters and points refused, then cut to four");
                Assert.AreEqual("-123", rig.field.keyboard.text, "the keyboard is given the result");
                Assert.AreEqual(4, rig.field.caretIndex, "caret at the end");
                Assert.AreEqual("changed -123", rig.Take(), "one value-changed event");
            }
        }

        [Test]
        static void KeysEditTheTextAndMoveTheCaret()
        {
            var table = new[]
            {
                new { what = "typing over a selection of two at the limit replaces it", text = "abcde", limit = 5, anchor = 1, focus = 3,
                      keys = "type x", expected = "axde", caret = 2, clip = "-" },
                new { what = "typing at the limit without a selection", text = "abcde", limit = 5, anchor = 5, focus = 5,
                      keys = "type x", expected = "abcde", caret = 5, clip = "-" },
                new { what = "copy", text = "secret", limit = 0, anchor = 6, focus = 0, keys = "ctrl c", expected = "secret", caret = 0,
                      clip = "secret" },
                new { what = "copy in a password field", text = "secret", limit = 0, anchor = 6, focus = 0, keys = "password ctrl c",
                      expected = "secret", caret = 0, clip = "" },
                new { what = "cut in a password field", text = "secret", limit = 0, anchor = 6, focus = 0, keys = "password ctrl x",
                      expected = "", caret = 0, clip = "" },
                new { what = "control-left from mid-word", text = "hello big world", limit = 0, anchor = 12, focus = 12,
                      keys = "ctrl left", expected = "hello big world", caret = 10, clip = "-" },
                new { what = "left steps one back", text = "hello", limit = 0, anchor = 3, focus = 3, keys = "left", expected = "hello",
                      caret = 2, clip = "-" },
                new { what = "backspace", text = "hello", limit = 0, anchor = 3, focus = 3, keys = "backspace", expected = "helo",
                      caret = 2, clip = "-" },
                new { what = "delete", text = "hello", limit = 0, anchor = 3, focus = 3, keys = "delete", expected = "helo", caret = 3,
                      clip = "-" },
                new { what = "paste", text = "ab", limit = 0, anchor = 1, focus = 1, keys = "ctrl v", expected = "aPASTEb", caret = 6,
                      clip = "PASTE" },
                new { what = "up in a single-line field goes to the start", text = "hello", limit = 0, anchor = 3, focus = 3, keys = "up",
                      expected = "hello", caret = 0, clip = "-" },
                new { what = "down in a single-line field goes to the end", text = "hello", limit = 0, anchor = 3, focus = 3,
                      keys = "down", expected = "hello", caret = 5, clip = "-" },
                new { what = "up from the second line to the same place on the first", text = "ab\ncd", limit = 0, anchor = 4, focus = 4,
                      keys = "multi up", expected = "ab\ncd", caret = 1, clip = "-" },
                new { what = "down from the first line past the end of the last", text = "ab\ncd", limit = 0, anchor = 1, focus = 1,
                      keys = "multi down", expected = "ab\ncd", caret = 5, clip = "-" },
                new { what = "right over a selection collapses it at its end", text = "hello", limit = 0, anchor = 1, focus = 4,
                      keys = "right", expected = "hello", caret = 4, clip = "-" },
                new { what = "home", text = "hello", limit = 0, anchor = 3, focus = 3, keys = "home", expected = "hello", caret = 0,
                      clip = "-" },
            };
            foreach (var row in table)
            {
                using (var rig = new FieldRig(row.text, true))
                {
                    rig.StartEditing();
                    InputField f = rig.field;
                    f.characterLimit = row.limit;
                    if (row.keys.StartsWith("password"))
                        f.contentType = InputContentType.Password;
                    if (row.keys.StartsWith("multi"))
                    {
                        f.lineType = InputLineType.MultiLineNewline;
                        f.ForceRefreshLabel();
                    }
                    GUIUtility.systemCopyBuffer = row.keys == "ctrl v" ? "PASTE" : "old";
                    f.selectionAnchorIndex = row.anchor;
                    f.selectionFocusIndex = row.focus;
                    string keys = row.keys.Replace("password ", "").Replace("multi ", "");
                    if (keys == "type x")
                        rig.Type("x");
                    else if (keys == "ctrl c")
                        rig.Key(99, 'c', kControl);
                    else if (keys == "ctrl x")
                        rig.Key(120, 'x', kControl);
                    else if (keys == "ctrl v")
                        rig.Key(118, 'v', kControl);
                    else if (keys == "ctrl left")
                        rig.Key(276, '\0', kControl);
                    else if (keys == "left")
                        rig.Key(276);
                    else if (keys == "right")
                        rig.Key(275);
                    else if (keys == "up")
                        rig.Key(273);
                    else if (keys == "down")
                        rig.Key(274);
                    else if (keys == "home")
                        rig.Key(278);
                    else if (keys == "backspace")
                        rig.Key(8);
                    else if (keys == "delete")
                        rig.Key(127);
                    Assert.AreEqual(row.expected, f.text, row.what + ": text");
                    Assert.AreEqual(row.caret, f.caretIndex, row.what + ": caret");
                    if (row.clip != "-")
                        Assert.AreEqual(row.clip, GUIUtility.systemCopyBuffer, row.what + ": clipboard");
                    Assert.IsTrue(f.isEditing, row.what + ": still editing");
                }
            }
        }

        [Test]
        static void BackspaceAtTheStartRaisesNothingReturnEndsOrBreaksTheLineAndEscapeCancels()
        {
            using (var rig = new FieldRig("ab", true))
            {
                rig.StartEditing();
                rig.field.caretIndex = 0;
                rig.Take();
                rig.Key(8);
                Assert.AreEqual("ab", rig.field.text, "nothing deleted");
                Assert.AreEqual("", rig.Take(), "no value-changed event");
                rig.Key(13, '\r');
                Assert.IsTrue(!rig.field.isEditing, "return ends a single-line edit");
                Assert.AreEqual("ended ab", rig.Take(), "with the end-edit event");

                rig.StartEditing();
                rig.Type("cd");
                rig.Take();
                rig.Key(27);
                Assert.IsTrue(!rig.field.isEditing && rig.field.wasCancelled, "escape cancels the edit");
                Assert.AreEqual("changed ab | ended ab", rig.Take(), "and brings the text from its start back");
            }
            using (var rig = new FieldRig("ab", true))
            {
                rig.field.lineType = InputLineType.MultiLineNewline;
                rig.StartEditing();
                rig.field.caretIndex = 2;
                rig.Key(13, '\r');
                Assert.IsTrue(rig.field.isEditing, "return keeps a newline field editing");
                Assert.AreEqual("ab\n", rig.field.text, "and inserts a line feed");
                rig.Key(9, '\t');
                Assert.AreEqual("ab\n\t", rig.field.text, "a multi-line field takes a tab");
            }
        }

        [Test]
        static void APressWhileEditingPlacesTheCaretAndADragSelects()
        {
            using (var rig = new FieldRig("hello", true))
            {
                rig.StartEditing();
                Assert.AreEqual(0, rig.field.caretIndex, "a press that starts the edit selects the whole text");
                Assert.AreEqual(5, rig.field.selectionAnchorIndex, "from its end");
                HostNative.FrameStep();
                // The canvas sits at the origin unscaled: screen points are the text's local points.
                IList<UICharInfo> chars = rig.label.textGenerator.characters;
                float ppu = rig.label.pixelsPerUnit;
                float y = rig.label.rectTransform.rect.yMax - 5f;
                float x3 = chars[3].cursorPos.x / ppu + 1f;
                rig.field.ReceivePointerDown(Controls.Pointer(rig.system, PointerButton.Left, new Vector2(x3, y)));
                Assert.AreEqual(3, rig.field.caretIndex, "a press on the left of the fourth character puts the caret before it");
                Assert.AreEqual(3, rig.field.selectionAnchorIndex, "with no selection");
                var drag = Controls.Pointer(rig.system, PointerButton.Left, new Vector2(chars[5].cursorPos.x / ppu + 1f, y));
                rig.field.ReceiveDragStart(drag);
                rig.field.ReceiveDrag(drag);
                rig.field.ReceiveDragEnd(drag);
                Assert.AreEqual(3, rig.field.selectionAnchorIndex, "the drag keeps the anchor");
                Assert.AreEqual(5, rig.field.selectionFocusIndex, "and moves the focus to the end");
                rig.Key(8);
                Assert.AreEqual("hel", rig.field.text, "backspace deletes the dragged selection");
            }
        }

        static int LineOf(string text, int index)
        {
            int line = 0;
            for (int i = 0; i < index && i < text.Length; i++)
                if (text[i] == '\n')
                    line++;
            return line;
        }

        [Test]
        static void DraggingBelowAMultiLineFieldScrollsALineEveryTenthOfASecond()
        {
            var text = new System.Text.StringBuilder("0");
            for (int i = 1; i < 20; i++)
                text.Append("\n" + i);
            using (var rig = new FieldRig(text.ToString(), true, new Vector2(200f, 60f)))
            {
                rig.field.lineType = InputLineType.MultiLineNewline;
                HostNative.SetFrameClock(100, 1f);
                rig.StartEditing();
                rig.field.caretIndex = 0;
                rig.field.ForceRefreshLabel();
                HostNative.FrameStep();
                PointerEventRecord drag = Controls.Pointer(rig.system, PointerButton.Left, new Vector2(10f, -200f));
                rig.field.ReceiveDragStart(drag);
                rig.field.ReceiveDrag(drag);
                var lines = new List<int>();
                for (int i = 0; i < 50; i++)
                {
                    HostNative.FrameStep();
                    lines.Add(LineOf(rig.field.text, rig.field.selectionFocusIndex));
                }
                rig.field.ReceiveDragEnd(drag);
                string seen = string.Join(",", lines.ConvertAll(l => l.ToString()).ToArray());
                int steps = 0;
                for (int i = 1; i < lines.Count; i++)
                {
                    Assert.IsTrue(lines[i] - lines[i - 1] == 0 || lines[i] - lines[i - 1] == 1, "a line at a time: " + seen);
                    steps += lines[i] - lines[i - 1];
                }
                // Waits end on a frame, so each lasts 0.10 or 0.11 s of these 0.01 s frames.
                Assert.IsTrue(steps >= 4 && steps <= 5, "one line every 0.1 s over 0.49 s: " + seen);
                Assert.AreEqual(0, rig.field.selectionAnchorIndex, "the drag extends a selection from where it was");
                HostNative.FrameStep();
                int after = LineOf(rig.field.text, rig.field.selectionFocusIndex);
                HostNative.FrameStep();
                HostNative.FrameStep();
                Assert.AreEqual(after, LineOf(rig.field.text, rig.field.selectionFocusIndex), "the drag's end stops the scrolling");
            }
        }

        static List<UICharInfo> Chars(int count, float width)
        {
            var chars = new List<UICharInfo>();
            for (int i = 0; i <= count; i++)
                chars.Add(new UICharInfo { cursorPos = new Vector2(i * width, 0f), charWidth = i < count ? width : 0f });
            return chars;
        }

        [Test]
        static void TheVisibleRangeFollowsTheCaret()
        {
            // One line of 30 characters, 10 units each, in 100 units.
            List<UICharInfo> chars = Chars(30, 10f);
            var oneLine = new List<UILineInfo> { new UILineInfo { startCharIdx = 0, height = 10, topY = 0f } };
            var table = new[]
            {
                new { what = "the caret past the end", start = 0, end = 10, caret = 25, expectStart = 15, expectEnd = 25 },
                new { what = "the caret left of the start", start = 15, end = 25, caret = 12, expectStart = 12, expectEnd = 22 },
                new { what = "the caret inside", start = 15, end = 25, caret = 20, expectStart = 15, expectEnd = 25 },
                new { what = "the caret at the start of the text", start = 12, end = 22, caret = 0, expectStart = 0, expectEnd = 10 },
            };
            foreach (var row in table)
            {
                int start = row.start, end = row.end;
                InputField.ScrollRange(false, row.caret, chars, oneLine, 30, new Vector2(100f, 10f), ref start, ref end);
                Assert.AreEqual(row.expectStart + ".." + row.expectEnd, start + ".." + end, row.what);
            }

            // Eight lines of three characters (the third a line feed), three lines high.
            var lines = new List<UILineInfo>();
            for (int i = 0; i < 8; i++)
                lines.Add(new UILineInfo { startCharIdx = i * 3, height = 10, topY = -10f * i });
            int s = 0, e = 8;
            InputField.ScrollRange(true, 16, Chars(24, 10f), lines, 24, new Vector2(100f, 30f), ref s, ref e);
            Assert.AreEqual("9..17", s + ".." + e, "the caret on line 5 shows lines 3 to 5");
            InputField.ScrollRange(true, 4, Chars(24, 10f), lines, 24, new Vector2(100f, 30f), ref s, ref e);
            Assert.AreEqual("3..11", s + ".." + e, "back on line 1 shows lines 1 to 3");
        }

        [Test]
        static void TheLabelHidesPasswordsAndThePlaceholderShowsOnlyWhenEmptyAndIdle()
        {
            using (var rig = new FieldRig("", true))
            {
                HostNative.FrameStep();
                Assert.IsTrue(rig.placeholder.enabled, "empty and idle: the placeholder");
                rig.StartEditing();
                Assert.IsTrue(!rig.placeholder.enabled, "editing: no placeholder");
                rig.Type("abc");
                Assert.AreEqual("abc", rig.label.text, "the label shows the text");
                rig.field.contentType = InputContentType.Password;
                PlatformNative.SetComposition("de");
                rig.field.ForceRefreshLabel();
                Assert.AreEqual("*****", rig.label.text, "one asterisk per character of text and composition");
                PlatformNative.SetComposition("");
                rig.field.ForceRefreshLabel();
                rig.Key(13, '\r');
                Assert.AreEqual("***", rig.label.text, "the ended edit still hides it");
                Assert.IsTrue(!rig.placeholder.enabled, "a text: no placeholder");
            }
        }

        [Test]
        static void TheCaretObjectSitsFirstUnderTheTextsParentWithItsRectangle()
        {
            using (var rig = new FieldRig("abc", true))
            {
                rig.StartEditing();
                HostNative.FrameStep();
                Transform parent = rig.label.transform.parent;
                Assert.AreEqual("Placeholder", parent.GetChild(0).name, "the stored flag off: no caret object");

                rig.field.effectiveHideMobileInput = true;
                rig.field.ForceRefreshLabel();
                HostNative.FrameStep();
                Transform caret = parent.GetChild(0);
                Assert.AreEqual("Field Caret", caret.name, "the caret object is the first child");
                var caretRect = (RectTransform)caret;
                RectTransform textRect = rig.label.rectTransform;
                Assert.AreEqual(textRect.rect, caretRect.rect, "with the text's rectangle");
                Assert.AreEqual(textRect.anchorMin, caretRect.anchorMin, "and its anchors");
                Assert.AreEqual(HideFlags.DontSave, caret.gameObject.hideFlags, "not saved");
                LayoutElement element = caret.GetComponent<LayoutElement>();
                Assert.IsTrue(element != null && element.ignoreLayout, "ignored by layout groups");
                Assert.IsTrue(caret.GetComponent<CanvasRenderer>() != null, "drawn by its own renderer");
            }
        }

        [Test]
        static void TheCaretBlinksAtItsRate()
        {
            using (var rig = new FieldRig("abc", true))
            {
                HostNative.SetFrameClock(100, 1f);
                rig.StartEditing();
                rig.field.caretIndex = 1;
                rig.field.ForceRefreshLabel();
                int on = 0;
                const int frames = 118 * 4;
                for (int i = 0; i < frames; i++)
                {
                    HostNative.FrameStep();
                    if (rig.field.caretShown)
                        on++;
                }
                float onSeconds = on / 100f / 4f;
                Assert.IsTrue(Math.Abs(onSeconds - 0.588f) <= 0.03f, "rate 0.85: about 0.588 s on of each 1.176 s, was " + onSeconds);

                rig.field.blinkRate = 0f;
                rig.field.ForceRefreshLabel();
                for (int i = 0; i < 100; i++)
                {
                    HostNative.FrameStep();
                    Assert.IsTrue(rig.field.caretShown, "rate 0: always shown");
                }
            }
        }
    }
}
