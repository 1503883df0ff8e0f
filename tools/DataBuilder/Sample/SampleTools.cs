using VelmoEngine;
using KavoSalon;

namespace VelmoSample
{
    // The sample root's touch input and tool rack: the input singleton
    // always uses touches, and the rack's tool 0 is a plain tool drawing the
    // "Tool Trail" ribbon after the finger. The root inits the rack on its
    // first frame and ticks it every frame.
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

            PlainTool tool = new GameObject("Plain Tool").AddComponent<PlainTool>();
            tool.toolId = 0;
            var trail = (TrailRenderer)Object.FindFirstObjectOfType(typeof(TrailRenderer));
            tool.trailPrefab = trail != null ? trail.gameObject : null;
            root.toolRack.m_Tools = new HairTool[] { tool };
            tool.gameObject.AddComponent<SampleToolPicker>();
            SampleShelf.Build(root);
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
