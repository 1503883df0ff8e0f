using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public class CountingModule : ManagedModule
    {
        public int attaches, updates, lateUpdates, ticks, firstFrames, starts;
        public override void OnAttach() { ++attaches; }
        public override void OnModuleStart() { ++starts; }
        public override void OnModuleFirstFrame() { ++firstFrames; }
        public override void OnModuleUpdate() { ++updates; }
        public override void OnModuleLateUpdate() { ++lateUpdates; }
        public override void OnModuleTick() { ++ticks; }
    }

    // A managed component with one module, asked for twice, and hooks that
    // count; its update can run one extra action once.
    public class PhaseProbe : ManagedBehaviour
    {
        public readonly PhaseCounts counts = new PhaseCounts();
        public CountingModule module;
        public System.Action onNextUpdate;

        protected override void OnManagedInit()
        {
            ++counts.inits;
            GetModule(ref module);
            GetModule(ref module);
        }

        protected override void OnManagedStart() { ++counts.starts; }
        protected override void OnManagedFirstFrame() { counts.FirstFrame(); }
        protected override void OnManagedUpdate()
        {
            counts.Update();
            System.Action action = onNextUpdate;
            onNextUpdate = null;
            if (action != null)
                action();
        }
        protected override void OnManagedLateUpdate() { ++counts.lateUpdates; }
        protected override void OnManagedTick() { ++counts.ticks; }
        protected override void OnManagedDestroy() { ++counts.destroys; }
    }

    public class OtherProbeRoot : RootBehaviour<OtherProbeRoot>
    {
    }

    public class ProbeSingleton : Singleton<ProbeSingleton>
    {
    }

    public static class Spine
    {
        // The test data's loader holds a root of its own; a test's root
        // replaces it, and it goes, so that no second root walks the list too.
        public static T Add<T>(GameTestContext context, string name) where T : Component
        {
            Transform stored = GameScene.FindTransform("Probe Root");
            if (stored != null)
                Object.DestroyImmediate(stored.gameObject);
            return context.Make(name).AddComponent<T>();
        }

        public static PhaseProbe Probe(GameTestContext context, string name)
        {
            return Add<PhaseProbe>(context, name);
        }
    }
}
