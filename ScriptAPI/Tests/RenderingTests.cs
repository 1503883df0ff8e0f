using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Runtime.Serialization;
using VelmoEngine;

namespace VelmoEngineTests
{
    // Engine log lines heard while it is open.
    sealed class HeardLog : IDisposable
    {
        public readonly List<string> lines = new List<string>();
        readonly LogMessageHandler m_Handler;

        public HeardLog()
        {
            m_Handler = (text, trace, type) => lines.Add(text);
            Application.AddMainThreadLogHandler(m_Handler);
        }

        public void Dispose() { Application.RemoveMainThreadLogHandler(m_Handler); }
        public string Joined { get { return string.Join("|", lines.ToArray()); } }
    }

    static class RenderingTests
    {
        static T Add<T>(GameObject go) where T : Component
        {
            return (T)go.AddComponent(typeof(T));
        }

        [Test]
        static void SharedMaterialSlotsAndTheRenderersOwnCopy()
        {
            var go = new GameObject("Chair");
            MeshRenderer renderer = Add<MeshRenderer>(go);
            Assert.IsTrue(renderer.sharedMaterial == null, "no material yet");
            renderer.sharedMaterial = null;
            Assert.IsTrue(renderer.sharedMaterial == null, "the slot stays empty");

            Material own = renderer.material;
            Assert.IsTrue(own != null, "a copy of the default material");
            Assert.IsTrue(renderer.material == own, "made once");
            Assert.IsTrue(renderer.sharedMaterial == own, "stored in slot 0");
            Assert.AreEqual(1, renderer.materials.Length, "still one slot");

            var other = new Material(own);
            renderer.sharedMaterial = other;
            Assert.IsTrue(renderer.sharedMaterial == other, "slot 0 replaced");
            Material copy = renderer.material;
            Assert.IsTrue(copy != other, "a shared material is copied on first material read");
            foreach (Material made in new[] { own, other, copy })
                VelmoEngine.Object.DestroyImmediate(made, false);
            VelmoEngine.Object.DestroyImmediate(go, false);
        }

        [Test]
        static void MaterialPropertiesByNameAndID()
        {
            var go = new GameObject("Mirror");
            Material own = Add<MeshRenderer>(go).material;
            Material material = new Material(own);
            Assert.AreEqual(-1, Shader.PropertyToID(null), "null name");
            Assert.AreEqual(Shader.PropertyToID("_Shine"), Shader.PropertyToID("_Shine"), "interned once");
            Color absent = material.GetColor("_NoSuchColour");
            Assert.IsTrue(absent.r == 0f && absent.g == 0f && absent.b == 0f && absent.a == 0f, "an absent colour reads all zero");
            Assert.AreEqual(0f, material.GetFloat("_NoSuchFloat"), "an absent float reads 0");
            material.SetInt("_Strands", 3);
            Assert.AreEqual(3f, material.GetFloat("_Strands"), "integers are stored as floats");
            Assert.AreEqual(3, material.GetInt("_Strands"), "and read back whole");
            material.SetVector("_Tint", new Vector4(1f, 2f, 3f, 4f));
            Color tint = material.GetColor("_Tint");
            Assert.IsTrue(tint.r == 1f && tint.g == 2f && tint.b == 3f && tint.a == 4f, "a vector is stored as a colour, unchanged in gamma space");
            Assert.IsTrue(material.GetTexture("_NoSuchTex") == null, "an absent texture is null");
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => new Material((Material)null)), "copy of nothing");
            VelmoEngine.Object.DestroyImmediate(material, false);
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => material.SetFloat("_Strands", 1f)), "destroyed material");
            VelmoEngine.Object.DestroyImmediate(own, false);
            VelmoEngine.Object.DestroyImmediate(go, false);
        }

        static void CallBlock(MaterialPropertyBlock block, string name)
        {
            typeof(MaterialPropertyBlock).GetMethod(name, BindingFlags.Instance | BindingFlags.NonPublic).Invoke(block, null);
        }

        [Test]
        static void PropertyBlocksOwnTheirSheetOnce()
        {
            var go = new GameObject("Cape");
            MeshRenderer renderer = Add<MeshRenderer>(go);
            var block = new MaterialPropertyBlock();
            block.SetColor("_Color", new Color(1f, 0.5f, 0.25f, 1f));
            block.SetFloat("_Cutoff", 0.5f);
            renderer.SetPropertyBlock(block);

            var blank = (MaterialPropertyBlock)FormatterServices.GetUninitializedObject(typeof(MaterialPropertyBlock));
            Assert.AreEqual("NullReferenceException:GetRef", Check.Thrown(() => blank.SetColor("_Color", Color.white)), "never initialised");
            Assert.AreEqual("none", Check.Thrown(() => renderer.SetPropertyBlock(blank)), "an empty block clears the renderer's");
            Assert.AreEqual("none", Check.Thrown(() => renderer.SetPropertyBlock(null)), "null clears too");

            CallBlock(block, "DestroyBlock");
            CallBlock(block, "DestroyBlock");
            Assert.AreEqual("NullReferenceException:GetRef", Check.Thrown(() => block.SetFloat("_Cutoff", 1f)), "released block");
            VelmoEngine.Object.DestroyImmediate(go, false);
        }

        static Color32[] Solid(int count, byte r, byte g, byte b)
        {
            var colors = new Color32[count];
            for (int i = 0; i < count; ++i)
                colors[i] = new Color32(r, g, b, 255);
            return colors;
        }

        [Test]
        static void TexturePixelsAndTheirChecks()
        {
            var texture = new Texture2D(4, 4);
            Assert.AreEqual(4, texture.width, "width");
            Assert.AreEqual(4, texture.height, "height");
            texture.SetPixels32(Solid(16, 10, 20, 30));
            texture.SetPixels32(1, 1, 2, 2, Solid(4, 200, 100, 50));
            Color32[] read = texture.GetPixels32();
            Assert.AreEqual(16, read.Length, "one colour per pixel");
            Assert.AreEqual(10, (int)read[0].r, "outside the block");
            Assert.AreEqual(200, (int)read[5].r, "inside the block");
            Assert.AreEqual(4, texture.GetPixels32(1).Length, "mip 1 is 2x2");

            using (var log = new HeardLog())
            {
                Assert.IsTrue(texture.GetPixels32(-1) == null, "negative level");
                Assert.IsTrue(texture.GetPixels32(3) == null, "past the last level");
                texture.SetPixels32(0, 0, 3, 3, Solid(8, 1, 2, 3));
                texture.SetPixels32(0, 0, 65536, 65536, Solid(8, 1, 2, 3));
                Assert.AreEqual("GetPixels32 failed: invalid miplevel, must be between 0 and 3|" +
                                "GetPixels32 failed: invalid miplevel, must be between 0 and 3|" +
                                "SetPixels32 failed: array of size 8 cannot contain 3x3 area|" +
                                "SetPixels32 failed: array of size 8 cannot contain 65536x65536 area", log.Joined, "logged");
            }
            Assert.AreEqual(10, (int)texture.GetPixels32()[0].r, "refused writes change nothing");

            byte[] png = texture.EncodeToPNG();
            Assert.IsTrue(png != null && png.Length > 8 && png[0] == 0x89 && png[1] == (byte)'P', "a PNG stream");

            texture.name = "Swatch";
            texture.Apply(false, true);
            const string closed = "VelmoException:Texture 'Swatch' is not readable, the texture memory can not be accessed from scripts. " +
                                  "You can make the texture readable in the Texture Import Settings.";
            Assert.AreEqual(closed, Check.Thrown(() => texture.GetPixels32()), "read after release");
            Assert.AreEqual(closed, Check.Thrown(() => texture.SetPixels32(Solid(16, 0, 0, 0))), "write after release");
            Assert.AreEqual(closed, Check.Thrown(() => texture.EncodeToPNG()), "encode after release");
            VelmoEngine.Object.DestroyImmediate(texture, false);
        }

        [Test]
        static void CameraListsAndTheMainCamera()
        {
            Assert.AreEqual("NullReferenceException:(null)", Check.Thrown(() => Camera.GetAllCameras(null)), "null array");
            var go = new GameObject("Eye");
            Camera camera = Add<Camera>(go);
            int count = Camera.allCamerasCount;
            Assert.IsTrue(count >= 1, "the new camera is listed");
            Assert.AreEqual("ArgumentException:Passed in array to fill with cameras is to small to hold the number of cameras. " +
                            "Use Camera.allCamerasCount to get the needed size.",
                            Check.Thrown(() => Camera.GetAllCameras(new Camera[count - 1])), "short array");
            var longer = new Camera[count + 2];
            for (int i = 0; i < longer.Length; ++i)
                longer[i] = camera;
            Assert.AreEqual(count, Camera.GetAllCameras(longer), "count returned");
            Assert.IsTrue(Array.IndexOf(longer, camera) >= 0, "the camera is in the list");
            Assert.IsTrue(longer[count] == null && longer[count + 1] == null, "the rest is cleared");

            Assert.IsTrue(Camera.main == null, "an untagged camera is not the main one");

            camera.cullingMask = 0xFF;
            camera.eventMask = 0x0F;
            Assert.AreEqual(0xFF, camera.cullingMask, "culling mask");
            Assert.AreEqual(0x0F, camera.eventMask, "event mask");
            camera.nearClipPlane = 0.5f;
            camera.farClipPlane = 50f;
            Check.Near(0.5f, camera.nearClipPlane, "near");
            Check.Near(50f, camera.farClipPlane, "far");
            VelmoEngine.Object.DestroyImmediate(go, false);
        }

        [Test]
        static void PostRenderHandlersRunInOrder()
        {
            var heard = new List<string>();
            Camera.CameraEventCallback first = c => heard.Add("first");
            Camera.CameraEventCallback second = c => heard.Add("second");
            Camera.onPostRender += first;
            Camera.onPostRender += second;
            try
            {
                typeof(Camera).GetMethod("FireOnPostRender", BindingFlags.Static | BindingFlags.NonPublic).Invoke(null, new object[] { null });
            }
            finally
            {
                Camera.onPostRender -= first;
                Camera.onPostRender -= second;
            }
            Assert.AreEqual("first|second", string.Join("|", heard.ToArray()), "order");
        }

        static void Send(CullingGroup group, CullingGroupStateChange[] records, int count)
        {
            GCHandle pin = GCHandle.Alloc(records, GCHandleType.Pinned);
            try
            {
                typeof(CullingGroup).GetMethod("SendEvents", BindingFlags.Static | BindingFlags.NonPublic)
                    .Invoke(null, new object[] { group, pin.AddrOfPinnedObject(), count });
            }
            finally
            {
                pin.Free();
            }
        }

        [Test]
        static unsafe void CullingGroupEventsReachTheCallbackInOrder()
        {
            var group = (CullingGroup)Activator.CreateInstance(typeof(CullingGroup), true);
            var records = new CullingGroupStateChange[2];
            fixed (CullingGroupStateChange* first = records)
            {
                byte* bytes = (byte*)first;
                *(int*)bytes = 4;
                bytes[5] = 0x83;
                *(int*)(bytes + 8) = 9;
                bytes[12] = 0x80;
                bytes[13] = 0x01;
            }
            Send(group, records, 2);
            var heard = new List<string>();
            group.onStateChanged = change => heard.Add(change.index + ":" + change.isVisible + ":" + change.currentDistance + ":" + change.wasVisible);
            Send(group, records, 0);
            Assert.AreEqual(0, heard.Count, "count 0 sends nothing");
            Send(group, records, 2);
            Assert.AreEqual("4:True:3:False|9:False:1:True", string.Join("|", heard.ToArray()), "records in order");
            group.Dispose();
            Assert.AreEqual("none", Check.Thrown(() => group.Dispose()), "a second dispose does nothing");
        }
    }
}
