using System;
using System.Collections;
using System.Threading;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class HairSchedulerTests
    {
        static IEnumerator Done() { yield break; }

        // A scheduler over the fixture's hair, every strand growing for a while.
        static HairUpdateScheduler Scheduler(GameTestContext context, HairFixture f, bool workers)
        {
            f.hair.BuildHair();
            foreach (HairStrand strand in f.hair.strands)
            {
                strand.growSteps = 200;
                strand.isActive = true;
                strand.updateCountdown = 1000;
            }
            f.hair.growCounter = 1000;
            HairUpdateScheduler scheduler = context.Make("Scheduler").AddComponent<HairUpdateScheduler>();
            scheduler.enabled = false;
            scheduler.useWorkerThreads = workers;
            scheduler.currentHair = () => f.hair;
            scheduler.paused = () => false;
            return scheduler;
        }

        static bool Near(Vector4 a, Vector4 b)
        {
            return Mathf.Abs(a.x - b.x) < 1e-6f && Mathf.Abs(a.y - b.y) < 1e-6f && Mathf.Abs(a.z - b.z) < 1e-6f && Mathf.Abs(a.w - b.w) < 1e-6f;
        }

        static Vector3[] Uploaded(HairFixture f)
        {
            return f.mesh.GetMeshHolder().mesh.vertices;
        }

        static bool Same(Vector3[] a, Vector3[] b)
        {
            if (a.Length != b.Length)
                return false;
            for (int i = 0; i < a.Length; ++i)
                if (a[i] != b[i])
                    return false;
            return true;
        }

        [GameTest]
        static IEnumerator AnInlineStepShowsInTheNextFramesMesh(GameTestContext context)
        {
            using (var f = new HairFixture(context, 3))
            {
                HairUpdateScheduler scheduler = Scheduler(context, f, false);
                HairDriver.motionFactor = 0.5f;
                Vector3[] before = Uploaded(f);
                scheduler.ScheduleStep();
                Check.IsTrue(scheduler.IsStepFinished() && scheduler.stepRan, "the inline step ran");
                Vector3[] computed = (Vector3[])f.mesh.vertices.Clone();
                Check.IsTrue(!Same(before, computed), "the step moved the strands");
                Check.IsTrue(Same(before, Uploaded(f)), "but the mesh still shows the frame before");
                Check.IsTrue(f.hair.scheduled, "the scheduler holds the hair: its own tick and upload stand aside");
                yield return null;
                scheduler.ScheduleStep();
                Check.IsTrue(Same(computed, Uploaded(f)), "the next frame applies the last frame's shapes");
                Check.IsTrue(!Same(computed, f.mesh.vertices), "while its own step goes on");

                scheduler.currentHair = () => null;
                scheduler.ScheduleStep();
                Check.IsTrue(!f.hair.scheduled && scheduler.hair == null, "no character: the hair is let go, nothing runs");
            }
        }

        [GameTest]
        static IEnumerator WorkerStepsMatchTheInlineOnesFrameForFrame(GameTestContext context)
        {
            HairDriver.motionFactor = 0.4f;
            using (var inline = new HairFixture(context, 4))
            using (var posted = new HairFixture(context, 4))
            {
                HairUpdateScheduler a = Scheduler(context, inline, false);
                HairUpdateScheduler b = Scheduler(context, posted, true);
                // A range a strand: the pool's worker and the main thread's
                // waits split the steps wherever they meet.
                b.strandsPerRange = 1;
                CopyRandomLooks(inline, posted, 4);
                int framesShowingOtherShapes = 0;
                for (int frame = 0; frame < 100; ++frame)
                {
                    a.ScheduleStep();
                    b.ScheduleStep();
                    // The mesh, not only the arrays: what the worker handed over is what shows.
                    if (!Same(Uploaded(inline), Uploaded(posted)))
                        ++framesShowingOtherShapes;
                }
                b.WaitForStep();
                // The shared pool goes again, as other tests expect to find none.
                HairUpdateScheduler.StopWorkers();
                Check.IsTrue(!BackgroundWork.HasPool, "the workers stopped");
                Check.AreEqual(0, framesShowingOtherShapes, "every frame's mesh shows the inline shapes");
                Check.IsTrue(b.IsStepFinished(), "the last posted step finished");
                Check.IsTrue(Same(inline.mesh.vertices, posted.mesh.vertices), "100 worker steps give the inline shapes");
                Check.Near(inline.Strand(0).length, posted.Strand(0).length, 0f, "and the same growth");
                Check.AreEqual(inline.hair.growCounter, posted.hair.growCounter, "and the same boost left");
            }
            return Done();
        }

        // The strands' random looks, the same on both.
        static void CopyRandomLooks(HairFixture from, HairFixture to, int strands)
        {
            for (int s = 0; s < strands; ++s)
            {
                HairStrand a = from.Strand(s), b = to.Strand(s);
                b.randomFactor = a.randomFactor;
                b.droopFactor = a.droopFactor;
                b.points.uvVariant = a.points.uvVariant;
                b.points.phaseJitter = a.points.phaseJitter;
                b.points.wobblePhase = a.points.wobblePhase;
            }
        }

        // A posted step writes only the strands still moving, into the vertex
        // buffer the upload did not take; strands it leaves alone, last
        // written by an earlier step or on the main thread, must still show
        // their latest vertices in what it hands over.
        [GameTest]
        static IEnumerator StrandsAPostedStepLeavesAloneKeepTheirLatestVertices(GameTestContext context)
        {
            HairDriver.motionFactor = 0.4f;
            using (var inline = new HairFixture(context, 4))
            using (var posted = new HairFixture(context, 4))
            try
            {
                var fixtures = new[] { inline, posted };
                HairUpdateScheduler a = Scheduler(context, inline, false);
                HairUpdateScheduler b = Scheduler(context, posted, true);
                CopyRandomLooks(inline, posted, 4);
                foreach (HairFixture f in fixtures)
                {
                    f.hair.growCounter = 0;
                    for (int s = 0; s < 4; ++s)
                    {
                        HairStrand strand = f.Strand(s);
                        strand.growSteps = 0;
                        // Each strand comes to rest after a step count of its own.
                        strand.updateCountdown = 2 + 3 * s;
                        for (int m = 1; m < strand.shapeVectorCount; ++m)
                            strand.targetShape[m] = new Vector2(0.2f * m * (s + 1), 0.1f * m);
                    }
                }
                int framesShowingOtherShapes = 0, framesWithOtherVertices = 0;
                for (int frame = 0; frame < 16; ++frame)
                {
                    a.ScheduleStep();
                    b.ScheduleStep();
                    if (!Same(Uploaded(inline), Uploaded(posted)))
                        ++framesShowingOtherShapes;
                    b.WaitForStep();
                    if (!Same(inline.mesh.vertices, posted.mesh.vertices))
                        ++framesWithOtherVertices;
                    foreach (HairFixture f in fixtures)
                    {
                        // A resting strand's depth written between two steps,
                        // and a strand set moving again.
                        if (frame == 6)
                            f.Strand(0).points.SetDepth(0.25f);
                        if (frame == 9)
                        {
                            f.Strand(1).isActive = true;
                            f.Strand(1).updateCountdown = 2;
                        }
                    }
                }
                Check.IsTrue(!posted.Strand(3).isActive && !posted.Strand(1).isActive, "every strand came to rest");
                Check.AreEqual(0, framesShowingOtherShapes, "every frame's mesh shows the inline shapes");
                Check.AreEqual(0, framesWithOtherVertices, "and every step's vertices are the inline ones");
                Check.AreEqual(0.25f, Uploaded(posted)[1].z, "the depth written on the main thread was sent");
            }
            finally
            {
                HairUpdateScheduler.StopWorkers();
            }
            return Done();
        }

        // A worker of the test's own for posted steps: it takes the step's
        // first range and holds it for holdMs before running it, so the main
        // thread's wait finds the other ranges unclaimed; the post returns
        // once the worker holds its range. Counts every range run per step.
        sealed class HeldWorker
        {
            public readonly int mainThread = Thread.CurrentThread.ManagedThreadId;
            public int holdMs = 20;
            // Ranges of the step in hand by index, and on which thread.
            public int[] runs = new int[64];
            public int onWorker, onMain;
            // Throw in every range the main thread runs, or in the worker's
            // held range once its hold is over.
            public bool failOnWorker, failOnMain;
            public GameCallback lastJob;
            // Held ranges whose hold is over: a wait that returns before its
            // step's held range ended did not wait for the worker.
            int m_HeldRangesEnded;
            public int heldRangesEnded { get { return Volatile.Read(ref m_HeldRangesEnded); } }
            readonly AutoResetEvent m_Holding = new AutoResetEvent(false);
            int m_WorkerRanges;

            public HeldWorker(HairUpdateScheduler scheduler)
            {
                scheduler.post = job =>
                {
                    lastJob = job;
                    m_WorkerRanges = 0;
                    new Thread(() => job()).Start();
                    Check.IsTrue(m_Holding.WaitOne(5000), "the worker took a range");
                };
                scheduler.beforeRange = range =>
                {
                    bool worker = Thread.CurrentThread.ManagedThreadId != mainThread;
                    Interlocked.Increment(ref runs[range]);
                    if (worker)
                        Interlocked.Increment(ref onWorker);
                    else
                        Interlocked.Increment(ref onMain);
                    if (!worker)
                    {
                        if (failOnMain)
                            throw new InvalidOperationException("a failing range on the main thread");
                        return;
                    }
                    if (++m_WorkerRanges > 1)
                        return;
                    m_Holding.Set();
                    Thread.Sleep(holdMs);
                    Interlocked.Increment(ref m_HeldRangesEnded);
                    if (failOnWorker)
                        throw new InvalidOperationException("a failing range on a worker");
                };
            }

            // Every range below count ran the given number of times, no other
            // range ran; starts over.
            public bool EachRangeRan(int count, int times)
            {
                bool once = true;
                for (int r = 0; r < runs.Length; ++r)
                {
                    once &= runs[r] == (r < count ? times : 0);
                    runs[r] = 0;
                }
                return once;
            }

            public bool EachRangeOnce(int count) { return EachRangeRan(count, 1); }

            public string Runs(int count)
            {
                var text = new System.Text.StringBuilder();
                for (int r = 0; r < count; ++r)
                    text.Append(runs[r]).Append(' ');
                return text.ToString();
            }
        }

        // A posted scheduler with a range a strand and a held worker.
        static HairUpdateScheduler HeldScheduler(GameTestContext context, HairFixture f, int holdMs, out HeldWorker worker)
        {
            HairUpdateScheduler scheduler = Scheduler(context, f, true);
            scheduler.strandsPerRange = 1;
            worker = new HeldWorker(scheduler) { holdMs = holdMs };
            return scheduler;
        }

        [GameTest]
        static IEnumerator ASlowRangeOnAWorkerMakesTheMainThreadWaitBeforeApplying(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2))
            {
                HeldWorker worker;
                HairUpdateScheduler scheduler = HeldScheduler(context, f, 150, out worker);
                scheduler.ScheduleStep();
                Check.IsTrue(!scheduler.IsStepFinished(), "posted, not done yet");
                scheduler.ScheduleStep();
                Check.IsTrue(worker.heldRangesEnded >= 1, "the next frame waited for the worker's range");
                Check.IsTrue(!scheduler.stepRan, "then applied its mesh");
                Check.Near(f.Strand(0).length, f.Strand(1).length, 0f, "both strands stepped before the wait ended");
                Check.IsTrue(worker.onMain >= 1 && worker.onWorker >= 1, "the waiter ran the range the worker had not begun");
                // The character's own strand work waits for a step in flight too.
                f.hair.Tick();
                Check.IsTrue(worker.heldRangesEnded == 2 && scheduler.IsStepFinished(), "the hair's tick waited for the posted step");
                Check.IsTrue(worker.EachRangeRan(2, 2), "each range of the two steps ran once a step");
                Check.Near(f.Strand(0).length, f.Strand(1).length, 0f, "and both strands stepped again");
            }
            return Done();
        }

        // Every main-thread writer of the hair, the driver's own and a tool's
        // apply through the hair updater, waits for a posted step before it
        // touches the strands or the vertices the step works on.
        [GameTest]
        static IEnumerator MainThreadHairWritersWaitForAPostedStep(GameTestContext context)
        {
            var writers = new[]
            {
                new { name = "the hair's update", write = (Action<HairFixture>)(f => f.hair.UpdateHair()) },
                new { name = "a restyle", write = (Action<HairFixture>)(f => f.hair.RestyleHair()) },
                new { name = "a reset", write = (Action<HairFixture>)(f => f.hair.ResetHair()) },
                new { name = "a grow update", write = (Action<HairFixture>)(f => f.hair.GrowUpdate(0.5f, false)) },
                new { name = "the late upload", write = (Action<HairFixture>)(f => f.hair.UploadMesh()) },
                new { name = "a tool's apply", write = (Action<HairFixture>)(f => new HairUpdater { applyRequested = true }.Step(null, f.hair)) },
            };
            foreach (var writer in writers)
            {
                using (var f = new HairFixture(context, 2))
                {
                    HeldWorker worker;
                    HairUpdateScheduler scheduler = HeldScheduler(context, f, 100, out worker);
                    scheduler.ScheduleStep();
                    Check.IsTrue(!scheduler.IsStepFinished(), writer.name + ": posted, not done yet");
                    writer.write(f);
                    bool waited = scheduler.IsStepFinished();
                    // The hair goes with the fixture: never under a running step.
                    scheduler.WaitForStep();
                    Check.IsTrue(waited, writer.name + ": the step ended before the writer went on");
                }
            }
            return Done();
        }

        // The step's strands in ranges, some run by a worker and the rest by
        // the waiting main thread: every frame's mesh and every step's
        // vertices, growth and boost are the inline ones.
        [GameTest]
        static IEnumerator AStepSharedByAWorkerAndTheWaiterEqualsTheInlineStep(GameTestContext context)
        {
            HairDriver.motionFactor = 0.4f;
            foreach (int rangeSize in new[] { 1, 2, 4 })
            {
                using (var inline = new HairFixture(context, 5))
                using (var posted = new HairFixture(context, 5))
                {
                    string name = rangeSize + " a range: ";
                    HairUpdateScheduler a = Scheduler(context, inline, false);
                    HairUpdateScheduler b = Scheduler(context, posted, true);
                    CopyRandomLooks(inline, posted, 5);
                    foreach (HairFixture f in new[] { inline, posted })
                    {
                        // Fewer boosted steps than frames: the boost's end shows.
                        f.hair.growCounter = 7;
                        for (int s = 0; s < 5; ++s)
                        {
                            f.Strand(s).reshapeSteps = 3 * s;
                            f.Strand(s).growSteps = 4 + s;
                        }
                    }
                    b.strandsPerRange = rangeSize;
                    int ranges = (5 + rangeSize - 1) / rangeSize;
                    var worker = new HeldWorker(b);
                    int framesShowingOtherShapes = 0, stepsWithOtherResults = 0, stepsWithOtherRanges = 0;
                    string otherRanges = "";
                    for (int frame = 0; frame < 16; ++frame)
                    {
                        a.ScheduleStep();
                        b.ScheduleStep();
                        if (!Same(Uploaded(inline), Uploaded(posted)))
                            ++framesShowingOtherShapes;
                        b.WaitForStep();
                        string runs = worker.Runs(ranges);
                        if (!worker.EachRangeOnce(ranges))
                        {
                            otherRanges += "frame " + frame + ": " + runs + "; ";
                            ++stepsWithOtherRanges;
                        }
                        bool same = Same(inline.mesh.vertices, posted.mesh.vertices) && inline.hair.growCounter == posted.hair.growCounter;
                        for (int s = 0; s < 5; ++s)
                            same &= inline.Strand(s).length == posted.Strand(s).length && inline.Strand(s).reshapeSteps == posted.Strand(s).reshapeSteps;
                        if (!same)
                            ++stepsWithOtherResults;
                    }
                    Check.AreEqual(0, stepsWithOtherRanges, name + "every range of every step ran once (" + otherRanges + ")");
                    Check.IsTrue(worker.onWorker >= 16 && worker.onMain >= 16 * (ranges - 1),
                                 name + "the worker and the waiter shared the steps: " + worker.onWorker + " / " + worker.onMain);
                    Check.AreEqual(0, framesShowingOtherShapes, name + "every frame's mesh shows the inline shapes");
                    Check.AreEqual(0, stepsWithOtherResults, name + "every step's vertices, growth and boost are the inline ones");
                    Check.AreEqual(0, posted.hair.growCounter, name + "the boost ran out once a step");
                }
            }
            return Done();
        }

        // Ranges longer than four strands: the step's last range goes in
        // pieces of a quarter of a range (rounded up), so a waiter left with
        // a worker's begun range waits for a short one. Inline, where each
        // range starts shows in the strands stepped before it; posted, the
        // cut step gives the inline results with every range run once.
        [GameTest]
        static IEnumerator ALongRangesStepEndsInShortPiecesAndStaysTheInlineStep(GameTestContext context)
        {
            HairDriver.motionFactor = 0.4f;
            var cases = new[]
            {
                new { strands = 21, size = 8, starts = new[] { 0, 8, 16, 18, 20 } },
                new { strands = 24, size = 8, starts = new[] { 0, 8, 16, 18, 20, 22 } },
                new { strands = 9, size = 5, starts = new[] { 0, 5, 7 } },
                new { strands = 6, size = 8, starts = new[] { 0, 2, 4 } },
                new { strands = 10, size = 4, starts = new[] { 0, 4, 8 } },
            };
            foreach (var c in cases)
            {
                string name = c.strands + " strands, " + c.size + " a range: ";
                using (var inline = new HairFixture(context, c.strands))
                using (var posted = new HairFixture(context, c.strands))
                {
                    HairUpdateScheduler a = Scheduler(context, inline, false);
                    HairUpdateScheduler b = Scheduler(context, posted, true);
                    CopyRandomLooks(inline, posted, c.strands);
                    a.strandsPerRange = c.size;
                    b.strandsPerRange = c.size;
                    var lengths = new float[c.strands];
                    var starts = new System.Collections.Generic.List<int>();
                    a.beforeRange = range =>
                    {
                        int stepped = 0;
                        while (stepped < c.strands && inline.Strand(stepped).length != lengths[stepped])
                            ++stepped;
                        starts.Add(stepped);
                    };
                    for (int s = 0; s < c.strands; ++s)
                        lengths[s] = inline.Strand(s).length;
                    a.ScheduleStep();
                    bool allStepped = true;
                    for (int s = 0; s < c.strands; ++s)
                        allStepped &= inline.Strand(s).length != lengths[s];
                    Check.IsTrue(allStepped, name + "the inline step grew every strand");
                    Check.AreEqual(string.Join(" ", c.starts), string.Join(" ", starts), name + "the ranges start where the cut puts them");
                    a.beforeRange = null;

                    var worker = new HeldWorker(b);
                    worker.holdMs = 5;
                    b.ScheduleStep();
                    b.WaitForStep();
                    Check.IsTrue(worker.EachRangeOnce(c.starts.Length), name + "every range of the posted step ran once: " + worker.Runs(c.starts.Length + 2));
                    int stepsWithOtherResults = 0;
                    for (int frame = 0; frame < 8; ++frame)
                    {
                        a.ScheduleStep();
                        b.ScheduleStep();
                        b.WaitForStep();
                        bool same = Same(inline.mesh.vertices, posted.mesh.vertices) && inline.hair.growCounter == posted.hair.growCounter;
                        for (int s = 0; s < c.strands; ++s)
                            same &= inline.Strand(s).length == posted.Strand(s).length;
                        if (!same)
                            ++stepsWithOtherResults;
                    }
                    Check.AreEqual(0, stepsWithOtherResults, name + "every posted step's vertices and growth are the inline ones");
                    Check.IsTrue(worker.EachRangeRan(c.starts.Length, 8), name + "each range ran once a step");
                }
            }
            return Done();
        }

        // A range that fails, on the worker or in the waiter: reported from
        // the main thread as the inline path's failure is, and the step ends.
        [GameTest]
        static IEnumerator AFailingRangeOnEitherThreadIsReportedOnTheMainThread(GameTestContext context)
        {
            foreach (bool onWorker in new[] { true, false })
            {
                string name = onWorker ? "a worker's range: " : "the waiter's range: ";
                using (var f = new HairFixture(context, 4))
                {
                    HeldWorker worker;
                    HairUpdateScheduler scheduler = HeldScheduler(context, f, 20, out worker);
                    worker.failOnWorker = onWorker;
                    worker.failOnMain = !onWorker;
                    int quits = 0, quitThread = -1;
                    scheduler.quit = () => { ++quits; quitThread = Thread.CurrentThread.ManagedThreadId; };
                    int boost = f.hair.growCounter;
                    scheduler.ScheduleStep();
                    scheduler.WaitForStep();
                    Check.IsTrue(scheduler.IsStepFinished() && !scheduler.stepRan, name + "the failed step ended, not counted as run");
                    Check.AreEqual(boost, f.hair.growCounter, name + "its once-a-step part left out");
                    Check.AreEqual(0, quits, name + "nothing reported off the main thread's frame");
                    scheduler.ScheduleStep();
                    Check.AreEqual(1, quits, name + "the game ends");
                    Check.AreEqual(worker.mainThread, quitThread, name + "from the main thread");
                    Check.IsTrue(f.LoggedContaining(HairUpdateScheduler.kStepFailedLine) == 1, name + "with the fixed line");
                    Check.IsTrue(f.LoggedContaining(onWorker ? "a failing range on a worker" : "a failing range on the main thread") >= 1,
                                 name + "and the range's own error");
                }
            }
            return Done();
        }

        // The scheduler goes while a worker runs one of its step's ranges: it
        // waits for that range, and a job of its that runs late finds none.
        [GameTest]
        static IEnumerator DestroyingTheSchedulerLeavesNoRangeRunning(GameTestContext context)
        {
            using (var f = new HairFixture(context, 3))
            {
                HeldWorker worker;
                HairUpdateScheduler scheduler = HeldScheduler(context, f, 150, out worker);
                scheduler.ScheduleStep();
                VelmoEngine.Object.DestroyImmediate(scheduler);
                Check.AreEqual(1, worker.heldRangesEnded, "the destroy waited for the worker's range");
                Check.IsTrue(worker.EachRangeOnce(3), "every range of the step ran once");
                worker.lastJob();
                Check.IsTrue(worker.EachRangeOnce(0), "a late job finds no range left");
            }
            return Done();
        }

        // Main-thread writers of the vertices between a worker's step and the
        // next upload: the upload sends what they wrote, not the copy the
        // worker made. Also with a step that runs to its end inside the post,
        // before the main thread sends the rest of the upload: what is sent
        // then is still the frame before's.
        [GameTest]
        static IEnumerator VerticesWrittenOnTheMainThreadAfterAPostedStepAreTheOnesUploaded(GameTestContext context)
        {
            var writers = new[]
            {
                new { name = "a strand's depth", write = (Action<HairFixture>)(f => f.Strand(1).points.SetDepth(0.25f)) },
                new { name = "a strand's ribbon", write = (Action<HairFixture>)(f =>
                    {
                        f.Strand(0).points.points[3].position += new Vector3(0.5f, 0f, 0f);
                        f.Strand(0).points.WriteRibbonVertices();
                    }) },
                new { name = "a tool's shape update", write = (Action<HairFixture>)(f =>
                    {
                        f.Strand(2).targetShape[2] += new Vector2(0.3f, 0f);
                        f.Strand(2).forceUpdate = true;
                        f.mesh.UpdateStrandShapes(0.3f);
                    }) },
            };
            foreach (bool stepInsidePost in new[] { false, true })
            foreach (var writer in writers)
            {
                string name = writer.name + (stepInsidePost ? ", the step done inside the post" : "");
                using (var f = new HairFixture(context, 3))
                try
                {
                    HairUpdateScheduler scheduler = Scheduler(context, f, true);
                    if (stepInsidePost)
                        scheduler.post = job => job();
                    HairDriver.motionFactor = 0.3f;
                    // Strands bending over: each step turns their first
                    // direction, so each gives other tints.
                    foreach (HairStrand strand in f.hair.strands)
                    {
                        strand.colouring.baseColour = new Color32(20, 40, 250, 255);
                        for (int m = 1; m < strand.shapeVectorCount; ++m)
                            strand.targetShape[m] = new Vector2(0.3f * m, 0.05f * m);
                    }
                    scheduler.ScheduleStep();
                    yield return null;
                    scheduler.ScheduleStep();
                    scheduler.WaitForStep();
                    Vector3[] stepped = (Vector3[])f.mesh.vertices.Clone();
                    writer.write(f);
                    Vector3[] written = (Vector3[])f.mesh.vertices.Clone();
                    Check.IsTrue(!Same(stepped, written), name + ": the writer moved some vertices");
                    yield return null;
                    scheduler.ScheduleStep();
                    Check.IsTrue(Same(written, Uploaded(f)), name + ": the upload sends them");
                    scheduler.WaitForStep();
                    // Untouched after this step: the worker's own copy goes up next,
                    // with the tints of the same step on the strands' roots.
                    Vector3[] next = (Vector3[])f.mesh.vertices.Clone();
                    Color32[] tints = (Color32[])f.mesh.strandColours.Clone();
                    Color32[] pointColours = (Color32[])f.mesh.colours.Clone();
                    yield return null;
                    scheduler.ScheduleStep();
                    Check.IsTrue(Same(next, Uploaded(f)), name + ": then the next step's shapes");
                    Color32[] sent = f.mesh.GetMeshHolder().mesh.colors32;
                    scheduler.WaitForStep();
                    Check.IsTrue(!tints[0].Equals(f.mesh.strandColours[0]), name + ": the step after gave other tints");
                    for (int s = 0; s < 3; ++s)
                    {
                        Check.AreEqual(tints[s], sent[36 * s], name + ": strand " + s + "'s root shows its tint");
                        Check.AreEqual(pointColours[36 * s + 2], sent[36 * s + 2], name + ": strand " + s + "'s points their colours");
                    }
                    scheduler.WaitForStep();
                }
                finally
                {
                    // Other tests expect to find no pool.
                    HairUpdateScheduler.StopWorkers();
                }
            }
        }

        [GameTest]
        static IEnumerator AToolResetRunsOnTheMainThreadAndForcesTheNextUpload(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2))
            {
                HairUpdateScheduler scheduler = Scheduler(context, f, true);
                int mainThread = Thread.CurrentThread.ManagedThreadId;
                int resets = 0, resetThread = -1;
                scheduler.resetTool = () => { ++resets; resetThread = Thread.CurrentThread.ManagedThreadId; };
                f.hair.growCounter = 0;
                foreach (HairStrand strand in f.hair.strands)
                    strand.growSteps = 0;
                scheduler.ScheduleStep();
                yield return null;
                scheduler.ScheduleStep();
                scheduler.RequestToolReset();
                yield return null;
                scheduler.ScheduleStep();
                Check.AreEqual(1, resets, "the tool is reset once");
                Check.AreEqual(mainThread, resetThread, "on the main thread");
                Check.IsTrue(scheduler.meshRefreshPending && !scheduler.toolResetPending, "and the next frame's upload is forced");
                yield return null;
                scheduler.ScheduleStep();
                Check.AreEqual(Time.frameCount, f.mesh.lastUploadFrame, "the mesh was applied");
                Check.IsTrue(!scheduler.meshRefreshPending, "the forced upload is used up");
                scheduler.WaitForStep();
            }
        }

        [GameTest]
        static IEnumerator AFailingStepIsReportedOnTheMainThreadAndEndsTheGame(GameTestContext context)
        {
            foreach (bool workers in new[] { false, true })
            {
                using (var f = new HairFixture(context, 2))
                {
                    HairUpdateScheduler scheduler = Scheduler(context, f, workers);
                    int quits = 0, quitThread = -1;
                    scheduler.quit = () => { ++quits; quitThread = Thread.CurrentThread.ManagedThreadId; };
                    // A hair whose mesh went away: the step's shape update fails.
                    f.hair.hairMesh = null;
                    scheduler.ScheduleStep();
                    scheduler.ScheduleStep();
                    scheduler.WaitForStep();
                    string path = workers ? "posted" : "inline";
                    Check.IsTrue(quits >= 1, path + ": the game ends");
                    Check.AreEqual(Thread.CurrentThread.ManagedThreadId, quitThread, path + ": from the main thread");
                    Check.IsTrue(f.LoggedContaining(HairUpdateScheduler.kStepFailedLine) >= 1, path + ": with the fixed line");
                    Check.IsTrue(scheduler.IsStepFinished(), path + ": the failed step still counts as finished");
                }
            }
            return Done();
        }

        [GameTest]
        static IEnumerator ShadingFollowsTheStripAndSettlesWithTheCharacter(GameTestContext context)
        {
            float now = 3f;
            var shading = new GlobalShadingDriver
            {
                shadeCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f)),
                lightCurve = new AnimationCurve(new Keyframe(0f, -1f), new Keyframe(1f, 0f)),
                lightTransform = context.Make("Light").transform,
                clock = () => now,
                settling = true,
            };
            shading.lightTransform.position = new Vector3(1f, 2f, 3f);
            SalonCharacter character = context.Make("Shaded Character").AddComponent<SalonCharacter>();
            character.restLocalPosition = Vector3.zero;
            character.cachedTransform.localPosition = new Vector3(0.05f, 0f, 0f);
            shading.character = character;

            // Handle at its start: p = 1, shade 1, light 0.
            shading.UpdateShading(0f);
            Check.IsTrue(shading.settling, "still settling while the character slides");
            Check.Near(0.5f, shading.settleFactor, 1e-5f, "the settle factor follows the distance from the seat");
            character.cachedTransform.localPosition = Vector3.zero;
            shading.UpdateShading(0f);
            Check.IsTrue(!shading.settling, "seated after two seconds: settled for good");
            Check.IsTrue(Near(shading.shadeVector, new Vector4(-0.06f, 0f, 1f, 0f)), "the shading vector: " + shading.shadeVector);
            Check.IsTrue(Near(shading.lightPosition, new Vector4(1f, 2f, 3f, 0f)), "the light in the middle: " + shading.lightPosition);

            character.cachedTransform.localPosition = new Vector3(0.2f, 0f, 0f);
            shading.UpdateShading(1f);
            Check.AreEqual(1f, shading.settleFactor, "settled: the distance no longer counts");
            Check.Near(0f, shading.shadeX, 1e-6f, "shade 0 at the last stop puts the shade in the middle");
            Check.Near(-0.09f, shading.shadeY, 1e-6f, "and lowest");
            Check.Near(1f - 5f, shading.lightPosition.x, 1e-5f, "the light swings to its left end");

            Transform from = context.Make("From").transform, to = context.Make("To").transform;
            to.position = new Vector3(2f, 4f, 0f);
            var segment = new TransformSegment { from = from, to = to };
            Check.IsTrue(segment.PointAt(0.25f) == new Vector3(0.5f, 1f, 0f) && segment.PointAt(2f) == to.position &&
                         segment.PointAt(-1f) == from.position, "a segment's points, clamped to its ends");
            return Done();
        }
    }
}
