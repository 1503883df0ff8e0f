using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class MessageTests
    {
        static string Thrown(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }

        static IEnumerator Nothing()
        {
            yield break;
        }

        // Calls on script objects without an engine object raise instead of crashing.
        [Test]
        static void UnboundObjectsRaiseNullReference()
        {
            var behaviour = new ScriptBehaviour();
            Assert.AreEqual("NullReferenceException", Thrown(() => behaviour.StartCoroutine(Nothing())), "StartCoroutine");
            Assert.AreEqual("NullReferenceException", Thrown(() => behaviour.StartCoroutine("Nothing")), "StartCoroutine by name");
            Assert.AreEqual("NullReferenceException", Thrown(() => behaviour.StopAllCoroutines()), "StopAllCoroutines");
            Assert.AreEqual("NullReferenceException", Thrown(() => behaviour.SendMessage("Anything")), "SendMessage");
            Assert.AreEqual("NullReferenceException", Thrown(() => behaviour.BroadcastMessage("Anything")), "BroadcastMessage");
            Assert.AreEqual("NullReferenceException", Thrown(() => { bool unused = behaviour.useGUILayout; }), "useGUILayout");
            Assert.AreEqual("NullReferenceException", Thrown(() => behaviour.GetComponent(typeof(Component))), "GetComponent");
            Assert.AreEqual("NullReferenceException", Thrown(() => behaviour.GetComponents(typeof(Component), new List<Component>())), "GetComponents");
        }

        [Test]
        static void CoroutineHandlesAndYieldsAreYieldInstructions()
        {
            Assert.IsTrue(typeof(Coroutine).IsSubclassOf(typeof(YieldInstruction)), "Coroutine");
            Assert.IsTrue(typeof(WaitForEndOfFrame).IsSubclassOf(typeof(YieldInstruction)), "WaitForEndOfFrame");
            Assert.IsTrue(typeof(WaitForFixedUpdate).IsSubclassOf(typeof(YieldInstruction)), "WaitForFixedUpdate");
            Assert.IsTrue(typeof(GameObject).IsSubclassOf(typeof(VelmoEngine.Object)), "GameObject");
            Assert.IsTrue(typeof(Transform).IsSubclassOf(typeof(Component)), "Transform");
        }
    }
}
