using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // A queued element that records what the registry tells it.
    sealed class RebuildProbe : IRebuildTarget
    {
        readonly string m_Name;
        readonly Transform m_Transform;
        readonly List<string> m_Log;
        public Action<RebuildStage> onRebuild;
        public bool destroyed;

        public RebuildProbe(string name, Transform transform, List<string> log)
        {
            m_Name = name;
            m_Transform = transform;
            m_Log = log;
        }

        public void Rebuild(RebuildStage stage)
        {
            m_Log.Add(m_Name + ":" + stage);
            if (onRebuild != null)
                onRebuild(stage);
        }

        public Transform transform { get { return m_Transform; } }
        public void OnLayoutRebuildDone() { m_Log.Add(m_Name + ":layoutDone"); }
        public void OnGraphicRebuildDone() { m_Log.Add(m_Name + ":graphicDone"); }
        public bool IsDestroyed() { return destroyed; }
        public override string ToString() { return m_Name; }
    }

    sealed class ClipProbe : IClipRegion
    {
        readonly List<string> m_Log;
        public ClipProbe(List<string> log) { m_Log = log; }
        public void ApplyClipping() { m_Log.Add("clip"); }
    }

    // The rebuild pass on the test host's will-render event.
    public class RebuildRegistryTests
    {
        static string Joined(List<string> log)
        {
            return string.Join(",", log.ToArray());
        }

        // A chain of objects; the last one lies `depth` parents down.
        static Transform Chain(Scene scene, string name, int depth)
        {
            GameObject go = scene.Make(name + "0");
            for (int i = 1; i <= depth; i++)
                go = scene.Make(name + i, go);
            return go.transform;
        }

        [Test]
        static void APassRunsLayoutThenClippingThenGraphicsAndEmptiesBothQueues()
        {
            var log = new List<string>();
            var clip = new ClipProbe(log);
            ClipRegistry.Register(clip);
            ClipRegistry.Register(clip);
            try
            {
                using (var scene = new Scene())
                {
                    var both = new RebuildProbe("a", Chain(scene, "a", 0), log);
                    CanvasRebuildRegistry.RegisterForLayoutRebuild(both);
                    Assert.IsTrue(!CanvasRebuildRegistry.TryRegisterForLayoutRebuild(both), "a member is not added twice");
                    Assert.IsTrue(CanvasRebuildRegistry.TryRegisterForGraphicRebuild(both), "graphic queue");
                    Assert.IsTrue(!CanvasRebuildRegistry.TryRegisterForGraphicRebuild(both), "not twice");
                    HostNative.FrameStep();
                    Assert.AreEqual("a:BeforeLayout,a:Layout,a:AfterLayout,a:layoutDone,clip,a:BeforeRender,a:LateBeforeRender,a:graphicDone",
                                    Joined(log), "one pass, a region registered twice clips once");

                    // An empty frame clips all the same.
                    log.Clear();
                    HostNative.FrameStep();
                    Assert.AreEqual("clip", Joined(log), "empty frame");
                }
            }
            finally
            {
                ClipRegistry.Unregister(clip);
            }
            log.Clear();
            HostNative.FrameStep();
            Assert.AreEqual("", Joined(log), "an unregistered region no longer clips");
        }

        [Test]
        static void LayoutRunsShallowFirstAndReachesElementsQueuedDuringIt()
        {
            var log = new List<string>();
            using (var scene = new Scene())
            {
                var deep = new RebuildProbe("deep", Chain(scene, "d", 3), log);
                var shallow = new RebuildProbe("shallow", Chain(scene, "s", 1), log);
                var late = new RebuildProbe("late", Chain(scene, "l", 0), log);
                deep.onRebuild = stage =>
                {
                    if (stage == RebuildStage.Layout)
                        CanvasRebuildRegistry.RegisterForLayoutRebuild(late);
                };
                CanvasRebuildRegistry.RegisterForLayoutRebuild(deep);
                CanvasRebuildRegistry.RegisterForLayoutRebuild(shallow);
                HostNative.FrameStep();
                Assert.AreEqual("shallow:BeforeLayout,deep:BeforeLayout," +
                                "shallow:Layout,deep:Layout,late:Layout," +
                                "shallow:AfterLayout,deep:AfterLayout,late:AfterLayout," +
                                "shallow:layoutDone,deep:layoutDone,late:layoutDone", Joined(log), "order");
            }
        }

        [Test]
        static void GraphicRegistrationDuringTheGraphicStagesIsRefused()
        {
            var log = new List<string>();
            using (var scene = new Scene())
            using (var lines = new LogLines())
            {
                var other = new RebuildProbe("other", Chain(scene, "o", 0), log);
                var first = new RebuildProbe("first", Chain(scene, "f", 0), log);
                bool? accepted = null;
                first.onRebuild = stage =>
                {
                    if (stage == RebuildStage.BeforeRender)
                        accepted = CanvasRebuildRegistry.TryRegisterForGraphicRebuild(other);
                };
                CanvasRebuildRegistry.RegisterForGraphicRebuild(first);
                HostNative.FrameStep();
                Assert.AreEqual(false, accepted, "refused");
                Assert.AreEqual(1, lines.Count(LogType.Error), lines.All());
                Assert.IsTrue(lines.All().Contains("other"), "the error names the element: " + lines.All());
                log.Clear();
                HostNative.FrameStep();
                Assert.AreEqual("", Joined(log), "not queued for the next frame either");
            }
        }

        [Test]
        static void UnregisteringInsideTheLayoutStagesStillLeavesTheGraphicQueue()
        {
            var log = new List<string>();
            using (var scene = new Scene())
            using (var lines = new LogLines())
            {
                var element = new RebuildProbe("e", Chain(scene, "e", 1), log);
                var driver = new RebuildProbe("driver", Chain(scene, "x", 0), log);
                driver.onRebuild = stage =>
                {
                    if (stage == RebuildStage.Layout)
                        CanvasRebuildRegistry.UnregisterForRebuild(element);
                };
                CanvasRebuildRegistry.RegisterForLayoutRebuild(driver);
                CanvasRebuildRegistry.RegisterForLayoutRebuild(element);
                CanvasRebuildRegistry.RegisterForGraphicRebuild(element);
                HostNative.FrameStep();
                Assert.AreEqual(1, lines.Count(LogType.Error), "the layout removal is refused: " + lines.All());
                string all = Joined(log);
                Assert.IsTrue(all.Contains("driver:Layout,e:graphicDone,e:Layout"), "told done on leaving the graphic queue: " + all);
                Assert.IsTrue(all.Contains("e:AfterLayout"), "still in the layout queue: " + all);
                Assert.IsTrue(!all.Contains("e:BeforeRender"), "out of the graphic queue: " + all);
            }
        }

        [Test]
        static void DestroyedElementsOnlyHearTheirDoneCallAndAThrowingOneIsLogged()
        {
            var log = new List<string>();
            using (var scene = new Scene())
            using (var lines = new LogLines())
            {
                var gone = new RebuildProbe("gone", Chain(scene, "g", 0), log);
                var thrower = new RebuildProbe("thrower", Chain(scene, "t", 0), log);
                var next = new RebuildProbe("next", Chain(scene, "n", 0), log);
                thrower.onRebuild = stage => { throw new InvalidOperationException("broken " + stage); };
                CanvasRebuildRegistry.RegisterForLayoutRebuild(gone);
                CanvasRebuildRegistry.RegisterForGraphicRebuild(thrower);
                CanvasRebuildRegistry.RegisterForGraphicRebuild(next);
                CanvasRebuildRegistry.RegisterForGraphicRebuild(gone);
                gone.destroyed = true;
                HostNative.FrameStep();
                string all = Joined(log);
                Assert.AreEqual("gone:layoutDone,gone:graphicDone,thrower:BeforeRender,next:BeforeRender," +
                                "thrower:LateBeforeRender,next:LateBeforeRender,thrower:graphicDone,next:graphicDone", all, "order");
                Assert.AreEqual(2, lines.Count(LogType.Exception), lines.All());
                Assert.IsTrue(lines.All().Contains("broken BeforeRender"), lines.All());
                Assert.IsTrue(!CanvasRebuildRegistry.IsInGraphicPhase() && !CanvasRebuildRegistry.IsInLayoutPhase(), "phases end");
            }
        }
    }
}
