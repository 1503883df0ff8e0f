using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class RunnerTests
    {
        // The game tests run with "-captureFramerate 30".
        const int kCaptureRate = 30;

        [GameTest]
        static IEnumerator YieldedFramesAdvanceFrameCountAndTime(GameTestContext context)
        {
            int frame = Time.frameCount;
            float time = Time.time;
            yield return null;
            yield return null;
            yield return null;
            Check.AreEqual(frame + 3, Time.frameCount, "frame count after three frames");
            Check.Near(3f / kCaptureRate, Time.time - time, 1e-4f, "game time after three frames");
            Check.Near(1f / kCaptureRate, Time.deltaTime, 1e-5f, "frame time");
        }

        static GameObject s_Made;

        [GameTest]
        static IEnumerator ContextA_MakesAnObject(GameTestContext context)
        {
            s_Made = context.Make("Made By A");
            yield return null;
            Check.IsTrue(s_Made != null, "the made object lives during its test");
        }

        [GameTest]
        static IEnumerator ContextB_FindsTheEarlierObjectGone(GameTestContext context)
        {
            Check.IsTrue(s_Made == null, "the object the earlier test made is destroyed");
            Check.IsTrue(GameScene.FindTransform("Made By A") == null, "no transform of it is left");
            yield break;
        }

        [GameTest]
        static IEnumerator WaitHelperReturnsOnceTheConditionHolds(GameTestContext context)
        {
            int start = Time.frameCount;
            yield return GameTestContext.WaitUntil(() => Time.frameCount >= start + 2, "two frames", 10);
            Check.AreEqual(start + 2, Time.frameCount, "frame the wait ended on");
        }
    }
}
