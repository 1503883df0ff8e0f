using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using VelmoEngine;

namespace VelmoEngineTests
{
    // Test-only engine access of the animation test host.
    static class AnimationNative
    {
        // The recorded calls since the last take, "|"-separated.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string TakeCalls();
        // The next GetStateCount calls answer these, one each, before the engine does again.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ScriptCounts(int[] counts);
        // The errors logged since the last take, one a line.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string TakeErrors();
        // An animation with clips "Clip0".."Clip<n-1>", clip i lasting i seconds.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Animation MakeAnimation(int clipCount);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyAnimation(Animation animation);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int StateLayer(AnimationState state);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool StateWaitsForResort(AnimationState state);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ClearStateFlags(AnimationState state);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float StateWeight(AnimationState state);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int StateBlendMode(AnimationState state);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool StateEnabled(AnimationState state);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AcceptsTransform(AnimationState state, Transform transform);
    }

    static class Check
    {
        public static Exception Raised(Action action)
        {
            try
            {
                action();
            }
            catch (Exception e)
            {
                return e;
            }
            return null;
        }

        public static void Raises<T>(Action action, string message, string what) where T : Exception
        {
            Exception e = Raised(action);
            Assert.IsTrue(e is T, what + ": raises " + typeof(T).Name + ", got " + (e == null ? "nothing" : e.GetType().Name));
            if (message != null)
                Assert.AreEqual(message, e.Message, what + ": the message");
        }

        public static void Near(float expected, float actual, float tolerance, string what)
        {
            Assert.IsTrue(Math.Abs(expected - actual) <= tolerance, what + ": expected " + expected + " but was " + actual);
        }
    }

    static class AnimationScriptTests
    {
        // The reference CRC-32 of the hash checks.
        [DllImport("libz.so.1")] static extern uint crc32(uint crc, byte[] bytes, uint length);

        static int ZlibHash(string text)
        {
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            return unchecked((int)crc32(0, bytes, (uint)bytes.Length));
        }

        static AnimationState StateAt(long pointer)
        {
            return new AnimationState { m_Ptr = new IntPtr(pointer) };
        }

        // An animation made for the test and destroyed after it, whatever happens.
        static void WithAnimation(int clipCount, Action<Animation> test)
        {
            Animation animation = AnimationNative.MakeAnimation(clipCount);
            try
            {
                test(animation);
            }
            finally
            {
                AnimationNative.DestroyAnimation(animation);
            }
        }

        [Test]
        static void OverloadsPassTheirDefaults()
        {
            WithAnimation(1, animation =>
            {
            AnimationState state = animation["Clip0"];
            var transform = animation.transform;
            Animator animator = new Animator();
            int spinHash = Animator.StringToHash("Spin");
            var cases = new KeyValuePair<Action, string>[] {
                new KeyValuePair<Action, string>(() => animation.Play("Clip0"), "Play(Clip0, 0)"),
                new KeyValuePair<Action, string>(() => animation.CrossFade("Clip0"), "CrossFade(Clip0, 0.3, 0)"),
                new KeyValuePair<Action, string>(() => animation.CrossFade("Clip0", 0.7f), "CrossFade(Clip0, 0.7, 0)"),
                new KeyValuePair<Action, string>(() => animation.CrossFadeQueued("Clip0", 0.5f), "CrossFadeQueued(Clip0, 0.5, 0, 0)"),
                new KeyValuePair<Action, string>(() => animation.CrossFadeQueued("Clip0", 0.5f, QueueMode.PlayNow),
                                                 "CrossFadeQueued(Clip0, 0.5, 2, 0)"),
                new KeyValuePair<Action, string>(() => animation.PlayQueued("Clip0"), "PlayQueued(Clip0, 0, 0)"),
                new KeyValuePair<Action, string>(() => animation.PlayQueued("Clip0", QueueMode.PlayNow), "PlayQueued(Clip0, 2, 0)"),
                new KeyValuePair<Action, string>(() => state.AddMixingTransform(transform), "AddMixingTransform(1)"),
                new KeyValuePair<Action, string>(() => animator.Play("Spin"),
                                                 "Animator.Play(" + spinHash + ", -1, FF800000)"),
                new KeyValuePair<Action, string>(() => animator.CrossFade("Spin", 0.2f),
                                                 "Animator.CrossFade(" + spinHash + ", 0.2, -1, FF800000)"),
                new KeyValuePair<Action, string>(() => animator.Play("Spin", 1, 0.25f),
                                                 "Animator.Play(" + spinHash + ", 1, 3E800000)"),
                new KeyValuePair<Action, string>(() => animator.SetTrigger("Jump"), "Animator.SetTrigger(Jump)"),
            };
            AnimationNative.TakeCalls();
            foreach (var c in cases)
            {
                c.Key();
                Assert.AreEqual(c.Value, AnimationNative.TakeCalls(), "the call that arrives");
            }
            Assert.AreEqual("", AnimationNative.TakeErrors(), "the known names log nothing");
            // No animator component exists, so no proxy has an engine object behind it.
            Check.Raises<NullReferenceException>(() => animator.ResetTrigger("Jump"), "", "ResetTrigger on an unbound animator");
            Check.Raises<NullReferenceException>(() => { object unused = animator.runtimeAnimatorController; }, "",
                                                 "the controller of an unbound animator");
            });
        }

        [Test]
        static void GetClipAnswersTheStatesClipOrNullWithoutAnError()
        {
            WithAnimation(2, animation =>
            {
            AnimationNative.TakeErrors();
            Assert.IsTrue(animation.GetClip("Missing") == null, "an unknown name has no clip");
            Assert.AreEqual("", AnimationNative.TakeErrors(), "and logs nothing");
            AnimationClip clip = animation.GetClip("Clip1");
            Assert.IsTrue(clip != null, "a known name answers its clip");
            Assert.AreEqual("Clip1", clip.name, "the state's own clip");
            Check.Near(1.0f, clip.length, 1e-6f, "the clip's length");
            Assert.IsTrue(clip == animation["Clip1"].clip, "one wrapper per clip");
            });
        }

        [Test]
        static void TheEnumeratorAsksTheCountAtEveryStep()
        {
            WithAnimation(3, animation =>
            {
            var names = new List<string>();
            AnimationNative.TakeCalls();
            foreach (AnimationState state in animation)
                names.Add(state.name);
            Assert.AreEqual("Clip0,Clip1,Clip2", string.Join(",", names.ToArray()), "every state in order");
            Assert.AreEqual("GetStateCount=3|GetStateAtIndex(0)|GetStateCount=3|GetStateAtIndex(1)|GetStateCount=3|GetStateAtIndex(2)|GetStateCount=3",
                            AnimationNative.TakeCalls(), "the count is asked before every step");

            // A count that shrinks during the walk ends it early.
            AnimationNative.ScriptCounts(new[] { 3, 1 });
            names.Clear();
            foreach (AnimationState state in animation)
                names.Add(state.name);
            Assert.AreEqual("Clip0", string.Join(",", names.ToArray()), "the walk follows the count");

            // Reset starts over before the first state.
            IEnumerator walk = animation.GetEnumerator();
            Assert.IsTrue(walk.MoveNext() && walk.MoveNext(), "two steps");
            Assert.AreEqual("Clip1", ((AnimationState)walk.Current).name, "at the second state");
            walk.Reset();
            Assert.IsTrue(walk.MoveNext(), "a step after the reset");
            Assert.AreEqual("Clip0", ((AnimationState)walk.Current).name, "back at the first state");
            AnimationNative.TakeCalls();
            walk.Reset();
            Check.Raises<VelmoException>(() => { object unused = walk.Current; }, "Animation State out of bounds!", "Current after a reset asks index -1");
            Assert.AreEqual("GetStateAtIndex(-1)", AnimationNative.TakeCalls(), "the index after a reset");
            });
            Type enumerator = typeof(Animation).GetNestedType("Enumerator", BindingFlags.NonPublic);
            var walkOfNothing = (IEnumerator)Activator.CreateInstance(enumerator, BindingFlags.NonPublic | BindingFlags.Instance, null,
                                                                        new object[] { null }, null);
            Check.Raises<NullReferenceException>(() => walkOfNothing.MoveNext(), null, "a walk over no animation");
        }

        [Test]
        static void StateIndicesOutsideTheStatesRaise()
        {
            WithAnimation(3, animation =>
            {
            foreach (int index in new[] { -1, 3, int.MinValue, int.MaxValue })
                Check.Raises<VelmoException>(() => animation.GetStateAtIndex(index), "Animation State out of bounds!", "index " + index);
            Assert.AreEqual(3, animation.GetStateCount(), "no state was touched");
            AnimationState last = animation.GetStateAtIndex(2);
            Assert.AreEqual("Clip2", last.name, "count - 1 is the last state");
            Assert.IsTrue(last == animation["Clip2"], "the same state as by name");
            Assert.IsTrue(object.ReferenceEquals(last, animation["Clip2"]), "one script object per state");
            });
        }

        [Test]
        static void UnknownNamesAreReportedAndTheQueuedFormsAnswerNull()
        {
            WithAnimation(1, animation =>
            {
            AnimationNative.TakeErrors();
            Assert.IsTrue(animation.Play("Missing"), "Play answers true all the same");
            Assert.IsTrue(animation.PlayQueued("Missing") == null, "PlayQueued answers null");
            Assert.IsTrue(animation.CrossFadeQueued("Missing", 0.1f) == null, "CrossFadeQueued answers null");
            animation.CrossFade("Missing");
            string errors = AnimationNative.TakeErrors();
            Assert.AreEqual(4, errors.Split(new[] { "The animation state Missing could not be played" }, StringSplitOptions.None).Length - 1,
                            "one error per call naming the state: " + errors);
            Assert.IsTrue(animation["Missing"] == null, "the indexer answers null");

            AnimationState queued = animation.PlayQueued("Clip0", QueueMode.PlayNow);
            Assert.IsTrue(queued, "a queued copy of a known state");
            Assert.AreEqual("Clip0 - Queued Clone", queued.name, "the copy's name");
            Assert.IsTrue(queued != animation["Clip0"], "a state of its own");
            });
        }

        [Test]
        static void StatePropertiesReachTheEngineState()
        {
            WithAnimation(3, animation =>
            {
            AnimationState state = animation["Clip2"];
            Check.Near(2.0f, state.length, 1e-6f, "the clip's length");
            state.time = 0.5f;
            Check.Near(0.5f, state.time, 1e-6f, "time");
            Check.Near(0.25f, state.normalizedTime, 1e-6f, "normalized time is time over length");
            state.normalizedTime = 0.75f;
            Check.Near(1.5f, state.time, 1e-6f, "a normalized time sets length times it");
            state.speed = -2.0f;
            Check.Near(-2.0f, state.speed, 0.0f, "speed");
            state.weight = 0.4f;
            Check.Near(0.4f, AnimationNative.StateWeight(state), 0.0f, "weight");
            state.blendMode = AnimationBlendMode.Additive;
            Assert.AreEqual(1, AnimationNative.StateBlendMode(state), "blend mode");
            state.enabled = true;
            Assert.IsTrue(AnimationNative.StateEnabled(state), "enabled");
            state.enabled = false;
            Assert.IsTrue(!AnimationNative.StateEnabled(state), "disabled");
            AnimationNative.ClearStateFlags(state);
            state.layer = 3;
            Assert.AreEqual(3, AnimationNative.StateLayer(state), "layer");
            Assert.IsTrue(AnimationNative.StateWaitsForResort(state), "a new layer asks for a re-sort");
            Assert.AreEqual("Clip2", state.name, "name");

            // Mixing transforms, non-recursive and recursive, on a chain root > child > grandchild.
            Transform root = animation.transform;
            var child = new GameObject("Child").transform;
            var grandchild = new GameObject("Grandchild").transform;
            child.parent = root;
            grandchild.parent = child;
            state.AddMixingTransform(child, false);
            Assert.IsTrue(AnimationNative.AcceptsTransform(state, child), "the mixing transform itself");
            Assert.IsTrue(!AnimationNative.AcceptsTransform(state, grandchild), "not below it when not recursive");
            Assert.IsTrue(!AnimationNative.AcceptsTransform(state, root), "not above it");
            AnimationState other = animation["Clip1"];
            other.AddMixingTransform(child);
            Assert.IsTrue(AnimationNative.AcceptsTransform(other, grandchild), "below it by default");
            Check.Raises<NullReferenceException>(() => state.AddMixingTransform(null), "", "a null transform");
            });
        }

        [Test]
        static void PlayAndStopReachTheComponent()
        {
            WithAnimation(3, animation =>
            {
            Assert.IsTrue(!animation.isPlaying, "nothing plays before a call");
            animation.Play("Clip1");
            Assert.IsTrue(animation.isPlaying && animation.IsPlaying("Clip1"), "the played state");
            Assert.IsTrue(!animation.IsPlaying("Clip2") && !animation.IsPlaying("Missing"), "only that one");
            animation.CrossFade("Clip2", 0.1f, PlayMode.StopAll);
            Assert.IsTrue(animation.IsPlaying("Clip1") && animation.IsPlaying("Clip2"), "a cross-fade plays both while it fades");
            animation.Stop("Clip1");
            Assert.IsTrue(!animation.IsPlaying("Clip1") && animation.IsPlaying("Clip2"), "Stop by name stops that state");
            animation.Stop();
            Assert.IsTrue(!animation.isPlaying, "Stop stops every state");
            Assert.AreEqual(WrapMode.Default, animation.GetClip("Clip1").wrapMode, "the clip's stored wrap mode");
            });
        }

        [Test]
        static void AZeroLengthStateTakesNormalizedTimeAsZero()
        {
            WithAnimation(1, animation =>
            {
            AnimationState state = animation["Clip0"];
            Assert.AreEqual(0f, state.length, "a clip without length");
            state.time = 0.6f;
            state.normalizedTime = 0.5f;
            Assert.AreEqual(0f, state.time, "length times the value");
            });
        }

        [Test]
        static void ProxiesWithoutAnEngineObjectRaise()
        {
            Animation dead = AnimationNative.MakeAnimation(1);
            AnimationState state = dead["Clip0"];
            AnimationNative.DestroyAnimation(dead);
            Assert.IsTrue(!state, "a dropped state reads as absent");
            var cases = new KeyValuePair<string, Action>[] {
                new KeyValuePair<string, Action>("Stop", () => dead.Stop()),
                new KeyValuePair<string, Action>("Stop(name)", () => dead.Stop("Clip0")),
                new KeyValuePair<string, Action>("isPlaying", () => { bool unused = dead.isPlaying; }),
                new KeyValuePair<string, Action>("GetStateCount", () => dead.GetStateCount()),
                new KeyValuePair<string, Action>("GetClip", () => dead.GetClip("Clip0")),
                new KeyValuePair<string, Action>("new AnimationClip().length", () => { float unused = new AnimationClip().length; }),
            };
            foreach (var c in cases)
                Check.Raises<NullReferenceException>(c.Value, "", c.Key);
            var stateCases = new KeyValuePair<string, Action>[] {
                new KeyValuePair<string, Action>("time", () => { float unused = state.time; }),
                new KeyValuePair<string, Action>("name", () => { string unused = state.name; }),
                new KeyValuePair<string, Action>("layer", () => state.layer = 1),
                new KeyValuePair<string, Action>("a fresh state", () => { float unused = new AnimationState().speed; }),
            };
            foreach (var c in stateCases)
                Check.Raises<NullReferenceException>(c.Value, "GetRef", c.Key);
        }

        [Test]
        static void TrackedReferencesCompareByPointer()
        {
            AnimationState none = null;
            AnimationState zero = StateAt(0);
            AnimationState a = StateAt(0x123456789L);
            AnimationState alsoA = StateAt(0x123456789L);
            AnimationState b = StateAt(0x1000L);
            Assert.IsTrue(none == zero && zero == none, "null equals a zero pointer");
            Assert.IsTrue(!zero && !none, "both read as absent");
            Assert.IsTrue(a && a == alsoA && !(a != alsoA), "equal pointers are equal");
            Assert.IsTrue(a != b && a != none, "other pointers differ");
            Assert.IsTrue(zero.Equals("x") && zero.Equals(null), "a zero pointer equals anything that is not a state");
            Assert.IsTrue(!a.Equals("x") && !a.Equals(null) && a.Equals(alsoA) && !a.Equals(b), "Equals of a live pointer");
            Assert.AreEqual(0x23456789, a.GetHashCode(), "the hash is the pointer's low 32 bits");
            Assert.AreEqual(unchecked((int)0x89ABCDEF), StateAt(0x7654321089ABCDEFL).GetHashCode(), "a high bit in the low half");
        }

        static AnimationEvent EventFrom(int source, string name, float time)
        {
            var e = new AnimationEvent();
            e.m_Source = source;
            e.functionName = name;
            e.time = time;
            return e;
        }

        [Test]
        static void AnimationEventMembers()
        {
            var e = new AnimationEvent();
            Assert.AreEqual("", e.functionName, "no name at construction");
            Assert.AreEqual("", e.stringParameter, "no text at construction");
            Assert.IsTrue(!e.isFiredByLegacy && !e.isFiredByAnimator, "no source at construction");
#pragma warning disable 618
            e.data = "via data";
            Assert.AreEqual("via data", e.stringParameter, "data is the string parameter");
            e.stringParameter = "via stringParameter";
            Assert.AreEqual("via stringParameter", e.data, "and the other way");
#pragma warning restore 618
            e.floatParameter = 2.5f;
            e.intParameter = -7;
            e.messageOptions = SendMessageOptions.DontRequireReceiver;
            Assert.AreEqual(2.5f, e.m_FloatParameter, "float parameter");
            Assert.AreEqual(-7, e.m_IntParameter, "int parameter");
            Assert.AreEqual(1, e.m_MessageOptions, "message options");

            var sources = new[] { new[] { 0, 0, 0 }, new[] { 1, 1, 0 }, new[] { 2, 0, 1 }, new[] { 3, 0, 0 } };
            foreach (int[] s in sources)
            {
                AnimationEvent fired = EventFrom(s[0], "F", 0f);
                Assert.AreEqual(s[1] == 1, fired.isFiredByLegacy, "isFiredByLegacy of source " + s[0]);
                Assert.AreEqual(s[2] == 1, fired.isFiredByAnimator, "isFiredByAnimator of source " + s[0]);
            }

            // Wrapping arithmetic: a hash whose product overflows.
            foreach (string name in new[] { "OnStep", "", "a much longer function name to hash" })
                foreach (float time in new[] { 1.0f, -0.5f, 0f })
                {
                    int timeBits = BitConverter.ToInt32(BitConverter.GetBytes(time), 0);
                    int expected = unchecked(name.GetHashCode() * 33 + timeBits);
                    Assert.AreEqual(expected, EventFrom(1, name, time).GetHashCode(), "hash of " + name + " at " + time);
                }
            Assert.AreEqual(unchecked("OnStep".GetHashCode() * 33 + 0x3F800000), EventFrom(0, "OnStep", 1f).GetHashCode(), "time 1 adds its bits");
            Check.Raises<NullReferenceException>(() => EventFrom(1, null, 0f).GetHashCode(), null, "a null name");
        }

        [Test]
        static void EventAccessorsOfTheOtherSourceLogAndStillAnswer()
        {
            AnimationState sender = StateAt(0x5000);
            AnimationEvent byAnimator = EventFrom(2, "F", 0f);
            byAnimator.m_StateSender = sender;
            byAnimator.m_AnimatorStateInfo.m_NameHash = 42;
            byAnimator.m_AnimatorClipInfo.m_Weight = 0.5f;
            AnimationNative.TakeErrors();
            Assert.IsTrue(object.ReferenceEquals(sender, byAnimator.animationState), "the stored sender all the same");
            Assert.IsTrue(AnimationNative.TakeErrors().Contains("not fired by a legacy Animation"), "an error is logged");
            AnimatorStateInfo info = byAnimator.animatorStateInfo;
            AnimatorClipInfo clipInfo = byAnimator.animatorClipInfo;
            Assert.AreEqual("", AnimationNative.TakeErrors(), "the animator's records of its own event log nothing");
            Assert.AreEqual(42, info.nameHash, "the state record");
            Assert.AreEqual(0.5f, clipInfo.m_Weight, "the clip record");
            info.m_NameHash = 7;
            clipInfo.m_Weight = 1f;
            Assert.AreEqual(42, byAnimator.animatorStateInfo.nameHash, "the state record is a copy");
            Assert.AreEqual(0.5f, byAnimator.animatorClipInfo.m_Weight, "the clip record is a copy");

            AnimationEvent byLegacy = EventFrom(1, "F", 0f);
            byLegacy.m_StateSender = sender;
            Assert.IsTrue(object.ReferenceEquals(sender, byLegacy.animationState), "the legacy sender");
            Assert.AreEqual("", AnimationNative.TakeErrors(), "a legacy event's sender logs nothing");
            AnimatorStateInfo unused = byLegacy.animatorStateInfo;
            AnimatorClipInfo unusedClip = byLegacy.animatorClipInfo;
            string errors = AnimationNative.TakeErrors();
            Assert.IsTrue(errors.Contains("animatorStateInfo") && errors.Contains("animatorClipInfo"), "each animator record logs: " + errors);
        }

        [Test]
        static void NameHashesAreTheCrcOfTheUtf8Bytes()
        {
            Assert.AreEqual(unchecked((int)0xCBF43926), Animator.StringToHash("123456789"), "the check value");
            Assert.AreEqual(0, Animator.StringToHash(null), "null");
            Assert.AreEqual(0, Animator.StringToHash(""), "empty");
            foreach (string name in new[] { "Base Layer.Run", "Spin", "état", "日本", "a\u0000b" })
                Assert.AreEqual(ZlibHash(name), Animator.StringToHash(name), "zlib's crc32 of " + name);
        }

        [Test]
        static void RecordsMatchNamesThroughTheirHashes()
        {
            int full = Animator.StringToHash("Base Layer.Run");
            int shortName = Animator.StringToHash("Run");
            int name = Animator.StringToHash("Layer/Run");
            var info = new AnimatorStateInfo();
            info.m_FullPathHash = full;
            info.m_ShortNameHash = shortName;
            info.m_NameHash = name;
            info.m_TagHash = Animator.StringToHash("Moving");
            info.m_Loop = 2;
            foreach (string match in new[] { "Base Layer.Run", "Run", "Layer/Run" })
                Assert.IsTrue(info.IsName(match), "IsName " + match);
            Assert.IsTrue(!info.IsName("Walk") && !info.IsName(""), "other names");
            Assert.IsTrue(info.IsTag("Moving") && !info.IsTag("Run"), "IsTag");
            Assert.IsTrue(info.loop, "any word but 0 loops");
            info.m_Loop = 0;
            Assert.IsTrue(!info.loop, "0 does not loop");

            var transition = new AnimatorTransitionInfo();
            transition.m_NameHash = name;
            transition.m_FullPathHash = full;
            transition.m_UserNameHash = Animator.StringToHash("Dash");
            Assert.IsTrue(transition.IsName("Layer/Run") && transition.IsName("Base Layer.Run"), "the name and the full path");
            Assert.IsTrue(!transition.IsName("Run") && !transition.IsName("Dash"), "not the short name, not the user name");
            Assert.IsTrue(transition.IsUserName("Dash") && !transition.IsUserName("Layer/Run"), "IsUserName");
        }

        [Test]
        static void CurvesWithoutKeysEvaluateThroughTheNativeCurve()
        {
            foreach (AnimationCurve curve in new[] { new AnimationCurve(), new AnimationCurve(new Keyframe[0]) })
            {
                Assert.AreEqual(0, curve.length, "no keys");
                Assert.AreEqual(0, curve.keys.Length, "an empty array");
                Assert.AreEqual(0f, curve.Evaluate(0.5f), "an empty curve evaluates to 0");
            }
            var key = new Keyframe(1f, 2f);
            foreach (int mode in new[] { 1, -1, int.MaxValue })
            {
                key.tangentMode = mode;
                Assert.AreEqual(0, key.tangentMode, "tangent mode after setting " + mode);
            }
        }
    }
}
