using System;
using VelmoEngineTests;

namespace KavoGrowTool.Tests
{
    public static class ImagePickerTests
    {
        class Listener : IImagePickerListener
        {
            public int bufferSize = -1;
            public string heard = "";
            public int asked;

            public void ProvideBuffer(out byte[] buffer, int size)
            {
                ++asked;
                buffer = bufferSize < 0 ? null : new byte[bufferSize];
            }
            public void OnImagePicked(int width, int height) { heard += "picked " + width + "x" + height + ";"; }
            public void OnImagePickFailed() { heard += "failed;"; }
        }

        // Answers handled without a picture waiting on the native side.
        [Test]
        static void AnswersWithoutAPictureFailOnceAndShortBuffersFailUncopied()
        {
            var cases = new[]
            {
                new {answer = "{ \"width\" : 1, \"height\" : 1,  \"size\" : 0 }", buffer = 16, heard = "failed;", asked = 0},
                new {answer = "not json", buffer = 16, heard = "failed;", asked = 0},
                new {answer = "{ \"width\" : 640, \"height\" : 480,  \"size\" : 100 }", buffer = 99, heard = "failed;", asked = 1},
                new {answer = "{ \"width\" : 640, \"height\" : 480,  \"size\" : 100 }", buffer = -1, heard = "failed;", asked = 1},
                // The size says a picture waits, but none does: the copy answers 0.
                new {answer = "{ \"width\" : 640, \"height\" : 480,  \"size\" : 100 }", buffer = 100, heard = "failed;", asked = 1},
            };
            foreach (var c in cases)
            {
                var listener = new Listener {bufferSize = c.buffer};
                ImagePickerBridge.OpenImagePicker(listener);
                ImagePickerBridge.HandlePickerAnswer(c.answer);
                Assert.AreEqual(c.heard, listener.heard, c.answer + " with a buffer of " + c.buffer);
                Assert.AreEqual(c.asked, listener.asked, "buffers asked for, " + c.answer);
            }
            ImagePickerBridge.ForgetListenerForTests();
            ImagePickerBridge.HandlePickerAnswer("{ \"width\" : 1, \"height\" : 1,  \"size\" : 0 }");
        }
    }
}
