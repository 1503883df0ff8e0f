using System;
using VelmoEngine;

namespace KavoSalon
{
    // A frame-rate graph for developers: every few frames it writes the
    // frames per second over those frames into the next of its material's
    // sample properties, round and round; the material's shader draws them.
    // The overlay's toggle shows and hides it.
    public class FrameRateGraph : ScriptBehaviour
    {
        public int sampleCount = 99;
        public int framesPerSample = 5;
        public string propertyPrefix = "_Sample";
        public string overlayName = "Frame rate graph";
        [NonSerialized] public int[] propertyIds;
        [NonSerialized] public Renderer graphRenderer;
        [NonSerialized] public Material graphMaterial;
        [NonSerialized] public int writeIndex;
        [NonSerialized] public float accumulated;
        public bool visible = true;

        // Set with the menu's debug mode; the salon's graph shows while it is.
        public static bool showGraph;

        void Awake()
        {
            graphRenderer = GetComponent<Renderer>();
            if (DebugToggleButton.debugOn)
            {
                enabled = true;
            }
            else
            {
                graphRenderer.enabled = false;
                enabled = false;
            }
        }

        void Start()
        {
            graphMaterial = graphRenderer.material;
            graphRenderer.enabled = visible;
            propertyIds = new int[sampleCount];
            for (int i = 0; i < sampleCount; ++i)
                propertyIds[i] = Shader.PropertyToID(propertyPrefix + i);
        }

        void Update()
        {
            OnScreenTextOverlay overlay = OnScreenTextOverlay.Instance;
            if (overlay != null)
                SetVisible(overlay.Toggle(overlayName, visible));
            Step(Time.deltaTime, Time.frameCount);
        }

        void SetVisible(bool show)
        {
            if (show == visible)
                return;
            visible = show;
            graphRenderer.enabled = show;
        }

        internal void Step(float deltaTime, int frameCount)
        {
            if (writeIndex >= sampleCount)
                writeIndex = 0;
            accumulated += deltaTime;
            if (frameCount % framesPerSample != framesPerSample - 1)
                return;
            graphMaterial.SetFloat(propertyIds[writeIndex], 1f / (accumulated / framesPerSample));
            writeIndex += 1;
            accumulated = 0f;
        }
    }
}
