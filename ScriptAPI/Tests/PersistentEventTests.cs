using System;
using System.Collections.Generic;
using System.Reflection;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoEngineTests
{
    [Serializable] public class IntEvent : PersistentEvent<int> {}

    // An engine object whose methods write what they were called with.
    public class EventRecorder : Behaviour
    {
        public List<string> log = new List<string>();

        public static EventRecorder Live(int instanceID)
        {
            var recorder = new EventRecorder();
            EventFixture.Bind(recorder, instanceID);
            return recorder;
        }

        public void Ping() { log.Add("Ping"); }
        void Hidden() { log.Add("Hidden"); }
        public void TakeInt(int value) { log.Add("int " + value); }
        public void TakeFloat(float value) { log.Add("float " + value); }
        public void TakeBool(bool value) { log.Add("bool " + value); }
        public void TakeString(string value) { log.Add("string " + value); }
        public void TakeThing(VelmoEngine.Object value) { log.Add("Object " + Describe(value)); }
        public void TakeThing(Behaviour value) { log.Add("Behaviour " + Describe(value)); }
        public void Fail(int value) { throw new InvalidOperationException("listener failed"); }
        public static void Shout() { throw new InvalidOperationException("a static method was called"); }

        static string Describe(VelmoEngine.Object value)
        {
            if ((object)value == null)
                return "null";
            return value == null ? "dead#" + EventFixture.IdOf(value) : "#" + value.GetInstanceID();
        }
    }

    public class BaseSetter : Behaviour
    {
        public List<string> log = new List<string>();
        void Set(int value) { log.Add("base int " + value); }
    }

    // The runtime's lookup for Set(int) may answer with Set(object) here.
    public class DerivedSetter : BaseSetter
    {
        public void Set(object value) { log.Add("derived object " + value); }
    }

    static class EventFixture
    {
        const BindingFlags Private = BindingFlags.Instance | BindingFlags.NonPublic;

        public static void Bind(VelmoEngine.Object target, int instanceID)
        {
            typeof(VelmoEngine.Object).GetField("m_InstanceID", Private).SetValue(target, instanceID);
            typeof(VelmoEngine.Object).GetField("m_NativeObject", Private).SetValue(target, new IntPtr(0x1000 + instanceID * 16));
        }

        public static void Destroy(VelmoEngine.Object target)
        {
            typeof(VelmoEngine.Object).GetField("m_NativeObject", Private).SetValue(target, IntPtr.Zero);
        }

        public static int IdOf(VelmoEngine.Object target)
        {
            return (int)typeof(VelmoEngine.Object).GetField("m_InstanceID", Private).GetValue(target);
        }

        public static void Set(object owner, string field, object value)
        {
            owner.GetType().GetField(field, Private).SetValue(owner, value);
        }

        public static PersistentListener Listener(VelmoEngine.Object target, string method, int mode)
        {
            var listener = new PersistentListener();
            Set(listener, "m_Target", target);
            Set(listener, "m_MethodName", method);
            Set(listener, "m_Mode", (ListenerMode)mode);
            return listener;
        }

        public static List<PersistentListener> Stored(PersistentEventBase theEvent)
        {
            var group = (PersistentListenerGroup)typeof(PersistentEventBase).GetField("m_PersistentCalls", Private).GetValue(theEvent);
            return group.calls;
        }

        public static T Raises<T>(Action action, string what) where T : Exception
        {
            try
            {
                action();
            }
            catch (T e)
            {
                return e;
            }
            catch (Exception e)
            {
                throw new AssertionException(what + ": expected " + typeof(T).Name + " but got " + e.GetType().Name + ": " + e.Message);
            }
            throw new AssertionException(what + ": expected " + typeof(T).Name + ", nothing was raised");
        }

        public static string Joined(List<string> log)
        {
            return String.Join("|", log.ToArray());
        }
    }

    [Serializable]
    public class StoredEventHolder
    {
        public IntEvent onTap = new IntEvent();
    }

    static class PersistentEventTests
    {
        // Data written before the fields got their present names.
        const string FormerJson =
            "{\"onTap\":{\"m_PersistentListeners\":{\"m_Listeners\":[" +
            "{\"methodName\":\"TakeInt\",\"mode\":3,\"m_Enabled\":1,\"arguments\":{" +
            "\"objectArgumentAssemblyTypeName\":\"VelmoEngine.Behaviour, VelmoEngine, Version=2.0.0.0, Culture=neutral, PublicKeyToken=null\"," +
            "\"intArgument\":7,\"floatArgument\":2.5,\"stringArgument\":\"comb\",\"m_BoolArgument\":true}}," +
            "{\"methodName\":\"Ping\",\"mode\":1,\"enabled\":0}]}}}";

        const string PresentJson =
            "{\"onTap\":{\"m_PersistentCalls\":{\"m_Calls\":[" +
            "{\"m_MethodName\":\"TakeInt\",\"m_Mode\":3,\"m_CallState\":1,\"m_Arguments\":{" +
            "\"m_ObjectArgumentAssemblyTypeName\":\"VelmoEngine.Behaviour, VelmoEngine, Version=2.0.0.0, Culture=neutral, PublicKeyToken=null\"," +
            "\"m_IntArgument\":7,\"m_FloatArgument\":2.5,\"m_StringArgument\":\"comb\",\"m_BoolArgument\":true}}," +
            "{\"m_MethodName\":\"Ping\",\"m_Mode\":1,\"m_CallState\":0}]}}}";

        static string DescribeStored(StoredEventHolder holder)
        {
            var parts = new List<string>();
            foreach (PersistentListener l in EventFixture.Stored(holder.onTap))
            {
                ListenerArgumentCache a = l.arguments;
                parts.Add(l.methodName + "/" + l.mode + "/" + l.callState + "/" + a.objectArgumentAssemblyTypeName + "/" +
                          a.intArgument + "/" + a.floatArgument + "/" + a.stringArgument + "/" + a.boolArgument);
            }
            return String.Join(";", parts.ToArray());
        }

        [Test]
        static void StoredEventReadsTheSameUnderFormerAndPresentNames()
        {
            string expected = "TakeInt/IntArgument/On/VelmoEngine.Behaviour, VelmoEngine/7/2.5/comb/True;Ping/NoArguments/Off//0/0//False";
            Assert.AreEqual(expected, DescribeStored(JsonUtility.FromJson<StoredEventHolder>(PresentJson)), "present names, type name tidied");
            Assert.AreEqual(expected, DescribeStored(JsonUtility.FromJson<StoredEventHolder>(FormerJson)), "former names");
        }

        [Test]
        static void PersistentListenersRunFirstThenRuntimeOnesAsThePassWasBuilt()
        {
            var order = new List<string>();
            var first = EventRecorder.Live(1);
            var second = EventRecorder.Live(2);
            first.log = order;
            second.log = order;
            var theEvent = new IntEvent();
            theEvent.AddListener(v => order.Add("runtime A " + v));
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(first, "TakeInt", (int)ListenerMode.EventArguments));
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(second, "Ping", (int)ListenerMode.NoArguments));
            ListenerAction<int> late = v => order.Add("late " + v);
            ListenerAction<int> removedLater = v => order.Add("removed " + v);
            theEvent.AddListener(v =>
            {
                order.Add("runtime B " + v);
                if (v == 1)
                {
                    theEvent.AddListener(late);
                    theEvent.RemoveListener(removedLater);
                }
            });
            theEvent.AddListener(removedLater);

            theEvent.Invoke(1);
            Assert.AreEqual("int 1|Ping|runtime A 1|runtime B 1|removed 1", EventFixture.Joined(order),
                            "stored order, then added order; a removal inside the pass does not stop a later call");
            order.Clear();
            theEvent.Invoke(2);
            Assert.AreEqual("int 2|Ping|runtime A 2|runtime B 2|late 2", EventFixture.Joined(order),
                            "the listener added during the first pass runs from the second; the removed one is gone");
        }

        // Not re-entrant in its arguments: a nested Invoke after a change
        // rebuilds the list the outer pass walks, and the outer pass goes on
        // by index over the rebuilt list with the overwritten argument.
        [Test]
        static void ANestedInvokeAfterAChangeRebuildsTheListTheOuterPassWalks()
        {
            var order = new List<string>();
            var theEvent = new IntEvent();
            theEvent.AddListener(v => order.Add("A " + v));
            theEvent.AddListener(v =>
            {
                order.Add("B " + v);
                if (v == 1)
                {
                    theEvent.AddListener(w => order.Add("D " + w));
                    theEvent.Invoke(2);
                }
            });
            theEvent.AddListener(v => order.Add("C " + v));

            theEvent.Invoke(1);
            Assert.AreEqual("A 1|B 1|A 2|B 2|C 2|D 2|C 2|D 2", EventFixture.Joined(order), "nested pass, then the rest of the outer one");
        }

        [Test]
        static void RemoveListenerMatchesTargetAndMethodAndNeverAPersistentCall()
        {
            var mine = EventRecorder.Live(3);
            var other = EventRecorder.Live(4);
            var theEvent = new IntEvent();
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(mine, "TakeInt", (int)ListenerMode.EventArguments));
            theEvent.AddListener(mine.TakeInt);

            theEvent.RemoveListener(other.TakeInt);
            theEvent.Invoke(5);
            Assert.AreEqual("int 5|int 5", EventFixture.Joined(mine.log), "the same method on another target removes nothing");

            mine.log.Clear();
            theEvent.RemoveListener(mine.TakeInt);
            theEvent.Invoke(6);
            Assert.AreEqual("int 6", EventFixture.Joined(mine.log), "only the run-time call goes; the stored one stays");
        }

        struct ModeCase
        {
            public string what;
            public int mode;
            public string method;
            public Action<ListenerArgumentCache> arguments;
            public Action<PersistentListener> listener;
            public string expected;
        }

        [Test]
        static void StoredListenersCallTheirMethodsByMode()
        {
            var stored = EventRecorder.Live(20);
            var wrongType = new Component();
            EventFixture.Bind(wrongType, 21);
            var destroyed = EventRecorder.Live(22);
            EventFixture.Destroy(destroyed);
            string engineBehaviour = "VelmoEngine.Behaviour";
            var cases = new ModeCase[]
            {
                new ModeCase { what = "stored int ignores the event's value", mode = 3, method = "TakeInt",
                               arguments = a => EventFixture.Set(a, "m_IntArgument", 7), expected = "int 7" },
                new ModeCase { what = "no arguments", mode = 1, method = "Ping", expected = "Ping" },
                new ModeCase { what = "event arguments", mode = 0, method = "TakeInt", expected = "int 42" },
                new ModeCase { what = "stored bool", mode = 6, method = "TakeBool",
                               arguments = a => EventFixture.Set(a, "m_BoolArgument", true), expected = "bool True" },
                new ModeCase { what = "stored string", mode = 5, method = "TakeString",
                               arguments = a => EventFixture.Set(a, "m_StringArgument", "comb"), expected = "string comb" },
                new ModeCase { what = "stored float", mode = 4, method = "TakeFloat",
                               arguments = a => EventFixture.Set(a, "m_FloatArgument", 2.5f), expected = "float 2.5" },
                new ModeCase { what = "object argument without a type name takes Object", mode = 2, method = "TakeThing",
                               arguments = a => EventFixture.Set(a, "m_ObjectArgument", stored), expected = "Object #20" },
                new ModeCase { what = "a name without assembly resolves in the engine assembly", mode = 2, method = "TakeThing",
                               arguments = a => { EventFixture.Set(a, "m_ObjectArgument", stored);
                                                  EventFixture.Set(a, "m_ObjectArgumentAssemblyTypeName", engineBehaviour); },
                               expected = "Behaviour #20" },
                new ModeCase { what = "an unknown type name falls back to Object", mode = 2, method = "TakeThing",
                               arguments = a => { EventFixture.Set(a, "m_ObjectArgument", stored);
                                                  EventFixture.Set(a, "m_ObjectArgumentAssemblyTypeName", "Salon.NoSuchType"); },
                               expected = "Object #20" },
                new ModeCase { what = "a stored object of the wrong type arrives as null", mode = 2, method = "TakeThing",
                               arguments = a => { EventFixture.Set(a, "m_ObjectArgument", wrongType);
                                                  EventFixture.Set(a, "m_ObjectArgumentAssemblyTypeName", engineBehaviour); },
                               expected = "Behaviour null" },
                new ModeCase { what = "a destroyed stored object arrives unchanged", mode = 2, method = "TakeThing",
                               arguments = a => { EventFixture.Set(a, "m_ObjectArgument", destroyed);
                                                  EventFixture.Set(a, "m_ObjectArgumentAssemblyTypeName", engineBehaviour); },
                               expected = "Behaviour dead#22" },
                new ModeCase { what = "mode 9 is inert", mode = 9, method = "Ping", expected = "" },
                new ModeCase { what = "call state Off is inert", mode = 1, method = "Ping",
                               listener = l => EventFixture.Set(l, "m_CallState", ListenerCallState.Off), expected = "" },
                new ModeCase { what = "call state On acts as OnAtRunTime", mode = 1, method = "Ping",
                               listener = l => EventFixture.Set(l, "m_CallState", ListenerCallState.On), expected = "Ping" },
            };
            foreach (ModeCase c in cases)
            {
                var target = EventRecorder.Live(30);
                var theEvent = new IntEvent();
                PersistentListener listener = EventFixture.Listener(target, c.method, c.mode);
                if (c.arguments != null)
                    c.arguments(listener.arguments);
                if (c.listener != null)
                    c.listener(listener);
                EventFixture.Stored(theEvent).Add(listener);
                theEvent.Invoke(42);
                Assert.AreEqual(c.expected, EventFixture.Joined(target.log), c.what);
            }
        }

        [Test]
        static void MethodLookupRefusesPrimitiveMismatchesAndStaticMethodsAndSkipsMissingOnes()
        {
            var setter = new DerivedSetter();
            EventFixture.Bind(setter, 40);
            var recorder = EventRecorder.Live(41);
            var theEvent = new IntEvent();
            PersistentListener intListener = EventFixture.Listener(setter, "Set", (int)ListenerMode.IntArgument);
            EventFixture.Set(intListener.arguments, "m_IntArgument", 9);
            EventFixture.Stored(theEvent).Add(intListener);
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(recorder, "Shout", (int)ListenerMode.NoArguments));
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(recorder, "NoSuchMethod", (int)ListenerMode.NoArguments));
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(recorder, "Hidden", (int)ListenerMode.NoArguments));
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(recorder, "", (int)ListenerMode.NoArguments));
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(recorder, "TakeInt", (int)ListenerMode.EventArguments));

            theEvent.Invoke(3);
            Assert.AreEqual("base int 9", EventFixture.Joined(setter.log), "the object overload is refused, the base's int one found");
            Assert.AreEqual("Hidden|int 3", EventFixture.Joined(recorder.log),
                            "static and missing methods are skipped; a non-public instance method is found; the rest run");
            Assert.IsTrue(PersistentEventBase.GetValidMethod(recorder, "Shout", new Type[0]) == null, "a public static method is never found");
        }

        [Test]
        static void CallsCheckTheirArgumentsAndTargets()
        {
            var dead = EventRecorder.Live(50);
            var call = new ActionCall<int>(dead.TakeInt);
            EventFixture.Destroy(dead);
            call.Invoke(new object[] { 1 });
            Assert.AreEqual(0, dead.log.Count, "a destroyed target is skipped silently");
            EventFixture.Raises<ArgumentException>(() => call.Invoke(new object[] { 1, 2 }), "two elements for one parameter, dead target");
            EventFixture.Raises<ArgumentException>(() => call.Invoke(new object[] { "7" }), "an element of the wrong type");
            EventFixture.Raises<NullReferenceException>(() => call.Invoke(null), "a null array");

            var live = EventRecorder.Live(51);
            var liveCall = new ActionCall<int>(live.TakeInt);
            EventFixture.Raises<NullReferenceException>(() => liveCall.Invoke(new object[] { null }), "a null element for a value type");
            Assert.AreEqual(0, live.log.Count, "nothing was called");
            var stringCall = new ActionCall<string>(live.TakeString);
            stringCall.Invoke(new object[] { null });
            Assert.AreEqual("string ", EventFixture.Joined(live.log), "a null element for a reference type is passed");

            MethodInfo ping = typeof(EventRecorder).GetMethod("Ping");
            var noTarget = EventFixture.Raises<ArgumentNullException>(() => new ActionCall(null, ping), "null target");
            Assert.AreEqual("target", noTarget.ParamName, "the error names the target");
            var noMethod = EventFixture.Raises<ArgumentNullException>(() => new ActionCall(live, null), "null method");
            Assert.AreEqual("method", noMethod.ParamName, "the error names the method");

            var theEvent = new IntEvent();
            var after = EventRecorder.Live(52);
            theEvent.AddListener(live.Fail);
            theEvent.AddListener(after.TakeInt);
            var failure = EventFixture.Raises<InvalidOperationException>(() => theEvent.Invoke(8), "a listener's exception reaches the caller");
            Assert.AreEqual("listener failed", failure.Message, "the listener's own exception");
            Assert.AreEqual(0, after.log.Count, "the pass ends at the failing listener");
        }

        [Test]
        static void AfterDeserializeRebuildsStoredCallsOnceAtTheNextInvoke()
        {
            var target = EventRecorder.Live(60);
            var theEvent = new IntEvent();
            PersistentListener listener = EventFixture.Listener(target, "TakeInt", (int)ListenerMode.EventArguments);
            EventFixture.Stored(theEvent).Add(listener);
            theEvent.Invoke(1);
            // Renaming the stored method shows whether a later Invoke looks it up again.
            EventFixture.Set(listener, "m_MethodName", "TakeFloat");
            theEvent.Invoke(2);
            Assert.AreEqual("int 1|int 2", EventFixture.Joined(target.log), "the built call is reused without a new lookup");

            target.log.Clear();
            EventFixture.Set(listener, "m_MethodName", "TakeInt");
            theEvent.OnAfterDeserialize();
            theEvent.Invoke(3);
            Assert.AreEqual("int 3", EventFixture.Joined(target.log), "the old persistent calls were emptied, the new one built once");
        }

        [Test]
        static void ArgumentCacheTidiesItsTypeNameAndTheTidiedNameResolves()
        {
            var cache = new ListenerArgumentCache();
            string full = typeof(EventRecorder).AssemblyQualifiedName;
            Assert.IsTrue(full.Contains("Version="), "the runtime's name carries a version");
            EventFixture.Set(cache, "m_ObjectArgumentAssemblyTypeName", full);
            cache.OnBeforeSerialize();
            Assert.AreEqual("VelmoEngineTests.EventRecorder, VelmoEngineTests", cache.objectArgumentAssemblyTypeName, "tidied before writing");
            EventFixture.Set(cache, "m_ObjectArgumentAssemblyTypeName",
                             "VelmoEngine.Behaviour, VelmoEngine, Version=1.2.3.4, Culture=en-US, PublicKeyToken=0123456789abcdef");
            cache.OnAfterDeserialize();
            Assert.AreEqual("VelmoEngine.Behaviour, VelmoEngine", cache.objectArgumentAssemblyTypeName, "tidied after reading");

            var target = EventRecorder.Live(70);
            var theEvent = new IntEvent();
            PersistentListener listener = EventFixture.Listener(target, "TakeThing", (int)ListenerMode.ObjectArgument);
            EventFixture.Set(listener.arguments, "m_ObjectArgument", target);
            EventFixture.Set(listener.arguments, "m_ObjectArgumentAssemblyTypeName", "VelmoEngine.Behaviour, VelmoEngine");
            EventFixture.Stored(theEvent).Add(listener);
            theEvent.Invoke(0);
            Assert.AreEqual("Behaviour #70", EventFixture.Joined(target.log), "the tidied name resolves");
        }

        [Test]
        static void ZeroArgumentEventAndItsTextForm()
        {
            var target = EventRecorder.Live(80);
            var theEvent = new PersistentEvent();
            EventFixture.Stored(theEvent).Add(EventFixture.Listener(target, "Ping", (int)ListenerMode.EventArguments));
            theEvent.AddListener(target.Ping);
            theEvent.Invoke();
            Assert.AreEqual("Ping|Ping", EventFixture.Joined(target.log), "stored and run-time listeners without arguments");
            Assert.IsTrue(theEvent.ToString().EndsWith("VelmoEngine.Events.PersistentEvent"), "text form ends with the type's full name");
        }
    }
}
