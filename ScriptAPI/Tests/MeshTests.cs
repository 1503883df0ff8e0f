using System;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class MeshTests
    {
        static Mesh Quad()
        {
            var mesh = new Mesh();
            mesh.name = "Quad";
            mesh.vertices = new[] { new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f), new Vector3(1f, 1f, 0f), new Vector3(0f, 1f, 0f) };
            mesh.uv = new[] { new Vector2(0f, 0f), new Vector2(1f, 0f), new Vector2(1f, 1f), new Vector2(0f, 1f) };
            mesh.triangles = new[] { 0, 1, 2, 0, 2, 3 };
            return mesh;
        }

        [Test]
        static void GeometryRoundTripsThroughTheMesh()
        {
            Mesh mesh = Quad();
            Assert.AreEqual(4, mesh.vertexCount, "vertex count");
            Check.Near(new Vector3(1f, 1f, 0f), mesh.vertices[2], "vertex 2");
            Assert.AreEqual("0,1,2,0,2,3", string.Join(",", Array.ConvertAll(mesh.triangles, i => i.ToString())), "triangles");
            Assert.AreEqual(1f, mesh.uv[2].y, "uv");
            mesh.uv = null;
            Assert.AreEqual(0, mesh.uv.Length, "a null uv array removes channel 0");
            VelmoEngine.Object.DestroyImmediate(mesh, false);
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => { var v = mesh.vertices; }), "destroyed mesh");
        }

        [Test]
        static void UVDimensionsAndCountsAreChecked()
        {
            Mesh mesh = Quad();
            using (var log = new HeardLog())
            {
                mesh.SetUVsInternal(new float[4], 0, 1, 4);
                mesh.SetUVsInternal(new float[20], 0, 5, 4);
                Assert.AreEqual("", log.Joined, "dimension 1 or 5 logs nothing");
            }
            Assert.AreEqual(1f, mesh.uv[2].y, "and changes nothing");
            Assert.IsTrue(Check.Thrown(() => mesh.SetUVsInternal(new Vector2[2], 0, 2, 4)).StartsWith("ArgumentException:"), "count past the array");
            Assert.AreEqual(1f, mesh.uv[2].y, "a refused count writes nothing");
            mesh.SetUVs(1, new[] { new Vector2(5f, 6f), new Vector2(5f, 6f), new Vector2(5f, 6f), new Vector2(5f, 6f) });
            Assert.AreEqual(6f, mesh.uv2[3].y, "channel 1");
            VelmoEngine.Object.DestroyImmediate(mesh, false);
        }
    }
}
