using System;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class InputTests
    {
        [Test]
        static void KeyCodesOutsideTheTableRaise()
        {
            Assert.IsTrue(!Input.GetKeyDown(KeyCode.None), "no key is never down");
            foreach (int code in new int[] {570, -1, int.MinValue})
                Expect.Raises<ArgumentException>(() => Input.GetKeyDown((KeyCode)code), "Invalid KeyCode enum.", "key " + code);
            PlatformNative.SetKey(569, true);
            Assert.IsTrue(Input.GetKeyDown((KeyCode)569), "the last key code reads its bit");
            PlatformNative.EndInputFrame();
            Assert.IsTrue(!Input.GetKeyDown((KeyCode)569), "down only in its frame");
            PlatformNative.SetKey(569, false);
        }

        [Test]
        static void MouseButtonsAreKeyCodesFrom323()
        {
            Func<int, bool>[] reads = {Input.GetMouseButton, Input.GetMouseButtonDown, Input.GetMouseButtonUp};
            foreach (Func<int, bool> read in reads)
                foreach (int button in new int[] {7, -1})
                    Expect.Raises<ArgumentException>(() => read(button), "Invalid mouse button index.", read.Method.Name + "(" + button + ")");

            PlatformNative.SetKey(323, true);
            Assert.IsTrue(Input.GetMouseButton(0) && Input.GetMouseButtonDown(0), "button 0 is key 323, held and down");
            Assert.IsTrue(!Input.GetMouseButton(1), "button 1 is another key");
            PlatformNative.EndInputFrame();
            Assert.IsTrue(Input.GetMouseButton(0) && !Input.GetMouseButtonDown(0), "held after its frame");
            PlatformNative.SetKey(323, false);
            Assert.IsTrue(Input.GetMouseButtonUp(0) && !Input.GetMouseButton(0), "up in the frame it is released");
            PlatformNative.EndInputFrame();
        }

        [Test]
        static void AxesOfOneNameGiveTheGreatestMagnitudeFirstWins()
        {
            PlatformNative.SetAxes("Dial", -0.5f, 0.5f);
            Assert.AreEqual(-0.5f, Input.GetAxisRaw("Dial"), "equal magnitudes: the first axis");
            PlatformNative.SetAxes("Dial", 0.25f, -0.75f);
            Assert.AreEqual(-0.75f, Input.GetAxisRaw("Dial"), "the greater magnitude");
            Assert.AreEqual(0.0f, Input.GetAxisRaw("No such axis"), "an unknown axis");
            Assert.IsTrue(!Input.GetButtonDown("No such axis"), "an unknown button");
        }

        [Test]
        static void WithoutTouchesTheListIsEmptyAndIndexingRaises()
        {
            Assert.AreEqual(0, Input.touchCount, "touch count");
            Assert.AreEqual(0, Input.touches.Length, "touches");
            Expect.Raises<ArgumentException>(() => Input.GetTouch(0), "Index out of bounds.", "GetTouch(0)");
            Expect.Raises<ArgumentException>(() => Input.GetTouch(-1), "Index out of bounds.", "GetTouch(-1)");
            Assert.IsTrue(Input.touchSupported && !Input.mousePresent, "touch, no mouse");
        }

        [Test]
        static void TouchScriptFramesReachScripts()
        {
            Assert.IsTrue(PlatformNative.LoadTouchScript(
                "0 4 began 512 384\n" +        // frame 0
                "0.03 4 moved 532 384\n" +     // frame 2 (after frame 1 without news)
                "0.07 4 ended 532 384\n"),     // frame 5
                "script loads");
            // frame, phase, x, y, dx; the view is 1024x768 points, screen pixels from the bottom.
            float[][] frames = {
                new float[] {0, 0, 512, 384, 0},
                new float[] {1, 2, 512, 384, 0},
                new float[] {2, 1, 532, 384, 20},
                new float[] {3, 2, 532, 384, 0},
            };
            foreach (float[] expected in frames)
            {
                PlatformNative.TouchFrame();
                string what = "frame " + expected[0];
                Touch[] touches = Input.touches;
                Assert.AreEqual(1, touches.Length, what + ": touches");
                Touch touch = touches[0];
                Assert.AreEqual((TouchPhase)(int)expected[1], touch.phase, what + ": phase");
                Assert.AreEqual(new Vector2(expected[2], expected[3]), touch.position, what + ": position");
                Assert.AreEqual(expected[4], touch.deltaPosition.x, what + ": delta x");
                Assert.AreEqual(0.0f, touch.deltaPosition.y, what + ": delta y");
                Assert.AreEqual(0, touch.fingerId, what + ": the first free slot");
                Assert.AreEqual(TouchType.Direct, touch.type, what + ": type");
                if (touch.phase == TouchPhase.Began)
                    Assert.AreEqual(0.0f, touch.deltaTime, what + ": no time before the first event");
                Assert.IsTrue(touch.deltaTime >= 0.0f, what + ": delta time never negative");
                Assert.AreEqual(touch.phase, Input.GetTouch(0).phase, what + ": GetTouch gives the same record");
            }
            // The emulated mouse follows the finger.
            Assert.IsTrue(Input.GetMouseButton(0), "the finger holds mouse button 0");
            Assert.AreEqual(new Vector3(532, 384, 0), Input.mousePosition, "mouse position, z 0");
            PlatformNative.TouchFrame();
            PlatformNative.TouchFrame();
            Assert.AreEqual(TouchPhase.Ended, Input.GetTouch(0).phase, "ended in its frame");
            PlatformNative.TouchFrame();
            Assert.AreEqual(0, Input.touchCount, "gone after the frame it ended in");
        }

        [Test]
        static void CompositionStateReachesTheInputManager()
        {
            Input.imeCompositionMode = IMECompositionMode.On;
            Assert.AreEqual(1, PlatformNative.GetIMECompositionMode(), "mode number unchanged");
            Input.compositionCursorPos = new Vector2(3, 4);
            Vector2 position;
            PlatformNative.GetCompositionCursorPos(out position);
            Assert.AreEqual(new Vector2(3, 4), position, "cursor position");
            PlatformNative.SetComposition("k\u00e4");
            Assert.AreEqual("k\u00e4", Input.compositionString, "composition text");
            Input.imeCompositionMode = IMECompositionMode.Auto;
            PlatformNative.SetComposition("");
        }
    }
}
