using System;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    public class PlainUIComponent : UIComponentBase {}

    // Writes select and deselect into a journal; may try to reselect meanwhile.
    public class SelectionReceiver : UIComponentBase, ISelectReceiver, IDeselectReceiver
    {
        public static readonly System.Collections.Generic.List<string> journal = new System.Collections.Generic.List<string>();
        public GameObject reselect;

        public void ReceiveSelect(EventRecordBase eventData) { journal.Add(gameObject.name + " selected"); }
        public void ReceiveDeselect(EventRecordBase eventData)
        {
            journal.Add(gameObject.name + " deselected");
            if (reselect != null)
                eventData.selectionTarget = reselect;
        }
    }

    public class UIRecordTests
    {
        [Test]
        static void PressTargetKeepsItsPreviousValueOnlyWhenItChanges()
        {
            using (var scene = new Scene())
            {
                GameObject first = scene.Make("first");
                GameObject second = scene.Make("second");
                var record = new PointerEventRecord(null);
                record.pressTarget = first;
                record.pressTarget = second;
                Assert.AreEqual(first, record.previousPressTarget, "the replaced press");

                record.pressTarget = second;
                Assert.AreEqual(first, record.previousPressTarget, "setting the same object keeps the previous press");

                record.pressTarget = null;
                Assert.AreEqual(second, record.previousPressTarget, "clearing moves the press to the previous one");
                Assert.IsTrue(record.pressTarget == null, "the press is cleared");
            }
        }

        [Test]
        static void SelectionThroughARecordSendsDeselectThenSelectOnce()
        {
            using (var scene = new Scene())
            {
                var system = scene.Make("event system").AddComponent<EventSystem>();
                GameObject first = scene.Make("first");
                GameObject second = scene.Make("second");
                var firstReceiver = first.AddComponent<SelectionReceiver>();
                second.AddComponent<SelectionReceiver>();
                var record = new EventRecordBase(system);
                SelectionReceiver.journal.Clear();

                record.selectionTarget = first;
                record.selectionTarget = first;
                Assert.AreEqual(first, record.selectionTarget, "selected through the record");
                // A deselect handler changing the selection is refused with an error.
                firstReceiver.reselect = first;
                using (var log = new LogLines())
                {
                    record.selectionTarget = second;
                    Assert.AreEqual(1, log.Count(LogType.Error), "the nested change is refused: " + log.All());
                }
                Assert.AreEqual(second, system.currentSelection, "the outer change holds");
                Assert.AreEqual("first selected, first deselected, second selected", string.Join(", ", SelectionReceiver.journal.ToArray()),
                                "events, none for the same object again");
            }
        }

        [Test]
        static void NewPointerRecordStartsEmpty()
        {
            var record = new PointerEventRecord(null);
            Assert.AreEqual(-1, record.pointerKey, "pointer key");
            Assert.AreEqual(true, record.applyDragThreshold, "drag threshold");
            Assert.AreEqual(PointerButton.Left, record.button, "button");
            Assert.AreEqual(false, record.used, "used");
            Assert.AreEqual(0, record.hovered.Count, "hovered");
            Assert.AreEqual(new Vector3(0, 0, 0), record.pointerCurrentRaycast.worldNormal, "an empty hit's normal is zero");
            Assert.AreEqual(new Vector3(0, 0, 0), record.pointerPressRaycast.worldNormal, "the press hit's normal is zero");
            Assert.IsTrue(record.enterCamera == null, "no raycaster, no enter camera");
            Assert.IsTrue(record.pressCamera == null, "no raycaster, no press camera");
            Assert.IsTrue(!record.IsMoving() && !record.HasScroll(), "neither moving nor scrolling");

            record.Use();
            Assert.AreEqual(true, record.used, "used after Use");
            record.Reset();
            Assert.AreEqual(false, record.used, "Reset clears the used flag");
        }

        [Test]
        static void ClearedRaycastPointsUpAndAnInvalidOneHasNoText()
        {
            using (var scene = new Scene())
            {
                var hit = new UIRaycastResult();
                hit.distance = 4;
                hit.sortingOrder = 3;
                hit.worldNormal = new Vector3(1, 0, 0);
                hit.Clear();
                Assert.AreEqual(new Vector3(0, 1, 0), hit.worldNormal, "Clear sets the normal up");
                Assert.AreEqual(0.0f, hit.distance, "distance");
                Assert.AreEqual(0, hit.sortingOrder, "sorting order");
                Assert.AreEqual("", hit.ToString(), "an invalid hit's text");

                // A game object alone does not make a hit valid: the raycaster is missing.
                hit.gameObject = scene.Make("hit");
                Assert.AreEqual(false, hit.isValid, "valid without a raycaster");
                Assert.AreEqual("", hit.ToString(), "text without a raycaster");
            }
        }

        [Test]
        static void ComponentIsDestroyedOnceItsEngineObjectIsGone()
        {
            using (var scene = new Scene())
            {
                GameObject go = scene.Make("component");
                var component = go.AddComponent<PlainUIComponent>();
                Assert.IsTrue(!object.ReferenceEquals(component, null), "component added");
                Assert.AreEqual(false, component.IsDestroyed(), "alive");
                Assert.AreEqual(true, component.IsActive(), "active and enabled");
                component.enabled = false;
                Assert.AreEqual(false, component.IsActive(), "disabled");
                VelmoEngine.Object.DestroyImmediate(component);
                Assert.AreEqual(true, component.IsDestroyed(), "destroyed while the script object lives");
            }
        }
    }
}
