using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // Records the layout calls it gets, as "<object>:<call>".
    public class LayoutCallLog
    {
        public static readonly List<string> calls = new List<string>();
    }

    // A layout group stand-in: sizes and positions its children.
    public class GroupProbe : UIComponentBase, ILayoutSizeProvider, ILayoutChildDriver
    {
        public void ComputeHorizontalInput() { LayoutCallLog.calls.Add(name + ":sizeH"); }
        public void ComputeVerticalInput() { LayoutCallLog.calls.Add(name + ":sizeV"); }
        public float minWidth { get { return -1f; } }
        public float preferredWidth { get { return -1f; } }
        public float flexibleWidth { get { return -1f; } }
        public float minHeight { get { return -1f; } }
        public float preferredHeight { get { return -1f; } }
        public float flexibleHeight { get { return -1f; } }
        public int layoutPriority { get { return 0; } }
        public void ApplyHorizontalLayout() { LayoutCallLog.calls.Add(name + ":groupH"); }
        public void ApplyVerticalLayout() { LayoutCallLog.calls.Add(name + ":groupV"); }
    }

    // A fitter stand-in: sizes its own rectangle.
    public class SelfDriverProbe : UIComponentBase, ILayoutSelfDriver
    {
        public void ApplyHorizontalLayout() { LayoutCallLog.calls.Add(name + ":selfH"); }
        public void ApplyVerticalLayout() { LayoutCallLog.calls.Add(name + ":selfV"); }
    }

    // A size provider that drives nothing.
    public class SizeProbe : UIComponentBase, ILayoutSizeProvider
    {
        public void ComputeHorizontalInput() { LayoutCallLog.calls.Add(name + ":sizeH"); }
        public void ComputeVerticalInput() { LayoutCallLog.calls.Add(name + ":sizeV"); }
        public float minWidth { get { return 10f; } }
        public float preferredWidth { get { return 10f; } }
        public float flexibleWidth { get { return 0f; } }
        public float minHeight { get { return 10f; } }
        public float preferredHeight { get { return 10f; } }
        public float flexibleHeight { get { return 0f; } }
        public int layoutPriority { get { return 1; } }
    }

    // Which rectangle a change lays out, and the four passes over it.
    public class LayoutRebuildJobTests
    {
        static RectTransform Rect(Scene scene, string name, GameObject parent = null)
        {
            GameObject go = scene.Make(name, parent);
            return go.AddComponent<RectTransform>();
        }

        static string Frame()
        {
            LayoutCallLog.calls.Clear();
            HostNative.FrameStep();
            return string.Join(",", LayoutCallLog.calls.ToArray());
        }

        [Test]
        static void TheRootIsTheOutermostActiveGroup()
        {
            using (var scene = new Scene())
            {
                // A provider alone, without a driver or a group above: nothing to lay out.
                RectTransform loose = Rect(scene, "loose");
                loose.gameObject.AddComponent<SizeProbe>();
                LayoutRebuildJob.QueueLayoutRebuild(loose);
                Assert.AreEqual("", Frame(), "no job");

                RectTransform outer = Rect(scene, "outer");
                outer.gameObject.AddComponent<GroupProbe>();
                RectTransform inner = Rect(scene, "inner", outer.gameObject);
                inner.gameObject.AddComponent<GroupProbe>();
                RectTransform a = Rect(scene, "a", inner.gameObject);
                a.gameObject.AddComponent<SizeProbe>();
                RectTransform b = Rect(scene, "b", inner.gameObject);
                b.gameObject.AddComponent<SizeProbe>();
                Frame();

                LayoutRebuildJob.QueueLayoutRebuild(a);
                LayoutRebuildJob.QueueLayoutRebuild(b);
                Assert.AreEqual("a:sizeH,b:sizeH,inner:sizeH,outer:sizeH,outer:groupH,inner:groupH," +
                                "a:sizeV,b:sizeV,inner:sizeV,outer:sizeV,outer:groupV,inner:groupV", Frame(),
                                "two children of one group, nested groups: one job on the outer group");

                // A disabled group above ends the walk below it.
                outer.GetComponent<GroupProbe>().enabled = false;
                Frame();
                LayoutRebuildJob.QueueLayoutRebuild(a);
                Assert.AreEqual("a:sizeH,b:sizeH,inner:sizeH,inner:groupH,a:sizeV,b:sizeV,inner:sizeV,inner:groupV", Frame(),
                                "the inner group is the root");
            }
        }

        [Test]
        static void OnlyTheLayoutStageWorksAndSelfDriversGoFirst()
        {
            using (var scene = new Scene())
            {
                RectTransform root = Rect(scene, "root");
                root.gameObject.AddComponent<GroupProbe>();
                root.gameObject.AddComponent<SelfDriverProbe>();
                Frame();
                var job = new LayoutRebuildJob();
                job.Initialize(root);
                var stages = new[] { RebuildStage.BeforeLayout, RebuildStage.AfterLayout, RebuildStage.BeforeRender, RebuildStage.LateBeforeRender };
                LayoutCallLog.calls.Clear();
                foreach (RebuildStage stage in stages)
                    job.Rebuild(stage);
                Assert.AreEqual(0, LayoutCallLog.calls.Count, "other stages do nothing");
                job.Rebuild(RebuildStage.Layout);
                Assert.AreEqual("root:sizeH,root:selfH,root:groupH,root:sizeV,root:selfV,root:groupV",
                                string.Join(",", LayoutCallLog.calls.ToArray()), "the self driver first on both axes");
                Assert.IsTrue(job.Equals(MakeJob(root)) && job.GetHashCode() == MakeJob(root).GetHashCode(), "jobs of one root are equal");
            }
        }

        static LayoutRebuildJob MakeJob(RectTransform root)
        {
            var job = new LayoutRebuildJob();
            job.Initialize(root);
            return job;
        }

        [Test]
        static void ARootWithoutProvidersSkipsTheSizesBelowIt()
        {
            using (var scene = new Scene())
            {
                RectTransform root = Rect(scene, "root");
                root.gameObject.AddComponent<SelfDriverProbe>();
                RectTransform child = Rect(scene, "child", root.gameObject);
                child.gameObject.AddComponent<GroupProbe>();
                Frame();
                LayoutRebuildJob.RebuildImmediately(root);
                Assert.AreEqual("root:selfH,child:groupH,root:selfV,child:groupV", string.Join(",", LayoutCallLog.calls.ToArray()),
                                "no sizes computed under a root without providers; drivers below still run");
                Assert.AreEqual("", Frame(), "an immediate rebuild queues nothing");
            }
        }
    }
}
