using System.Collections;
using System.Threading;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // Sixty seconds of the salon's own data with the hair stepping on the
    // worker pool: every frame posts exactly one step, every posted step
    // runs, and no step fails.
    public static class SalonWorkerRunTests
    {
        [GameTest]
        static IEnumerator SixtySecondsOfSalonStepTheHairOnceAFrameOnTheWorkers(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            HairUpdateScheduler scheduler = Object.FindFirstObjectOfType<HairUpdateScheduler>();
            Check.IsTrue(scheduler != null && scheduler.useWorkerThreads, "the salon's scheduler steps on the workers");
            // A step posted before the counters are hooked in must not have
            // its ranges counted as run without having been counted as posted.
            scheduler.WaitForStep();
            int posted = 0, ran = 0, ranOnWorkers = 0, failures = 0;
            int postedThisFrame = 0, framesWithOtherThanOne = 0, steppingFrames = 0;
            System.Action<GameCallback> post = scheduler.post;
            System.Action quit = scheduler.quit;
            int mainThread = Thread.CurrentThread.ManagedThreadId;
            long rangesBefore = scheduler.postedRanges;
            scheduler.post = work => {
                ++posted;
                ++postedThisFrame;
                post(work);
            };
            // Every range of a step, on whichever thread claims it.
            scheduler.beforeRange = range => {
                Interlocked.Increment(ref ran);
                if (Thread.CurrentThread.ManagedThreadId != mainThread)
                    Interlocked.Increment(ref ranOnWorkers);
            };
            scheduler.quit = () => ++failures;
            try
            {
                const int kFrames = 60 * 30; // the game tests' capture rate
                for (int frame = 0; frame < kFrames; ++frame)
                {
                    postedThisFrame = 0;
                    yield return null;
                    bool stepping = scheduler.hair != null && !scheduler.paused();
                    if (!stepping)
                        continue;
                    ++steppingFrames;
                    if (postedThisFrame != 1)
                        ++framesWithOtherThanOne;
                }
                scheduler.WaitForStep();
            }
            finally
            {
                scheduler.post = post;
                scheduler.quit = quit;
                scheduler.beforeRange = null;
            }
            Check.IsTrue(steppingFrames > 1700, "the hair stepped through the run: " + steppingFrames + " frames");
            Check.AreEqual(0, framesWithOtherThanOne, "one step posted in every stepping frame");
            Check.AreEqual(scheduler.postedRanges - rangesBefore, (long)ran, "every range of every posted step ran once");
            Check.IsTrue(ranOnWorkers > 0, "the workers ran ranges: " + ranOnWorkers + " of " + ran);
            Check.AreEqual(0, failures, "no step failed");
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }
    }
}
