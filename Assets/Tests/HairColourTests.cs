using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class HairColourTests
    {
        static void PaintPoints(HairStrand strand, HairMesh mesh)
        {
            for (int k = 0; k < 36; ++k)
                mesh.colours[strand.points.firstVertex + k] = new Color32((byte)(10 * (k / 2)), (byte)k, 7, 255);
        }

        [GameTest]
        static IEnumerator CapturedColoursAreWrittenBackWithTheRootPairFromPointOne(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(1);
                PaintPoints(strand, f.mesh);
                HairColorGradient captured = strand.colouring.Apply(strand, true);
                Check.AreEqual(strand.colouring.baseColour, captured.baseColour, "the base colour is kept");
                Check.AreEqual(36, captured.capturedColours.Length, "two colours a point");
                for (int k = 0; k < 36; ++k)
                    f.mesh.colours[36 + k] = new Color32(0, 0, 0, 0);
                HairColorGradient after = captured.Apply(strand, false);
                Check.IsTrue(after.capturedColours == null, "the write-back gives a plain record");
                for (int k = 0; k < 36; ++k)
                {
                    int from = k < 2 ? k + 2 : k;
                    Check.AreEqual(new Color32((byte)(10 * (from / 2)), (byte)from, 7, 255), f.mesh.colours[36 + k], "vertex " + k);
                }
                Check.IsTrue(f.mesh.colours[0].r != 10 || f.mesh.colours[0].g != 2, "strand 0 keeps its own colours");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator WithoutCapturedColoursTheStrandTakesTheGradient(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                var gradient = new Gradient();
                gradient.SetKeys(new[] { new GradientColorKey(Color.black, 0f), new GradientColorKey(Color.white, 1f) },
                                 new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(1f, 1f) });
                strand.colouring.gradient = gradient;
                HairColorGradient result = strand.colouring.Apply(strand, false);
                Check.IsTrue(result.gradient != null && result.gradient != gradient, "the result has a gradient of its own");
                // Within the gradient's own precision along the strand.
                foreach (int i in new[] { 0, 1, 9, 18, 35 })
                {
                    Check.Near(i / 36f * 255f, f.mesh.colours[i].r, 1.5f, "vertex " + i + " red");
                    Check.AreEqual((byte)255, f.mesh.colours[i].a, "vertex " + i + " alpha");
                }
                Check.AreEqual((byte)127, f.mesh.colours[18].g, "the middle vertex truncates 127.5");
            }
            yield break;
        }

        // Grown to twice the length since the capture, the captured colours
        // stretch over it: point i takes the captured point 2i, the tip repeating.
        [GameTest]
        static IEnumerator CapturedColoursStretchToTheNewLengthAndTheModeReturns(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                PaintPoints(strand, f.mesh);
                strand.SetMode(3);
                strand.SetMode(4);
                strand.patternPhase = 0.2f;
                strand.SaveReference();
                strand.colouring = strand.colouring.Apply(strand, true);
                strand.length = 2f * strand.referenceLength;
                strand.SetMode(1);
                strand.patternPhase = 0.9f;
                strand.lengthLimitArmed = true;
                strand.ApplyCapturedColours();
                Check.IsTrue(!strand.lengthLimitArmed && float.IsPositiveInfinity(strand.lengthLimit), "the limit is disarmed");
                foreach (int i in new[] { 1, 4, 8, 12, 17 })
                {
                    int from = System.Math.Min(2 * i, 17);
                    Check.AreEqual((byte)(10 * from), f.mesh.colours[2 * i].r, "point " + i + " first vertex");
                    Check.AreEqual((byte)(10 * from), f.mesh.colours[2 * i + 1].r, "point " + i + " second vertex");
                }
                Check.AreEqual(3, strand.mode, "the mode before the pop returns");
                Check.Near(0.2f, strand.patternPhase, 0f, "the saved phase returns");
                Check.IsTrue(f.mesh.coloursChanged, "the colours are marked changed");
            }
            yield break;
        }
    }
}
