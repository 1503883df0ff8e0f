using System;
using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // Tests that must fail, each its own way, for the runner's own check:
    // their names and messages must be printed and the later test still run.
    public static class RunnerChecks
    {
        [GameTest]
        static IEnumerator A_FailsACheck(GameTestContext context)
        {
            yield return null;
            Check.AreEqual(1, 2, "one and two");
        }

        [GameTest]
        static IEnumerator B_Throws(GameTestContext context)
        {
            yield return null;
            throw new InvalidOperationException("thrown on purpose");
        }

        [GameTest]
        static IEnumerator C_WaitsForWhatNeverHappens(GameTestContext context)
        {
            yield return GameTestContext.WaitUntil(() => false, "a condition that never holds", 5);
        }

        [GameTest]
        static IEnumerator D_PassesAfterTheFailures(GameTestContext context)
        {
            int frame = Time.frameCount;
            yield return null;
            Check.AreEqual(frame + 1, Time.frameCount, "one frame later");
        }
    }
}
