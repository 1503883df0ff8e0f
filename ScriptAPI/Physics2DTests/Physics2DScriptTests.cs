using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    // Test-only engine objects of the 2D physics test host.
    static class Physics2DNative
    {
        // A 1x1 box collider at (x, y) on the depth z; with a dynamic body on
        // the same game object when asked.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D MakeBox(float x, float y, float z, bool withBody);
        // Two overlapping boxes after one step: the Collision2D one side gets.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collision2D MakeCollision(bool viewFromA, out Collider2D receiver);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Clear();
    }

    public static class Physics2DScriptTests
    {
        [Test]
        static void ARaycastHitReportsTheColliderAndItsTransform()
        {
            Collider2D box = Physics2DNative.MakeBox(5f, 0f, 0f, false);
            try
            {
                RaycastHit2D hit = Physics2D.Raycast(new Vector2(0f, 0f), new Vector2(1f, 0f), 10f, -1);
                Assert.IsTrue(hit.collider == box, "the box is hit");
                Assert.AreEqual(4.5f, hit.point.x, "the near face");
                Assert.AreEqual(-1f, hit.normal.x, "the face's normal");
                Assert.IsTrue(hit.rigidbody == null, "no rigid body");
                Assert.IsTrue(hit.transform == box.transform, "the collider's own transform");
            }
            finally
            {
                Physics2DNative.Clear();
            }
        }

        [Test]
        static void AMissReturnsAZeroedHitWithoutTransform()
        {
            RaycastHit2D hit = Physics2D.Raycast(new Vector2(0f, 0f), new Vector2(1f, 0f), 10f, -1);
            Assert.IsTrue(hit.collider == null, "no collider");
            Assert.AreEqual(0f, hit.fraction, "zeroed");
            Assert.IsTrue(hit.transform == null, "no transform");
        }

        // The internal call writes nothing on a miss: a hit passed in comes
        // back as it was.
        [Test]
        static void AMissLeavesThePassedHitUntouched()
        {
            object passed = new RaycastHit2D();
            typeof(RaycastHit2D).GetField("m_Distance", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(passed, 7f);
            MethodInfo raycast = typeof(Physics2D).GetMethod("Internal_Raycast", BindingFlags.NonPublic | BindingFlags.Static);
            object[] arguments = { new Vector2(0f, 0f), new Vector2(1f, 0f), 10f, -1, float.NegativeInfinity, float.PositiveInfinity, passed };
            raycast.Invoke(null, arguments);
            Assert.AreEqual(7f, ((RaycastHit2D)arguments[6]).distance, "the passed distance");
        }

        [Test]
        static void RayIntersectionsReturnAnArrayEvenWhenEmpty()
        {
            Collider2D box = Physics2DNative.MakeBox(0f, 0f, 5f, false);
            try
            {
                RaycastHit2D[] none = Physics2D.GetRayIntersectionAll(new Ray(new Vector3(3f, 0f, 0f), new Vector3(0f, 0f, 1f)), 100f, -1);
                Assert.IsTrue(none != null, "not null");
                Assert.AreEqual(0, none.Length, "empty");
                RaycastHit2D[] hits = Physics2D.GetRayIntersectionAll(new Ray(new Vector3(0.2f, 0f, 0f), new Vector3(0f, 0f, 1f)), 100f, -1);
                Assert.AreEqual(1, hits.Length, "one box");
                Assert.IsTrue(hits[0].collider == box, "the box");
                Assert.AreEqual(0.05f, hits[0].fraction, "5 of 100");
            }
            finally
            {
                Physics2DNative.Clear();
            }
        }

        [Test]
        static void AttachedRigidbodyIsNullWithoutABody()
        {
            try
            {
                Collider2D loose = Physics2DNative.MakeBox(0f, 0f, 0f, false);
                Assert.IsTrue(loose.attachedRigidbody == null, "no body");
                Collider2D carried = Physics2DNative.MakeBox(5f, 0f, 0f, true);
                Rigidbody2D body = carried.attachedRigidbody;
                Assert.IsTrue(body != null, "a body");
                Assert.IsTrue(body.gameObject == carried.gameObject, "on the collider's game object");
            }
            finally
            {
                Physics2DNative.Clear();
            }
        }

        [Test]
        static void TheCollisionNormalPointsAtTheReceiver()
        {
            foreach (bool viewFromA in new[] { true, false })
            {
                try
                {
                    Collider2D receiver;
                    Collision2D collision = Physics2DNative.MakeCollision(viewFromA, out receiver);
                    Assert.IsTrue(collision != null, "a collision");
                    Assert.IsTrue(collision.collider != receiver, "describes the other side");
                    Assert.IsTrue(collision.contacts.Length > 0, "contact points");
                    ContactPoint2D contact = collision.contacts[0];
                    Assert.IsTrue(contact.otherCollider == receiver, "the receiver's own collider");
                    Vector3 toReceiver = receiver.transform.position - collision.collider.transform.position;
                    float along = contact.normal.x * toReceiver.x + contact.normal.y * toReceiver.y;
                    Assert.IsTrue(along > 0f, "the normal points at the receiver (view from A: " + viewFromA + ")");
                    Assert.IsTrue(collision.enabled, "enabled");
                }
                finally
                {
                    Physics2DNative.Clear();
                }
            }
        }
    }
}
