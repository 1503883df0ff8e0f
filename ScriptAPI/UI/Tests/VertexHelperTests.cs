using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The vertex helper's streams and the mesh effects' arithmetic.
    public class VertexHelperTests
    {
        static UIVertex Vertex(float x, float y, byte alpha)
        {
            UIVertex v = UIVertex.simpleVert;
            v.position = new Vector3(x, y, 0f);
            v.color = new Color32(10, 20, 30, alpha);
            return v;
        }

        static UIVertex[] Quad(float x)
        {
            return new[] { Vertex(x, 0, 255), Vertex(x, 1, 255), Vertex(x + 1, 1, 255), Vertex(x + 1, 0, 255) };
        }

        static string Indices(VertexHelper vh)
        {
            var mesh = new Mesh();
            vh.WriteToMesh(mesh);
            int[] indices = mesh.GetIndices(0);
            VelmoEngine.Object.DestroyImmediate(mesh);
            return string.Join(",", Array.ConvertAll(indices, i => i.ToString()));
        }

        [Test]
        static void QuadsAreTwoTrianglesFromTheirFirstVertex()
        {
            using (var vh = new VertexHelper())
            {
                vh.AddQuadVertices(Quad(0));
                vh.AddQuadVertices(Quad(5));
                Assert.AreEqual(8, vh.vertexTotal, "vertices");
                Assert.AreEqual("0,1,2,2,3,0,4,5,6,6,7,4", Indices(vh), "triangles");
                var read = new UIVertex();
                vh.ReadVertex(ref read, 6);
                Assert.IsTrue(read.position == new Vector3(6, 1, 0), "the seventh vertex: " + read.position);
                Assert.AreEqual("ArgumentOutOfRangeException", Check.Thrown(() => vh.ReadVertex(ref read, 8)), "past the end");
            }
        }

        [Test]
        static void TheMeshTakesFewerThan65000Vertices()
        {
            var cases = new[] { new { count = 64999, thrown = "none", meshVertices = 64999 }, new { count = 65000, thrown = "ArgumentException", meshVertices = 0 } };
            foreach (var c in cases)
            {
                var mesh = new Mesh();
                using (var vh = new VertexHelper())
                {
                    vh.AddVertex(Vector3.one, new Color32(1, 2, 3, 4), Vector2.zero);
                    vh.AddTriangle(0, 0, 0);
                    vh.WriteToMesh(mesh);
                    vh.Clear();
                    for (int i = 0; i < c.count; i++)
                        vh.AddVertex(new Vector3(i, 0, 0), new Color32(255, 255, 255, 255), Vector2.zero);
                    Assert.AreEqual(c.thrown, Check.Thrown(() => vh.WriteToMesh(mesh)), c.count + " vertices");
                    Assert.AreEqual(c.meshVertices, mesh.vertexCount, "the mesh after " + c.count);
                }
                VelmoEngine.Object.DestroyImmediate(mesh);
            }
        }

        [Test]
        static void AMeshComesBackThroughAHelper()
        {
            var mesh = new Mesh();
            using (var vh = new VertexHelper())
            {
                vh.AddVertex(new Vector3(1, 2, 3), new Color32(9, 8, 7, 6), new Vector2(0.5f, 0.25f), new Vector2(3, 4), Vector3.up, new Vector4(0, 1, 0, 1));
                vh.AddVertex(new Vector3(4, 5, 6), new Color32(1, 1, 1, 1), Vector2.one);
                vh.AddVertex(new Vector3(7, 8, 9), new Color32(2, 2, 2, 2), Vector2.zero);
                vh.AddTriangle(2, 1, 0);
                vh.WriteToMesh(mesh);
            }
            using (var copy = new VertexHelper(mesh))
            {
                Assert.AreEqual(3, copy.vertexTotal, "vertices");
                Assert.AreEqual(3, copy.indexTotal, "indices");
                var v = new UIVertex();
                copy.ReadVertex(ref v, 0);
                Assert.IsTrue(v.position == new Vector3(1, 2, 3) && v.uv0 == new Vector2(0.5f, 0.25f) && v.uv1 == new Vector2(3, 4) &&
                              v.normal == Vector3.up && v.tangent == new Vector4(0, 1, 0, 1) && v.color.g == 8, "first vertex");
                copy.ReadVertex(ref v, 1);
                Assert.IsTrue(v.normal == Vector3.back && v.tangent == new Vector4(1, 0, 0, -1), "the defaults of the short form");
                Assert.AreEqual("2,1,0", Indices(copy), "index order");
            }
            VelmoEngine.Object.DestroyImmediate(mesh);
        }

        // The effects on a bare game object: active, but no graphic to mark.
        static T Effect<T>(Scene scene) where T : BaseMeshEffect
        {
            return scene.Make(typeof(T).Name).AddComponent<T>();
        }

        [Test]
        static void EffectsCopyAndMoveTheGeometry()
        {
            using (var scene = new Scene())
            {
                // Shadow alpha: (128 * vertex alpha) / 255, truncated, with the graphic's alpha.
                var alphas = new[] { new { vertex = (byte)255, useGraphic = true, shadow = (byte)128 },
                                     new { vertex = (byte)100, useGraphic = true, shadow = (byte)50 },
                                     new { vertex = (byte)100, useGraphic = false, shadow = (byte)128 } };
                Shadow shadow = Effect<Shadow>(scene);
                shadow.shadowColour = new Color(1f, 0f, 0f, 128.5f / 255f);
                foreach (var a in alphas)
                {
                    shadow.multiplyGraphicAlpha = a.useGraphic;
                    using (var vh = new VertexHelper())
                    {
                        vh.AddVertex(Vertex(0, 0, a.vertex));
                        vh.AddVertex(Vertex(1, 0, a.vertex));
                        vh.AddVertex(Vertex(0, 1, a.vertex));
                        vh.AddTriangle(0, 1, 2);
                        shadow.ModifyMesh(vh);
                        Assert.AreEqual(6, vh.vertexTotal, "the shadow and the original");
                        var v = new UIVertex();
                        vh.ReadVertex(ref v, 0);
                        Assert.AreEqual(a.shadow, v.color.a, "shadow alpha over " + a.vertex + ", graphic alpha " + a.useGraphic);
                        Assert.IsTrue(v.position == new Vector3(1, -1, 0) && v.color.r == 255, "moved by (1, -1) and recoloured");
                        vh.ReadVertex(ref v, 3);
                        Assert.IsTrue(v.position == Vector3.zero && v.color.a == a.vertex && v.color.r == 10, "the original follows unchanged");
                    }
                }

                // Six vertices: four shadows, then the originals.
                Outline outline = Effect<Outline>(scene);
                outline.shadowOffset = new Vector2(2f, 3f);
                using (var vh = new VertexHelper())
                {
                    for (int i = 0; i < 6; i++)
                        vh.AddVertex(Vertex(10f * i, 0, 255));
                    vh.AddTriangle(0, 1, 2);
                    vh.AddTriangle(3, 4, 5);
                    outline.ModifyMesh(vh);
                    Assert.AreEqual(30, vh.vertexTotal, "five blocks of six");
                    var expected = new[] { new Vector2(2, 3), new Vector2(2, -3), new Vector2(-2, 3), new Vector2(-2, -3), Vector2.zero };
                    var v = new UIVertex();
                    for (int block = 0; block < 5; block++)
                    {
                        vh.ReadVertex(ref v, block * 6 + 1);
                        Assert.IsTrue(v.position == new Vector3(10f + expected[block].x, expected[block].y, 0f), "block " + block + ": " + v.position);
                        Assert.AreEqual(block < 4 ? (byte)0 : (byte)10, v.color.r, "block " + block + " colour");
                    }
                }

                PositionAsUV1 positions = Effect<PositionAsUV1>(scene);
                using (var vh = new VertexHelper())
                {
                    vh.AddVertex(new Vector3(10, 20, 5), new Color32(1, 1, 1, 1), Vector2.zero);
                    positions.ModifyMesh(vh);
                    var v = new UIVertex();
                    vh.ReadVertex(ref v, 0);
                    Assert.IsTrue(v.uv1 == new Vector2(10, 20) && v.position == new Vector3(10, 20, 5), "uv1 " + v.uv1);
                }

                // Disabled effects leave the geometry alone.
                outline.enabled = false;
                using (var vh = new VertexHelper())
                {
                    vh.AddQuadVertices(Quad(0));
                    outline.ModifyMesh(vh);
                    Assert.AreEqual(4, vh.vertexTotal, "a disabled outline");
                }
            }
        }

        [Test]
        static void TheShadowOffsetIsClampedAndMarksOnlyChanges()
        {
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                QuadGraphic graphic = UIScene.Graphic<QuadGraphic>(scene, "Shadowed", canvas);
                Shadow shadow = graphic.gameObject.AddComponent<Shadow>();
                HostNative.FrameStep();
                int built = graphic.populates;
                shadow.shadowOffset = new Vector2(1000f, -1000f);
                Assert.IsTrue(shadow.shadowOffset == new Vector2(600f, -600f), "clamped: " + shadow.shadowOffset);
                HostNative.FrameStep();
                Assert.AreEqual(built + 1, graphic.populates, "a change rebuilds");
                shadow.shadowOffset = new Vector2(700f, -650f);
                HostNative.FrameStep();
                Assert.AreEqual(built + 1, graphic.populates, "clamped to the same value: nothing marked");
                shadow.enabled = false;
                HostNative.FrameStep();
                Assert.AreEqual(built + 2, graphic.populates, "disabling the effect rebuilds the graphic");
            }
        }
    }
}
