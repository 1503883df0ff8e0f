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

        // What a failing test borrows: its registered clean-up and its
        // finally block must give both back before the next test.
        static bool s_Borrowed;
        static bool s_InsideTry;

        [GameTest]
        static IEnumerator E_FailsWhileItHoldsWhatItBorrowed(GameTestContext context)
        {
            s_Borrowed = true;
            context.Finally(() => s_Borrowed = false);
            s_InsideTry = true;
            try
            {
                yield return GameTestContext.WaitUntil(() => false, "a wait that fails inside a try", 2);
            }
            finally
            {
                s_InsideTry = false;
            }
        }

        [GameTest]
        static IEnumerator F_FindsTheFailedTestsChangesUndone(GameTestContext context)
        {
            yield return null;
            Check.IsTrue(!s_Borrowed, "the failed test's registered clean-up ran");
            Check.IsTrue(!s_InsideTry, "the failed test's finally block ran");
        }

        static int s_CleanedUp;

        [GameTest]
        static IEnumerator G_PassesButItsCleanUpThrows(GameTestContext context)
        {
            // The steps run last registered first, and one that throws stops none of the others.
            context.Finally(() => s_CleanedUp = s_CleanedUp * 10 + 1);
            context.Finally(() => { throw new InvalidOperationException("clean-up thrown on purpose"); });
            context.Finally(() => s_CleanedUp = s_CleanedUp * 10 + 2);
            yield return null;
        }

        [GameTest]
        static IEnumerator H_SeesEveryCleanUpStepRunInReverse(GameTestContext context)
        {
            yield return null;
            Check.AreEqual(21, s_CleanedUp, "the steps in reverse order, past the one that threw");
        }
    }
}
