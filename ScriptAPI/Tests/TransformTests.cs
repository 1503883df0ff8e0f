using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class TransformTests
    {
        static Transform Make(string name)
        {
            return new GameObject(name).transform;
        }

        [Test]
        static void ParentingKeepsWorldOrLocalValues()
        {
            Transform parent = Make("Chair");
            parent.position = new Vector3(10f, 0f, 0f);
            parent.localScale = new Vector3(2f, 2f, 2f);
            Transform world = Make("Comb");
            world.position = new Vector3(1f, 2f, 3f);
            world.SetParent(parent);
            Check.Near(new Vector3(1f, 2f, 3f), world.position, "world kept");
            Check.Near(new Vector3(-4.5f, 1f, 1.5f), world.localPosition, "local recomputed");
            Transform local = Make("Brush");
            local.position = new Vector3(1f, 2f, 3f);
            local.SetParent(parent, false);
            Check.Near(new Vector3(1f, 2f, 3f), local.localPosition, "local kept");
            Check.Near(new Vector3(12f, 4f, 6f), local.position, "world moved");
            Assert.IsTrue(local.parent == parent && parent.childCount == 2, "linked");
            Assert.IsTrue(local.IsChildOf(parent) && local.IsChildOf(local) && !parent.IsChildOf(local), "IsChildOf");
            local.SetParent(null, true);
            Check.Near(new Vector3(12f, 4f, 6f), local.position, "detached in place");
            Assert.IsTrue(local.parent == null, "root");
            DestroyAll(parent, local);
        }

        static void DestroyAll(params Transform[] transforms)
        {
            foreach (Transform t in transforms)
                VelmoEngine.Object.DestroyImmediate(t.gameObject, false);
        }

        [Test]
        static void ChildrenByIndexAndEnumeration()
        {
            Transform parent = Make("Shelf");
            var names = new[] { "a", "b", "c" };
            foreach (string name in names)
                Make(name).SetParent(parent);
            Assert.AreEqual("VelmoException:Transform child out of bounds", Check.Thrown(() => parent.GetChild(parent.childCount)), "past the end");
            Assert.AreEqual("VelmoException:Transform child out of bounds", Check.Thrown(() => parent.GetChild(-1)), "negative");
            parent.GetChild(2).SetAsFirstSibling();
            var seen = new List<string>();
            foreach (Transform child in parent)
                seen.Add(child.name);
            Assert.AreEqual("c,a,b", string.Join(",", seen.ToArray()), "sibling order");
            Transform leaf = parent.GetChild(0);
            foreach (Transform nothing in leaf)
                Assert.IsTrue(false, "no children, no iteration");
            DestroyAll(parent);
        }

        [Test]
        static void RotationsAndEulerAngles()
        {
            Transform root = Make("Mirror");
            root.rotation = Quaternion.AngleAxis(-90f, Vector3.up);
            Check.Near(new Vector3(0f, -90f, 0f), root.eulerAngles, "world euler not wrapped");
            Check.Near(new Vector3(0f, 270f, 0f), root.localEulerAngles, "local euler wrapped");
            Check.Near(new Vector3(-1f, 0f, 0f), root.forward, "forward");
            root.rotation = Quaternion.identity;
            root.Rotate(new Vector3(1f, 0f, 0f), 90f);
            root.Rotate(new Vector3(0f, 1f, 0f), 90f);
            Check.Near(new Vector3(0f, 0f, 1f), root.TransformDirection(Vector3.up), "turned about its own up");
            root.rotation = Quaternion.identity;
            root.Rotate(new Vector3(1f, 0f, 0f), 90f);
            root.Rotate(new Vector3(0f, 1f, 0f), 90f, Space.World);
            Check.Near(new Vector3(1f, 0f, 0f), root.TransformDirection(Vector3.up), "turned about world Y");
            root.localEulerAngles = new Vector3(0f, 90f, 0f);
            Check.Near(new Vector3(1f, 0f, 0f), root.forward, "local euler set");
            DestroyAll(root);
        }

        [Test]
        static void LookAtAndConversions()
        {
            Transform t = Make("Scissors");
            t.position = new Vector3(1f, 1f, 1f);
            t.localScale = new Vector3(2f, 2f, 2f);
            t.LookAt(new Vector3(1f, 1f, 5f), Vector3.up);
            Quaternion before = t.rotation;
            t.LookAt(t.position, Vector3.up);
            Assert.IsTrue(t.rotation.Equals(before), "looking at its own position changes nothing");
            t.LookAt(new Vector3(5f, 1f, 1f), Vector3.up);
            Check.Near(new Vector3(1f, 0f, 0f), t.forward, "looks along +X");
            Check.Near(new Vector3(3f, 1f, 1f), t.TransformPoint(new Vector3(0f, 0f, 1f)), "point");
            Check.Near(new Vector3(0f, 0f, 1f), t.InverseTransformPoint(new Vector3(3f, 1f, 1f)), "inverse point");
            Check.Near(new Vector3(2f, 0f, 0f), t.TransformVector(Vector3.forward), "vector scales");
            Check.Near(new Vector3(0f, 0f, 0.5f), t.InverseTransformVector(new Vector3(1f, 0f, 0f)), "inverse vector");
            Check.Near(new Vector3(1f, 0f, 0f), t.TransformDirection(Vector3.forward), "direction");
            Check.Near(Vector3.forward, t.InverseTransformDirection(new Vector3(1f, 0f, 0f)), "inverse direction");
            Check.Near(new Vector3(2f, 2f, 2f), t.lossyScale, "lossy scale");
            Check.Near(new Vector3(3f, 1f, 1f), t.localToWorldMatrix.MultiplyPoint(new Vector3(0f, 0f, 1f)), "matrix");
            Check.Near(new Vector3(0f, 0f, 1f), t.worldToLocalMatrix.MultiplyPoint(new Vector3(3f, 1f, 1f)), "inverse matrix");
            DestroyAll(t);
        }

        [Test]
        static void DestroyedTransformRaisesEmptyNullReference()
        {
            Transform t = Make("Gone");
            VelmoEngine.Object.DestroyImmediate(t.gameObject, false);
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => { var p = t.position; }), "get");
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => t.localScale = Vector3.one), "set");
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => t.GetChild(0)), "child");
            Transform alive = Make("Alive");
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => alive.IsChildOf(t)), "destroyed argument");
            DestroyAll(alive);
        }

        [Test]
        static void RectTransformStructureAndParentWarning()
        {
            var panel = new GameObject("Panel", typeof(RectTransform));
            var rect = panel.transform as RectTransform;
            Assert.IsTrue(rect != null, "the transform became a rect transform");
            rect.anchorMin = new Vector2(0f, 0f);
            rect.anchorMax = new Vector2(0f, 0f);
            rect.pivot = new Vector2(0.5f, 0.5f);
            rect.sizeDelta = new Vector2(100f, 50f);
            rect.anchoredPosition = new Vector2(10f, 20f);
            Assert.IsTrue(rect.sizeDelta.Equals(new Vector2(100f, 50f)) && rect.anchoredPosition.Equals(new Vector2(10f, 20f)), "stored");
            Assert.IsTrue(rect.rect == new Rect(-50f, -25f, 100f, 50f), "rect around the pivot: " + rect.rect);
            Transform holder = Make("Holder");
            using (var log = new LogLines())
            {
                rect.parent = holder;
                Assert.AreEqual(1, log.lines.Count, "one warning");
            }
            Assert.IsTrue(rect.parent == holder, "still reparented");
            using (var log = new LogLines())
            {
                holder.parent = null;
                Assert.AreEqual(0, log.lines.Count, "plain transforms do not warn");
            }
            DestroyAll(holder);
        }
    }
}
