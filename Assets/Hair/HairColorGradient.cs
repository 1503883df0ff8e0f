using System;
using VelmoEngine;

namespace KavoSalon
{
    // The colour state of one strand: its base colour, a gradient, and
    // optionally a captured copy of its vertex colours to write back later.
    [Serializable]
    public class HairColorGradient
    {
        public Gradient gradient;
        public Color32 baseColour;
        public Color32[] capturedColours;

        public HairColorGradient() {}

        public HairColorGradient(Color32 baseColour) { this.baseColour = baseColour; }

        // Always a new record with the same base colour. Capturing copies the
        // strand's 2n vertex colours into it; otherwise the captured colours
        // are written back (the root pair copying point 1), or without any the
        // strand takes the gradient along its vertices. The caller raises the
        // mesh's colour flag with its next colour operation.
        public HairColorGradient Apply(HairStrand strand, bool capture)
        {
            var result = new HairColorGradient(baseColour);
            HairStrandPoints chain = strand.points;
            Color32[] colours = chain.hairMesh.colours;
            int first = chain.firstVertex, count = 2 * chain.pointCount;
            if (capture)
            {
                result.capturedColours = new Color32[count];
                System.Array.Copy(colours, first, result.capturedColours, 0, count);
                return result;
            }
            if (capturedColours != null)
            {
                capturedColours[0] = capturedColours[2];
                capturedColours[1] = capturedColours[3];
                System.Array.Copy(capturedColours, 0, colours, first, System.Math.Min(count, capturedColours.Length));
                return result;
            }
            result.gradient = new Gradient();
            if (gradient != null)
                result.gradient.SetKeys(gradient.colorKeys, gradient.alphaKeys);
            for (int i = 0; i < count; ++i)
                colours[first + i] = ToColour32(result.gradient.Evaluate((float)i / count));
            return result;
        }

        // Each channel clamped to [0, 1], times 255, truncated.
        static Color32 ToColour32(Color c)
        {
            return new Color32((byte)(Mathf.Clamp01(c.r) * 255f), (byte)(Mathf.Clamp01(c.g) * 255f),
                               (byte)(Mathf.Clamp01(c.b) * 255f), (byte)(Mathf.Clamp01(c.a) * 255f));
        }
    }
}
