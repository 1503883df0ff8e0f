using System.Collections.Generic;

namespace KavoSalon
{
    // A depth shared by the dots taken while one layer of hair decoration was
    // current, with the number of dots using it.
    public class DotDepthGroup
    {
        public int number;
        public int userCount;
        public float depth;
    }

    // Where dots sit in depth: the value they take and how much further back
    // a back-layer strand's dots go.
    public class DotDepthProvider
    {
        public float dotDepth;
        public float backLayerOffset;

        public float GetDotDepth() { return dotDepth; }
        public float GetBackLayerOffset() { return backLayerOffset; }
    }

    // The decoration layers of a character, one per open depth group: a new
    // group is numbered with the layer count and sits a step nearer than the last.
    public class DotLayerSource
    {
        public float baseDepth;
        public float depthStep = -0.001f;
        public readonly List<DotDepthGroup> groups = new List<DotDepthGroup>();

        public int GetLayerCount() { return groups.Count; }

        public DotDepthGroup OpenDepthGroup()
        {
            int layer = groups.Count;
            var group = new DotDepthGroup { number = layer, depth = baseDepth + depthStep * layer };
            groups.Add(group);
            return group;
        }

        public void ReleaseDepthGroup(DotDepthGroup group) { groups.Remove(group); }
    }
}
