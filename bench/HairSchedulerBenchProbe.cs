using System.Diagnostics;
using System.Threading;
using VelmoEngine;
using KavoSalon;

namespace VelmoBench
{
    // A 120-strand customer's hair step through the scheduler: inline, posted
    // to the worker pool and awaited, and an empty job's round trip (the
    // floor the posted step cannot go below). Every loop answers the steps it
    // made.
    public static class SchedulerLoop
    {
        const int kStrands = 120;
        // Other main-thread work a frame does while a posted step runs.
        const double kOtherWorkMilliseconds = 1.0;

        static HairUpdateScheduler s_Scheduler;
        static HairDriver s_Hair;
        static readonly ManualResetEvent s_Done = new ManualResetEvent(false);
        static GameCallback s_Empty;
        static long s_MainTicks;
        static int s_MainFrames;

        public static int Setup()
        {
            HairDriver hair = BenchHair.Build(kStrands);
            if (hair == null)
                return 0;
            // Every strand re-evaluated on every step, as while the hair moves.
            foreach (HairStrand strand in hair.strands)
            {
                strand.isActive = true;
                strand.updateCountdown = int.MaxValue;
                for (int m = 1; m < 4; ++m)
                    strand.targetShape[m] = new Vector2(0.05f * m * m, 0.25f * m);
            }
            HairDriver.motionFactor = 0.5f;
            s_Hair = hair;
            s_Scheduler = new GameObject("Scheduler").AddComponent<HairUpdateScheduler>();
            s_Scheduler.enabled = false;
            s_Scheduler.currentHair = () => hair;
            s_Scheduler.paused = () => false;
            s_Empty = () => s_Done.Set();
            return kStrands;
        }

        // There is no time manager here: the frame count stays 0, so every
        // pass is told it is a new frame, as the game's frames are (else each
        // upload logs a second upload in the frame).
        static void NewFrame()
        {
            s_Hair.hairMesh.lastUploadFrame = -1;
        }

        public static int Inline(int passes)
        {
            s_Scheduler.useWorkerThreads = false;
            for (int pass = 0; pass < passes; ++pass)
            {
                NewFrame();
                s_Scheduler.ScheduleStep();
            }
            return passes;
        }

        public static int PostedAwaited(int passes)
        {
            s_Scheduler.useWorkerThreads = true;
            for (int pass = 0; pass < passes; ++pass)
            {
                NewFrame();
                s_Scheduler.ScheduleStep();
                s_Scheduler.WaitForStep();
            }
            return passes;
        }

        public static int StepOnly(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                s_Hair.GrowUpdate(0.5f, false);
            return passes;
        }

        static readonly Stopwatch s_WorkerClock = new Stopwatch();
        static long s_WorkerTicks;
        static int s_WorkerSteps;
        static GameCallback s_TimedStep;

        // The bare step as a job: its own time on the worker is kept.
        static GameCallback TimedStep()
        {
            if (s_TimedStep == null)
                s_TimedStep = () =>
                {
                    s_WorkerClock.Reset();
                    s_WorkerClock.Start();
                    s_Hair.GrowUpdate(0.5f, false);
                    s_WorkerClock.Stop();
                    s_WorkerTicks += s_WorkerClock.ElapsedTicks;
                    ++s_WorkerSteps;
                    s_Done.Set();
                };
            return s_TimedStep;
        }

        public static int StepOnWorker(int passes)
        {
            GameCallback step = TimedStep();
            for (int pass = 0; pass < passes; ++pass)
            {
                s_Done.Reset();
                BackgroundWork.Enqueue(step);
                s_Done.WaitOne();
            }
            return passes;
        }

        // The posted path's own parts without the scheduler: the last step's
        // mesh uploaded on the main thread, the bare step posted and awaited.
        // Against the empty job's round trip it shows what handing the
        // strand data between the threads costs.
        public static int UploadThenStepOnWorker(int passes)
        {
            GameCallback step = TimedStep();
            for (int pass = 0; pass < passes; ++pass)
            {
                NewFrame();
                s_Hair.hairMesh.MarkVerticesChanged();
                s_Hair.UploadMesh();
                s_Done.Reset();
                BackgroundWork.Enqueue(step);
                s_Done.WaitOne();
            }
            return passes;
        }

        // The worker's nanoseconds per step since the last call.
        public static int WorkerStepNanos(int unused)
        {
            return TakeNanos(ref s_WorkerTicks, ref s_WorkerSteps);
        }

        public static int UploadOnly(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
            {
                NewFrame();
                s_Hair.hairMesh.MarkVerticesChanged();
                s_Hair.UploadMesh();
            }
            return passes;
        }

        public static int EmptyJobRoundTrip(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
            {
                s_Done.Reset();
                BackgroundWork.Enqueue(s_Empty);
                s_Done.WaitOne();
            }
            return passes;
        }

        static long s_SpinTicks;
        static GameCallback s_SpinJob;

        // The inline step's mean time over 50 steps, in nanoseconds: the
        // length of the step-long job below.
        public static int MeasureStepLength(int unused)
        {
            var clock = Stopwatch.StartNew();
            for (int pass = 0; pass < 50; ++pass)
                s_Hair.GrowUpdate(0.5f, false);
            clock.Stop();
            s_SpinTicks = clock.ElapsedTicks / 50;
            return (int)(s_SpinTicks * 1e9 / Stopwatch.Frequency);
        }

        // A job that keeps its worker busy for a step's length and touches
        // no strand: its round trip is the floor of awaiting a job that long
        // (the waiting thread really sleeps and is woken), without the strand
        // data passing between the threads.
        public static int StepLongJobRoundTrip(int passes)
        {
            if (s_SpinJob == null)
                s_SpinJob = () =>
                {
                    long until = Stopwatch.GetTimestamp() + s_SpinTicks;
                    while (Stopwatch.GetTimestamp() < until)
                    {
                    }
                    s_Done.Set();
                };
            for (int pass = 0; pass < passes; ++pass)
            {
                s_Done.Reset();
                BackgroundWork.Enqueue(s_SpinJob);
                s_Done.WaitOne();
            }
            return passes;
        }

        // Frames that post the step and do other work meanwhile; only the
        // time inside the scheduler counts as the main thread's.
        public static int PostedMainThread(int passes)
        {
            s_Scheduler.useWorkerThreads = true;
            var clock = new Stopwatch();
            long otherTicks = (long)(kOtherWorkMilliseconds * Stopwatch.Frequency / 1000.0);
            for (int pass = 0; pass < passes; ++pass)
            {
                NewFrame();
                clock.Reset();
                clock.Start();
                s_Scheduler.ScheduleStep();
                clock.Stop();
                s_MainTicks += clock.ElapsedTicks;
                ++s_MainFrames;
                long until = Stopwatch.GetTimestamp() + otherTicks;
                while (Stopwatch.GetTimestamp() < until)
                {
                }
            }
            s_Scheduler.WaitForStep();
            return passes;
        }

        // Of the posted steps' ranges since the last call, the thousandths
        // the main thread ran itself while it waited.
        public static int MainThreadShare(int unused)
        {
            long posted = s_Scheduler.postedRanges, waiter = s_Scheduler.waiterRanges;
            s_Scheduler.postedRanges = s_Scheduler.waiterRanges = 0;
            return posted > 0 ? (int)(1000 * waiter / posted) : 0;
        }

        // The main thread's nanoseconds per frame since the last call.
        public static int MainThreadNanos(int unused)
        {
            return TakeNanos(ref s_MainTicks, ref s_MainFrames);
        }

        // Nanoseconds per count of the ticks, both then cleared.
        static int TakeNanos(ref long ticks, ref int count)
        {
            double nanos = count > 0 ? ticks * 1e9 / Stopwatch.Frequency / count : 0;
            ticks = 0;
            count = 0;
            return (int)nanos;
        }
    }
}
