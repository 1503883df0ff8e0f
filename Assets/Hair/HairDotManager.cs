using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The pool of hair dots (at most 500 made, never destroyed) and the one
    // sprite quad they all draw into; the oldest are released when more than
    // 475 are active.
    public class HairDotManager
    {
        public const int kCapacity = 500;
        const int kKeep = 475;

        public HairSpriteQuad quad;
        public DotDepthProvider depthProvider;
        public DotLayerSource dotLayers;
        public DotDepthGroup currentGroup;
        public List<DotDepthGroup> groups = new List<DotDepthGroup>(52);
        public List<HairDot> activeDots = new List<HairDot>(kCapacity);
        public List<HairDot> freeDots = new List<HairDot>(kCapacity);
        public int createdCount;

        // Both set-up steps at once: the lists and the quad under the given
        // parent with the sprite material, then the depths and layers.
        public HairDotManager(Transform parent, Material spriteMaterial, DotDepthProvider provider, DotLayerSource layers)
        {
            quad = new HairSpriteQuad(parent, spriteMaterial, kCapacity);
            depthProvider = provider;
            dotLayers = layers;
        }

        // The root controller's manager, or none without a root.
        public static HairDotManager GetDotManager()
        {
            GameController root = GameController.GetRoot();
            return root != null ? root.dotManager : null;
        }

        public HairDot TakeDot()
        {
            HairDot dot;
            if (freeDots.Count > 0)
            {
                dot = freeDots[freeDots.Count - 1];
                freeDots.RemoveAt(freeDots.Count - 1);
            }
            else if (createdCount < kCapacity)
            {
                dot = new HairDot(quad, this) { firstVertex = 4 * createdCount };
                ++createdCount;
            }
            else
                return null;
            if (activeDots.Count > kKeep && createdCount > kKeep)
            {
                int release = createdCount - kKeep;
                for (int i = 0; i < release && i < activeDots.Count; ++i)
                    activeDots[i].RemoveFromStrand();
            }
            int layers = dotLayers.GetLayerCount();
            if (currentGroup == null || layers != currentGroup.number + 1)
            {
                currentGroup = dotLayers.OpenDepthGroup();
                groups.Add(currentGroup);
            }
            dot.depthGroup = currentGroup;
            currentGroup.userCount += 1;
            activeDots.Add(dot);
            quad.SetVisible(true);
            return dot;
        }

        public void ReturnDot(HairDot dot)
        {
            DotDepthGroup group = dot.depthGroup;
            if (group != null)
            {
                group.userCount -= 1;
                if (group.userCount <= 0)
                {
                    groups.Remove(group);
                    dotLayers.ReleaseDepthGroup(group);
                    if (currentGroup == group)
                        currentGroup = null;
                }
            }
            activeDots.Remove(dot);
            if (activeDots.Count == 0)
                quad.SetVisible(false);
            freeDots.Add(dot);
        }

        // Last to first: a dot that finishes leaves the list behind the walk.
        public void UpdateDots()
        {
            if (activeDots.Count == 0)
                return;
            for (int i = activeDots.Count - 1; i >= 0; --i)
                if (i < activeDots.Count)
                    activeDots[i].UpdateDot();
            quad.Upload();
        }

        public bool IsAnyDotNear(float x, float y, float z)
        {
            float r2 = HairDot.dotRadius * HairDot.dotRadius;
            for (int i = 0; i < activeDots.Count; ++i)
            {
                Vector3 p = activeDots[i].position;
                float dx = p.x - x, dy = p.y - y;
                if (dx * dx + dy * dy < r2)
                    return true;
            }
            return false;
        }

        // The salon's way to put a dot on a strand: none when the pool is exhausted.
        public HairDot CreateDot(HairDotRequest request)
        {
            HairDot dot = TakeDot();
            if (dot != null)
                dot.Setup(request);
            return dot;
        }
    }
}
