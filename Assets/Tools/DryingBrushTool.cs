using VelmoEngine;

namespace KavoSalon
{
    // Brushes strands along with the finger while drying them: vectors in
    // reach follow the finger's move, harder the nearer; the wet darkening
    // fades, dots drop off and a longer strand settles afterwards.
    public class DryingBrushTool : HairTool
    {
        const int kDryReaction = 15;
        const float kReach = 0.3f;
        const float kContactReach = 0.6f;

        [System.NonSerialized] public int strokeFrames;
        [System.NonSerialized] public bool reacting;

        public override void OnApply(ToolTouch record)
        {
            HairDriver hair = character != null ? character.hair : null;
            if (record.touch == null || hair == null)
                return;
            strokeFrames = record.touch.updateCount;
            bool changed = false;
            foreach (HairStrand strand in hair.strands)
                changed |= BrushStrand(strand, record.worldPoint, record.previousWorldPoint, record.deltaTime);
            float moved = new Vector2(record.worldPoint.x - record.previousWorldPoint.x,
                                      record.worldPoint.y - record.previousWorldPoint.y).magnitude;
            if (!soundActive && changed && CombTool.StrokeSpeed(moved, record.deltaTime) > 0.002f)
                soundActive = true;
            reacting = soundActive;
            hair.growCounter = 10;
        }

        // Whether the strand was brushed.
        public bool BrushStrand(HairStrand strand, Vector3 p, Vector3 previous, float deltaTime)
        {
            Vector2 local = CombTool.Local(strand, p);
            float m = strand.toolContact ? kContactReach : kReach;
            if (strand.length > 1f)
                m *= strand.length * 0.5f;
            Vector2[] target = strand.targetShape;
            float[] weights = strand.shapeWeights;
            int count = strand.shapeVectorCount;
            int nearest = -1;
            float best = m;
            for (int i = 0; i < count; ++i)
            {
                float w = (target[i] - local).magnitude;
                weights[i] = Mathf.Min(w, m);
                if (w < best)
                {
                    best = w;
                    nearest = i;
                }
            }
            if (nearest < 0)
            {
                strand.toolContact = false;
                if (strand.GetReshapeSteps() > 0)
                    strand.StrandGrowStep();
                return false;
            }
            strand.dotDropDelay = -0.1f;
            strand.DropDots(p.x, p.y, p.z);
            strand.SetColorAmount(strand.colorAmount - deltaTime * 0.12f);
            if (strand.isRigid)
                return true;
            if (nearest == count - 1 && strand.length > 0.15f && count >= 2)
                for (int j = 0; j <= count - 2; ++j)
                    weights[j] = m - m * j * 0.1f;
            if (!strand.toolContact)
                strand.contactStartTime = FrameClock.time;
            strand.toolContact = true;
            Vector2 move = local - CombTool.Local(strand, previous);
            strand.pushVector = move;
            strand.pushAge = strokeFrames;
            for (int k = 1; k < count; ++k)
            {
                Vector2 h = move * (3f * (m - weights[k]));
                Vector2 d = HairMesh.Direction(target[k] - target[k - 1]);
                var n = new Vector2(-d.y, d.x);
                strand.shapeVelocity[k] = 0.5f * new Vector2(Vector2.Dot(h, n), Vector2.Dot(h, d));
                target[k] += h;
            }
            strand.ClampStrandShape(1f);
            strand.MarkStrandDirty();
            if (strand.length > 0.2f)
            {
                float f = strand.mode == 3 ? 2f : 10f;
                strand.StartReshape((int)(f + randomValue * f));
            }
            return true;
        }

        public override void OnToolTouchMoved(ToolTouch record)
        {
            UpdateEffects(record);
            ShapingTools.React(this, reacting ? kDryReaction : 0);
        }

        public override void OnToolTouchEnded(QXTouch touch, float deltaTime) { ShapingTools.React(this, 0); }
    }
}
