using System;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // Stages the customer's arrival: the camera swings in along the tuned
    // curve, the screen cover opens, the finish button and the strip appear,
    // the customer walks in and the stations switch on. Each step runs once;
    // a long frame runs every step it passed, in order.
    [Serializable]
    public class EntranceSequence : ManagedModule
    {
        [NonSerialized] public SalonCharacterSpawner customerModule;
        [NonSerialized] public StationModule stationModule;
        [NonSerialized] public CameraSetup cameraModule;
        [NonSerialized] public AnimationCurve entranceCurve;
        [NonSerialized] public bool running;
        [NonSerialized] public float startTime;
        [NonSerialized] public Vector3 cameraRestPosition, cameraStartPosition;
        [NonSerialized] public Quaternion cameraStartRotation, cameraRestRotation;
        public float endTime = 4f;
        public float revealTime = 0.05f;
        public float buttonResetTime = 0.1f;
        public float stripHandleTime = 0.15f;
        public float stripShowTime = 0.25f;
        public float characterEnterTime = 1f;
        public float stationActivateTime = 1.5f;
        [NonSerialized] public bool setUp;

        // The steps' targets (the salon's finish button, strip and customer;
        // a test may record them instead).
        [NonSerialized] public Action reveal = () => {};
        [NonSerialized] public Action resetStripHandle = () => {};
        [NonSerialized] public Action<float> setStripReveal = value => {};
        [NonSerialized] public Action showStrip = () => {};
        [NonSerialized] public Action resetButton = () => {};
        [NonSerialized] public Action enterCharacter = () => {};
        [NonSerialized] public Action activateStations = () => {};
        [NonSerialized] public Func<float> clock = () => Time.time;

        // The character is spawned by the customer module's start, after this
        // module's own, so the set-up and the start run on the first update.
        public override void OnModuleUpdate()
        {
            if (!setUp)
            {
                GameController root = GameController.GetRoot();
                if (root == null)
                    return;
                SetUp(root);
                Start();
            }
            Step();
        }

        public void SetUp(GameController root)
        {
            setUp = true;
            customerModule = root.customerModule;
            stationModule = root.stationModule;
            cameraModule = root.cameraModule;
            entranceCurve = root.tuning != null ? root.tuning.entranceCurve : null;
            FinishButton button = root.finishButton;
            if (button != null)
            {
                // A finish already under way keeps the cover closing.
                reveal = () => { if (!root.IsFinishing) button.fader.FadeOutTo(null); };
                resetStripHandle = button.ResetStripHandle;
                showStrip = button.ShowStrip;
                resetButton = button.Reset;
                if (button.stripSlider != null)
                    setStripReveal = button.stripSlider.SetReveal;
            }
            SalonCharacter customer = customerModule != null ? customerModule.spawned : null;
            if (customer != null && cameraModule != null && cameraModule.camera != null)
            {
                customer.PlaceOffScreen();
                enterCharacter = customer.StartEntering;
            }
            if (stationModule != null)
            {
                // The stations wait for the customer to arrive.
                stationModule.switchedOn = false;
                activateStations = () => stationModule.switchedOn = true;
            }
        }

        public void Start()
        {
            running = true;
            startTime = clock();
            Transform view = CameraTransform();
            if (view == null)
                return;
            cameraRestPosition = view.localPosition;
            cameraRestRotation = view.localRotation;
            float offset = stationModule != null ? stationModule.CameraOffset : 0f;
            cameraStartPosition = cameraRestPosition + new Vector3(offset, 0f, 0f);
            cameraStartRotation = cameraRestRotation * Quaternion.AngleAxis(Random.Range(-5f, -1f), Vector3.up);
        }

        Transform CameraTransform()
        {
            return cameraModule != null && cameraModule.camera != null ? cameraModule.camera.transform : null;
        }

        static bool Due(ref float stepTime, float t)
        {
            if (t <= stepTime)
                return false;
            stepTime = float.PositiveInfinity;
            return true;
        }

        public void Step()
        {
            if (!running)
                return;
            float t = clock() - startTime;
            float p = entranceCurve != null ? entranceCurve.Evaluate(t) : 1f;
            Transform view = CameraTransform();
            if (view != null)
            {
                view.localPosition = GameMath.LerpUnclamped(cameraStartPosition, cameraRestPosition, p);
                view.localRotation = Quaternion.LerpUnclamped(cameraStartRotation, cameraRestRotation, p);
            }
            if (Due(ref revealTime, t))
                reveal();
            if (Due(ref stripHandleTime, t))
                resetStripHandle();
            setStripReveal(1f - p);
            if (Due(ref stripShowTime, t))
                showStrip();
            if (Due(ref buttonResetTime, t))
                resetButton();
            if (Due(ref characterEnterTime, t))
                enterCharacter();
            if (Due(ref stationActivateTime, t))
                activateStations();
            if (t > endTime)
                running = false;
        }
    }
}
