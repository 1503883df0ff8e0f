using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public enum ProbeMood
    {
        Calm = 0,
        Happy = 3,
        Grumpy = 7,
    }

    [Serializable]
    public class ProbeShade
    {
        public string name;
        public Color color;
    }

    [Serializable]
    public class ProbeStyle
    {
        public string name;
        public int length;
        public ProbeShade shade;
    }

    // One field of each kind the game's scripts store; the data builder's
    // test recipe sets every one (tools/DataBuilder/GameScenes.cpp).
    public class FieldProbe : ScriptBehaviour
    {
        public int count;
        public float speed;
        public bool flag;
        public string title;
        public ProbeMood mood;
        public Vector2 offset;
        public Vector3 position;
        public Quaternion turn;
        public Color tint;
        public Color32 tint32;
        public AnimationCurve ease;
        public Gradient shades;
        public LayerMask mask;
        public int[] steps;
        public List<ProbeStyle> styles;
        public Transform sibling;
        public PrefabPart prefabPart;
        public Material material;
        public ProbeSettings settings;
        // A list of references: the scene's asset, then a component.
        public VelmoEngine.Object[] targets;
        // A row of the built-in resources, a file not read yet when the scene loads.
        public Mesh builtinMesh;
        // Not stored: a recipe that sets it is refused.
        [NonSerialized] public int scratch;
    }

    // A script asset of the game's kind: settings stored beside the scene.
    public class ProbeSettings : ScriptableObject
    {
        public float volume;
        public string label;
    }

    // The script of the resources' prefab and of its child: a reference inside
    // the prefab (its child's transform), the child's part in a list, the
    // resources' texture and a number; it counts its wakes (not stored).
    public class ResourcePart : ScriptBehaviour
    {
        public Transform tip;
        public List<ResourcePart> parts;
        public Texture2D texture;
        public int count;
        [NonSerialized] public int wakes;

        void Awake() { ++wakes; }
    }

    // The script of the stored prefab: a reference inside the prefab (its
    // child) and one to an asset.
    public class PrefabPart : ScriptBehaviour
    {
        public Transform tip;
        public Material material;
    }
}
