using System.Collections;
using VelmoEngine;

namespace KavoSalon
{
    // The base of a scene's root controller: it takes the engine's per-frame
    // messages and drives itself, then every registered component, through
    // the phases. Scenes store it before the managed components it drives,
    // so they find it registered when they wake.
    public class RootBehaviour<T> : ManagedBehaviour where T : RootBehaviour<T>
    {
        protected static readonly float tickInterval = 0.02f;
        const string kFixedTick = "FixedTick";

        // The current root when it is a T, else null; never creates one.
        public static T GetRoot()
        {
            return RootRegistry.root as T;
        }

        protected internal override void ManagedInit()
        {
            cachedTransform = transform;
            modules = new System.Collections.Generic.List<ManagedModule>();
            OnManagedInit();
        }

        // The root's own hook and modules (with its guard), then every listener
        // (with each one's own guard), even when the root's guard failed.
        protected internal override void ManagedFirstFrame()
        {
            base.ManagedFirstFrame();
            RootRegistry.Walk(RootRegistry.kFirstFrame);
        }

        protected internal override void ManagedUpdate()
        {
            base.ManagedUpdate();
            RootRegistry.Walk(RootRegistry.kUpdate);
        }

        protected internal override void ManagedLateUpdate()
        {
            base.ManagedLateUpdate();
            RootRegistry.Walk(RootRegistry.kLateUpdate);
        }

        protected internal override void ManagedTick()
        {
            base.ManagedTick();
            RootRegistry.Walk(RootRegistry.kTick);
        }

        // Start-up on the engine's awake: register, initialise, request the
        // tick; the start phase is the root's own.
        protected override void Awake()
        {
            RootRegistry.Register(this);
            ManagedInit();
            InvokeRepeating(kFixedTick, 0f, tickInterval);
            if (IsPlaying)
                ManagedStart();
        }

        // The first-frame entry on the engine's start.
        void Start()
        {
            if (IsPlaying)
                StartCoroutine(FirstFrameRoutine());
        }

        IEnumerator FirstFrameRoutine()
        {
            yield return null;
            ManagedFirstFrame();
        }

        void Update()
        {
            if (IsPlaying)
                ManagedUpdate();
        }

        void LateUpdate()
        {
            if (IsPlaying)
                ManagedLateUpdate();
        }

        void FixedTick()
        {
            if (IsPlaying)
                ManagedTick();
        }
    }
}
