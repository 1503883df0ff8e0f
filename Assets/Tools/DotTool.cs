using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // Sticks dots onto the strands it passes over, every 0.1 s or 0.1 units
    // of travel, up to three an application, each a tile of the dot atlas
    // chosen by the strand; a dot already at the point pops instead.
    public class DotTool : HairTool
    {
        const float kPlaceGap = 0.1f;
        const float kReach = 0.15f;
        const float kPlaceSoundGap = 0.15f;
        const int kDotsPerCount = 4;

        public HairDotSettings m_DotSettings;
        public Object m_PlaceSound;
        public Object m_EndSound;
        [System.NonSerialized] public bool placedThisFrame;
        [System.NonSerialized] public bool placedThisUse;
        [System.NonSerialized] public float travel;
        [System.NonSerialized] public float elapsed;
        [System.NonSerialized] public SoundSource placeSource;
        [System.NonSerialized] public SoundSource endSource;
        [System.NonSerialized] public bool hasUseSound;
        [System.NonSerialized] public float lastPlaceSoundTime;

        // Settings already reported as naming no tile of their atlas.
        static readonly HashSet<HairDotSettings> s_Reported = new HashSet<HairDotSettings>();

        public override void OnToolInit()
        {
            isSelected = false;
            if (m_DotSettings != null)
                m_DotSettings.ComputeDurations();
            hasUseSound = useSound != null;
        }

        public override void OnToolTouchBegan(QXTouch touch, float deltaTime)
        {
            elapsed = 0.11f;
            lastPlaceSoundTime = 0f;
            soundActive = false;
            placedThisFrame = placedThisUse = false;
            placeSource = endSource = null;
        }

        public override void OnApply(ToolTouch record)
        {
            travel += (record.worldPoint - record.previousWorldPoint).magnitude;
            elapsed += record.deltaTime;
            if (!(elapsed > kPlaceGap || travel > kPlaceGap))
                return;
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null || m_DotSettings == null)
                return;
            int budget = 2;
            bool placed = false;
            Vector3 p = record.worldPoint;
            for (int s = 0; s < hair.strands.Count && budget >= 0; ++s)
            {
                HairStrand strand = hair.strands[s];
                bool h = PlaceDot(strand, p);
                if (!h && !placed)
                    strand.RemoveDotsNear(~m_DotSettings.kind, p.x, p.y, p.z);
                placed |= h;
                if (h)
                    budget -= 1;
            }
            if (!placed)
                return;
            travel = 0f;
            if (!hasUseSound)
            {
                soundActive = true;
            }
            else if (record.time > lastPlaceSoundTime + kPlaceSoundGap)
            {
                soundActive = true;
                lastPlaceSoundTime = record.time;
            }
            elapsed = 0f;
            placedThisFrame = placedThisUse = true;
        }

        // Whether a dot was asked for.
        public bool PlaceDot(HairStrand strand, Vector3 p)
        {
            if (strand.pendingDot != null || strand.dots.Count >= kDotsPerCount * strand.secondCount)
                return false;
            Vector2 local = CombTool.Local(strand, p);
            int index = -1;
            float best = kReach;
            HairStrandPoint[] chain = strand.points.points;
            for (int j = 0; j < strand.points.pointCount; ++j)
            {
                float d = Mathf.Abs(chain[j].position.x - local.x) + Mathf.Abs(chain[j].position.y - local.y);
                if (d < best)
                {
                    best = d;
                    index = j;
                }
            }
            if (index < 0)
                return false;
            if (strand.isRigid)
                index = strand.secondCount;
            int o = Mathf.Min(index, strand.pointCount - 1);
            foreach (HairDot dot in strand.dots)
                if (dot.pointIndex == o)
                {
                    dot.Pulse();
                    return false;
                }
            Rect tile;
            if (!TileFor(m_DotSettings, strand.strandIndex, randomValue, out tile))
            {
                if (s_Reported.Add(m_DotSettings))
                    Debug.LogWarning("Dot settings " + m_DotSettings.name + " name no tile of their atlas");
                return false;
            }
            strand.RequestDot(o, m_DotSettings, Vector3.zero, tile.xMin, tile.yMax, tile.xMax, tile.yMin);
            return true;
        }

        // The atlas tile of a strand's dot; false when the settings name none
        // (a tile count that is no positive square, or a tile outside it).
        public static bool TileFor(HairDotSettings settings, int strandIndex, float random, out Rect tile)
        {
            tile = new Rect();
            int count = settings.tileCount, variants = settings.variantCount;
            int n = (int)Mathf.Sqrt(count);
            while ((n + 1) * (n + 1) <= count)
                ++n;
            if (count <= 0 || n * n != count || variants < 0)
                return false;
            int u = strandIndex + (int)(random * variants);
            int k = count - 1 - settings.firstTile - (variants > 0 ? u % variants : u);
            if (k < 0 || k >= count)
                return false;
            int row = k / n, column = n - 1 - k % n;
            tile = new Rect((float)column / n, (float)row / n, 1f / n, 1f / n);
            return true;
        }

        public override void OnToolTouchMoved(ToolTouch record)
        {
            UpdateEffects(record);
            if (placedThisFrame && placeSource == null)
            {
                placeSource = soundPlayer.PlaySound(m_PlaceSound, ShapingTools.Pan(record.touch), -1f, -1f);
                placedThisFrame = false;
            }
        }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime)
        {
            if (placedThisUse)
                endSource = soundPlayer.PlaySound(m_EndSound, ShapingTools.Pan(touch), -1f, -1f);
        }
    }
}
