using VelmoEngine;

namespace KavoSalon.Tests
{
    // Counts the phases a component receives and the frame of each.
    public class PhaseCounts
    {
        public int inits, starts, firstFrames, updates, lateUpdates, ticks, destroys;
        public int firstFrameFrame = -1, firstUpdateFrame = -1, lastUpdateFrame = -1, initFrame = -1, updatesAtFirstFrame = -1;

        public void Update()
        {
            ++updates;
            lastUpdateFrame = Time.frameCount;
            if (firstUpdateFrame < 0)
                firstUpdateFrame = Time.frameCount;
        }

        public void FirstFrame()
        {
            ++firstFrames;
            firstFrameFrame = Time.frameCount;
            updatesAtFirstFrame = updates;
        }
    }

    public class ProbeRoot : RootBehaviour<ProbeRoot>
    {
        public readonly PhaseCounts counts = new PhaseCounts();

        protected override void OnManagedInit()
        {
            ++counts.inits;
            counts.initFrame = Time.frameCount;
        }
        protected override void OnManagedStart() { ++counts.starts; }
        protected override void OnManagedFirstFrame() { counts.FirstFrame(); }
        protected override void OnManagedUpdate() { counts.Update(); }
        protected override void OnManagedLateUpdate() { ++counts.lateUpdates; }
        protected override void OnManagedTick() { ++counts.ticks; }
    }

    // Stored in the test data's loader after its device settings and root:
    // notes at its wake what had woken before it.
    public class WakeOrderProbe : ManagedBehaviour
    {
        public bool registeredAtWake, qualityChosenAtWake;

        protected override void OnManagedInit()
        {
            registeredAtWake = ProbeRoot.GetRoot() != null && RootRegistry.listeners.Contains(this);
            qualityChosenAtWake = DeviceQualitySettings.Instance != null && DeviceQualitySettings.Instance.hairMaterial != null;
        }
    }
}
