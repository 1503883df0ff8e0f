using System.Collections.Generic;
using VelmoEngine;
using KavoSalon;

namespace VelmoSample
{
    // The sample's further shelf parts on tray 2, right of its other
    // holders: the colour tool's two mode buttons, a dispenser of two
    // procedural items and a cycler of three meshes; and a spinning prop.
    public static class SampleParts
    {
        const int kFirstSlot = 6;

        public static void Build(GameController root, GameObject tray)
        {
            ColorTool colour = root.toolRack.FindTool(SampleTools.kColourToolId) as ColorTool;
            if (colour != null && colour.m_Modes.Length == 1)
                colour.m_Modes = new[] { colour.m_Modes[0], new ColorToolMode { m_Id = 1, m_BrushSize = 1f } };
            ColorModeButton button = null;
            for (int mode = 0; mode < 2; ++mode)
            {
                button = Part<ColorModeButton>(tray, "Colour Mode " + mode, SampleTools.kColourToolId, kFirstSlot + mode);
                button.m_ModeId = mode;
            }

            ItemDispenser dispenser = Part<ItemDispenser>(tray, "Item Dispenser", ItemDispenser.kItemToolId, kFirstSlot + 2);
            GameObject set = Child(dispenser.gameObject, "Item Set", Vector3.zero);
            set.AddComponent<ItemSet>().entries = new List<ItemEntry> { Item("Sample Band", 1, 2, true), Item("Sample Clip", 2, 1, false) };
            dispenser.m_ItemSetOwner = set.GetComponent<ItemSet>();
            dispenser.m_StartPoint = Child(dispenser.gameObject, "Item Start", Vector3.zero).transform;
            dispenser.m_EndPoint = Child(dispenser.gameObject, "Item End", new Vector3(0f, 0.3f, 0f)).transform;

            MeshCycler cycler = Part<MeshCycler>(tray, "Mesh Cycler", MeshCycler.kMeshToolId, kFirstSlot + 3);
            GameObject meshes = Child(cycler.gameObject, "Mesh Set", Vector3.zero);
            meshes.AddComponent<MeshSet>().meshes = new[] { Polygon(3), Polygon(4), Polygon(6) };
            cycler.m_MeshSetOwner = meshes.GetComponent<MeshSet>();
            cycler.m_MeshFilter = cycler.gameObject.AddComponent<MeshFilter>();

            var prop = new GameObject("Spinning Prop");
            var follower = new GameObject("Prop Follower").AddComponent<PairFollower>();
            follower.pairs = new[] { new PairFollower.Pair { source = root.transform, target = prop.transform } };
            follower.SnapToSources();

            SampleWallParts.Build(root);

            SamplePartsDriver driver = tray.AddComponent<SamplePartsDriver>();
            driver.modeButton = button;
            driver.dispenser = dispenser;
            driver.cycler = cycler;
            driver.prop = prop.transform;
        }

        static T Part<T>(GameObject tray, string name, int toolId, int slot) where T : TouchPart
        {
            TouchPart holder = SampleShelf.AddHolder(tray, toolId, slot);
            GameObject made = holder.gameObject;
            made.name = name;
            Object.DestroyImmediate(holder);
            T part = made.AddComponent<T>();
            part.partId = toolId;
            part.m_Collider = made.GetComponent<BoxCollider>();
            part.marksShelfDrag = true;
            return part;
        }

        static GameObject Child(GameObject parent, string name, Vector3 offset)
        {
            var child = new GameObject(name);
            child.transform.parent = parent.transform;
            child.transform.position = parent.transform.position + offset;
            return child;
        }

        // A switched-off item the dispenser copies.
        static ItemEntry Item(string name, int kind, int perCycle, bool keep)
        {
            var prefab = new GameObject(name);
            prefab.SetActive(false);
            prefab.AddComponent<BoxCollider>().size = new Vector3(0.2f, 0.2f, 0.05f);
            prefab.AddComponent<HairItem>().keepEntry = keep;
            return new ItemEntry { prefab = prefab, kind = kind, perCycle = perCycle };
        }

        // A flat regular polygon of that many corners in the xy plane.
        public static Mesh Polygon(int corners)
        {
            var vertices = new Vector3[corners + 1];
            var triangles = new int[corners * 3];
            for (int i = 0; i < corners; ++i)
            {
                float a = i * 2f * Mathf.PI / corners;
                vertices[i + 1] = new Vector3(Mathf.Sin(a), Mathf.Cos(a), 0f) * 0.1f;
                triangles[i * 3] = 0;
                triangles[i * 3 + 1] = i + 1;
                triangles[i * 3 + 2] = (i + 1) % corners + 1;
            }
            var mesh = new Mesh();
            mesh.name = "Polygon " + corners;
            mesh.vertices = vertices;
            mesh.triangles = triangles;
            return mesh;
        }
    }
}

namespace VelmoSample
{
    // Plays the tray-2 parts as a finger would (the tray lies out of view)
    // and logs what each did.
    public class SamplePartsDriver : ScriptBehaviour
    {
        public ColorModeButton modeButton;
        public ItemDispenser dispenser;
        public MeshCycler cycler;
        public Transform prop;
        int frames;
        string handedOut;

        // The rack is left as it is: the sample's other runs hold their own tool.
        void Update()
        {
            ++frames;
            if (frames == 10)
            {
                Untracked(modeButton, () => modeButton.OnPartTouchBegan(null));
                Debug.Log("Parts: colour mode " + modeButton.colorTool.SelectedModeId + " chosen");
                modeButton.colorTool.SelectMode(0);
            }
            else if (frames == 15)
            {
                cycler.Cycle();
                Debug.Log("Parts: mesh " + cycler.CurrentIndex + " (" + cycler.m_MeshFilter.sharedMesh.name + ") shown");
            }
            else if (frames == 20 && dispenser.currentItem != null)
            {
                handedOut = dispenser.currentItem.source.prefab.name;
                Untracked(dispenser, () => dispenser.OnPartTouchBegan(new QXTouch()));
                dispenser.itemDrag.DropItem();
            }
            else if (frames == 22 && handedOut != null)
                Debug.Log("Parts: " + handedOut + " handed out, then " +
                          (dispenser.currentItem != null ? dispenser.currentItem.source.prefab.name : "nothing"));
            else if (frames == 25)
                Debug.Log("Parts: the prop turned " + Mathf.RoundToInt(prop.eulerAngles.y) + " degrees");
        }

        static void Untracked(TouchPart part, System.Action touch)
        {
            ToolRack rack = part.rack;
            part.rack = null;
            touch();
            part.rack = rack;
        }
    }
}

namespace VelmoSample
{
    // The parts in view: the colour chart in front of the salon's wall (its
    // 24 families drawn as cells, the marker and a row of swatches below),
    // the water spray bottle hanging beside the head at the hair's depth
    // with its contact shadow on the floor, and a scale and a spin button
    // on the wall above, driven by a button controller. A stand takes the
    // touches that start on the chart or the bottle and plays their owner's
    // part.
    public static class SampleWallParts
    {
        public const int kWaterToolId = 9;
        // In front of the wall, where the photo wall hangs.
        const float kWallZ = 10f;
        static readonly Vector3 kChartAt = new Vector3(1.54f, 2f, kWallZ);
        static readonly Vector2 kChartSize = new Vector2(3f, 1.4f);
        const float kSwatchSize = 0.28f;
        // Beside the head, just in front of its hair: the bottle's hook is 5 up
        // and its cord's spring holds it this far below.
        static readonly Vector3 kBottleAt = new Vector3(-46f, 5f - 2.5205f, 79f);
        const float kFloorY = -8f;
        static readonly Vector3 kScaleButtonAt = new Vector3(-1.54f, 4.6f, kWallZ);
        static readonly Vector3 kSpinButtonAt = new Vector3(0.77f, 4.6f, kWallZ);

        static readonly Color32 kMarker = new Color32(250, 250, 250, 255);
        static readonly Color32 kBottleBlue = new Color32(70, 150, 230, 255);
        static readonly Color32 kNozzleGrey = new Color32(60, 60, 70, 255);
        static readonly Color32 kShadow = new Color32(40, 30, 40, 255);
        static readonly Color32 kScaleGreen = new Color32(90, 200, 120, 255);
        static readonly Color32 kSpinOrange = new Color32(240, 150, 40, 255);

        public static void Build(GameController root)
        {
            Material material = HeadMaterial();
            var stand = new GameObject("Sample Stand");
            stand.SetActive(false);
            SampleStand handler = stand.AddComponent<SampleStand>();
            handler.unfocusOnTouch = false;
            ColorChart chart = Chart(stand.transform, material);
            SprayBottle bottle = Bottle(root, stand.transform, material);
            handler.bottle = bottle;
            stand.SetActive(true);
            Shadow(bottle, material);
            WallButtons(material);
            chart.gameObject.AddComponent<SampleSwatches>().chart = chart;
        }

        static Material HeadMaterial()
        {
            var head = (SampleHair)Object.FindFirstObjectOfType(typeof(SampleHair));
            MeshRenderer renderer = head != null ? head.GetComponent<MeshRenderer>() : null;
            return renderer != null ? renderer.sharedMaterial : null;
        }

        static GameObject Shape(string name, Transform parent, Vector3 at, Mesh mesh, Material material)
        {
            var made = new GameObject(name);
            if (parent != null)
                made.transform.parent = parent;
            made.transform.position = at;
            made.AddComponent<MeshFilter>().sharedMesh = mesh;
            made.AddComponent<MeshRenderer>().sharedMaterial = material;
            return made;
        }

        // A rectangle in the xy plane, its corners coloured bottom (a) and top (b).
        public static Mesh Quad(float width, float height, Color32 bottom, Color32 top)
        {
            float w = width * 0.5f, h = height * 0.5f;
            var mesh = new Mesh();
            mesh.vertices = new[] { new Vector3(-w, -h, 0f), new Vector3(w, -h, 0f), new Vector3(w, h, 0f), new Vector3(-w, h, 0f) };
            mesh.colors32 = new[] { bottom, bottom, top, top };
            mesh.triangles = new[] { 0, 2, 1, 0, 3, 2 };
            mesh.RecalculateBounds();
            return mesh;
        }

        static Mesh Coloured(Mesh mesh, Color32 colour)
        {
            var colours = new Color32[mesh.vertexCount];
            for (int i = 0; i < colours.Length; ++i)
                colours[i] = colour;
            mesh.colors32 = colours;
            mesh.RecalculateBounds();
            return mesh;
        }

        // The chart's cells: column 0 at the right edge, row 0 on top, each
        // cell from its family's lightest shade at its top to its darkest.
        static Mesh ChartCells(ColorPaletteSet palettes, Vector2 size)
        {
            int cells = ColorPaletteSet.kRows * ColorPaletteSet.kColumns;
            var vertices = new Vector3[cells * 4];
            var colours = new Color32[cells * 4];
            var triangles = new int[cells * 6];
            float cw = size.x / ColorPaletteSet.kColumns, ch = size.y / ColorPaletteSet.kRows;
            for (int row = 0; row < ColorPaletteSet.kRows; ++row)
                for (int column = 0; column < ColorPaletteSet.kColumns; ++column)
                {
                    int c = row * ColorPaletteSet.kColumns + column;
                    float right = size.x * 0.5f - column * cw, top = size.y * 0.5f - row * ch;
                    vertices[c * 4] = new Vector3(right - cw, top - ch, 0f);
                    vertices[c * 4 + 1] = new Vector3(right, top - ch, 0f);
                    vertices[c * 4 + 2] = new Vector3(right, top, 0f);
                    vertices[c * 4 + 3] = new Vector3(right - cw, top, 0f);
                    Color32 light = palettes.Evaluate(column, row, 0f, 0.5f);
                    Color32 dark = palettes.Evaluate(column, row, 1f, 0.5f);
                    colours[c * 4] = colours[c * 4 + 1] = dark;
                    colours[c * 4 + 2] = colours[c * 4 + 3] = light;
                    int[] quad = { 0, 2, 1, 0, 3, 2 };
                    for (int k = 0; k < 6; ++k)
                        triangles[c * 6 + k] = c * 4 + quad[k];
                }
            var mesh = new Mesh();
            mesh.name = "Chart Cells";
            mesh.vertices = vertices;
            mesh.colors32 = colours;
            mesh.triangles = triangles;
            mesh.RecalculateBounds();
            return mesh;
        }

        static ColorChart Chart(Transform stand, Material material)
        {
            var paletteObject = new GameObject("Chart Palettes");
            ColorPaletteSet palettes = paletteObject.AddComponent<ColorPaletteSet>();
            palettes.PreparePalettes();
            GameObject made = Shape("Colour Chart", stand, kChartAt, ChartCells(palettes, kChartSize), material);
            made.SetActive(false);
            BoxCollider box = made.AddComponent<BoxCollider>();
            box.size = new Vector3(kChartSize.x, kChartSize.y, 0.1f);
            ChartMarker marker = Shape("Chart Marker", null, kChartAt + new Vector3(0f, 0f, -0.2f),
                                       Quad(0.22f, 0.22f, kMarker, kMarker), material).AddComponent<ChartMarker>();
            marker.depthOffset = -0.2f;
            var swatches = new Renderer[ColorChart.kSwatches];
            for (int k = 0; k < swatches.Length; ++k)
            {
                var at = kChartAt + new Vector3(kChartSize.x * 0.5f - (k + 0.5f) * kSwatchSize * 1.05f, -kChartSize.y * 0.5f - kSwatchSize, 0f);
                swatches[k] = Shape("Chart Swatch " + k, made.transform, at, Quad(kSwatchSize, kSwatchSize, kMarker, kMarker), material).GetComponent<Renderer>();
            }
            ColorChart chart = made.AddComponent<ColorChart>();
            chart.partId = SampleTools.kColourToolId;
            chart.m_Collider = box;
            chart.marksShelfDrag = true;
            chart.m_Palettes = palettes;
            chart.m_Marker = marker;
            chart.m_SwatchRenderers = swatches;
            var gradient = new Gradient();
            gradient.SetKeys(new[] { new GradientColorKey(Color.black, 0f), new GradientColorKey(Color.black, 0.5f), new GradientColorKey(Color.black, 1f) },
                             new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(1f, 1f) });
            chart.m_Gradient = gradient;
            // The sample's camera looks along +z from the origin: a depth is the distance in front of it.
            chart.touchPoint = (touch, z) => touch.WorldPointAtDepth(z);
            made.SetActive(true);
            return chart;
        }

        // The bottle and its tool: a blue body under a nozzle that sprays
        // small drops while it is held; the tool joins the rack after the
        // others, so the top strip's tools stay where they are.
        static SprayBottle Bottle(GameController root, Transform stand, Material material)
        {
            WaterSprayTool tool = new GameObject("Water Spray").AddComponent<WaterSprayTool>();
            tool.toolId = kWaterToolId;
            // The bottle hangs far back, where a unit is small on the screen.
            tool.m_FollowCurve = new AnimationCurve(new Keyframe(0f, 30f), new Keyframe(0.5f, 90f));
            var tools = new List<HairTool>(root.toolRack.m_Tools);
            tools.Add(tool);
            root.toolRack.m_Tools = tools.ToArray();

            GameObject made = Shape("Spray Bottle", stand, kBottleAt, Quad(3f, 5f, kBottleBlue, kBottleBlue), material);
            made.SetActive(false);
            made.AddComponent<BoxCollider>().size = new Vector3(3.4f, 5.4f, 1f);
            var mount = new GameObject("Nozzle Mount");
            mount.transform.parent = made.transform;
            mount.transform.localPosition = new Vector3(0f, 2.5f, 0f);
            GameObject nozzle = Shape("Nozzle", mount.transform, Vector3.zero, Quad(1.6f, 1f, kNozzleGrey, kNozzleGrey), material);
            nozzle.transform.localPosition = new Vector3(-0.8f, 0.5f, -0.1f);
            var dropsObject = new GameObject("Spray Drops");
            dropsObject.transform.parent = nozzle.transform;
            dropsObject.transform.localPosition = Vector3.zero;
            ParticleSystem drops = dropsObject.AddComponent<ParticleSystem>();
            // Drawn with the sparkles' material (a particle system's own has none).
            Renderer dropsLook = dropsObject.GetComponent<Renderer>();
            Material sparkles = SparklesMaterial();
            if (dropsLook != null && sparkles != null)
                dropsLook.sharedMaterial = sparkles;
            drops.startSize = 0.8f;
            drops.emissionRate = 40f;
            drops.Stop();
            SprayBottle bottle = made.AddComponent<SprayBottle>();
            bottle.partId = kWaterToolId;
            bottle.m_Collider = made.GetComponent<BoxCollider>();
            bottle.marksShelfDrag = true;
            bottle.m_Nozzle = nozzle.transform;
            bottle.m_SprayParticles = new[] { drops };
            bottle.touchPoint = (touch, z) => touch.WorldPointAtDepth(z);
            made.SetActive(true);
            return bottle;
        }

        static Material SparklesMaterial()
        {
            foreach (Object found in Object.FindObjectsOfType(typeof(ParticleSystem)))
            {
                var system = (ParticleSystem)found;
                Renderer look = system.name == "Sparkles" ? system.GetComponent<Renderer>() : null;
                if (look != null)
                    return look.sharedMaterial;
            }
            return null;
        }

        // An oval on the floor below the bottle, facing the camera, that
        // follows the bottle halfway and shrinks and fades as it is lifted.
        static void Shadow(SprayBottle bottle, Material material)
        {
            Mesh oval = Coloured(SampleParts.Polygon(16), kShadow);
            Vector3 at = new Vector3(kBottleAt.x, kFloorY, kBottleAt.z + 0.5f);
            GameObject made = Shape("Bottle Shadow", null, at, oval, material);
            made.SetActive(false);
            made.transform.localScale = new Vector3(30f, 8f, 30f);
            made.AddComponent<ContactShadow>().m_Target = bottle;
            made.SetActive(true);
        }

        static void WallButtons(Material material)
        {
            ScaleButton scale = WallButton<ScaleButton>("Wall Scale Button", kScaleButtonAt, Quad(0.8f, 0.8f, kScaleGreen, kScaleGreen), 1f, material);
            SpinButton spin = WallButton<SpinButton>("Wall Spin Button", kSpinButtonAt, Coloured(SampleParts.Polygon(3), kSpinOrange), 5f, material);
            var controllerObject = new GameObject("Wall Buttons");
            WorldButtonController controller = controllerObject.AddComponent<WorldButtonController>();
            controller.m_Buttons = new WorldButton[] { scale, spin };
            controllerObject.AddComponent<SampleWallDriver>().controller = controller;
        }

        // Its visual at that scale is the first child, which the button scales.
        static T WallButton<T>(string name, Vector3 at, Mesh mesh, float scale, Material material) where T : PoppingButton
        {
            var made = new GameObject(name);
            made.SetActive(false);
            made.transform.position = at;
            made.AddComponent<BoxCollider>().size = new Vector3(0.9f, 0.9f, 0.2f);
            Shape(name + " Visual", made.transform, at, mesh, material).transform.localScale = Vector3.one * scale;
            T button = made.AddComponent<T>();
            made.SetActive(true);
            return button;
        }
    }

    // Takes a fresh touch that starts on one of its parts (the chart or the
    // bottle) before the shelf does and plays its owner's part: the parts
    // hear the owner's touch begin, move and end. The bottle's touch goes on
    // to its tool. The owner's end is told a frame late, so the parts see
    // their touch end first.
    public class SampleStand : QXTouchHandler
    {
        public SprayBottle bottle;
        QXTouch m_Touch;
        bool m_EndPending;
        TouchRegistration m_Registration;

        protected override void OnManagedUpdate()
        {
            if (m_Registration == null)
                m_Registration = new TouchRegistration(OnTouches, QXTouchPriority.Buttons);
            m_Registration.Ensure();
        }

        protected override void OnManagedDestroy()
        {
            if (m_Registration != null)
                m_Registration.Release();
        }

        void OnTouches(List<QXTouch> touches)
        {
            if (m_EndPending)
            {
                m_EndPending = false;
                OnTouchEnded();
            }
            if (m_Touch != null)
            {
                if (m_Touch.phase != QXTouch.kEnded)
                {
                    OnTouchMoved();
                    return;
                }
                ReleaseTouchOnPart(m_Touch.GetTouchWorldRay(), m_Touch);
                m_Touch = null;
                m_EndPending = true;
                return;
            }
            foreach (QXTouch touch in touches)
            {
                if (touch.claimed || touch.phase != QXTouch.kBegan)
                    continue;
                bool marksShelfDrag;
                if (!TryTakeTouch(touch.GetTouchWorldRay(), touch, out marksShelfDrag))
                    return;
                OnTouchBegan();
                touch.claimed = true;
                m_Touch = touch;
                GameController root = GameController.GetRoot();
                if (focusedPart == bottle && root != null)
                    root.toolRack.TouchBegan(touch);
                Debug.Log("Stand: " + focusedPart.name + " touched");
                return;
            }
        }
    }

    // Shows the chart's swatch colours on its swatches' vertices (the salon's
    // own swatch material reads them from its properties).
    public class SampleSwatches : ScriptBehaviour
    {
        public ColorChart chart;

        void LateUpdate()
        {
            if (chart == null)
                return;
            for (int k = 0; k < chart.m_SwatchRenderers.Length && k < chart.swatchColors.Length; ++k)
            {
                MeshFilter filter = chart.m_SwatchRenderers[k].GetComponent<MeshFilter>();
                if (filter == null || filter.sharedMesh == null)
                    continue;
                Color32 colour = chart.swatchColors[k];
                colour.a = 255;
                filter.sharedMesh.colors32 = new[] { colour, colour, colour, colour };
            }
        }
    }

    // The wall buttons' own actions: both show at the start; a click on the
    // scale button hides it and it comes back a second later; the spin
    // button spins. Each click is logged.
    public class SampleWallDriver : ScriptBehaviour
    {
        const float kComeBack = 1f;
        public WorldButtonController controller;
        float m_ShowAgainAt = -1f;
        bool m_Shown;

        void Update()
        {
            if (!m_Shown)
            {
                m_Shown = true;
                controller.clicked = Clicked;
                foreach (WorldButton button in controller.m_Buttons)
                    ((PoppingButton)button).Show();
            }
            if (m_ShowAgainAt >= 0f && Time.time >= m_ShowAgainAt)
            {
                m_ShowAgainAt = -1f;
                ((PoppingButton)controller.m_Buttons[0]).Show();
                Debug.Log("Wall: the scale button is back");
            }
        }

        void Clicked(WorldButton button)
        {
            Debug.Log("Wall: " + button.name + " clicked");
            if (button is ScaleButton)
                m_ShowAgainAt = Time.time + kComeBack;
        }
    }
}
