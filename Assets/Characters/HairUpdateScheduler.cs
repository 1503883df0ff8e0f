using System;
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

        public bool useWorkerThreads;

        // Written by the worker, read by the main thread.
        volatile bool m_StepFinished = true;
        volatile bool m_StepRan;
        volatile Exception m_Failure;
        public bool toolResetPending;
        public bool meshRefreshPending;
        [NonSerialized] public HairDriver hair;
        // Raised when a posted step ends, however it ends.
        readonly ManualResetEvent m_Idle = new ManualResetEvent(true);
        // Posted steps counted by the main thread, the number of the one
        // posted last (read by its worker) and of the last to end (written
        // by its worker once the event is raised): while the two counts
        // agree no step runs, and a wait needs no call into the event.
        int m_Posted;
        int m_StepNumber;
        volatile int m_Ended;
        GameCallback m_WorkItem;
        // Made once: the hair calls it before it reads its strands.
        Action m_AwaitStep;
        // What one step works with, taken on the main thread.
        HairDriver m_StepHair;
        float m_StepFactor;
        bool m_StepToolActive;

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
            // A step still running must not outlive the hair it writes.
            m_Idle.WaitOne();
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
            m_StepFinished = false;
            m_StepHair = hair;
            m_StepFactor = HairDriver.motionFactor;
            m_StepToolActive = hair.toolWorking;
            if (!useWorkerThreads)
            {
                hair.FinishMeshUpload();
                RunStepGuarded();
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
            m_Idle.Reset();
            m_StepNumber = ++m_Posted;
            post(m_WorkItem);
            hair.FinishMeshUpload();
        }

        // Waits for the step posted last frame; an inline step is done already.
        public void WaitForStep()
        {
            if (m_Ended != m_Posted)
                m_Idle.WaitOne();
        }

        void RunPostedStep()
        {
            int number = m_StepNumber;
            try
            {
                RunStepGuarded();
            }
            finally
            {
                // Paused, failed or done: the buffer the step wrote is made whole.
                m_StepHair.EndBackBufferStep();
                m_Idle.Set();
                // After the event: a main thread that sees this number may go on.
                m_Ended = number;
            }
        }

        // A failure is kept for the main thread, which logs it and ends the game.
        void RunStepGuarded()
        {
            if (paused())
            {
                m_StepFinished = true;
                return;
            }
            try
            {
                RunStep();
            }
            catch (Exception error)
            {
                m_Failure = error;
                m_StepFinished = true;
            }
        }

        void RunStep()
        {
            m_StepHair.GrowUpdate(m_StepFactor, m_StepToolActive);
            m_StepRan = true;
            m_StepFinished = true;
        }

        bool ReportFailure()
        {
            Exception failure = m_Failure;
            if (failure == null)
                return false;
            m_Failure = null;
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
