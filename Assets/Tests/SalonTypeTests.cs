using System;
using System.Collections;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public class ProbePart : SetPart
    {
    }

    public class RegisteredProbe : InstanceRegistry<RegisteredProbe>
    {
    }

    public class TuningProbeRoot : RootBehaviour<TuningProbeRoot>, ITuningRoot
    {
        public SalonTuning tuning;
        public SalonTuning Tuning { get { return tuning; } }
    }

    public static class SalonTypeTests
    {
        [GameTest]
        static IEnumerator MathFunctionsAtTheirEdges(GameTestContext context)
        {
            float[][] angles = { new[] { 350f, 10f, 0.5f, 360f }, new[] { 10f, 350f, 0.5f, 0f }, new[] { 0f, 90f, 2f, 180f },
                                 new[] { 170f, -170f, 0.5f, 180f } };
            foreach (float[] a in angles)
                Check.Near(a[3], GameMath.LerpAngleUnclamped(a[0], a[1], a[2]), 1e-4f,
                           "LerpAngleUnclamped(" + a[0] + ", " + a[1] + ", " + a[2] + ")");
            float[][] soft = { new[] { 0.9f, 0.2f, 0f, 1f, 0.5f, 0.98f }, new[] { 0.5f, 0.2f, 0f, 1f, 0.5f, 0.7f },
                               new[] { 0.9f, 1.0f, 0f, 1f, 0.5f, 0.9f }, new[] { 0.1f, -0.2f, 0f, 1f, 0.5f, 0.02f } };
            foreach (float[] s in soft)
                Check.Near(s[5], GameMath.SoftClamp(s[0], s[1], s[2], s[3], s[4]), 1e-5f,
                           "SoftClamp(" + s[0] + ", " + s[1] + ", " + s[2] + ", " + s[3] + ", " + s[4] + ")");
            Vector2 a0 = new Vector2(1f, 1f), b0 = new Vector2(3.3f, 2.7f);
            Vector2[][] segment = { new[] { new Vector2(10f, 9f), b0 }, new[] { new Vector2(-4f, -3f), a0 },
                                    new[] { new Vector2(2f, 3f), new Vector2(2.6027f, 2.1846f) } };
            foreach (Vector2[] s in segment)
            {
                Vector2 closest = GameMath.ClosestPointOnSegment(a0, b0, s[0]);
                Check.Near(s[1].x, closest.x, 1e-3f, "closest x to " + s[0]);
                Check.Near(s[1].y, closest.y, 1e-3f, "closest y to " + s[0]);
            }
            Check.IsTrue(GameMath.ClosestPointOnSegment(a0, b0, new Vector2(10f, 9f)).x == b0.x, "past the end: the end exactly");
            var ray = new Ray(new Vector3(0f, 1f, 0f), new Vector3(0f, 0f, 2f));
            Check.Near(3f, GameMath.DistanceToLine(ray, new Vector3(3f, 1f, 7f)), 1e-5f, "distance to a ray's line");
            Check.Near(7f, GameMath.ClosestPointOnLine(ray, new Vector3(3f, 1f, 7f)).z, 1e-5f, "closest point on a ray's line");
            Check.IsTrue(GameMath.HasNaN(new Vector3(0f, float.NaN, 0f)) && !GameMath.HasNaN(Vector3.one), "HasNaN");
            var triple = new CurveTriple();
            Check.IsTrue(triple.curveX.length == 2 && triple.curveY.length == 2 && triple.curveZ.length == 2, "a triple's curves have two keys");
            triple.curveY = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 4f));
            Vector2 sampled = triple.Evaluate2(1f);
            Check.IsTrue(sampled.x == 0f && Mathf.Abs(sampled.y - 4f) < 1e-4f, "Evaluate2 reads x and y: " + sampled);
            Bounds box = new Bounds(new Vector3(5f, 0f, 0f), new Vector3(2f, 4f, 0f));
            for (int i = 0; i < 20; ++i)
            {
                Vector3 p = GameMath.RandomPointIn(box);
                Check.IsTrue(p.x >= 4f && p.x <= 6f && p.y >= -2f && p.y <= 2f && p.z == 0f, "a random point inside " + p);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator FindDescendantSearchesBreadthFirst(GameTestContext context)
        {
            Transform root = context.Make("Target").transform;
            Transform child = context.Make("Child").transform;
            Transform deep = context.Make("Deep").transform;
            Transform deeper = context.Make("Target").transform;
            Transform sibling = context.Make("Sibling").transform;
            Transform grandchild = context.Make("Wanted").transform;
            deep.SetParent(child);
            deeper.SetParent(deep);
            child.SetParent(root);
            sibling.SetParent(root);
            grandchild.SetParent(sibling);
            Transform greatGrandchild = context.Make("Wanted").transform;
            greatGrandchild.SetParent(deep);
            Check.IsTrue(GameMath.FindDescendant(root, "Target") == root, "the root itself first");
            Check.IsTrue(GameMath.FindDescendant(root, "Wanted") == grandchild, "a grandchild before a great-grandchild");
            Check.IsTrue(GameMath.FindDescendant(root, "Nobody") == null, "no match");
            yield break;
        }

        [GameTest]
        static IEnumerator IsolateKindMovesOtherKindsAndRestorePutsThemBack(GameTestContext context)
        {
            GameObject holder = context.Make("Parts");
            PartSet set = holder.AddComponent<PartSet>();
            Func<int, ProbePart> part = kind => { var p = holder.AddComponent<ProbePart>(); p.kind = kind; return p; };
            ProbePart ios = part(4), android = part(2), other = part(1);
            set.parts = new SetPart[] { android, ios, other };
            SetPart[] moved = set.IsolateKind(4);
            Check.AreEqual(2, moved.Length, "parts moved");
            Check.IsTrue(moved[0] == android && moved[1] == other, "moved in slot order");
            Check.IsTrue(set.parts[0] == null && set.parts[1] == ios && set.parts[2] == null, "the kind stays in its slot");
            set.RestoreParts(moved);
            Check.IsTrue(set.parts[0] == android && set.parts[2] == other, "restored into the empty slots");
            SetPart[] all = set.IsolateKind(8);
            Check.AreEqual(3, all.Length, "every slot of another kind");
            set.RestoreParts(all);
            Check.IsTrue(GameUtils.GetCurrentPart<ProbePart>(set) == ios, "the running platform's part");
            Check.AreEqual(4, PartSet.KindFromText("bundle-ios-hd"), "kind of an ios text");
            Check.AreEqual(2, PartSet.KindFromText("android"), "kind of an android text");
            Check.AreEqual(1, PartSet.KindFromText("desktop"), "kind of another text");
            yield break;
        }

        [GameTest]
        static IEnumerator SalonTuningAnswersThroughTheRoot(GameTestContext context)
        {
            RootRegistry.Register(null);
            Check.IsTrue(SalonTuning.Current == null, "Current without a root");
            var tuning = Spine.Add<SalonTuning>(context, "Tuning");
            var root = Spine.Add<TuningProbeRoot>(context, "Root");
            root.tuning = tuning;
            Check.IsTrue(SalonTuning.Current == tuning, "Current with a tuning root");
            Spine.Add<ProbeRoot>(context, "Plain Root");
            Check.IsTrue(SalonTuning.Current == null, "Current under a root without tuning");
            tuning.touchLerpPresets = new[] { new TouchLerpPreset(), new TouchLerpPreset() };
            tuning.touchLerpPresetIndex = 1;
            Check.IsTrue(ReferenceEquals(tuning.touchLerpPresets[1], tuning.CurrentTouchLerpPreset), "the preset at the index");
            Check.AreEqual(1f, tuning.CurrentTouchLerpPreset.period, "a preset's default period");
            tuning.touchLerpPresetIndex = 2;
            try
            {
                Check.IsTrue(tuning.CurrentTouchLerpPreset == null, "unreachable");
                throw new GameTestFailure("an index equal to the length raised nothing");
            }
            catch (IndexOutOfRangeException)
            {
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ViewportAnchorsPlaceAtTheirCornerWithTheirOffsets(GameTestContext context)
        {
            var camera = context.Make("Anchor Camera").AddComponent<Camera>();
            camera.orthographic = true;
            camera.orthographicSize = 5f;
            float halfWidth = 5f * Screen.width / Screen.height;
            var anchor = context.Make("Anchored").AddComponent<ViewportAnchor>();
            anchor.camera = camera;
            anchor.offsetX = 0.5f;
            anchor.offsetY = -0.25f;
            // anchorX, anchorY, expected x, y before the offsets
            float[][] corners = { new[] { 0f, 0f, -halfWidth, -5f }, new[] { 1f, 1f, 0f, 0f }, new[] { 2f, 2f, halfWidth, 5f },
                                  new[] { 2f, 0f, halfWidth, -5f } };
            foreach (float[] c in corners)
            {
                anchor.anchorX = (int)c[0];
                anchor.anchorY = (int)c[1];
                anchor.transform.position = new Vector3(9f, 9f, 3f);
                anchor.Place();
                Vector3 placed = anchor.transform.position;
                string where = "anchor (" + c[0] + ", " + c[1] + ")";
                Check.Near(c[2] + 0.5f, placed.x, 1e-3f, where + " x");
                Check.Near(c[3] - 0.25f, placed.y, 1e-3f, where + " y");
                Check.Near(3f, placed.z, 1e-5f, where + " keeps its depth");
            }
            anchor.transform.position = new Vector3(1f, 2f, 3f);
            anchor.CaptureOffsets();
            anchor.followInEditor = true;
            anchor.transform.position = Vector3.zero;
            anchor.PlaceOnce();
            Check.IsTrue(!anchor.followInEditor, "PlaceOnce stops following");
            Check.Near(1f, anchor.transform.position.x, 1e-3f, "captured offsets place it back (x)");
            Check.Near(2f, anchor.transform.position.y, 1e-3f, "captured offsets place it back (y)");
            yield break;
        }

        [GameTest]
        static IEnumerator InstanceRegistryListsEnabledInstances(GameTestContext context)
        {
            int before = RegisteredProbe.Instances.Count;
            var first = Spine.Add<RegisteredProbe>(context, "First");
            var second = Spine.Add<RegisteredProbe>(context, "Second");
            Check.AreEqual(before + 2, RegisteredProbe.Instances.Count, "instances after two woke");
            second.enabled = false;
            Check.IsTrue(RegisteredProbe.Instances.Contains(first) && !RegisteredProbe.Instances.Contains(second), "a disabled one leaves");
            Object.DestroyImmediate(first.gameObject);
            Check.AreEqual(before, RegisteredProbe.Instances.Count, "a destroyed one leaves");
            yield break;
        }

        [GameTest]
        static IEnumerator TransformSettersReplaceOnlyTheirComponents(GameTestContext context)
        {
            Transform parent = context.Make("Setter Parent").transform;
            parent.position = new Vector3(10f, 0f, 0f);
            Transform t = context.Make("Setter").transform;
            t.SetParent(parent);
            t.localPosition = new Vector3(1f, 2f, 3f);
            TransformSetters.SetPositionXY(t, 20f, 5f);
            Check.IsTrue(t.localPosition == new Vector3(10f, 5f, 3f), "SetPositionXY works in world space, keeps z: " + t.localPosition);
            TransformSetters.SetLocalPositionZ(t, -1f);
            Check.IsTrue(t.localPosition == new Vector3(10f, 5f, -1f), "SetLocalPositionZ: " + t.localPosition);
            TransformSetters.SetLocalScaleY(t, 2f);
            Check.IsTrue(t.localScale == new Vector3(1f, 2f, 1f), "SetLocalScaleY: " + t.localScale);
            TransformSetters.SetLocalEulerY(t, 90f);
            Check.Near(90f, t.localEulerAngles.y, 1e-3f, "SetLocalEulerY");
            TransformSetters.SetPositionX(t, 0f);
            Check.Near(-10f, t.localPosition.x, 1e-4f, "SetPositionX in world space");
            yield break;
        }

        [GameTest]
        static IEnumerator ActivationFilterSwitchesOffOutsideItsBit(GameTestContext context)
        {
            var kept = Spine.Add<ActivationFilter>(context, "Kept");
            kept.mask = 4 | 1;
            var removed = Spine.Add<ActivationFilter>(context, "Removed");
            removed.mask = 2 | 8;
            yield return null;
            yield return null;
            Check.IsTrue(kept.gameObject.activeSelf, "a mask with the bit of 4");
            Check.IsTrue(!removed.gameObject.activeSelf, "a mask without it");
        }
    }
}
