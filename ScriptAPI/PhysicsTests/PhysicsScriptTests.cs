using System;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    // Test-only engine objects of the 3D physics test host.
    static class PhysicsNative
    {
        // A box collider (edge size) at the position on the layer.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern BoxCollider MakeBox(float x, float y, float z, float size, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyObjectOf(Collider collider);
        // A collection after each element of the next RaycastHit[] the engine writes.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ForceCollectionsInRaycastAll(bool on);
        // Collider fields found holding an engine object's address during those collections.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int NativePointersSeen();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Clear();
        // A body with a unit box collider at the position.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Rigidbody MakeBody(float x, float y, float z, bool gravity);
        // Fixed steps of 0.02 s.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Step(int count);
    }

    // Keeps every collision its game object enters.
    public class CollisionRecorder : ScriptBehaviour
    {
        public System.Collections.Generic.List<Collision> entered = new System.Collections.Generic.List<Collision>();

        void OnCollisionEnter(Collision collision)
        {
            entered.Add(collision);
        }
    }

    public static class PhysicsScriptTests
    {
        static void Near(float expected, float actual, string what)
        {
            Assert.IsTrue(Mathf.Abs(expected - actual) < 1e-4f, what + ": expected " + expected + " but was " + actual);
        }

        static RaycastHit Prepared()
        {
            RaycastHit hit = new RaycastHit();
            object boxed = hit;
            // Fields the engine must leave alone on a miss.
            typeof(RaycastHit).GetField("m_Distance", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance).SetValue(boxed, 77f);
            typeof(RaycastHit).GetField("m_Point", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance).SetValue(boxed, new Vector3(1f, 2f, 3f));
            return (RaycastHit)boxed;
        }

        [Test]
        static void AZeroDirectionHitsNothing()
        {
            PhysicsNative.MakeBox(0f, 0f, 0f, 1f, 0);
            try
            {
                RaycastHit hit;
                Assert.IsTrue(!(Physics.Raycast(new Vector3(0f, 0f, -5f), new Vector3(0f, 0f, 1e-6f), out hit, 100f, -1, QueryTriggerInteraction.UseGlobal)), "no hit");
                Assert.IsTrue(hit.collider == null, "no collider");
                RaycastHit[] all = Physics.RaycastAll(new Vector3(0f, 0f, -5f), new Vector3(0f, 0f, 1e-6f), 100f, -1, QueryTriggerInteraction.UseGlobal);
                Assert.IsTrue(all != null && all.Length == 0, "an empty array");
                // Any other length is normalised: distances along the unit direction.
                Assert.IsTrue(Physics.Raycast(new Vector3(0f, 0f, -5f), new Vector3(0f, 0f, 20f), out hit, 100f, -1, QueryTriggerInteraction.UseGlobal), "a long direction hits");
                Near(4.5f, hit.distance, "measured along the unit direction");
            }
            finally
            {
                PhysicsNative.Clear();
            }
        }

        [Test]
        static void TheColliderRaycastReportsTheCallingObjectAndNothingWhenDisabled()
        {
            BoxCollider box = PhysicsNative.MakeBox(0f, 0f, 5f, 1f, 0);
            try
            {
                Ray ray = new Ray(new Vector3(0f, 0f, 0f), new Vector3(0f, 0f, 1f));
                RaycastHit hit;
                Assert.IsTrue(box.Raycast(ray, out hit, 100f), "hit");
                Assert.IsTrue(object.ReferenceEquals(hit.collider, box), "the calling script object");
                Near(4.5f, hit.distance, "the near face");

                hit = Prepared();
                Assert.IsTrue(!(box.Raycast(new Ray(new Vector3(0f, 0f, 0f), new Vector3(0f, 1f, 0f)), out hit, 100f)), "a miss");
                Assert.IsTrue(hit.collider == null, "the collider is cleared");
                Assert.AreEqual(77f, hit.distance, "the other fields are kept");
                Assert.AreEqual(new Vector3(1f, 2f, 3f), hit.point, "the point is kept");

                box.enabled = false;
                Assert.IsTrue(!(box.enabled), "disabled");
                hit = Prepared();
                Assert.IsTrue(!(box.Raycast(ray, out hit, 100f)), "a disabled collider is not hit");
                Assert.IsTrue(hit.collider == null, "collider null");
                box.enabled = true;
                Assert.IsTrue(box.Raycast(ray, out hit, 100f), "enabled again");
                Assert.AreEqual(new Vector3(1f, 1f, 1f), box.size, "size");
                Assert.AreEqual(new Vector3(0f, 0f, 5f), box.bounds.center, "bounds centre");
                Assert.IsTrue(box.attachedRigidbody == null, "no body");
            }
            finally
            {
                PhysicsNative.Clear();
            }
        }

        [Test]
        static void ADestroyedColliderRaisesNullReference()
        {
            BoxCollider box = PhysicsNative.MakeBox(0f, 0f, 5f, 1f, 0);
            PhysicsNative.DestroyObjectOf(box);
            int raised = 0;
            RaycastHit hit;
            Ray ray = new Ray(new Vector3(0f, 0f, 0f), new Vector3(0f, 0f, 1f));
            Action[] calls = {
                () => box.Raycast(ray, out hit, 100f),
                () => { bool e = box.enabled; },
                () => box.enabled = true,
                () => box.isTrigger = true,
                () => { Bounds b = box.bounds; },
                () => { Rigidbody r = box.attachedRigidbody; },
                () => { Vector3 s = box.size; },
                () => box.size = new Vector3(2f, 2f, 2f),
                () => { Vector3 c = box.center; },
            };
            foreach (Action call in calls)
            {
                try { call(); }
                catch (NullReferenceException) { ++raised; }
            }
            Assert.AreEqual(calls.Length, raised, "every call raised");
        }

        [Test]
        static void TheShortRaycastSkipsLayerTwoAndMaskMinusOneHitsIt()
        {
            BoxCollider ignored = PhysicsNative.MakeBox(0f, 0f, 5f, 1f, 2);
            try
            {
                Ray ray = new Ray(new Vector3(0f, 0f, 0f), new Vector3(0f, 0f, 1f));
                RaycastHit hit;
                Assert.IsTrue(!(Physics.Raycast(ray, out hit, 100f)), "layer 2 is skipped");
                Assert.IsTrue(Physics.Raycast(ray, out hit, 100f, -1), "mask -1 hits it");
                Assert.IsTrue(object.ReferenceEquals(hit.collider, ignored), "the box");
            }
            finally
            {
                PhysicsNative.Clear();
            }
        }

        static void StepUntilEntered(CollisionRecorder recorder)
        {
            for (int i = 0; i < 60 && recorder.entered.Count == 0; ++i)
                PhysicsNative.Step(1);
        }

        [Test]
        static void BothBodiesHearTheEnterFromTheirOwnSide()
        {
            try
            {
                Rigidbody lower = PhysicsNative.MakeBody(0f, 0f, 0f, false);
                Rigidbody upper = PhysicsNative.MakeBody(0f, 1.2f, 0f, true);
                CollisionRecorder lowerRecorder = lower.gameObject.AddComponent<CollisionRecorder>();
                CollisionRecorder upperRecorder = upper.gameObject.AddComponent<CollisionRecorder>();
                StepUntilEntered(upperRecorder);
                Assert.AreEqual(1, upperRecorder.entered.Count, "the falling body's enter");
                Assert.AreEqual(1, lowerRecorder.entered.Count, "the resting body's enter");
                Collision seenByLower = lowerRecorder.entered[0];
                Collision seenByUpper = upperRecorder.entered[0];
                Assert.IsTrue(object.ReferenceEquals(seenByLower.rigidbody, upper), "the lower body hears of the upper one");
                Assert.IsTrue(object.ReferenceEquals(seenByUpper.rigidbody, lower), "and the other way round");
                Assert.IsTrue(object.ReferenceEquals(seenByUpper.collider, lower.gameObject.GetComponent<BoxCollider>()), "the other collider");
                Vector3 upperSees = seenByUpper.relativeVelocity, lowerSees = seenByLower.relativeVelocity;
                Near(-upperSees.x, lowerSees.x, "opposite relative velocities (x)");
                Near(-upperSees.y, lowerSees.y, "opposite relative velocities (y)");
                Near(-upperSees.z, lowerSees.z, "opposite relative velocities (z)");
                Assert.IsTrue(Mathf.Abs(seenByUpper.impulse.y) > 1e-3f, "an impulse");
                Near(seenByUpper.impulse.y, seenByLower.impulse.y, "the same impulse");
                Assert.IsTrue(seenByUpper.contacts.Length > 0, "contact points");
                Assert.AreEqual(seenByUpper.contacts.Length, seenByLower.contacts.Length, "as many points");
                ContactPoint upperPoint = seenByUpper.contacts[0];
                ContactPoint lowerPoint = seenByLower.contacts[0];
                Near(-upperPoint.normal.y, lowerPoint.normal.y, "opposite normals");
                Assert.IsTrue(Mathf.Abs(upperPoint.normal.y) > 0.9f, "a vertical normal");
                Assert.AreEqual(upper.gameObject.GetComponent<BoxCollider>().GetInstanceID(), upperPoint.thisColliderInstanceID, "this collider");
                Assert.AreEqual(lowerPoint.otherColliderInstanceID, upperPoint.thisColliderInstanceID, "the other side's collider");
            }
            finally
            {
                PhysicsNative.Clear();
            }
        }

        [Test]
        static void AgainstAStaticColliderTheRigidbodyIsNull()
        {
            try
            {
                BoxCollider ground = PhysicsNative.MakeBox(0f, 0f, 0f, 1f, 0);
                Rigidbody falling = PhysicsNative.MakeBody(0f, 1.2f, 0f, true);
                CollisionRecorder recorder = falling.gameObject.AddComponent<CollisionRecorder>();
                StepUntilEntered(recorder);
                Assert.AreEqual(1, recorder.entered.Count, "one enter");
                Assert.IsTrue(recorder.entered[0].rigidbody == null, "no body on the static side");
                Assert.IsTrue(object.ReferenceEquals(recorder.entered[0].collider, ground), "the ground collider");
            }
            finally
            {
                PhysicsNative.Clear();
            }
        }

        [Test]
        static void ACollectionDuringRaycastAllLeavesEveryHitValid()
        {
            const int count = 40;
            for (int i = 0; i < count; ++i)
                PhysicsNative.MakeBox(0f, 0f, 2f + 2f * i, 1f, 0);
            try
            {
                PhysicsNative.ForceCollectionsInRaycastAll(true);
                RaycastHit[] hits = Physics.RaycastAll(new Ray(new Vector3(0f, 0f, 0f), new Vector3(0f, 0f, 1f)), 1000f, -1);
                PhysicsNative.ForceCollectionsInRaycastAll(false);
                GC.Collect();
                Assert.AreEqual(0, PhysicsNative.NativePointersSeen(), "no engine address in a reference field");
                Assert.AreEqual(count, hits.Length, "every box");
                float total = 0f;
                foreach (RaycastHit hit in hits)
                {
                    Assert.IsTrue(hit.collider != null, "a live collider");
                    Near(hit.distance + 0.5f, hit.collider.bounds.center.z, "the collider of the hit");
                    total += hit.distance;
                }
                Assert.IsTrue(total > 0f, "distances");
            }
            finally
            {
                PhysicsNative.Clear();
            }
        }
    }
}
