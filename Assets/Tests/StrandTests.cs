using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class StrandTests
    {
        const int kFirstVertex = 4;

        // An 18-point strand writing from vertex 4 of a mesh with room on both sides.
        static HairStrandPoints Strand(GameTestContext context)
        {
            var strand = context.Make("Strand").AddComponent<HairStrandPoints>();
            strand.enabled = false; // the tests drive it
            strand.StartUp();
            strand.hairMesh = context.Make("Hair").AddComponent<HairMesh>();
            strand.hairMesh.Allocate(2 * strand.pointCount + 8, 3);
            strand.firstVertex = kFirstVertex;
            strand.strandIndex = 1;
            strand.width = 0.05f;
            for (int i = 0; i < strand.pointCount; ++i)
                strand.points[i].position = new Vector3(0, 0.1f * i, 0);
            return strand;
        }

        static bool Finite(Vector3 v)
        {
            return !float.IsNaN(v.x) && !float.IsNaN(v.y) && !float.IsNaN(v.z)
                   && !float.IsInfinity(v.x) && !float.IsInfinity(v.y) && !float.IsInfinity(v.z);
        }

        [GameTest]
        static IEnumerator AStraightStrandIsARibbonOfItsWidth(GameTestContext context)
        {
            HairStrandPoints strand = Strand(context);
            Check.AreEqual(18, strand.pointCount, "points per strand");
            Check.Near(0.125f / 17f, strand.atlasStep, 1e-7f, "the atlas step");
            strand.SetWidthModifier(2f);
            strand.WriteRibbonVertices();
            Vector3[] v = strand.hairMesh.vertices;
            for (int i = 0; i < strand.pointCount; ++i)
            {
                Vector3 p = strand.points[i].position;
                Check.IsTrue((v[kFirstVertex + 2 * i] - (p - new Vector3(0.1f, 0, 0))).magnitude < 1e-5f, "left edge of point " + i);
                Check.IsTrue((v[kFirstVertex + 2 * i + 1] - (p + new Vector3(0.1f, 0, 0))).magnitude < 1e-5f, "right edge of point " + i);
            }
            Check.IsTrue(v[kFirstVertex - 1] == Vector3.zero && v[kFirstVertex + 36] == Vector3.zero, "other strands' vertices are untouched");
            Check.IsTrue(strand.hairMesh.verticesChanged && strand.hairMesh.uvsChanged && !strand.hairMesh.coloursChanged, "change flags");
            yield break;
        }

        [GameTest]
        static IEnumerator DegenerateStrandsGiveFiniteRibbons(GameTestContext context)
        {
            var shapes = new[] {
                new { name = "two points at one place", at = 5, to = new Vector3(0, 0.4f, 0) },
                new { name = "a fold straight back", at = 5, to = new Vector3(0, 0.3f, 0) },
                new { name = "a zero first segment", at = 1, to = Vector3.zero },
                new { name = "a zero last segment", at = 17, to = new Vector3(0, 1.6f, 0) },
            };
            foreach (var shape in shapes)
            {
                HairStrandPoints strand = Strand(context);
                strand.points[shape.at].position = shape.to;
                if (shape.name.StartsWith("a fold"))
                    for (int i = shape.at; i < strand.pointCount; ++i)
                        strand.points[i].position = new Vector3(0, 0.1f * (2 * shape.at - 2 - i), 0);
                strand.WriteRibbonVertices();
                for (int i = 0; i < strand.pointCount; ++i)
                {
                    Vector3 left = strand.hairMesh.vertices[kFirstVertex + 2 * i];
                    Vector3 right = strand.hairMesh.vertices[kFirstVertex + 2 * i + 1];
                    Check.IsTrue(Finite(left) && Finite(right), shape.name + ": point " + i + " is finite");
                    Check.IsTrue((right - left).magnitude > 0.05f, shape.name + ": point " + i + " keeps a width");
                }
            }
            HairStrandPoints flat = Strand(context);
            for (int i = 0; i < flat.pointCount; ++i)
                flat.points[i].position = Vector3.zero;
            flat.WriteRibbonVertices();
            for (int k = 0; k < 2 * flat.pointCount; ++k)
                Check.IsTrue(Finite(flat.hairMesh.vertices[kFirstVertex + k]), "all points at one place: vertex " + k);
            yield break;
        }

        [GameTest]
        static IEnumerator WobbleSettlesInFourFramesAtSixty(GameTestContext context)
        {
            float savedDelta = FrameClock.deltaTime, savedTime = FrameClock.time;
            HairStrandPoints strand = Strand(context);
            strand.wobble = 1f;
            for (int frame = 1; frame <= 4; ++frame)
            {
                FrameClock.Publish(1f / 60f, frame / 60f);
                strand.WriteRibbonVertices();
                if (frame < 4)
                    Check.Near(1f - frame * 17f / 60f, strand.wobble, 1e-4f, "wobble after frame " + frame);
            }
            Check.AreEqual(0f, strand.wobble, "wobble after four frames");
            FrameClock.Publish(savedDelta, savedTime);
            yield break;
        }

        [GameTest]
        static IEnumerator AtlasCellsChooseTheirRowAndColumn(GameTestContext context)
        {
            // cell, vTop, u of the first vertex (the second gets the column's right edge)
            var cells = new[] {
                new { cell = 37, vTop = 0.75f, u = 0.15625f },
                new { cell = 64, vTop = 0.625f, u = 0f },
                new { cell = 5 * 32 + 3, vTop = 0.25f, u = 3 * 0.03125f },
                new { cell = -1, vTop = 0.875f, u = 0f },
            };
            foreach (var c in cells)
            {
                HairStrandPoints strand = Strand(context);
                strand.bandU = 0.9f;
                strand.SetAtlasCell(c.cell);
                Vector2[] uv = strand.hairMesh.uv;
                for (int i = 0; i < strand.pointCount; ++i)
                {
                    string what = "cell " + c.cell + ", point " + i;
                    Check.Near(c.vTop + i * strand.atlasStep, uv[kFirstVertex + 2 * i].y, 1e-5f, what + " v");
                    Check.Near(c.u + 0.03125f, uv[kFirstVertex + 2 * i].x, 1e-6f, what + " u of the first vertex");
                    Check.Near(c.u, uv[kFirstVertex + 2 * i + 1].x, 1e-6f, what + " u of the second vertex");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ColourBandsAndColoursAreWrittenPerPoint(GameTestContext context)
        {
            HairStrandPoints strand = Strand(context);
            strand.SetColourBand(0.35f);
            for (int j = 0; j < strand.pointCount; ++j)
            {
                Check.Near(6f + j / 18f, strand.hairMesh.uv2[kFirstVertex + 2 * j].y, 1e-5f, "uv2.y of point " + j);
                Check.Near(6f + j / 18f, strand.hairMesh.uv2[kFirstVertex + 2 * j + 1].y, 1e-5f, "uv2.y of its second vertex");
            }

            var source = new Color32[2 * strand.pointCount];
            for (int k = 0; k < source.Length; ++k)
                source[k] = new Color32((byte)(10 * (k / 2)), 0, 0, 255);
            strand.BlendColours(source, 1f, 1f);
            for (int i = 0; i < strand.pointCount; ++i)
                Check.AreEqual((byte)(10 * i), strand.hairMesh.colours[kFirstVertex + 2 * i + 1].r, "an amount of 1 copies point " + i);
            strand.StretchColours(0.5f);
            Check.AreEqual((byte)40, strand.hairMesh.colours[kFirstVertex + 2 * 8].r, "stretched by a half, point 8 takes point 4");
            Check.AreEqual((byte)45, strand.hairMesh.colours[kFirstVertex + 2 * 9 + 1].r, "point 9 lies between 4 and 5");
            Check.IsTrue(strand.hairMesh.coloursChanged, "colours marked changed");

            strand.SetStrandColour(new Color32(1, 2, 3, 4));
            Check.AreEqual((byte)3, strand.hairMesh.strandColours[1].b, "the strand's own colour entry");
            Check.Near(2f, strand.ClampWidthFactor(10f, 0f, 0.1f), 1e-6f, "a factor above the widest");
            Check.Near(0.5f, strand.ClampWidthFactor(0.1f, 0.025f, 1f), 1e-6f, "a factor below the narrowest");
            Check.Near(3f, strand.ClampWidthFactor(3f, 0f, 1f), 1e-6f, "a factor inside");
            yield break;
        }
    }
}
