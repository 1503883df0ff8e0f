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
        static Mesh Polygon(int corners)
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
