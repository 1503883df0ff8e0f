using System;
using Stopwatch = System.Diagnostics.Stopwatch;
using System.Threading;
using VelmoEngine;

namespace KavoSalon
{
    // Runs the current customer's hair step once a frame, inline or on the
    // game's worker pool, and applies its result to the mesh on the main
    // thread the frame after. A posted step is awaited before its mesh is
    // applied and the next one posted, so one step of a hair runs at a time.
    public class HairUpdateScheduler : ManagedBehaviour
    {
        public const string kStepFailedLine = "The hair step failed; the game ends";
        // Ranges a step may be cut into (the claim word keeps 15 bits of count).
        const int kMaxRanges = 0x7FFF;
        // The step's last range is cut in this many when its ranges are
        // longer than that many strands: a waiter that finds every range
        // begun then waits for a short one.
        const int kTailPieces = 4;
        // How long a waiter spins for ranges a worker has begun before it
        // sleeps on the event: as long as the last posted step took from its
        // post to its end, within these bounds. A range takes some
        // microseconds; a wake from the event costs as much as a step on a
        // busy machine, so only a worker that lost its processor is slept on.
        const double kSpinMicroseconds = 100.0;
        const double kLongestSpinMicroseconds = 1000.0;
        // A spinning waiter yields this often, so that a worker sharing its
        // processor can end its range.
        const double kYieldMicroseconds = 20.0;
        static readonly long s_SpinTicks = Ticks(kSpinMicroseconds);
        static readonly long s_LongestSpinTicks = Ticks(kLongestSpinMicroseconds);
        static readonly long s_YieldTicks = Ticks(kYieldMicroseconds);

        public bool useWorkerThreads;
        // A posted step's strands go in ranges of this many, claimed in turn
        // by the worker and by a main thread that waits for the step.
        [NonSerialized] public int strandsPerRange = 8;
        // Called before each range of a step, on the thread that claimed it,
        // with its index, also when the step has nothing to do (tests slow
        // ranges down, make them fail or count them).
        [NonSerialized] public Action<int> beforeRange;
        // Ranges of posted steps, and those of them the main thread ran
        // while it waited: how much of the step stays on the main thread.
        [NonSerialized] public long postedRanges, waiterRanges;

        // Written by the thread that ends a step, read by the main thread.
        volatile bool m_StepFinished = true;
        volatile bool m_StepRan;
        // The first failure of a step's ranges, on whichever thread.
        Exception m_Failure;
        public bool toolResetPending;
        public bool meshRefreshPending;
        [NonSerialized] public HairDriver hair;
        // Raised when a posted step ends, however it ends.
        readonly ManualResetEvent m_Idle = new ManualResetEvent(true);
        // Steps begun, counted by the main thread, and the number of the last
        // to end (written once its event is raised): while the two agree no
        // step runs, and a wait needs no call into the event.
        int m_Posted;
        int m_StepNumber;
        volatile int m_Ended;
        // When the step in hand was posted, when the last to end ended
        // (written before its number), and the spin that follows from them.
        long m_PostTicks;
        long m_EndTicks;
        long m_SpinTicks = s_SpinTicks;
        GameCallback m_WorkItem;
        // Made once: the hair calls it before it reads its strands.
        Action m_AwaitStep;
        // A posted step's claim word: its range count in the high half, the
        // next range to run in the low half, swapped whole so that a thread
        // can only claim a range of the step it read the count of. A job of
        // an earlier post that runs late claims ranges of the step in hand,
        // or finds none left.
        int m_Claim;
        int m_RangesDone;
        // What one step works with, taken on the main thread before any of
        // its ranges runs; fixed until the last range ends.
        HairDriver m_StepHair;
        float m_StepFactor;
        bool m_StepToolActive;
        bool m_StepPaused;
        bool m_StepSplit;
        bool m_StepEveryStrand;
        bool m_StepPosted;
        int m_StepUnits;
        int m_StepRangeSize;
        // The ranges of m_StepRangeSize strands before the cut tail, and the
        // size of the tail's pieces.
        int m_FullRanges;
        int m_TailSize;
        int m_RangeCount;
        // A range failed: the ranges not begun yet are passed over.
        volatile bool m_StepFailed;

        // Seams for the salon's parts (tests replace them).
        [NonSerialized] public Func<HairDriver> currentHair = CurrentHair;
        [NonSerialized] public Func<bool> paused = () => GameController.GetRoot() != null && GameController.GetRoot().paused;
        [NonSerialized] public Action resetTool = ResetSelectedTool;
        [NonSerialized] public Action quit = Application.Quit;
        // Posts a job to the worker pool.
        [NonSerialized] public Action<GameCallback> post = BackgroundWork.Enqueue;

        public bool stepRan { get { return m_StepRan; } }

        public bool IsStepFinished() { return m_StepFinished; }
        public void MarkStepFinished() { m_StepFinished = true; }

        public void RequestToolReset() { toolResetPending = true; }

        static long Ticks(double microseconds)
        {
            return (long)(microseconds * Stopwatch.Frequency / 1e6);
        }

        static HairDriver CurrentHair()
        {
            GameController root = GameController.GetRoot();
            if (root == null)
                return null;
            SalonCharacter character = root.CurrentCharacter();
            return character != null ? character.hair : null;
        }

        // The selected tool starts over from its rack hook.
        static void ResetSelectedTool()
        {
            GameController root = GameController.GetRoot();
            if (root != null)
                root.toolRack.NotifySelectedTool();
        }

        public static void StopWorkers()
        {
            BackgroundWork.Shutdown();
        }

        protected override void OnManagedUpdate()
        {
            ScheduleStep();
        }

        // A posted step reads the frame's clock and the strands: it ends
        // within the frame it was posted in, before the clock moves on.
        protected override void OnManagedLateUpdate()
        {
            WaitForStep();
        }

        protected override void OnManagedDestroy()
        {
            // A step still running must not outlive the hair it writes; a
            // late job then finds no range left.
            WaitForStep();
        }

        public void ScheduleStep()
        {
            HairDriver current = currentHair();
            if (current != hair)
            {
                WaitForStep();
                if (hair != null)
                {
                    hair.scheduled = false;
                    hair.awaitStep = null;
                }
                hair = current;
            }
            if (hair == null)
                return;
            hair.scheduled = true;
            if (m_AwaitStep == null)
                m_AwaitStep = WaitForStep;
            hair.awaitStep = m_AwaitStep;
            WaitForStep();
            if (ReportFailure())
                return;
            if (hair.NeedsUpload || meshRefreshPending || m_StepRan)
            {
                hair.BeginMeshUpload();
                meshRefreshPending = false;
                m_StepRan = false;
            }
            // The tool is an engine object: it is reset here, never on a worker,
            // after the upload, whose arrays it may change.
            if (toolResetPending && !paused())
            {
                hair.FinishMeshUpload();
                resetTool();
                toolResetPending = false;
                meshRefreshPending = true;
            }
            PrepareStep(useWorkerThreads);
            if (!useWorkerThreads)
            {
                // Never published: a late job of an earlier post finds no range.
                hair.FinishMeshUpload();
                for (int range = 0; range < m_RangeCount; ++range)
                    RunRange(range);
                EndStep();
                ReportFailure();
                return;
            }
            // A step that writes the strands writes the other vertex buffer; the
            // rest of the upload then reads only what the step leaves alone, so
            // it goes while the worker wakes and steps. A tool at work keeps the
            // step from writing anything: the buffers stay as they are.
            if (!m_StepToolActive)
                hair.BeginBackBufferStep();
            if (!hair.MeshUploadCanOverlapStep)
                hair.FinishMeshUpload();
            if (m_WorkItem == null)
                m_WorkItem = RunPostedStep;
            postedRanges += m_RangeCount;
            m_PostTicks = Stopwatch.GetTimestamp();
            Interlocked.Exchange(ref m_Claim, m_RangeCount << 16);
            post(m_WorkItem);
            hair.FinishMeshUpload();
        }

        // The step's inputs, read on the main thread: the tool, the pause and
        // the boost as they are now, the factor by value; and its ranges.
        void PrepareStep(bool posted)
        {
            m_StepFinished = false;
            m_StepHair = hair;
            m_StepFactor = HairDriver.motionFactor;
            m_StepToolActive = hair.toolWorking;
            m_StepPaused = paused();
            m_StepSplit = !m_StepPaused && !m_StepToolActive && hair.GrowStepSplits();
            m_StepEveryStrand = hair.growCounter > 0;
            int units = m_StepSplit ? hair.strands.Count : 1;
            int size = Math.Max(1, strandsPerRange);
            if (m_StepPosted && m_Ended == m_StepNumber)
                m_SpinTicks = Math.Min(Math.Max(m_EndTicks - m_PostTicks, s_SpinTicks), s_LongestSpinTicks);
            if ((units + size - 1) / size > kMaxRanges - kTailPieces)
                size = (units + kMaxRanges - kTailPieces - 1) / (kMaxRanges - kTailPieces);
            m_StepUnits = units;
            m_StepRangeSize = size;
            m_RangeCount = Math.Max(1, (units + size - 1) / size);
            m_FullRanges = m_RangeCount;
            m_TailSize = size;
            if (size > kTailPieces && units > 1)
            {
                m_FullRanges = m_RangeCount - 1;
                m_TailSize = (size + kTailPieces - 1) / kTailPieces;
                int tail = units - m_FullRanges * size;
                m_RangeCount = m_FullRanges + (tail + m_TailSize - 1) / m_TailSize;
            }
            m_RangesDone = 0;
            m_StepFailed = false;
            m_StepPosted = posted;
            m_StepNumber = ++m_Posted;
            if (posted)
                m_Idle.Reset();
        }

        // Waits for the step posted last; an inline step is done already.
        // The waiter first runs the ranges no worker has begun.
        public void WaitForStep()
        {
            if (m_Ended == m_Posted)
                return;
            waiterRanges += RunRanges();
            if (m_Ended == m_Posted)
                return;
            long now = Stopwatch.GetTimestamp();
            long until = now + m_SpinTicks, yieldAt = now + s_YieldTicks;
            while (m_Ended != m_Posted && (now = Stopwatch.GetTimestamp()) < until)
            {
                Thread.SpinWait(16);
                if (now >= yieldAt)
                {
                    Thread.Yield();
                    yieldAt = now + s_YieldTicks;
                }
            }
            if (m_Ended != m_Posted)
                m_Idle.WaitOne();
        }

        void RunPostedStep()
        {
            RunRanges();
        }

        // Claims and runs ranges of the posted step until none is left, then
        // counts them done at once (the claim word is the only line the
        // threads share range by range); the thread whose count completes
        // the step ends it. Answers the ranges this thread ran.
        int RunRanges()
        {
            int ran = 0;
            while (true)
            {
                int claim = Volatile.Read(ref m_Claim);
                int next = claim & 0xFFFF;
                if (next >= claim >> 16)
                    break;
                if (Interlocked.CompareExchange(ref m_Claim, claim + 1, claim) != claim)
                    continue;
                ++ran;
                RunRange(next);
            }
            if (ran > 0 && Interlocked.Add(ref m_RangesDone, ran) == m_RangeCount)
                EndStep();
            return ran;
        }

        // A failure is kept for the main thread, which logs it and ends the game.
        void RunRange(int range)
        {
            try
            {
                if (beforeRange != null)
                    beforeRange(range);
                if (m_StepPaused || m_StepToolActive || m_StepFailed)
                    return;
                int from, size;
                if (range < m_FullRanges)
                {
                    from = range * m_StepRangeSize;
                    size = m_StepRangeSize;
                }
                else
                {
                    from = m_FullRanges * m_StepRangeSize + (range - m_FullRanges) * m_TailSize;
                    size = m_TailSize;
                }
                m_StepHair.GrowStrands(from, Math.Min(from + size, m_StepUnits), m_StepSplit, m_StepEveryStrand, m_StepFactor);
            }
            catch (Exception error)
            {
                Fail(error);
            }
        }

        void Fail(Exception error)
        {
            Interlocked.CompareExchange(ref m_Failure, error, null);
            m_StepFailed = true;
        }

        // Once a step, after its last range, on the thread that ran it.
        void EndStep()
        {
            // Taken first: once the event is raised the main thread may begin
            // the next step.
            int number = m_StepNumber;
            try
            {
                if (!m_StepPaused && !m_StepFailed)
                {
                    if (!m_StepToolActive)
                        m_StepHair.EndGrowStep();
                    m_StepRan = true;
                }
                // Paused, failed or done: the buffer the step wrote is made whole.
                m_StepHair.EndBackBufferStep();
            }
            catch (Exception error)
            {
                Fail(error);
            }
            m_StepFinished = true;
            if (m_StepPosted)
            {
                m_EndTicks = Stopwatch.GetTimestamp();
                m_Idle.Set();
            }
            // After the event: a main thread that sees this number may go on.
            m_Ended = number;
        }

        bool ReportFailure()
        {
            Exception failure = Interlocked.Exchange(ref m_Failure, null);
            if (failure == null)
                return false;
            Debug.LogException(failure);
            Debug.LogError(kStepFailedLine);
            quit();
            return true;
        }
    }

    // Publishes the salon's two shading vectors every frame from the station
    // strip's progress through the tuning's two shading curves.
    [Serializable]
    public class GlobalShadingDriver : ManagedModule
    {
        public const string kLightPositionName = "_SalonLightPosition";
        public const string kShadeVectorName = "_SalonShade";

        public Transform lightTransform;
        [NonSerialized] public float shadeX, shadeY, settleFactor;
        [NonSerialized] public SalonCharacter character;
        [NonSerialized] public int lightPositionId, shadeVectorId;
        [NonSerialized] public AnimationCurve shadeCurve, lightCurve;
        [NonSerialized] public bool settling;
        [NonSerialized] public Vector4 shadeVector, lightPosition;
        [NonSerialized] public Func<float> clock = () => Time.time;

        public override void OnAttach()
        {
            Init();
        }

        public void Init()
        {
            lightPositionId = Shader.PropertyToID(kLightPositionName);
            shadeVectorId = Shader.PropertyToID(kShadeVectorName);
            GameController root = GameController.GetRoot();
            SalonTuning tuning = root != null ? root.tuning : null;
            if (tuning != null)
            {
                shadeCurve = tuning.shadingFirst;
                lightCurve = tuning.shadingSecond;
            }
            settling = true;
        }

        public override void OnModuleUpdate()
        {
            GameController root = GameController.GetRoot();
            if (root == null)
                return;
            if (character == null && root.customerModule != null)
                character = root.customerModule.spawned;
            StationModule stations = root.stationModule;
            // The handle's place when the salon has one, else where the view stands.
            UpdateShading(stations.handle != null ? 1f - stations.HandlePosition : stations.viewMover.current);
        }

        // strip: the handle's place between the first stop (0) and the last (1).
        public void UpdateShading(float strip)
        {
            float p = 1f - strip;
            float d = 0f;
            if (character != null)
                d = character.cachedTransform.localPosition.x - character.restLocalPosition.x;
            if (settling && clock() > 2f && Mathf.Approximately(d, 0f))
                settling = false;
            float s = shadeCurve != null ? shadeCurve.Evaluate(p) : 0f;
            shadeX = Mathf.LerpUnclamped(0.06f, -0.06f, 0.5f * s + 0.5f);
            shadeY = Mathf.LerpUnclamped(-0.09f, 0f, Mathf.Abs(s));
            settleFactor = settling ? Mathf.Lerp(1f, 0f, 10f * d) : 1f;
            shadeVector = new Vector4(shadeX, shadeY, settleFactor, 0f);
            Shader.SetGlobalVector(shadeVectorId, shadeVector);
            float l = lightCurve != null ? lightCurve.Evaluate(p) : 0f;
            Vector3 light = lightTransform != null ? lightTransform.position : Vector3.zero;
            lightPosition = new Vector4(light.x + Mathf.LerpUnclamped(-5f, 5f, 0.5f * l + 0.5f), light.y, light.z, 0f);
            Shader.SetGlobalVector(lightPositionId, lightPosition);
        }
    }

    // A point between two scene transforms.
    [Serializable]
    public class TransformSegment
    {
        public Transform from;
        public Transform to;

        public Vector3 PointAt(float t)
        {
            return Vector3.Lerp(from.position, to.position, Mathf.Clamp01(t));
        }
    }
}
