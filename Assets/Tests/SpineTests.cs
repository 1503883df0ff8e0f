using System.Collections;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class SpineTests
    {
        static IEnumerator Frames(int count)
        {
            for (int i = 0; i < count; ++i)
                yield return null;
        }

        static void CheckRunning(PhaseProbe probe, string what)
        {
            Check.IsTrue(probe.counts.updates > 0 && probe.counts.lateUpdates > 0 && probe.counts.ticks > 0,
                         what + " receives update, late update and tick");
            Check.AreEqual(probe.counts.updates, probe.module.updates, what + ": its module follows its updates");
            Check.AreEqual(probe.counts.ticks, probe.module.ticks, what + ": its module follows its ticks");
        }

        static void CheckHeld(PhaseProbe probe, string what)
        {
            Check.AreEqual(0, probe.counts.updates + probe.counts.lateUpdates + probe.counts.ticks,
                           what + ": update, late update and tick hooks");
            Check.AreEqual(0, probe.module.updates + probe.module.lateUpdates + probe.module.ticks, what + ": its module's");
        }

        [GameTest]
        static IEnumerator ListenersReceiveThePhasesTheirOwnGuardAllows(GameTestContext context)
        {
            var root = Spine.Add<ProbeRoot>(context, "Root");
            PhaseProbe running = Spine.Probe(context, "Running");
            PhaseProbe disabled = Spine.Probe(context, "Disabled");
            PhaseProbe inactive = Spine.Probe(context, "Inactive");
            GameObject parent = context.Make("Inactive Parent");
            PhaseProbe underInactiveParent = Spine.Probe(context, "Under Inactive Parent");
            underInactiveParent.transform.SetParent(parent.transform);
            disabled.enabled = false;
            inactive.gameObject.SetActive(false);
            parent.SetActive(false);
            yield return Frames(4);

            foreach (PhaseProbe probe in new[] { running, disabled, inactive, underInactiveParent })
            {
                string name = probe.gameObject.name;
                Check.AreEqual(1, probe.counts.inits, name + " initialised once");
                Check.AreEqual(1, probe.counts.starts, name + " started once");
                Check.AreEqual(1, probe.module.starts, name + "'s module started once");
                Check.AreEqual(1, probe.counts.firstFrames, name + " first frame once");
                Check.AreEqual(1, probe.module.firstFrames, name + "'s module first frame once");
            }
            CheckRunning(running, "an enabled component");
            CheckRunning(underInactiveParent, "a component whose own object is on under an inactive parent");
            CheckHeld(disabled, "a disabled component");
            CheckHeld(inactive, "a component whose own object is off");
            Check.IsTrue(root.counts.updates > 0 && root.counts.ticks > 0, "the root runs its own hooks");
        }

        [GameTest]
        static IEnumerator ARootFailingItsGuardStillWalksItsListeners(GameTestContext context)
        {
            var root = Spine.Add<ProbeRoot>(context, "Root");
            PhaseProbe listener = Spine.Probe(context, "Listener");
            yield return null;
            root.enabled = false;
            int rootUpdates = root.counts.updates, rootTicks = root.counts.ticks, rootLate = root.counts.lateUpdates;
            int updates = listener.counts.updates, ticks = listener.counts.ticks, late = listener.counts.lateUpdates;
            root.ManagedUpdate();
            root.ManagedLateUpdate();
            root.ManagedTick();
            Check.AreEqual(rootUpdates + rootTicks + rootLate, root.counts.updates + root.counts.ticks + root.counts.lateUpdates,
                           "the disabled root's own hooks");
            Check.AreEqual(updates + 1, listener.counts.updates, "the listener's updates");
            Check.AreEqual(late + 1, listener.counts.lateUpdates, "the listener's late updates");
            Check.AreEqual(ticks + 1, listener.counts.ticks, "the listener's ticks");
        }

        [GameTest]
        static IEnumerator GetModuleTwiceKeepsOneModuleAndAttachesTwice(GameTestContext context)
        {
            Spine.Add<ProbeRoot>(context, "Root");
            PhaseProbe probe = Spine.Probe(context, "Owner");
            Check.AreEqual(1, probe.modules.Count, "module list entries");
            Check.IsTrue(ReferenceEquals(probe.modules[0], probe.module), "the listed module is the field's");
            Check.AreEqual(2, probe.module.attaches, "OnAttach runs");
            Check.IsTrue(ReferenceEquals(probe, probe.module.owner), "the module's owner");
            Check.IsTrue(probe.module.ownerTransform == probe.transform, "the module's owner transform");
            CountingModule again = probe.module;
            Check.IsTrue(ReferenceEquals(again, probe.GetModule(ref again)), "a filled field keeps its module");
            Check.AreEqual(1, probe.modules.Count, "module list entries after a third call");
            yield break;
        }

        [GameTest]
        static IEnumerator TheFirstFrameComesOnceAFrameAfterTheRootStarts(GameTestContext context)
        {
            var root = Spine.Add<ProbeRoot>(context, "Root");
            PhaseProbe early = Spine.Probe(context, "Early");
            yield return GameTestContext.WaitUntil(() => root.counts.firstFrames > 0, "the first frame", 10);
            // The root wakes in one frame and starts in the next, right before
            // its first update; the routine resumes after that frame's updates.
            Check.AreEqual(root.counts.initFrame + 1, root.counts.firstFrameFrame, "the frame of the root's first frame");
            Check.AreEqual(1, root.counts.updatesAtFirstFrame, "the root's updates before its first frame");
            Check.AreEqual(root.counts.firstFrameFrame, early.counts.firstFrameFrame, "the listener's first frame");
            PhaseProbe late = Spine.Probe(context, "Late");
            yield return Frames(3);
            Check.AreEqual(1, root.counts.firstFrames, "the root's first frames");
            Check.AreEqual(1, early.counts.firstFrames, "the early listener's first frames");
            Check.AreEqual(0, late.counts.firstFrames, "a later component's first frames");
            Check.IsTrue(late.counts.updates > 0, "a later component still updates");
        }

        [GameTest]
        static IEnumerator GetRootAnswersOnlyForItsOwnClassAndANewRootDropsTheListeners(GameTestContext context)
        {
            var root = Spine.Add<ProbeRoot>(context, "Root");
            PhaseProbe listener = Spine.Probe(context, "Listener");
            Check.IsTrue(ProbeRoot.GetRoot() == root, "GetRoot of the registered root's class");
            Check.IsTrue(OtherProbeRoot.GetRoot() == null, "GetRoot of the other root class");
            yield return null;
            var other = Spine.Add<OtherProbeRoot>(context, "Other Root");
            Check.IsTrue(OtherProbeRoot.GetRoot() == other, "GetRoot of the new root's class");
            Check.IsTrue(ProbeRoot.GetRoot() == null, "GetRoot of the old root's class");
            int updates = listener.counts.updates;
            yield return Frames(2);
            Check.AreEqual(updates, listener.counts.updates, "updates of a component registered with the old root");
        }

        [GameTest]
        static IEnumerator ListenersRemovedOrAddedDuringAWalk(GameTestContext context)
        {
            Spine.Add<ProbeRoot>(context, "Root");
            PhaseProbe first = Spine.Probe(context, "First");
            PhaseProbe second = Spine.Probe(context, "Second");
            PhaseProbe third = Spine.Probe(context, "Third");
            yield return null;

            // A listener that removes itself: the next one is still reached.
            first.onNextUpdate = () => Object.DestroyImmediate(first);
            yield return null;
            Check.AreEqual(Time.frameCount, second.counts.lastUpdateFrame, "the listener after one that left");
            Check.AreEqual(Time.frameCount, third.counts.lastUpdateFrame, "the last listener");

            // A listener removing an earlier one: the walk keeps its place.
            PhaseProbe fourth = Spine.Probe(context, "Fourth");
            yield return null;
            third.onNextUpdate = () => Object.DestroyImmediate(second);
            yield return null;
            Check.AreEqual(Time.frameCount, fourth.counts.lastUpdateFrame, "the listener after one that removed an earlier one");

            // A listener made during the walk is reached in it.
            PhaseProbe added = null;
            third.onNextUpdate = () => added = Spine.Probe(context, "Added");
            yield return null;
            Check.AreEqual(1, added.counts.updates, "updates of a listener made during the walk");
            Check.AreEqual(Time.frameCount, added.counts.lastUpdateFrame, "its update frame");
        }

        [GameTest]
        static IEnumerator OutsidePlayOnlyTheInitialisationRuns(GameTestContext context)
        {
            ManagedBehaviour.outsidePlay = true;
            var root = Spine.Add<ProbeRoot>(context, "Root");
            PhaseProbe probe = Spine.Probe(context, "Probe");
            yield return Frames(3);
            bool invoking = root.IsInvoking("FixedTick");
            ManagedBehaviour.outsidePlay = false;
            Check.AreEqual(1, root.counts.inits, "the root's initialisations");
            Check.AreEqual(1, probe.counts.inits, "the component's initialisations");
            Check.AreEqual(0, root.counts.starts + root.counts.firstFrames + root.counts.updates + root.counts.lateUpdates + root.counts.ticks,
                           "the root's phases");
            Check.AreEqual(0, probe.counts.starts + probe.counts.firstFrames + probe.counts.updates + probe.counts.lateUpdates + probe.counts.ticks,
                           "the component's phases");
            Check.IsTrue(invoking, "the root requested its tick");
        }

        [GameTest]
        static IEnumerator TheTickRunsEveryFiftiethOfASecondOfGameTime(GameTestContext context)
        {
            var root = Spine.Add<ProbeRoot>(context, "Root");
            yield return null;
            int ticks = root.counts.ticks;
            float start = Time.time;
            yield return Frames(60);
            float elapsed = Time.time - start;
            // A tick due on either end of the window may fall on either side of it.
            Check.Near(elapsed / 0.02f, root.counts.ticks - ticks, 2f, "ticks over " + elapsed + " s");
        }

        [GameTest]
        static IEnumerator StoredScenesWakeTheDeviceSettingsAndTheRootBeforeTheirComponents(GameTestContext context)
        {
            Transform stored = GameScene.FindTransform("Wake Order Probe");
            Check.IsTrue(stored != null, "the loader's wake-order probe");
            var probe = stored.GetComponent<WakeOrderProbe>();
            Check.IsTrue(probe.qualityChosenAtWake, "the device settings had chosen when a later component woke");
            Check.IsTrue(probe.registeredAtWake, "the root had registered when a later component woke");
            yield break;
        }

        [GameTest]
        static IEnumerator ASingletonIsTheLastToWakeUntilItIsDestroyed(GameTestContext context)
        {
            var first = Spine.Add<ProbeSingleton>(context, "First");
            Check.IsTrue(ProbeSingleton.Instance == first, "the first instance");
            var second = Spine.Add<ProbeSingleton>(context, "Second");
            Check.IsTrue(ProbeSingleton.Instance == second, "a later instance replaces it");
            Object.DestroyImmediate(first);
            Check.IsTrue(ProbeSingleton.Instance == second, "destroying the older one keeps the newer");
            Object.DestroyImmediate(second);
            Check.IsTrue(ReferenceEquals(ProbeSingleton.Instance, null), "destroying the instance clears it");
            yield break;
        }
    }
}
