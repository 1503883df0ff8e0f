using VelmoEngine;

namespace KavoSalon
{
    // Moves the strands along with the finger: the control vectors near the
    // stroke are pushed its way, weighted by how near they are, and a reshape
    // run lets the strand settle. Curly strands pass the push on to their
    // linked neighbours.
    public class CombTool : HairTool
    {
        // The most neighbours one curl push reaches, both sides together.
        const int kNeighbourSteps = 30;
        const float kNeighbourGap = 0.2f;

        [System.NonSerialized] public int strandsPushed;
        [System.NonSerialized] public Vector3 strokeFrom;
        [System.NonSerialized] public Vector3 strokeTo;
        [System.NonSerialized] public Vector3 stroke;
        [System.NonSerialized] public float strokeLength;
        [System.NonSerialized] public int baseReshapeSteps = 5;
        [System.NonSerialized] public int strokeSpeed;
        [System.NonSerialized] public int touchAge;

        // Units a second; a frame without time has no speed.
        public static float StrokeSpeed(float length, float deltaTime)
        {
            return deltaTime > 0f ? length / deltaTime : 0f;
        }

        // The stroke fields of one apply step.
        public void TakeStroke(ToolTouch record, float speedRange)
        {
            strandsPushed = 0;
            strokeFrom = record.worldPoint;
            strokeTo = record.previousWorldPoint;
            stroke = strokeFrom - strokeTo;
            strokeLength = stroke.magnitude;
            baseReshapeSteps = 5;
            strokeSpeed = (int)Mathf.Lerp(0f, speedRange, StrokeSpeed(strokeLength, record.deltaTime) / 5f);
            touchAge = record.touch != null ? record.touch.updateCount : 0;
        }

        public override void OnApply(ToolTouch record)
        {
            TakeStroke(record, 20f);
            bool combed = false;
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null)
                return;
            for (int s = 0; s < hair.strands.Count; ++s)
            {
                HairStrand strand = hair.strands[s];
                if ((strand.kind & kindMask) != 0 && CombStrand(strand, strokeFrom, strokeTo, record.deltaTime))
                    combed = true;
                if (strand.dots.Count > 0)
                    strand.RemoveDotsNear(~0, strokeFrom.x, strokeFrom.y, strokeFrom.z);
            }
            if (combed)
            {
                strandKindTracked = false;
                PushNeighbours(hair, strandsPushed, stroke);
                strandsPushed = 0;
            }
            float speed = StrokeSpeed(strokeLength, record.deltaTime);
            if (!soundActive && speed > 0.2f && combed)
            {
                volume = Mathf.Lerp(1f, 2f, speed / 10f);
                soundActive = true;
            }
            hair.growCounter = 10;
        }

        // Whether the strand was combed.
        public bool CombStrand(HairStrand strand, Vector3 from, Vector3 to, float deltaTime)
        {
            if (strand.isRigid)
                return false;
            Vector2 localFrom = Local(strand, from);
            float radius = strand.toolContact ? 0.5f : 0.12f;
            if (strand.length > 1f)
                radius *= strand.length;
            Vector2[] target = strand.targetShape;
            float[] weights = strand.shapeWeights;
            int count = strand.shapeVectorCount;
            int chosen = -1;
            float best = radius;
            for (int i = strand.isKind1 ? 1 : 0; i < count; ++i)
            {
                float dx = target[i].x - localFrom.x, dy = target[i].y - localFrom.y;
                float d = Mathf.Sqrt(dx * dx + dy * dy);
                weights[i] = Mathf.Min(radius, d);
                if (d - 0.018f * i < best)
                {
                    chosen = i;
                    best = d;
                }
            }
            if (chosen < 0)
            {
                strand.toolContact = false;
                if (strand.reshapeSteps > 0)
                    strand.StrandGrowStep();
                return false;
            }
            int last = count - 1;
            if (strand.length > 0.15f && count > 1 && (strand.mode == 3 ? count == 2 : chosen == last))
                for (int k = 0; k < last; ++k)
                    weights[k] = radius * (1f - 0.1f * k);
            strand.toolContact = true;
            strand.pushVector = localFrom - Local(strand, to);
            strand.pushAge = touchAge;
            float c = AdvanceCombPhase(strand, strand.pushVector.sqrMagnitude, deltaTime);
            if (strand.mode == 3)
                strandsPushed += CombCurl(strand, strand.pushVector, c, radius, localFrom.x, from - to);
            else
                CombStraight(strand, strand.pushVector, c, radius);
            StartReshapeRun(strand, baseReshapeSteps, strokeSpeed);
            return true;
        }

        // A world point in the strand's plane (its local x and y): where the
        // line of sight from the camera the salon is seen through (the root's
        // effects camera) through the point meets that plane, so a finger's
        // point lands on the strand where the finger shows it whatever depth
        // it was taken at (strands lie at depths of their own). Without that
        // camera, straight along the strand's z.
        public static Vector2 Local(HairStrand strand, Vector3 world)
        {
            TransformSnapshot space = strand.cachedTransform;
            Vector3 p = space.InverseTransformPoint(world);
            GameController root = GameController.GetRoot();
            Camera eye = root != null && root.effects != null ? root.effects.effectsCamera : null;
            if (eye != null && p.z != 0f)
            {
                Vector3 sight = eye.orthographic ? space.InverseTransformDirection(eye.transform.forward)
                                                 : p - space.InverseTransformPoint(eye.transform.position);
                if (Mathf.Abs(sight.z) > 1e-6f)
                    p -= sight * (p.z / sight.z);
            }
            return new Vector2(p.x, p.y);
        }

        // Moves the strand's comb phase by the push and reads the comb curve there.
        public static float AdvanceCombPhase(HairStrand strand, float pushSquared, float deltaTime)
        {
            HairSettings settings = HairSettings.Current;
            CombSettings comb = settings != null ? settings.combSettings : null;
            float scale = comb != null && comb.scale > 0f ? comb.scale : 1f;
            float phase = (strand.combPhase + pushSquared * deltaTime * 40f / scale) % 1f;
            strand.combPhase = phase < 0f ? phase + 1f : phase;
            return comb != null && comb.curve != null ? comb.curve.Evaluate(strand.combPhase) : 1f;
        }

        // Long enough strands settle over base steps (plus the stroke's speed
        // outside curls) and a few random ones more.
        public static void StartReshapeRun(HairStrand strand, int baseSteps, int speedSteps)
        {
            if (strand.length <= 0.2f)
                return;
            int n = baseSteps + (strand.mode != 3 ? speedSteps : 0);
            int extra = n / 2 > 0 ? (strand.random != null ? strand.random.Next(0, n / 2) : 0) : 0;
            strand.StartReshape(n + extra);
        }

        // The push grows along the strand as its y follows the curve value.
        public static void CombStraight(HairStrand strand, Vector2 push, float c, float radius)
        {
            Vector2[] target = strand.targetShape;
            for (int i = 1; i < strand.shapeVectorCount; ++i)
            {
                push.y *= c;
                Vector2 p = push * (2f * (radius - strand.shapeWeights[i]));
                Vector2 along = HairMesh.Direction(target[i] - target[i - 1]);
                var normal = new Vector2(-along.y, along.x);
                strand.shapeVelocity[i] = new Vector2(Vector2.Dot(p, normal), Vector2.Dot(p, along));
                target[i] += p;
            }
            strand.ClampStrandShape(1f);
            strand.MarkStrandDirty();
        }

        // A curl's push, strongest at the tip; a strand long enough hands it
        // to its neighbours. Returns how many neighbours it reached.
        public static int CombCurl(HairStrand strand, Vector2 push, float c, float radius, float x, Vector3 stroke)
        {
            Vector2[] target = strand.targetShape;
            float f = 0.1f;
            Vector2 q = push;
            for (int k = 1; k < strand.shapeVectorCount; ++k)
            {
                q.y *= c;
                target[k] += q * (3f * 0.07f * (f + (radius - 0.1f * strand.shapeWeights[k]) / radius * 0.3f));
                f = (int)(k * k) * 0.5f + Mathf.Clamp01(f + 0.5f);
            }
            int reached = 0;
            if (strand.length > 0.1f * strand.maxLength)
                reached = PushAlongLinks(strand, HairMesh.Direction(new Vector2(stroke.x, stroke.y)) * push.magnitude, x);
            strand.ClampStrandShape(1.01f);
            strand.MarkStrandDirty();
            return reached;
        }

        // Walks the links, first on the side of x's sign, then the other, while
        // neighbours' third control vectors lie close; both share one budget.
        public static int PushAlongLinks(HairStrand strand, Vector2 curlPush, float x)
        {
            int budget = kNeighbourSteps, reached = 0;
            int firstSide = x >= 0f ? 1 : -1;
            for (int pass = 0; pass < 2; ++pass)
            {
                int side = pass == 0 ? firstSide : -firstSide;
                HairStrand current = strand;
                while (budget > 0)
                {
                    HairStrandLink link = side < 0 ? current.previousLink : current.nextLink;
                    HairStrand next = link != null ? link.strand : null;
                    if (next == null || ThirdVectorGap(current, next) > kNeighbourGap)
                        break;
                    next.curlPush = curlPush;
                    next.curlPushSide = pass;
                    next.isPushed = true;
                    ++reached;
                    --budget;
                    current = next;
                }
            }
            return reached;
        }

        static float ThirdVectorGap(HairStrand a, HairStrand b)
        {
            Vector3 pa = a.cachedTransform.TransformPoint(ThirdVector(a));
            Vector3 pb = b.cachedTransform.TransformPoint(ThirdVector(b));
            return new Vector2(pa.x - pb.x, pa.y - pb.y).magnitude;
        }

        static Vector2 ThirdVector(HairStrand s)
        {
            return s.targetShape[Mathf.Min(2, s.shapeVectorCount - 1)];
        }

        // The neighbours a curl reached take their push, plus a little of the
        // stroke, unless they are touched themselves. One pass: a neighbour
        // reached twice is counted twice but pushed once.
        public static void PushNeighbours(HairDriver hair, int pushed, Vector3 stroke)
        {
            for (int s = 0; s < hair.strands.Count && pushed > 0; ++s)
            {
                HairStrand strand = hair.strands[s];
                if (!strand.isPushed)
                    continue;
                strand.isPushed = false;
                --pushed;
                if (strand.toolContact || strand.isRigid || strand.mode != 3 || strand.length <= 0.1f * strand.maxLength)
                    continue;
                Vector3 local = strand.cachedTransform.InverseTransformDirection(stroke);
                Vector2 p = strand.curlPush * (strand.curlPushSide == 0 ? 0.4f : 0.7f) + new Vector2(local.x, local.y) * 0.2f;
                Vector2 scaled = Vector2.Scale(p, new Vector2(0.5f, 0.8f)) * (3f * 0.15f);
                float c = 0.1f;
                for (int k = 1; k < strand.shapeVectorCount; ++k)
                {
                    strand.targetShape[k] += scaled * c;
                    c = Mathf.Clamp01(c + 0.5f);
                }
                strand.ClampStrandShape(1f);
                strand.MarkStrandDirty();
            }
        }
    }

    // The comb with a smoothed stroke direction, a slower speed scale and
    // its own rule for which control vector catches the stroke.
    public class BrushTool : HairTool
    {
        [System.NonSerialized] public int strandsPushed;
        [System.NonSerialized] public Vector3 strokeFrom;
        [System.NonSerialized] public Vector3 strokeTo;
        [System.NonSerialized] public Vector3 stroke;
        [System.NonSerialized] public float strokeLength;
        [System.NonSerialized] public int baseReshapeSteps = 5;
        [System.NonSerialized] public int strokeSpeed;
        [System.NonSerialized] public int touchAge;
        [System.NonSerialized] public Vector2 smoothedDirection;

        public override void OnToolInit()
        {
            base.OnToolInit();
            smoothedDirection = Vector2.zero;
        }

        public override void OnApply(ToolTouch record)
        {
            strandsPushed = 0;
            strokeFrom = record.worldPoint;
            strokeTo = record.previousWorldPoint;
            stroke = strokeFrom - strokeTo;
            strokeLength = stroke.magnitude;
            baseReshapeSteps = 5;
            float speed = CombTool.StrokeSpeed(strokeLength, record.deltaTime);
            strokeSpeed = (int)Mathf.Lerp(0f, 10f, speed / 5f);
            touchAge = record.touch != null ? record.touch.updateCount : 0;
            Vector2 unit = HairMesh.Direction(new Vector2(stroke.x, stroke.y));
            Vector2 dir = Vector2.Lerp(smoothedDirection, unit, record.deltaTime * 3f);
            smoothedDirection = unit;
            HairDriver hair = character != null ? character.hair : null;
            if (hair == null)
                return;
            bool brushed = false;
            for (int s = 0; s < hair.strands.Count; ++s)
            {
                HairStrand strand = hair.strands[s];
                if ((strand.kind & kindMask) != 0 && BrushStrand(strand, strokeFrom, strokeTo, dir, record.deltaTime))
                    brushed = true;
                if (strand.dots.Count > 0)
                    strand.RemoveDotsNear(~0, strokeFrom.x, strokeFrom.y, strokeFrom.z);
            }
            if (brushed)
            {
                strandKindTracked = false;
                strokeActive = true;
                CombTool.PushNeighbours(hair, strandsPushed, stroke);
                strandsPushed = 0;
            }
            if (!soundActive && strokeActive && speed > 0.5f)
            {
                soundActive = true;
                strokeActive = false;
                volume = Mathf.Lerp(1f, 4f, speed / 10f);
            }
            hair.growCounter = 10;
        }

        // The brush's catch: which rule caught the strand, by the factor it
        // gives (0.8 held and ahead, 1 held, near and behind, 0.75 near, ahead
        // and within 120 degrees), or 0 for none.
        public static float CatchFactor(bool held, float distance, float along, float angle)
        {
            if (held && along > 0f)
                return 0.8f;
            if (distance < 0.3f && held && along < 0f)
                return 1f;
            if (distance < 0.36f && along > 0f && angle < 120f)
                return 0.75f;
            return 0f;
        }

        public bool BrushStrand(HairStrand strand, Vector3 from, Vector3 to, Vector2 dir, float deltaTime)
        {
            if (strand.isRigid)
                return false;
            Vector3 d3 = strand.cachedTransform.InverseTransformDirection(new Vector3(dir.x, dir.y, 0f));
            var localDir = new Vector2(d3.x, d3.y);
            Vector2 p = CombTool.Local(strand, from);
            Vector2[] target = strand.targetShape;
            float[] weights = strand.shapeWeights;
            float t = 0f, smallest = float.PositiveInfinity;
            for (int i = 0; i < strand.shapeVectorCount; ++i)
            {
                float v = (target[i] - p).magnitude;
                weights[i] = Mathf.Min(v, 0.75f);
                smallest = Mathf.Min(smallest, weights[i]);
                if (t > 0f)
                    continue;
                Vector2 w = p - target[i];
                float g = Vector2.Dot(localDir, w + localDir * 0.05f);
                t = CatchFactor(strand.toolContact, v, g, Vector2.Angle(localDir, w));
            }
            if (t <= 0f)
            {
                strand.toolContact = false;
                if (strand.reshapeSteps > 0 && smallest > 0.3f)
                    strand.StrandGrowStep();
                return false;
            }
            strand.toolContact = true;
            Vector2 push = p - CombTool.Local(strand, to);
            strand.pushVector = push * ((t - weights[Mathf.Min(1, strand.shapeVectorCount - 1)]) * 0.1f);
            float c = CombTool.AdvanceCombPhase(strand, push.sqrMagnitude, deltaTime);
            if (strand.mode == 3)
                BrushCurl(strand, push, c, t, p.x, from - to);
            else
                BrushStraight(strand, push, c, t);
            CombTool.StartReshapeRun(strand, baseReshapeSteps, strokeSpeed);
            return true;
        }

        public void BrushStraight(HairStrand strand, Vector2 push, float c, float t)
        {
            CombTool.CombStraight(strand, push, c, t);
        }

        public void BrushCurl(HairStrand strand, Vector2 push, float c, float t, float x, Vector3 worldStroke)
        {
            strandsPushed += CombTool.CombCurl(strand, push, c, t, x, worldStroke);
        }
    }
}
