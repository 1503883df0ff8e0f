using System;
using System.Reflection;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class ParticleSystemTests
    {
        static ParticleSystem MakeSystem(string name, Transform parent)
        {
            var go = new GameObject(name);
            if (parent != null)
                go.transform.SetParent(parent, false);
            return (ParticleSystem)go.AddComponent(typeof(ParticleSystem));
        }

        static Transform MakePlain(string name, Transform parent)
        {
            var go = new GameObject(name);
            go.transform.SetParent(parent, false);
            return go.transform;
        }

        static readonly System.Collections.Generic.List<string> s_Visited = new System.Collections.Generic.List<string>();
        static string s_StopAt;

        static bool Record(ParticleSystem system)
        {
            s_Visited.Add(system.name);
            return system.name == s_StopAt;
        }

        // The walk Play and Stop make: depth first in child order, reaching
        // descendants only through children that have systems; a visitor
        // answering true ends it.
        [Test]
        static void TheSystemWalkGoesDepthFirstThroughChildSystems()
        {
            ParticleSystem root = MakeSystem("Spray", null);
            ParticleSystem mist = MakeSystem("Mist", root.transform);
            MakeSystem("Drops", mist.transform);
            Transform nozzle = MakePlain("Nozzle", root.transform);
            MakeSystem("Drip", nozzle);
            MakeSystem("Foam", root.transform);

            Type visitorType = typeof(ParticleSystem).GetNestedType("SystemVisitor", BindingFlags.NonPublic);
            Delegate visitor = Delegate.CreateDelegate(visitorType, typeof(ParticleSystemTests).GetMethod("Record", BindingFlags.NonPublic | BindingFlags.Static));
            MethodInfo walk = typeof(ParticleSystem).GetMethod("ForEachSystem", BindingFlags.NonPublic | BindingFlags.Instance);
            var cases = new[] {
                new { recursive = true, stopAt = (string)null, visited = "Spray,Mist,Drops,Foam", result = false },
                new { recursive = false, stopAt = (string)null, visited = "Spray", result = false },
                // A stop inside a child's own walk is not passed up: the walk
                // goes on with the next child.
                new { recursive = true, stopAt = "Drops", visited = "Spray,Mist,Drops,Foam", result = false },
                new { recursive = true, stopAt = "Mist", visited = "Spray,Mist", result = true },
                new { recursive = true, stopAt = "Spray", visited = "Spray,Mist,Drops,Foam", result = true },
            };
            foreach (var c in cases)
            {
                s_Visited.Clear();
                s_StopAt = c.stopAt;
                bool result = (bool)walk.Invoke(root, new object[] { c.recursive, visitor });
                string what = "recursive " + c.recursive + ", stop at " + c.stopAt;
                Assert.AreEqual(c.visited, string.Join(",", s_Visited.ToArray()), what);
                Assert.AreEqual(c.result, result, what + ": result");
            }
            root.Play();
            Assert.IsTrue(root.isPlaying && mist.isPlaying, "Play reaches the child systems");
            VelmoEngine.Object.DestroyImmediate(root.gameObject, false);
        }

        [Test]
        static void ThePlayVisitorIsMadeOnce()
        {
            ParticleSystem system = MakeSystem("Foam", null);
            FieldInfo field = typeof(ParticleSystem).GetField("s_PlayVisitor", BindingFlags.NonPublic | BindingFlags.Static);
            system.Play();
            object first = field.GetValue(null);
            system.Play();
            Assert.IsTrue(first != null && ReferenceEquals(first, field.GetValue(null)), "the same visitor object");
            VelmoEngine.Object.DestroyImmediate(system.gameObject, false);
        }

        [Test]
        static void PropertiesChangeOnlyTheConstants()
        {
            ParticleSystem system = MakeSystem("Glitter", null);
            system.emissionRate = -5f;
            Assert.AreEqual(-5f, system.emissionRate, "a negative rate is stored");
            system.startSize = 0.25f;
            Assert.AreEqual(0.25f, system.startSize, "start size");
            system.startColor = new Color(1.5f, -0.2f, 0.5f, 1f);
            Color color = system.startColor;
            Assert.IsTrue(color.r == 1f && color.g == 0f && Math.Abs(color.b - 128f / 255f) < 1e-6f && color.a == 1f,
                          "clamped to bytes: " + color.r + " " + color.g + " " + color.b + " " + color.a);
            VelmoEngine.Object.DestroyImmediate(system.gameObject, false);
        }

        [Test]
        static void EmitCountsAndADestroyedSystem()
        {
            ParticleSystem system = MakeSystem("Puff", null);
            system.Stop();
            var emit = new ParticleSystem.EmitParams();
            emit.position = new Vector3(1f, 2f, 3f);
            system.Emit(emit, 0);
            Assert.IsTrue(system.isPlaying, "emitting nothing still starts the system");
            emit.startLifetime = 2f;
            Assert.AreEqual(2f, emit.startLifetime, "start lifetime");
            VelmoEngine.Object.DestroyImmediate(system.gameObject, false);
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => { bool b = system.isPlaying; }), "a destroyed system");
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => system.Emit(3)), "emitting from a destroyed system");
            Assert.AreEqual("NullReferenceException:", Check.Thrown(() => system.Play(false)), "playing a destroyed system");
        }
    }
}
