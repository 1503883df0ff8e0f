using System;
using System.Collections.Generic;
using System.Reflection;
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

        // Reads share cached array classes: each channel must still come
        // back as its own element type, in a new array every time.
        [Test]
        static void EachReadIsANewArrayOfItsChannelsType()
        {
            Mesh mesh = Quad();
            mesh.SetNormals(new List<Vector3> { Vector3.up, Vector3.up, Vector3.up, new Vector3(0, 0, -1) });
            mesh.SetTangents(new List<Vector4> { new Vector4(1, 0, 0, -1), new Vector4(1, 0, 0, 1), new Vector4(1, 0, 0, 1), new Vector4(0, 1, 0, 1) });
            Array[] reads = { mesh.vertices, mesh.normals, mesh.tangents, mesh.uv, mesh.triangles };
            Type[] types = { typeof(Vector3[]), typeof(Vector3[]), typeof(Vector4[]), typeof(Vector2[]), typeof(int[]) };
            int[] lengths = { 4, 4, 4, 4, 6 };
            for (int i = 0; i < reads.Length; ++i)
            {
                Assert.AreEqual(types[i], reads[i].GetType(), "read " + i + " type");
                Assert.AreEqual(lengths[i], reads[i].Length, "read " + i + " length");
            }
            Vector3[] first = mesh.vertices;
            Vector3[] second = mesh.vertices;
            Assert.IsTrue(!object.ReferenceEquals(first, second), "a new array per read");
            first[2] = new Vector3(9f, 9f, 9f);
            Check.Near(new Vector3(1f, 1f, 0f), second[2], "the other read keeps its copy");
            Check.Near(new Vector3(1f, 1f, 0f), mesh.vertices[2], "the mesh keeps its vertex");
            Check.Near(new Vector3(0f, 0f, -1f), mesh.normals[3], "normal 3");
            Assert.AreEqual(-1f, mesh.tangents[0].w, "tangent 0");
            var empty = new Mesh();
            Assert.AreEqual(typeof(Vector3[]), empty.vertices.GetType(), "an empty mesh reads an empty array of its type");
            Assert.AreEqual(0, empty.vertices.Length, "of no vertices");
            VelmoEngine.Object.DestroyImmediate(empty, false);
            VelmoEngine.Object.DestroyImmediate(mesh, false);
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
            static string Joined<T>(T[] values, Func<T, string> show) { return string.Join(" ", Array.ConvertAll(values, v => show(v))); }

        [Test]
        static void ANullUVListThrowsAndKeepsTheChannel()
        {
            Mesh mesh = Quad();
            var forms = new[]
            {
                new { name = "Vector2", call = (Action)(() => mesh.SetUVs(0, (List<Vector2>)null)) },
                new { name = "Vector3", call = (Action)(() => mesh.SetUVs(0, (List<Vector3>)null)) },
                new { name = "Vector4", call = (Action)(() => mesh.SetUVs(0, (List<Vector4>)null)) },
            };
            foreach (var form in forms)
            {
                Assert.IsTrue(Check.Thrown(form.call).StartsWith("NullReferenceException:"), "a null list of " + form.name + " throws");
                Assert.AreEqual(4, mesh.uv.Length, "the " + form.name + " form leaves channel 0 in place");
                Assert.AreEqual(1f, mesh.uv[2].y, "and its values");
            }
            mesh.uv = null;
            Assert.AreEqual(0, mesh.uv.Length, "a null array still removes the channel");
            VelmoEngine.Object.DestroyImmediate(mesh, false);
        }

        [Test]
        static void ListFormsUseTheListCountNotItsCapacity()
        {
            Mesh mesh = Quad();
            mesh.triangles = new[] { 0, 1, 2 };
            var points = new List<Vector3>(16) { new Vector3(0, 0, 0), new Vector3(2, 0, 0), new Vector3(2, 2, 0) };
            mesh.SetVertices(points);
            Assert.AreEqual(3, mesh.vertexCount, "three vertices, not the list's capacity");
            mesh.SetTriangles(new List<int>(8) { 2, 1, 0 }, 0);
            Assert.AreEqual("2 1 0", Joined(mesh.triangles, i => i.ToString()), "list triangles");
            mesh.SetUVs(1, new List<Vector2>(9) { new Vector2(1, 2), new Vector2(3, 4), new Vector2(5, 6) });
            Assert.AreEqual(6f, mesh.uv2[2].y, "list uvs");
            mesh.SetNormals(new List<Vector3> { Vector3.up, Vector3.up, new Vector3(0, 0, -1) });
            Check.Near(new Vector3(0, 0, -1), mesh.normals[2], "normals read back");
            mesh.SetTangents(new List<Vector4> { new Vector4(1, 0, 0, -1), new Vector4(1, 0, 0, 1), new Vector4(0, 1, 0, 1) });
            Assert.AreEqual("-1 1 1", Joined(mesh.tangents, t => t.w.ToString()), "tangents read back");
            mesh.SetColors(new List<Color32> { new Color32(1, 2, 3, 4), new Color32(5, 6, 7, 8), new Color32(9, 10, 11, 12) });
            Assert.AreEqual("4 8 12", Joined(mesh.colors32, c => c.a.ToString()), "list colours");
            mesh.colors32 = new[] { new Color32(20, 0, 0, 0), new Color32(21, 0, 0, 0), new Color32(22, 0, 0, 0) };
            Assert.AreEqual("20 21 22", Joined(mesh.colors32, c => c.r.ToString()), "array colours");
            mesh.triangles = new int[0];
            mesh.SetVertices(null);
            Assert.AreEqual(0, mesh.vertexCount, "a null list holds no vertices");
            VelmoEngine.Object.DestroyImmediate(mesh, false);
        }

        [Test]
        static void AListCountPastItsArrayIsRefused()
        {
            Mesh mesh = Quad();
            var forged = new List<Vector3> { new Vector3(7, 7, 7) };
            typeof(List<Vector3>).GetField("_size", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(forged, 1000);
            Assert.IsTrue(Check.Thrown(() => mesh.SetVertices(forged)).StartsWith("ArgumentException:"), "count past the backing array");
            Assert.AreEqual(4, mesh.vertexCount, "nothing written");
            var triangles = new List<int> { 0, 1, 2 };
            typeof(List<int>).GetField("_size", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(triangles, -2);
            Assert.IsTrue(Check.Thrown(() => mesh.SetTriangles(triangles, 0)).StartsWith("ArgumentException:"), "negative count");
            Assert.AreEqual(6, mesh.triangles.Length, "triangles kept");
            VelmoEngine.Object.DestroyImmediate(mesh, false);
        }

        [Test]
        static void SkinWeightsAndTheSkinnedRenderer()
        {
            Mesh mesh = Quad();
            using (var log = new HeardLog())
            {
                mesh.boneWeights = new BoneWeight[3];
                Assert.IsTrue(log.Joined.Contains("Mesh.boneWeights is out of bounds"), "a weight per vertex: " + log.Joined);
            }
            using (var log = new HeardLog())
            {
                var weights = new BoneWeight[4];
                weights[2].weight0 = 1;
                mesh.boneWeights = weights;
                mesh.bindposes = new Matrix4x4[1];
                Assert.AreEqual("", log.Joined, "matching weights are taken");
            }
            var go = new GameObject("skinned");
            var skinned = (SkinnedMeshRenderer)go.AddComponent(typeof(SkinnedMeshRenderer));
            skinned.sharedMesh = mesh;
            Assert.IsTrue(object.ReferenceEquals(mesh, skinned.sharedMesh), "shared mesh");
            skinned.bones = new[] { go.transform };
            skinned.bones = null;
            skinned.quality = 3;
            skinned.updateWhenOffscreen = true;
            skinned.sharedMesh = null;
            Assert.AreEqual(null, skinned.sharedMesh, "cleared");
            VelmoEngine.Object.DestroyImmediate(go);
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => { skinned.quality = 1; }), "destroyed renderer");
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => { var m = skinned.sharedMesh; }), "destroyed renderer's mesh");
            VelmoEngine.Object.DestroyImmediate(mesh, false);
        }
    }
}
