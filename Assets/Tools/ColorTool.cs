using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // One colour mode of the colour tool: its brush, sounds and spray.
    [Serializable]
    public class ColorToolMode
    {
        public int m_Id;
        // Turns a point's distance into the falloff curve's parameter, and
        // its paint amount into a blend factor.
        public float m_BrushSize = 1f;
        public Object m_SelectSound;
        public float m_SelectPan;
        public Object m_UseSound;
        public Object m_BeginSound;
        public Object m_EndSound;
        public GameObject m_ParticlePrefab;
        [NonSerialized] public ParticleGroup ParticleGroup;
    }

    // Dyes the hair: sprays particles running through the current hair
    // gradient and paints the points near the finger with the gradient laid
    // out root to tip, each point at most to full paint within a stroke.
    public class ColorTool : HairTool
    {
        public ColorToolMode[] m_Modes = new ColorToolMode[0];
        [NonSerialized] public ColorToolMode selectedMode;
        [NonSerialized] public Object beginSound;
        [NonSerialized] public Object endSound;
        public float m_StartRadius = 0.06f;
        public float m_MaxRadius = 0.4f;
        [NonSerialized] public float paintRadius = 0.06f;
        // One amount a point of the whole hair mesh, cleared when a stroke ends.
        [NonSerialized] public float[] paintAmounts;
        [NonSerialized] public float gradientPhase;
        int m_SelectedModeId;

        // Modes already reported as unable to paint, each logged once.
        readonly HashSet<ColorToolMode> m_ReportedModes = new HashSet<ColorToolMode>();

        public int SelectedModeId
        {
            get { return m_SelectedModeId; }
            set { m_SelectedModeId = value; }
        }

        public override void OnToolInit()
        {
            base.OnToolInit();
            foreach (ColorToolMode mode in m_Modes)
                if (mode != null)
                    mode.ParticleGroup = effects != null ? effects.GetParticleGroup(mode.m_ParticlePrefab) : null;
        }

        // With no mode of that id the previous selection stays (none: nothing changes).
        public void SelectMode(int id)
        {
            if (selectedMode != null && selectedMode.m_Id != id && selectedMode.ParticleGroup != null)
                selectedMode.ParticleGroup.Stop();
            foreach (ColorToolMode mode in m_Modes)
                if (mode != null && mode.m_Id == id)
                {
                    selectedMode = mode;
                    break;
                }
            if (selectedMode == null)
                return;
            SelectedModeId = selectedMode.m_Id;
            beginSound = selectedMode.m_BeginSound;
            endSound = selectedMode.m_EndSound;
            selectSound = selectedMode.m_SelectSound;
            loopSound = selectedMode.m_UseSound;
            selectSoundPan = selectedMode.m_SelectPan;
        }

        public override void OnToolTouchBegan(QXTouch touch, float deltaTime)
        {
            if (soundPlayer != null && beginSound != null)
                soundPlayer.PlaySound(beginSound, ToolSoundPlayer.ScreenXToPan(touch.position.x), -1f, -1f);
        }

        public override void OnApply(ToolTouch record)
        {
            HairDriver hair = character != null ? character.hair : null;
            Gradient gradient = CurrentGradient();
            if (hair != null && gradient != null && CanPaint())
                for (int s = 0; s < hair.strands.Count; ++s)
                    Paint(hair.strands[s], record.worldPoint, record.deltaTime, gradient);
            if (strokeActive)
                animRequest = kAnimReaction;
            soundActive = true;
        }

        public override void OnToolTouchMoved(ToolTouch record)
        {
            UpdateEffects(record);
            UpdateSpray(record.worldPoint);
        }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime)
        {
            if (soundPlayer != null && endSound != null && touch != null)
                soundPlayer.PlaySound(endSound, ToolSoundPlayer.ScreenXToPan(touch.position.x), -1f, -1f);
            soundActive = false;
            paintRadius = m_StartRadius;
            if (paintAmounts != null)
                Array.Clear(paintAmounts, 0, paintAmounts.Length);
            if (character != null && character.animation != null)
                character.animation.PlayReaction(0);
            ParticleGroup group = selectedMode != null ? selectedMode.ParticleGroup : null;
            if (group != null && group.IsPlaying())
                group.Stop();
            if (strokeActive)
            {
                animWeight = 0.3f;
                animParam = 0f;
                animRequest = kAnimFeedback;
            }
        }

        static Gradient CurrentGradient() { return GameSettings.GetGameSettings().currentGradient; }

        // The spray runs through the gradient ten times a second and follows the finger.
        public void UpdateSpray(Vector3 worldPoint)
        {
            gradientPhase += 10f * FrameClock.deltaTime;
            if (gradientPhase > 1f)
                gradientPhase %= 1f;
            ParticleGroup group = selectedMode != null ? selectedMode.ParticleGroup : null;
            if (group == null)
                return;
            group.SetPosition(effects != null ? effects.ProjectToEffectsPlane(worldPoint) : worldPoint);
            if (!group.IsPlaying())
                group.Play();
            Gradient gradient = CurrentGradient();
            if (gradient == null)
                return;
            Color c = gradient.Evaluate(gradientPhase) * 1.1f;
            group.SetStartColor(c.r, c.g, c.b);
        }

        // A mode without a brush cannot turn distances into paint.
        bool CanPaint()
        {
            if (selectedMode == null)
                return false;
            if (selectedMode.m_BrushSize > 0f)
                return true;
            if (m_ReportedModes.Add(selectedMode))
                Debug.LogWarning("Colour mode " + selectedMode.m_Id + " has no brush size and paints nothing");
            return false;
        }

        public void PaintStrand(HairStrand strand, Vector3 worldPoint, float deltaTime)
        {
            Gradient gradient = CurrentGradient();
            if (gradient != null && CanPaint())
                Paint(strand, worldPoint, deltaTime, gradient);
        }

        void Paint(HairStrand strand, Vector3 worldPoint, float deltaTime, Gradient gradient)
        {
            Vector2 local = CombTool.Local(strand, worldPoint);
            List<HairDot> dots = strand.dots;
            if (dots.Count > 0)
            {
                Color32 dotColour = gradient.Evaluate(0.5f);
                for (int d = 0; d < dots.Count; ++d)
                    if ((CombTool.Local(strand, dots[d].position) - local).magnitude < 0.2f)
                        dots[d].Tint(dotColour);
            }
            HairStrandPoints chain = strand.points;
            if (chain.hidden)
                return;
            HairMesh mesh = chain.hairMesh;
            int slots = mesh.colours.Length / 2;
            if (paintAmounts == null || paintAmounts.Length != slots)
            {
                paintAmounts = new float[slots];
                paintRadius = m_StartRadius;
            }

            int first = chain.firstVertex, n = strand.pointCount;
            float best = m_MaxRadius;
            bool qualified = false;
            int lowest = int.MaxValue;
            Vector2[] target = strand.targetShape;
            for (int i = 0; i < strand.shapeVectorCount; ++i)
            {
                float dx = target[i].x - local.x, dy = target[i].y - local.y;
                float d = Mathf.Sqrt(dx * dx + dy * dy);
                if (d >= best)
                    continue;
                qualified = true;
                PaintPass(strand, gradient, local, first, n, deltaTime, ref lowest);
                best = d;
            }
            paintRadius = Mathf.Min(paintRadius + deltaTime * 0.003f, m_MaxRadius);
            if (strokeActive)
            {
                strand.lengthLimitArmed = true;
                float reach = Mathf.Clamp01((float)((long)lowest - first) / (2f * GameSettings.hairPointsPerStrand));
                strand.lengthLimit = Mathf.Min(strand.lengthLimit, reach * strand.length);
            }
            if (!qualified || lowest == int.MaxValue)
                return;
            if (!strand.isBackLayer)
                strand.ApplyStrandColour((1f - HairMesh.Direction(strand.targetShape[1]).y) * 0.5f);
            strand.SetColorAmount(strand.colorAmount);
        }

        // Raises the paint of the strand's points within the radius and blends
        // their colours towards the gradient by it.
        void PaintPass(HairStrand strand, Gradient gradient, Vector2 local, int first, int n, float deltaTime, ref int lowest)
        {
            HairMesh mesh = strand.points.hairMesh;
            Vector3[] vertices = mesh.vertices;
            Color32[] colours = mesh.colours;
            float brush = selectedMode.m_BrushSize;
            AnimationCurve falloff = Falloff();
            float shade = 1f + (strand.strandIndex % 4) * 0.02f;
            for (int j = 0; j < n; ++j)
            {
                int v = first + 2 * j;
                float u = new Vector2(vertices[v].x - local.x, vertices[v].y - local.y).magnitude;
                if (u >= paintRadius)
                    continue;
                // One slot a point.
                int slot = v / 2;
                if (paintAmounts[slot] >= 1f)
                    continue;
                Color colour = gradient.Evaluate(n > 1 ? (float)j / (n - 1) : 0f) / shade;
                float k = falloff != null ? falloff.Evaluate(u / brush) : 1f;
                float amount = Mathf.Min(k * (deltaTime * 0.5f + paintAmounts[slot]), 1f);
                paintAmounts[slot] = amount;
                Color32 blended = Color32.Lerp(colours[v], colour, amount / brush);
                colours[v] = blended;
                colours[v + 1] = blended;
                strokeActive = true;
                if (v < lowest)
                    lowest = v;
            }
            mesh.MarkColoursChanged();
        }

        static AnimationCurve Falloff()
        {
            GameController root = GameController.GetRoot();
            return root != null && root.stylingSettings != null ? root.stylingSettings.colourFalloff : null;
        }
    }
}
