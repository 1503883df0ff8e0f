using System;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class NetworkingTests
    {
        [Test]
        static void PlayersCompareByIndexAndUnassignedIsMinusOne()
        {
            NetworkPlayer none = NetworkPlayer.unassigned;
            Assert.AreEqual("-1", none.ToString(), "unassigned index");
            Assert.IsTrue(none != default(NetworkPlayer), "unassigned is not player 0");
            Assert.IsTrue(!none.Equals(default(NetworkPlayer)), "Equals agrees");
            Assert.IsTrue(none.Equals((object)NetworkPlayer.unassigned), "boxed equal");
            Assert.IsTrue(!none.Equals((object)(-1)), "an int is no player");
            Assert.AreEqual(-1, none.GetHashCode(), "hash is the index");
        }

        [Test]
        static void ViewIDsDifferingOnlyInPrefixAreUnequal()
        {
            NetworkViewID unassigned = NetworkViewID.unassigned;
            Assert.IsTrue(unassigned == default(NetworkViewID), "unassigned is all zero");
            Assert.IsTrue(unassigned.Equals((object)default(NetworkViewID)), "boxed equal");
            Assert.AreEqual("AllocatedID: 0", unassigned.ToString(), "text");
            // levelPrefix, id, type in memory: build two by reinterpreting.
            NetworkViewID a = Make(1, 5, 1), b = Make(2, 5, 1);
            Assert.IsTrue(a != b, "prefix differs");
            Assert.IsTrue(!a.Equals((object)b), "Equals agrees");
            Assert.IsTrue(a == Make(1, 5, 1), "same fields");
            Assert.AreEqual("SceneID: 5 Level Prefix: 1", a.ToString(), "scene text");
            Assert.AreEqual(1 ^ 5 ^ 1, a.GetHashCode(), "hash");
        }

        [Test]
        static void AStreamWithoutAPackerRaisesCheckPtr()
        {
            var stream = new BitStream();
            int value = 3;
            string text = "x";
            Vector3 v = Vector3.zero;
            Assert.AreEqual("NullReferenceException:CHECK_PTR", Check.Thrown(() => stream.Serialize(ref value)), "int");
            Assert.AreEqual("NullReferenceException:CHECK_PTR", Check.Thrown(() => stream.Serialize(ref text)), "string");
            Assert.AreEqual("NullReferenceException:CHECK_PTR", Check.Thrown(() => stream.Serialize(ref v)), "vector");
            Assert.AreEqual("NullReferenceException:CHECK_PTR", Check.Thrown(() => { bool r = stream.isReading; }), "isReading");
            Assert.AreEqual(3, value, "value untouched");
        }

        [Test]
        static void AMessageWithoutAViewHasNoNetworkView()
        {
            using (var log = new LogLines())
            {
                NetworkMessageInfo info = default(NetworkMessageInfo);
                Assert.IsTrue(info.networkView == null, "no view");
                Assert.AreEqual(1, log.lines.Count, "one error line");
            }
        }

        static NetworkViewID Make(int prefix, int id, int type)
        {
            var bytes = new byte[12];
            BitConverter.GetBytes(prefix).CopyTo(bytes, 0);
            BitConverter.GetBytes(id).CopyTo(bytes, 4);
            BitConverter.GetBytes(type).CopyTo(bytes, 8);
            var handle = System.Runtime.InteropServices.GCHandle.Alloc(bytes, System.Runtime.InteropServices.GCHandleType.Pinned);
            try
            {
                return (NetworkViewID)System.Runtime.InteropServices.Marshal.PtrToStructure(handle.AddrOfPinnedObject(), typeof(NetworkViewID));
            }
            finally
            {
                handle.Free();
            }
        }
    }
}
