using VelmoEngine;
using KavoSalon;

namespace VelmoBench
{
    // One application of the comb and of the colour tool with the finger on
    // the crown of a 300-strand hair, against plain loops doing the same
    // arithmetic on flat arrays with the same curve and gradient calls.
    // Every loop answers the applications it made.
    public static class StylingLoop
    {
        const int kStrands = 300;
        const int kPoints = 18;
        const int kVectors = 4;
        const float kDeltaTime = 1f / 60f;
        const int kCrownStrand = kStrands / 2;

        static HairDriver s_Hair;
        static HairMesh s_Mesh;
        static CombTool s_Comb;
        static ColorTool s_Colour;
        static Vector3 s_Finger, s_Step;
        static AnimationCurve s_CombCurve, s_Falloff;
        static Gradient s_Gradient;
        static float s_CombScale;

        // The plain loops' copies: matrices, control vectors (x, y), weights,
        // velocities, contacts, phases, reshape steps, generators, lengths;
        // the vertices, colours and paint of the whole hair.
        static Matrix4x4[] s_ToLocal;
        static float[] s_Target, s_Weights, s_Velocity, s_Phase, s_Length, s_Limit;
        static bool[] s_Contact;
        static int[] s_Reshape;
        static System.Random[] s_Random;
        static Vector3[] s_Vertices;
        static Color32[] s_Colours, s_StrandColours, s_BaseColours;
        static float[] s_Paint;
        static float s_PaintRadius = 0.06f;
        static int s_CombPass, s_FloorPass;

        public static int Setup()
        {
            s_Hair = BenchHair.Build(kStrands);
            if (s_Hair == null)
                return 0;
            s_Mesh = s_Hair.hairMesh;
            GameController root = GameController.GetRoot();
            s_Hair.RefreshTransforms();

            var gradient = new Gradient();
            gradient.SetKeys(new[] { new GradientColorKey(new Color(0.7f, 0.1f, 0.25f), 0f), new GradientColorKey(new Color(1f, 0.85f, 0.35f), 1f) },
                             new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(1f, 1f) });
            GameSettings.GetGameSettings().currentGradient = gradient;
            s_Gradient = gradient;
            s_CombCurve = root.hairSettings.combSettings.curve;
            s_CombScale = root.hairSettings.combSettings.scale;
            s_Falloff = root.stylingSettings.colourFalloff;

            // On a game object: a behaviour made with new has no engine object
            // and tests equal to null, so the tools would return at once.
            var character = new GameObject("Customer").AddComponent<SalonCharacter>();
            character.hair = s_Hair;
            character.transform = s_Hair.transform;
            s_Comb = new GameObject("Comb").AddComponent<CombTool>();
            s_Comb.InitTool(character);
            s_Colour = new GameObject("Colour Tool").AddComponent<ColorTool>();
            s_Colour.m_Modes = new[] { new ColorToolMode { m_Id = 0, m_BrushSize = 1f } };
            s_Colour.InitTool(character);
            s_Colour.SelectMode(0);

            // The finger on the crown strand's ribbon edge, between its second
            // and third control vectors.
            HairStrand crown = s_Hair.strands[kCrownStrand];
            Vector3 edge = s_Mesh.vertices[crown.points.firstVertex + 2 * 7];
            s_Finger = crown.cachedTransform.TransformPoint(new Vector3(edge.x, edge.y, 0f));
            s_Step = new Vector3(0.002f, 0f, 0f);

            s_ToLocal = new Matrix4x4[kStrands];
            s_Target = new float[2 * kVectors * kStrands];
            s_Velocity = new float[2 * kVectors * kStrands];
            s_Weights = new float[kVectors * kStrands];
            s_Contact = new bool[kStrands];
            s_Phase = new float[kStrands];
            s_Length = new float[kStrands];
            s_Limit = new float[kStrands];
            s_Reshape = new int[kStrands];
            s_Random = new System.Random[kStrands];
            s_BaseColours = new Color32[kStrands];
            for (int s = 0; s < kStrands; ++s)
            {
                HairStrand strand = s_Hair.strands[s];
                s_ToLocal[s] = strand.cachedTransform.worldToLocal;
                for (int i = 0; i < kVectors; ++i)
                {
                    s_Target[2 * (kVectors * s + i)] = strand.targetShape[i].x;
                    s_Target[2 * (kVectors * s + i) + 1] = strand.targetShape[i].y;
                }
                s_Length[s] = strand.length;
                s_Limit[s] = float.PositiveInfinity;
                s_Random[s] = new System.Random(s);
                s_BaseColours[s] = strand.colouring.baseColour;
            }
            s_Vertices = (Vector3[])s_Mesh.vertices.Clone();
            s_Colours = (Color32[])s_Mesh.colours.Clone();
            s_StrandColours = (Color32[])s_Mesh.strandColours.Clone();
            s_Paint = new float[s_Colours.Length / 2];
            return ToolsReachStrands() ? kStrands : 0;
        }

        // One stroke of each tool must comb and tint strands under the finger,
        // or the rows would time the tools' early returns.
        static bool ToolsReachStrands()
        {
            Comb(1);
            int combed = 0;
            foreach (HairStrand strand in s_Hair.strands)
                if (strand.toolContact)
                    ++combed;
            Color32[] before = (Color32[])s_Mesh.colours.Clone();
            Colour(1);
            Color32[] after = s_Mesh.colours;
            int tinted = 0;
            for (int i = 0; i < after.Length; ++i)
                if (!after[i].Equals(before[i]))
                    ++tinted;
            if (combed == 0 || tinted == 0)
                Debug.LogError("Styling bench: the comb touched " + combed + " strands and the colour tool " + tinted + " vertices");
            return combed > 0 && tinted > 0;
        }

        static ToolTouch Stroke()
        {
            return new ToolTouch { worldPoint = s_Finger, previousWorldPoint = s_Finger, deltaTime = kDeltaTime };
        }

        public static int Comb(int passes)
        {
            ToolTouch record = Stroke();
            for (int pass = 0; pass < passes; ++pass)
            {
                // Back and forth over the crown, so the shapes stay bounded.
                Vector3 step = (s_CombPass++ % 2 == 0) ? s_Step : -s_Step;
                record.worldPoint = s_Finger + step;
                s_Comb.OnApply(record);
            }
            return passes;
        }

        public static int CombFloor(int passes)
        {
            float[] t = s_Target, w = s_Weights, vel = s_Velocity;
            for (int pass = 0; pass < passes; ++pass)
            {
                Vector3 step = (s_FloorPass++ % 2 == 0) ? s_Step : -s_Step;
                Vector3 from = s_Finger + step, to = s_Finger;
                Vector3 stroke = from - to;
                float strokeLength = stroke.magnitude;
                int speedSteps = (int)Mathf.Lerp(0f, 20f, strokeLength / kDeltaTime / 5f);
                for (int s = 0; s < kStrands; ++s)
                {
                    Vector3 lf = s_ToLocal[s].MultiplyPointAffine(from), lt = s_ToLocal[s].MultiplyPointAffine(to);
                    float radius = s_Contact[s] ? 0.5f : 0.12f;
                    if (s_Length[s] > 1f)
                        radius *= s_Length[s];
                    int c = 2 * kVectors * s, wc = kVectors * s, chosen = -1;
                    float best = radius;
                    for (int i = 0; i < kVectors; ++i)
                    {
                        float dx = t[c + 2 * i] - lf.x, dy = t[c + 2 * i + 1] - lf.y;
                        float d = Mathf.Sqrt(dx * dx + dy * dy);
                        w[wc + i] = Mathf.Min(radius, d);
                        if (d - 0.018f * i < best)
                        {
                            chosen = i;
                            best = d;
                        }
                    }
                    if (chosen < 0)
                    {
                        s_Contact[s] = false;
                        continue;
                    }
                    if (chosen == kVectors - 1)
                        for (int k = 0; k < kVectors - 1; ++k)
                            w[wc + k] = radius * (1f - 0.1f * k);
                    s_Contact[s] = true;
                    float px = lf.x - lt.x, py = lf.y - lt.y;
                    float phase = (s_Phase[s] + (px * px + py * py) * kDeltaTime * 40f / s_CombScale) % 1f;
                    s_Phase[s] = phase;
                    float cv = s_CombCurve.Evaluate(phase);
                    for (int i = 1; i < kVectors; ++i)
                    {
                        py *= cv;
                        float f = 2f * (radius - w[wc + i]);
                        float qx = px * f, qy = py * f;
                        float ax = t[c + 2 * i] - t[c + 2 * i - 2], ay = t[c + 2 * i + 1] - t[c + 2 * i - 1];
                        float al = Mathf.Sqrt(ax * ax + ay * ay);
                        float ux = al > 1e-5f ? ax / al : 0f, uy = al > 1e-5f ? ay / al : 0f;
                        vel[c + 2 * i] = -uy * qx + ux * qy;
                        vel[c + 2 * i + 1] = ux * qx + uy * qy;
                        t[c + 2 * i] += qx;
                        t[c + 2 * i + 1] += qy;
                    }
                    float b = 0.25f * s_Length[s];
                    for (int i = 0; i < kVectors - 1; ++i)
                    {
                        float sx = t[c + 2 * i + 2] - t[c + 2 * i], sy = t[c + 2 * i + 3] - t[c + 2 * i + 1];
                        float d = Mathf.Sqrt(sx * sx + sy * sy);
                        if (d > b)
                        {
                            t[c + 2 * i + 2] = t[c + 2 * i] + sx * (b / d);
                            t[c + 2 * i + 3] = t[c + 2 * i + 1] + sy * (b / d);
                        }
                    }
                    int n = 5 + speedSteps;
                    s_Reshape[s] = n + s_Random[s].Next(0, n / 2);
                }
            }
            return passes;
        }

        public static int Colour(int passes)
        {
            ToolTouch record = Stroke();
            for (int pass = 0; pass < passes; ++pass)
                s_Colour.OnApply(record);
            return passes;
        }

        public static int ColourFloor(int passes)
        {
            float[] t = s_Target, paint = s_Paint;
            Vector3[] vertices = s_Vertices;
            Color32[] colours = s_Colours;
            for (int pass = 0; pass < passes; ++pass)
                for (int s = 0; s < kStrands; ++s)
                {
                    Vector3 local = s_ToLocal[s].MultiplyPointAffine(s_Finger);
                    int c = 2 * kVectors * s, first = 2 * kPoints * s, lowest = int.MaxValue;
                    float best = 0.4f, shade = 1f + (s % 4) * 0.02f;
                    for (int i = 0; i < kVectors; ++i)
                    {
                        float dx = t[c + 2 * i] - local.x, dy = t[c + 2 * i + 1] - local.y;
                        float d = Mathf.Sqrt(dx * dx + dy * dy);
                        if (d >= best)
                            continue;
                        for (int j = 0; j < kPoints; ++j)
                        {
                            int v = first + 2 * j;
                            float ux = vertices[v].x - local.x, uy = vertices[v].y - local.y;
                            float u = Mathf.Sqrt(ux * ux + uy * uy);
                            if (u >= s_PaintRadius || paint[v / 2] >= 1f)
                                continue;
                            Color colour = s_Gradient.Evaluate((float)j / (kPoints - 1)) / shade;
                            float k = s_Falloff.Evaluate(u);
                            float amount = Mathf.Min(k * (kDeltaTime * 0.5f + paint[v / 2]), 1f);
                            paint[v / 2] = amount;
                            Color32 blended = Color32.Lerp(colours[v], colour, amount);
                            colours[v] = blended;
                            colours[v + 1] = blended;
                            if (v < lowest)
                                lowest = v;
                        }
                        best = d;
                    }
                    s_PaintRadius = Mathf.Min(s_PaintRadius + kDeltaTime * 0.003f, 0.4f);
                    float reach = Mathf.Clamp01((float)((long)lowest - first) / (2f * kPoints));
                    s_Limit[s] = Mathf.Min(s_Limit[s], reach * s_Length[s]);
                    if (lowest == int.MaxValue)
                        continue;
                    float ty = t[c + 3], tx = t[c + 2];
                    float tl = Mathf.Sqrt(tx * tx + ty * ty);
                    Color32 tint = Color32.LerpUnclamped(s_BaseColours[s], colours[first], (1f - ty / tl) * 0.5f);
                    s_StrandColours[s] = tint;
                    for (int j = 0; j < kPoints; ++j)
                    {
                        Color32 a = colours[first + 2 * j];
                        a.a = 255;
                        colours[first + 2 * j] = a;
                        colours[first + 2 * j + 1] = a;
                    }
                }
            return passes;
        }
    }
}
