using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    public class UIEventSystemTests
    {
        static ProbeModule Probe(GameObject host, string label)
        {
            ProbeModule module = host.AddComponent<ProbeModule>();
            module.label = label;
            return module;
        }

        [Test]
        static void OnlyTheFirstEnabledSystemProcessesUntilTheOtherIsEnabledAgain()
        {
            using (var scene = new Scene())
            {
                HostNative.SetFrameClock(60, 1.0f);
                GameObject firstHost = scene.Make("first");
                EventSystem first = firstHost.AddComponent<EventSystem>();
                Probe(firstHost, "first");
                GameObject secondHost = scene.Make("second");
                EventSystem second = secondHost.AddComponent<EventSystem>();
                Probe(secondHost, "second");
                EventLog.Take();

                HostNative.FrameStep();
                HostNative.FrameStep();
                Assert.AreEqual(first, EventSystem.current, "the first enabled is current");
                Assert.AreEqual("first activate, first process", EventLog.Take(), "the switch frame activates, the next processes");

                first.enabled = false;
                HostNative.FrameStep();
                Assert.AreEqual(true, EventSystem.current == null, "none current");
                Assert.AreEqual("first deactivate", EventLog.Take(), "disabling drops the module; nobody else takes over");

                second.enabled = false;
                second.enabled = true;
                HostNative.FrameStep();
                HostNative.FrameStep();
                Assert.AreEqual(second, EventSystem.current, "re-enabled second is current");
                Assert.AreEqual("second activate, second process", EventLog.Take(), "second now processes");
            }
        }

        [Test]
        static void ModuleChoiceFollowsSupportAndWishInListOrder()
        {
            using (var scene = new Scene())
            {
                HostNative.SetFrameClock(60, 1.0f);
                GameObject host = scene.Make("system");
                host.AddComponent<EventSystem>();
                ProbeModule a = Probe(host, "a");
                ProbeModule b = Probe(host, "b");
                a.wants = false;
                b.wants = false;
                EventLog.Take();

                HostNative.FrameStep();
                Assert.AreEqual("a activate", EventLog.Take(), "nobody wants: the first supported, and no process");
                b.wants = true;
                HostNative.FrameStep();
                Assert.AreEqual("a deactivate, b activate", EventLog.Take(), "a switch frame does not process");
                HostNative.FrameStep();
                Assert.AreEqual("b process", EventLog.Take(), "then it processes");
                b.enabled = false;
                a.wants = true;
                HostNative.FrameStep();
                Assert.AreEqual("b deactivate, a activate", EventLog.Take(), "a disabled module leaves the list");
            }
        }

        [Test]
        static void SelectionChangesOnceAndRefusesReentry()
        {
            using (var scene = new Scene())
            {
                EventSystem system = scene.Make("system").AddComponent<EventSystem>();
                EventLog one = scene.Make("one").AddComponent<EventLog>();
                one.label = "one";
                ReselectingLog greedy = scene.Make("greedy").AddComponent<ReselectingLog>();
                greedy.label = "greedy";
                greedy.other = one.gameObject;
                EventLog.Take();

                system.SelectObject(one.gameObject);
                system.SelectObject(one.gameObject);
                Assert.AreEqual("one select", EventLog.Take(), "reselecting sends nothing");

                using (var log = new LogLines())
                {
                    system.SelectObject(greedy.gameObject);
                    Assert.AreEqual(1, log.Count(LogType.Error), "one error: " + log.All());
                    Assert.IsTrue(log.All().Contains("one"), "the error names the object: " + log.All());
                }
                Assert.AreEqual("one deselect, greedy select", EventLog.Take(), "the refused change sends nothing");
                Assert.AreEqual(greedy.gameObject, system.currentSelection, "selection kept");
                Assert.AreEqual(false, system.selectionChanging, "guard cleared");
            }
        }

        [Test]
        static void PointerOverUIWithoutAModuleIsFalse()
        {
            using (var scene = new Scene())
            {
                EventSystem system = scene.Make("system").AddComponent<EventSystem>();
                Assert.AreEqual(false, system.IsPointerOverUI(), "no module");
                Assert.AreEqual(false, system.IsPointerOverUI(3), "no module, any id");
            }
        }

        struct OrderCase
        {
            public string what;
            public float firstDepth, secondDepth;
            public int firstSort, secondSort, firstRender, secondRender;
            public bool sameRaycaster;
            public int firstOrder, secondOrder, firstHitDepth, secondHitDepth;
            public float firstDistance, secondDistance, firstIndex, secondIndex;
            public int firstLayer, secondLayer;
            public int expected;
        }

        // Each case's first hit against its second; negative puts the first first.
        [Test]
        static void RaycastOrderTable()
        {
            var cases = new[]
            {
                new OrderCase { what = "camera depth 1 before 0 whatever the layers", firstLayer = 11, firstDepth = 0, secondDepth = 1, firstOrder = 9, firstHitDepth = 9, expected = 1 },
                new OrderCase { what = "greater depth first", firstDepth = 2, secondDepth = 1, expected = -1 },
                new OrderCase { what = "sort priority", firstSort = 3, secondSort = 1, secondOrder = 9, expected = -1 },
                new OrderCase { what = "render priority", firstRender = 1, secondRender = 3, expected = 1 },
                new OrderCase { what = "sorting order", sameRaycaster = true, firstOrder = 1, secondOrder = 2, expected = 1 },
                new OrderCase { what = "depth", sameRaycaster = true, firstHitDepth = 4, secondHitDepth = 3, firstDistance = 9, expected = -1 },
                new OrderCase { what = "smaller distance first", sameRaycaster = true, firstDistance = 1, secondDistance = 2, firstIndex = 5, expected = -1 },
                new OrderCase { what = "smaller index first", sameRaycaster = true, firstIndex = 3, secondIndex = 2, expected = 1 },
                new OrderCase { what = "all equal", sameRaycaster = true, expected = 0 },
                new OrderCase { what = "tied raycasters fall through to the hits", firstOrder = 2, secondOrder = 1, expected = -1 },
            };
            using (var scene = new Scene())
            {
                foreach (OrderCase c in cases)
                {
                    RectRaycaster a = scene.Make("a").AddComponent<RectRaycaster>();
                    RectRaycaster b = c.sameRaycaster ? a : scene.Make("b").AddComponent<RectRaycaster>();
                    a.cameraForTest = scene.Make("camera a").AddComponent<Camera>();
                    a.cameraForTest.depth = c.firstDepth;
                    b.cameraForTest = c.sameRaycaster ? a.cameraForTest : scene.Make("camera b").AddComponent<Camera>();
                    if (!c.sameRaycaster)
                        b.cameraForTest.depth = c.secondDepth;
                    a.sortPriority = c.firstSort;
                    a.renderPriority = c.firstRender;
                    if (!c.sameRaycaster)
                    {
                        b.sortPriority = c.secondSort;
                        b.renderPriority = c.secondRender;
                    }
                    var lhs = new UIRaycastResult { module = a, sortingOrder = c.firstOrder, depth = c.firstHitDepth, distance = c.firstDistance, index = c.firstIndex, sortingLayer = c.firstLayer };
                    var rhs = new UIRaycastResult { module = b, sortingOrder = c.secondOrder, depth = c.secondHitDepth, distance = c.secondDistance, index = c.secondIndex, sortingLayer = c.secondLayer };
                    Assert.AreEqual(c.expected, EventSystem.CompareRaycastResults(lhs, rhs), c.what);
                    Assert.AreEqual(-c.expected, EventSystem.CompareRaycastResults(rhs, lhs), c.what + ", swapped");
                }
            }
        }

        [Test]
        static void SortingLayersOfOneValueCompareEqualWhateverFollows()
        {
            using (var scene = new Scene())
            {
                RectRaycaster r = scene.Make("r").AddComponent<RectRaycaster>();
                int a = 11, b = 12;
                Assert.AreEqual(SortingLayer.GetLayerValueFromID(a), SortingLayer.GetLayerValueFromID(b), "two ids of one value here");
                var lhs = new UIRaycastResult { module = r, sortingLayer = a, sortingOrder = 5 };
                var rhs = new UIRaycastResult { module = r, sortingLayer = b, sortingOrder = 1, distance = 3 };
                Assert.AreEqual(0, EventSystem.CompareRaycastResults(lhs, rhs), "equal despite the orders");
            }
        }

        [Test]
        static void RaycastAllAsksEveryActiveRaycasterAndSortsWithIndexesAcrossThem()
        {
            using (var scene = new Scene())
            {
                EventSystem system = scene.Make("system").AddComponent<EventSystem>();
                RectRaycaster low = scene.Make("low").AddComponent<RectRaycaster>();
                RectRaycaster high = scene.Make("high").AddComponent<RectRaycaster>();
                RectRaycaster off = scene.Make("off").AddComponent<RectRaycaster>();
                high.sortPriority = 1;
                var everywhere = new Rect(0, 0, 100, 100);
                low.Add(scene.Make("low 1"), everywhere);
                low.Add(scene.Make("low 2"), everywhere);
                high.Add(scene.Make("high 1"), everywhere);
                off.Add(scene.Make("off 1"), everywhere);
                off.enabled = false;
                high.EnableAgain();
                Assert.AreEqual(1, RaycasterList.GetRaycasters().FindAll(x => x == high).Count, "enabled twice, listed once");

                var results = new List<UIRaycastResult> { new UIRaycastResult() };
                system.RaycastAll(new PointerEventRecord(system) { position = new Vector2(5, 5) }, results);
                var names = new List<string>();
                foreach (UIRaycastResult hit in results)
                    names.Add(hit.gameObject.name + "@" + hit.index);
                Assert.AreEqual("high 1@2, low 1@0, low 2@1", string.Join(", ", names.ToArray()), "cleared, collected, sorted");
            }
        }

        [Test]
        static void PhysicsRaycasterReadsItsCamera()
        {
            using (var scene = new Scene())
            {
                GameObject eye = scene.Make("eye");
                Camera camera = eye.AddComponent<Camera>();
                camera.cullingMask = 0x55;
                camera.depth = 3.7f;
                PhysicsRaycaster raycaster = eye.AddComponent<PhysicsRaycaster>();
                Assert.AreEqual(0x55, raycaster.effectiveMask, "mask -1 is the camera's culling mask");
                raycaster.eventMask = 0x0f;
                Assert.AreEqual(0x05, raycaster.effectiveMask, "both masks");
                Assert.AreEqual(3, raycaster.depth, "depth truncated");
                Assert.AreEqual(camera, raycaster.raycastCamera, "its own camera");
            }
        }
    }
}
