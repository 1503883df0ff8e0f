using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class HairPieceTests
    {
        // The fixture's library with its piece records and a pool of falling
        // pieces made from a template built in code.
        internal static void StartPieces(GameTestContext context, HairFixture f, bool withFalling)
        {
            if (withFalling)
            {
                GameObject template = context.Make("Falling Piece");
                template.AddComponent<MeshFilter>();
                template.AddComponent<MeshRenderer>();
                f.library.fallingPiecePrefab = template.AddComponent<FallingHairPiece>();
                template.SetActive(false);
            }
            f.library.StartUp();
            if (f.library.fallingPiecePool != null)
                foreach (PoolEntry<FallingHairPiece> entry in f.library.fallingPiecePool.entries)
                    context.Keep(entry.instance);
        }

        [GameTest]
        static IEnumerator ACutCopiesTheStrandBeyondItsPoint(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2, 1.2f))
            {
                f.hair.BuildHair();
                StartPieces(context, f, false);
                Check.AreEqual(13, f.library.tipPointThreshold, "the tip threshold of 18 points");
                Check.AreEqual((int)(0.4f * GameSettings.GetGameSettings().maxCutPieces), f.library.maxTipPieces, "the tip limit");
                HairStrand strand = f.Strand(1);
                strand.cachedTransform.Capture(strand.transform);
                var cuts = new[] {
                    new { point = 5, copied = 26, triangles = 24, from = 10 },
                    new { point = 17, copied = 4, triangles = 2, from = 32 },
                    new { point = -3, copied = 36, triangles = 33, from = 0 },
                };
                foreach (var c in cuts)
                {
                    HairPiece piece = f.library.TakePiece(strand, c.point, 0f, 0f, 0f);
                    Check.IsTrue(piece != null, "a piece at point " + c.point);
                    Check.AreEqual(c.copied, piece.copiedVertexCount, "point " + c.point + ": vertices copied");
                    Check.AreEqual(3 * c.triangles, piece.triangles.Count, "point " + c.point + ": triangles");
                    int used = c.point <= 0 ? 35 : c.copied;
                    Check.Near(1.2f * used / 36f, piece.pieceLength, 1e-5f, "point " + c.point + ": piece length");
                    Check.IsTrue(piece.vertices[3] == f.mesh.vertices[36 + c.from + 3], "point " + c.point + ": the vertices of strand 1 from the cut");
                    Check.AreEqual(f.mesh.colours[36 + c.from + 2], piece.colours[0], "point " + c.point + ": the root pair takes colour 2");
                    piece.Reset();
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TipCutsStopPastTheLimitAndFailedCutsFreeTheirRecord(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                StartPieces(context, f, false);
                HairStrand strand = f.Strand(0);
                strand.cachedTransform.Capture(strand.transform);
                int limit = f.library.maxTipPieces;
                for (int i = 0; i <= limit; ++i)
                    Check.IsTrue(f.library.TakePiece(strand, 15, 0f, 0f, 0f) != null, "tip piece " + i);
                Check.IsTrue(f.library.TakePiece(strand, 15, 0f, 0f, 0f) == null, "refused once more than the limit were taken");
                Check.IsTrue(f.library.TakePiece(strand, 13, 0f, 0f, 0f) != null, "a cut at the threshold still gives a piece");

                // A strand without a hair mesh cannot be cut; its record is freed again.
                HairMesh saved = strand.points.hairMesh;
                strand.points.hairMesh = null;
                int free = 0;
                for (int i = 0; i < 200; ++i)
                    Check.IsTrue(f.library.TakePiece(strand, 3, 0f, 0f, 0f) == null, "failed cut " + i);
                strand.points.hairMesh = saved;
                foreach (HairPiece piece in f.library.pieces)
                    free += piece.isFree ? 1 : 0;
                Check.AreEqual(80 - limit - 2, free, "failed cuts keep no record");
                int taken = 0;
                while (f.library.TakePiece(strand, 3, 0f, 0f, 0f) != null)
                    ++taken;
                Check.AreEqual(free, taken, "the rest of the pool, then none");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AReleasedPieceRisesThenFallsOutOfViewAndFreesItsRecord(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                StartPieces(context, f, true);
                HairStrand strand = f.Strand(0);
                strand.cachedTransform.Capture(strand.transform);
                strand.CutStrand(9, Vector3.zero);
                HairPiece piece = strand.cutPiece;
                Check.IsTrue(piece != null && !piece.isFree, "the cut took a record");
                strand.UpdateStrand();
                Check.IsTrue(strand.cutPiece == null, "the next update releases the cut");
                FallingHairPiece falling = null;
                foreach (PoolEntry<FallingHairPiece> entry in f.library.fallingPiecePool.entries)
                    if (entry.instance.piece == piece)
                        falling = entry.instance;
                Check.IsTrue(falling != null && falling.gameObject.activeSelf, "a falling piece shows it");
                Check.IsTrue(falling.velocity.y >= 3f - 1e-4f && falling.velocity.magnitude <= 4f + 1e-4f, "it rises at 3 to 4: " + falling.velocity);
                Check.AreEqual(1, f.root.hairEffects.played.Count, "hair particles in its colour");
                falling.enabled = false;
                float vy = falling.velocity.y;
                falling.Step(0.1f);
                Check.Near(vy - 2f, falling.velocity.y, 1e-4f, "gravity 20");
                for (int step = 0; step < 100 && falling.gameObject.activeSelf; ++step)
                    falling.Step(0.1f);
                Check.IsTrue(!falling.gameObject.activeSelf, "deactivated below the screen");
                Check.IsTrue(piece.isFree && falling.piece == null, "its record is free again");
            }
            yield break;
        }
    }
}
