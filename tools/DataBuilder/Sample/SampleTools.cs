using VelmoEngine;
using KavoSalon;

namespace VelmoSample
{
    // The sample root's touch input and tool rack: the input singleton
    // always uses touches; the rack's tool 0 is the comb, drawing the "Tool
    // Trail" ribbon after the finger and bending the strands it passes, and it
    // holds the scissors and the colour tool (in its one mode, with a dye
    // gradient). The root inits the rack on its first frame and ticks it
    // every frame.
    public static class SampleTools
    {
        // The sample's camera looks along +z from the origin, so the tools'
        // depth (the camera's z minus the character's) is met by a customer
        // mark at -kTrailDepth; the trail runs on the plane in front of the head.
        const float kTrailDepth = 70f;

        // The scene's "Main Camera" (it carries no tag).
        static Camera MainCamera()
        {
            foreach (Object found in Object.FindObjectsOfType(typeof(Camera)))
            {
                var camera = (Camera)found;
                if (camera.name == "Main Camera")
                    return camera;
            }
            return null;
        }

        public static void Equip(GameController root)
        {
            Camera camera = MainCamera();
            GameObject rootObject = root.gameObject;
            if (rootObject.GetComponent<TouchInput>() == null)
            {
                // Its start (the next frame) takes the source these settings choose.
                TouchInput input = rootObject.AddComponent<TouchInput>();
                input.alwaysUseTouches = true;
                input.inputCamera = camera;
            }
            root.effects.effectsCamera = camera;
            root.effects.planeZ = kTrailDepth;
            root.effects.effectsRoot = root.transform;

            var customer = new GameObject("Sample Customer");
            customer.transform.position = new Vector3(0f, 0f, -kTrailDepth);
            root.character.transform = customer.transform;

            CombTool comb = new GameObject("Comb").AddComponent<CombTool>();
            comb.toolId = 0;
            var trail = (TrailRenderer)Object.FindFirstObjectOfType(typeof(TrailRenderer));
            comb.trailPrefab = trail != null ? trail.gameObject : null;
            ScissorsTool scissors = new GameObject("Scissors").AddComponent<ScissorsTool>();
            scissors.toolId = kScissorsId;
            ColorTool colour = new GameObject("Colour Tool").AddComponent<ColorTool>();
            colour.toolId = kColourToolId;
            colour.m_Modes = new[] { new ColorToolMode { m_Id = 0, m_BrushSize = 1f } };
            colour.SelectMode(0);
            GameSettings.GetGameSettings().currentGradient = HairDyeGradient();
            root.toolRack.m_Tools = new HairTool[] { comb, scissors, colour };
            SamplePhoto.AddTool(root);
            comb.gameObject.AddComponent<SampleToolPicker>();
            SampleShelf.Build(root);
        }

        internal const int kScissorsId = 1;
        internal const int kColourToolId = 11;

        // The dye the colour tool paints with: a cherry root to a golden tip.
        static Gradient HairDyeGradient()
        {
            var gradient = new Gradient();
            gradient.SetKeys(new[] { new GradientColorKey(new Color(0.7f, 0.1f, 0.25f), 0f),
                                     new GradientColorKey(new Color(0.95f, 0.45f, 0.3f), 0.5f),
                                     new GradientColorKey(new Color(1f, 0.85f, 0.35f), 1f) },
                             new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(1f, 1f) });
            return gradient;
        }
    }

    // Takes tool 0 in hand once the root's rack is ready, so its trail shows
    // (the rack's own start selects it without showing it), and logs when
    // the selected tool takes a finger and lets it go.
    public class SampleToolPicker : ScriptBehaviour
    {
        bool m_Picked;
        bool m_Working;

        void Update()
        {
            GameController root = GameController.GetRoot();
            if (root == null || !root.toolRack.HasSelectedTool())
                return;
            if (!m_Picked)
                root.toolRack.SelectTool(0);
            m_Picked = true;
            bool working = root.toolRack.SelectedTool.HasTouches();
            if (working != m_Working)
                Debug.Log("Tool " + root.toolRack.CurrentToolId() + (working ? " in use" : " put down"));
            m_Working = working;
        }
    }
}
