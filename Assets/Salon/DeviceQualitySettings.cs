using VelmoEngine;

namespace KavoSalon
{
    // Five settings, each chosen once for the device through its filter when
    // the component wakes. Scenes store it first, so the chosen values are
    // there before anyone reads them.
    public class DeviceQualitySettings : Singleton<DeviceQualitySettings>
    {
        [HeaderText("Hair material")]
        public DeviceFilter hairMaterialFilter;
        public float hairMaterialValueDefault = 0.352f;
        public float hairMaterialValueAlternative = 0.118f;
        public Material hairMaterialDefault;
        public Material hairMaterialAlternative;
        public float hairMaterialValue;
        public Material hairMaterial;

        [HeaderText("Antialiasing")]
        public DeviceFilter antialiasingFilter;
        public int antialiasingDefault;
        public int antialiasingAlternative;
        public int antialiasing;

        [HeaderText("Load level synchronously")]
        public DeviceFilter loadLevelSynchronouslyFilter;
        public bool loadLevelSynchronously;

        [HeaderText("Android Adreno 2xx GPU")]
        public GpuDeviceFilter adreno2xxFilter;
        public Material adreno2xxMaterialDefault;
        public Material adreno2xxMaterialAlternative;
        public bool adreno2xx;
        public Material adreno2xxMaterial;

        [HeaderText("Android Tegra 3 GPU")]
        public GpuDeviceFilter tegra3Filter;
        public bool tegra3;

        protected override void Awake()
        {
            base.Awake();
            Evaluate();
        }

        bool Missing(object filter, string setting)
        {
            if (filter != null)
                return false;
            Debug.LogError("DeviceQualitySettings: no device filter for \"" + setting + "\"; it and the later settings keep their defaults");
            return true;
        }

        // Reads each filter once, in order; an unassigned filter ends the
        // evaluation at its setting.
        public void Evaluate()
        {
            if (Missing(hairMaterialFilter, "Hair material"))
                return;
            bool alternative = hairMaterialFilter.isOn;
            hairMaterial = alternative ? hairMaterialAlternative : hairMaterialDefault;
            hairMaterialValue = alternative ? hairMaterialValueAlternative : hairMaterialValueDefault;

            if (Missing(antialiasingFilter, "Antialiasing"))
                return;
            antialiasing = antialiasingFilter.isOn ? antialiasingAlternative : antialiasingDefault;

            if (Missing(loadLevelSynchronouslyFilter, "Load level synchronously"))
                return;
            loadLevelSynchronously = loadLevelSynchronouslyFilter.isOn;

            if (Missing(adreno2xxFilter, "Android Adreno 2xx GPU"))
                return;
            adreno2xx = adreno2xxFilter.isOn;
            adreno2xxMaterial = adreno2xx ? adreno2xxMaterialAlternative : adreno2xxMaterialDefault;

            if (Missing(tegra3Filter, "Android Tegra 3 GPU"))
                return;
            tegra3 = tegra3Filter.isOn;
        }
    }
}
