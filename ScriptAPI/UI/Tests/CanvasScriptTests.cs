using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngineTests
{
    // Canvases, canvas groups and renderers from script: sorting answers the
    // right canvas, the vertex stream helpers fill caller lists in place and
    // refuse bad lists without writing anything.
    public class CanvasScriptTests
    {
        static GameObject MakeCanvas(Scene scene, string name, GameObject parent = null)
        {
            var go = scene.Make(name, parent);
            go.AddComponent<RectTransform>();
            go.AddComponent<Canvas>();
            return go;
        }

        [Test]
        static void SortingKeeps16BitsAndSettingsComeBack()
        {
            using (var scene = new Scene())
            {
                var root = MakeCanvas(scene, "Root").GetComponent<Canvas>();
                Assert.IsTrue(root.isRootCanvas, "a canvas on its own is a root");
                root.sortingOrder = 40000;
                Assert.AreEqual(-25536, root.sortingOrder, "40000 in 16 bits");
                root.overrideSorting = true;
                Assert.IsTrue(!root.overrideSorting, "a root canvas sorts by itself and takes no override");
                root.scaleFactor = 2f;
                Check.Near(2f, root.scaleFactor, "the scale factor");
                Assert.IsTrue(root.worldCamera == null, "without a camera");
            }
        }

        [Test]
        static void RendererAndGroupMembers()
        {
            using (var scene = new Scene())
            {
                var loose = scene.Make("Loose").AddComponent<CanvasRenderer>();
                Assert.AreEqual(-1, loose.absoluteDepth, "outside any canvas");

                var canvas = MakeCanvas(scene, "Canvas");
                var renderer = scene.Make("Element", canvas).AddComponent<CanvasRenderer>();
                Material material = Canvas.GetDefaultCanvasMaterial();
                Assert.AreEqual(0, renderer.materialCount, "starts without materials");
                renderer.SetMaterial(material, Texture2D.whiteTexture);
                Assert.AreEqual(1, renderer.materialCount, "0 materials become 1");
                renderer.materialCount = 3;
                renderer.SetMaterial(material, Texture2D.whiteTexture);
                Assert.AreEqual(3, renderer.materialCount, "3 stay 3");
                renderer.cull = true;
                Assert.IsTrue(renderer.cull, "cull kept");

                var group = canvas.AddComponent<CanvasGroup>();
                group.alpha = 1.5f;
                Check.Near(1f, group.alpha, "alpha clamped");
                Assert.IsTrue(group.blocksRaycasts && group.AcceptsRaycast(Vector2.zero, null), "blocks by default");

                VelmoEngine.Object.DestroyImmediate(group);
                Assert.AreEqual("NullReferenceException", Check.Thrown(() => { float a = group.alpha; }), "destroyed group");
            }
        }

        [Test]
        static void WillRenderHandlersRunOnceAFrameInOrder()
        {
            var calls = new List<string>();
            Canvas.WillRenderCanvasesCallback first = () => calls.Add("first");
            Canvas.WillRenderCanvasesCallback second = () => calls.Add("second");
            Canvas.willRenderCanvases += first;
            Canvas.willRenderCanvases += second;
            HostNative.FrameStep();
            string oneFrame = string.Join(",", calls.ToArray());
            Canvas.willRenderCanvases -= first;
            HostNative.FrameStep();
            Canvas.willRenderCanvases -= second;
            HostNative.FrameStep();
            Assert.AreEqual("first,second", oneFrame, "one frame runs each handler once, in order");
            Assert.AreEqual("first,second,second", string.Join(",", calls.ToArray()), "a removed handler stops");
        }

        static List<UIVertex> SixVertices()
        {
            var verts = new List<UIVertex>();
            for (int i = 0; i < 6; i++)
            {
                UIVertex v = UIVertex.simpleVert;
                v.position = new Vector3(i, 2 * i, 3 * i);
                v.normal = new Vector3(0f, i, 0f);
                v.color = new Color32((byte)(10 * i), 1, 2, 255);
                v.uv0 = new Vector2(i, 0.5f);
                v.uv1 = new Vector2(0.25f, i);
                v.tangent = new Vector4(i, 0f, 0f, -1f);
                verts.Add(v);
            }
            return verts;
        }

        [Test]
        static void SplittingAndCreatingStreams()
        {
            var verts = SixVertices();
            var positions = new List<Vector3>(new Vector3[10]);
            var colors = new List<Color32>();
            var uv0s = new List<Vector2>();
            var uv1s = new List<Vector2>();
            var normals = new List<Vector3>();
            var tangents = new List<Vector4>();
            var indices = new List<int>();
            int capacity = positions.Capacity;
            CanvasRenderer.SplitUIVertexStreams(verts, positions, colors, uv0s, uv1s, normals, tangents, indices);
            Assert.AreEqual(6, positions.Count, "positions");
            Assert.AreEqual(capacity, positions.Capacity, "a long enough array is kept");
            Assert.AreEqual(6, colors.Count, "colors");
            Assert.AreEqual(6, tangents.Count, "tangents");
            Assert.AreEqual("0,1,2,3,4,5", string.Join(",", indices.ConvertAll(i => i.ToString()).ToArray()), "indices");
            for (int i = 0; i < 6; i++)
            {
                Assert.IsTrue(positions[i] == verts[i].position && normals[i] == verts[i].normal, "position and normal " + i);
                Assert.AreEqual(verts[i].color.r, colors[i].r, "colour " + i);
                Assert.IsTrue(uv0s[i] == verts[i].uv0 && uv1s[i] == verts[i].uv1 && tangents[i] == verts[i].tangent, "uv and tangent " + i);
            }

            // Four corners and two triangles over them.
            var quad = SixVertices().GetRange(0, 4);
            CanvasRenderer.SplitUIVertexStreamsNoIndices(quad, positions, colors, uv0s, uv1s, normals, tangents);
            var triangles = new List<int> { 0, 1, 2, 2, 3, 0 };
            var built = new List<UIVertex>();
            CanvasRenderer.CreateUIVertexStream(built, positions, colors, uv0s, uv1s, normals, tangents, triangles);
            Assert.AreEqual(6, built.Count, "one vertex per index");
            for (int k = 0; k < 6; k++)
            {
                UIVertex expected = quad[triangles[k]];
                Assert.IsTrue(built[k].position == expected.position && built[k].uv1 == expected.uv1 && built[k].tangent == expected.tangent &&
                              built[k].color.r == expected.color.r && built[k].normal == expected.normal, "vertex " + k);
            }
        }

        [Test]
        static void BadStreamListsRaiseAndWriteNothing()
        {
            var quad = SixVertices().GetRange(0, 4);
            var positions = new List<Vector3>();
            var colors = new List<Color32>();
            var uv0s = new List<Vector2>();
            var uv1s = new List<Vector2>();
            var normals = new List<Vector3>();
            var tangents = new List<Vector4>();
            CanvasRenderer.SplitUIVertexStreamsNoIndices(quad, positions, colors, uv0s, uv1s, normals, tangents);

            var cases = new List<KeyValuePair<string, Action<List<UIVertex>>>>
            {
                new KeyValuePair<string, Action<List<UIVertex>>>("positions", v => CanvasRenderer.CreateUIVertexStream(v, null, colors, uv0s, uv1s, normals, tangents, new List<int> { 0 })),
                new KeyValuePair<string, Action<List<UIVertex>>>("tangents", v => CanvasRenderer.CreateUIVertexStream(v, positions, colors, uv0s, uv1s, normals, null, new List<int> { 0 })),
                new KeyValuePair<string, Action<List<UIVertex>>>("indices", v => CanvasRenderer.CreateUIVertexStream(v, positions, colors, uv0s, uv1s, normals, tangents, null)),
                new KeyValuePair<string, Action<List<UIVertex>>>("verts", v => CanvasRenderer.CreateUIVertexStream(null, positions, colors, uv0s, uv1s, normals, tangents, new List<int> { 0 })),
                new KeyValuePair<string, Action<List<UIVertex>>>("indices", v => CanvasRenderer.CreateUIVertexStream(v, positions, colors, uv0s, uv1s, normals, tangents, new List<int> { 0, 4 })),
                new KeyValuePair<string, Action<List<UIVertex>>>("indices", v => CanvasRenderer.CreateUIVertexStream(v, positions, colors, uv0s, uv1s, normals, tangents, new List<int> { -1 })),
                new KeyValuePair<string, Action<List<UIVertex>>>("colors", v => CanvasRenderer.SplitUIVertexStreamsNoIndices(v, positions, null, uv0s, uv1s, normals, tangents)),
            };
            foreach (var c in cases)
            {
                var target = SixVertices();
                string message = "";
                try
                {
                    c.Value(target);
                }
                catch (ArgumentException e)
                {
                    message = e.Message;
                }
                Assert.IsTrue(message.Contains(c.Key), "names the list " + c.Key + ": '" + message + "'");
                Assert.AreEqual(6, target.Count, "the vertex list is unchanged (" + c.Key + ")");
                Assert.IsTrue(target[5].position == new Vector3(5f, 10f, 15f), "its vertices too (" + c.Key + ")");
            }
            Assert.AreEqual(4, positions.Count, "the attribute lists are unchanged");
        }
    }
}
