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
        // The sample's camera looks along +z from the origin; the customer
        // mark stands kTrailDepth in front of it, where the tools take the
        // finger's points, and the trail runs on that plane.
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
            customer.transform.position = new Vector3(0f, 0f, kTrailDepth);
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
            var tools = new System.Collections.Generic.List<HairTool> { comb, scissors, colour };
            tools.AddRange(ShapingTools(root, customer.transform));
            root.toolRack.m_Tools = tools.ToArray();
            SamplePhoto.AddTool(root);
            comb.gameObject.AddComponent<SampleToolPicker>();
            SampleShelf.Build(root);
        }

        internal const int kScissorsId = 1;
        internal const int kColourToolId = 11;
        public const int kSprayId = 10;
        public const int kStyleBrushId = 2;
        public const int kStyleDragId = 13;
        public const int kPullId = 12;
        public const int kGrowId = 19;
        public const int kTrimmerId = 8;
        public const int kDotId = 6;
        public const int kDryingBrushId = 15;
        public const int kShaverId = 7;

        // The shaping tools' curves, where the root has none: the pull takes
        // hold over half a second and springs back over 0.8 s, growth eases in
        // over a second, a young strand settles sideways and the drag follows
        // the finger more near the grab.
        static void ShapingCurves(HairSettings settings)
        {
            if (settings.pullStrengthCurve == null)
                settings.pullStrengthCurve = new AnimationCurve(new Keyframe(0f, 0.1f), new Keyframe(0.5f, 1f));
            if (settings.springBackCurve == null)
                settings.springBackCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.8f, 1f));
            if (settings.growthCurve == null)
                settings.growthCurve = new AnimationCurve(new Keyframe(0f, 0.2f), new Keyframe(1f, 1f));
            if (settings.ageCurve == null)
                settings.ageCurve = new AnimationCurve(new Keyframe(0f, 2f), new Keyframe(1f, 0f));
            if (settings.dragCurve == null)
                settings.dragCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(2f, 0f));
        }

        static T MakeTool<T>(string name, int id) where T : HairTool
        {
            T tool = new GameObject(name).AddComponent<T>();
            tool.toolId = id;
            return tool;
        }

        // The shaping tools: the spray with its two nozzles (a small stopped
        // particle template, kept inactive), the style brush (mode 1) and the
        // drag brush, the pull and grow tools, the trimmer, the dot tool with a
        // 4 x 4 atlas kind, the drying brush and the shaver.
        static HairTool[] ShapingTools(GameController root, Transform customer)
        {
            var nozzle = new GameObject("Spray Nozzle");
            nozzle.SetActive(false);
            ParticleSystem system = nozzle.AddComponent<ParticleSystem>();
            system.startSize = 0.6f;
            system.emissionRate = 0f;
            SprayTool spray = MakeTool<SprayTool>("Spray", kSprayId);
            spray.nozzlePrefabA = spray.nozzlePrefabB = nozzle;
            ShapingCurves(root.hairSettings);
            StyleBrushTool style = MakeTool<StyleBrushTool>("Style Brush", kStyleBrushId);
            style.targetMode = 1;
            StyleDragTool drag = MakeTool<StyleDragTool>("Style Drag", kStyleDragId);
            drag.targetMode = 4;
            HairDotSettings dots = new GameObject("Dot Tool Kind").AddComponent<HairDotSettings>();
            dots.size = 1.2f;
            dots.kind = 4;
            dots.tileCount = 16;
            dots.variantCount = 4;
            DotTool dot = MakeTool<DotTool>("Dot Tool", kDotId);
            dot.m_DotSettings = dots;
            return new HairTool[] { spray, style, drag, MakeTool<PullTool>("Pull Tool", kPullId),
                                    MakeTool<GrowTool>("Grow Tool", kGrowId), MakeTool<TrimmerTool>("Trimmer", kTrimmerId),
                                    dot, MakeTool<DryingBrushTool>("Drying Brush", kDryingBrushId),
                                    MakeTool<ShaverTool>("Shaver", kShaverId) };
        }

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
    // the selected tool takes a finger and lets it go. A touch that begins in
    // the strip along the top of the view takes the rack's tool under it in
    // hand instead (the strip is split evenly, in rack order).
    public class SampleToolPicker : ScriptBehaviour
    {
        // The strip's height, as a share of the view's.
        public const float kStripShare = 0.1f;
        public const int kStripSlots = 12;
        bool m_Picked;
        bool m_Working;
        TouchListHandler m_Handler;

        void Update()
        {
            GameController root = GameController.GetRoot();
            if (root == null || !root.toolRack.HasSelectedTool())
                return;
            if (!m_Picked)
            {
                root.toolRack.SelectTool(0);
                TouchInput input = TouchInput.Instance;
                if (input != null)
                {
                    m_Handler = OnTouches;
                    input.AddTouchHandler(m_Handler, QXTouchPriority.Shelf);
                }
            }
            m_Picked = true;
            bool working = root.toolRack.SelectedTool.HasTouches();
            if (working != m_Working)
                Debug.Log("Tool " + root.toolRack.CurrentToolId() + (working ? " in use" : " put down"));
            m_Working = working;
        }

        void OnDestroy()
        {
            TouchInput input = TouchInput.Instance;
            if (input != null && m_Handler != null)
                input.RemoveTouchHandler(m_Handler);
        }

        void OnTouches(System.Collections.Generic.List<QXTouch> touches)
        {
            GameController root = GameController.GetRoot();
            if (root == null)
                return;
            HairTool[] tools = root.toolRack.m_Tools;
            foreach (QXTouch touch in touches)
            {
                // Touch positions count from the bottom of the screen.
                if (touch.claimed || touch.phase != QXTouch.kBegan || touch.position.y < Screen.height * (1f - kStripShare))
                    continue;
                touch.claimed = true;
                // The strip keeps its twelve slots for the first twelve tools (the
                // photo tool after them is taken up at its station).
                int slots = Mathf.Min(tools.Length, kStripSlots);
                int slot = Mathf.Clamp((int)(touch.position.x / Screen.width * slots), 0, slots - 1);
                if (tools[slot] != null)
                    root.toolRack.SelectTool(tools[slot].toolId);
            }
        }
    }
}
