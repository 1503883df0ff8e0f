using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class AccessoryTrayTests
    {
        // A tray of two templates (kinds 0 and 1) in slots at x 3 and 5 on
        // the drag rig's screen, the tray itself standing back at z 0.6.
        sealed class TrayRig
        {
            public readonly AccessoryDragTests.DragRig drag;
            public readonly AccessoryTrayTool tray;
            public readonly HairAccessory[] templates = new HairAccessory[2];

            public TrayRig(GameTestContext context, AccessoryDragTests.DragRig rig)
            {
                drag = rig;
                // The tool's touch records need the hub's camera.
                TouchHubFixture.MakeTouchHub(context, "Tray");
                rig.controller.spawnParent = context.Make("Spawned").transform;
                GameObject trayObject = context.Make("Tray");
                trayObject.transform.position = new Vector3(4f, 3f, 0.6f);
                tray = trayObject.AddComponent<AccessoryTrayTool>();
                var slots = new Transform[2];
                for (int i = 0; i < 2; ++i)
                {
                    templates[i] = rig.Accessory(new Vector3(0f, -5f, 0f), i);
                    templates[i].gameObject.SetActive(false);
                    slots[i] = context.Make("Slot " + i).transform;
                    slots[i].parent = trayObject.transform;
                    slots[i].position = new Vector3(3f + 2f * i, 3f, 0.1f);
                }
                tray.accessories = templates;
                tray.slots = slots;
                tray.InitTool(null);
                tray.dragController = rig.controller;
            }

            // One frame of the hub: the drag controller, then the tool in hand.
            public void Frame(float dt, params QXTouch[] touches)
            {
                drag.Frame(dt);
                var list = new List<QXTouch>(touches);
                drag.controller.HandleTouches(list);
                tray.UpdateTouches(list, dt);
                tray.Step();
                foreach (QXTouch touch in touches)
                    if (touch.phase == QXTouch.kBegan)
                        touch.phase = QXTouch.kMoved;
            }
        }

        [GameTest]
        static IEnumerator ATouchPullsTheWaitingCopyOutOfItsSlotAndANewOneTakesItsPlace(GameTestContext context)
        {
            using (var rig = new AccessoryDragTests.DragRig(context))
            {
                var t = new TrayRig(context, rig);
                t.tray.OnSelected();
                for (int i = 0; i < 2; ++i)
                {
                    HairAccessory waiting = t.tray.waiting[i];
                    Check.IsTrue(waiting != null && waiting.inTray && waiting.prefab == t.templates[i] && waiting.gameObject.activeSelf,
                                 "slot " + i + ": a live copy of its template waits in the tray");
                    Check.IsTrue(waiting.transform.parent == t.tray.slots[i], "slot " + i + ": held by its slot");
                }
                HairAccessory first = t.tray.waiting[0];
                yield return null;

                QXTouch touch = AccessoryDragTests.DragRig.Touch(300f, 300f);
                t.Frame(0.05f, touch);
                Check.IsTrue(rig.controller.IsDragging && rig.controller.drag.accessory == first, "the touched copy is dragged");
                Check.IsTrue(first.fromTray && !first.inTray && touch.claimed, "as a tray drag, out of the tray, the touch taken");
                Check.IsTrue(first.transform.parent == rig.controller.spawnParent, "under the drag's spawn parent");
                HairAccessory refill = t.tray.waiting[0];
                Check.IsTrue(refill != null && refill != first && refill.inTray && refill.prefab == t.templates[0],
                             "a new copy of the same template waits in the emptied slot");

                QXTouch second = AccessoryDragTests.DragRig.Touch(500f, 300f);
                t.Frame(0.05f, touch, second);
                Check.IsTrue(rig.controller.drag.accessory == first && t.tray.waiting[1] != null && t.tray.waiting[1].inTray,
                             "one drag at a time: a second finger on the tray pulls nothing");

                touch.phase = QXTouch.kEnded;
                second.phase = QXTouch.kEnded;
                t.Frame(0.05f, touch, second);
                Check.IsTrue(!rig.controller.IsDragging && t.tray.pulled == null, "let go, the pull is over");

                QXTouch away = AccessoryDragTests.DragRig.Touch(400f, 100f);
                t.Frame(0.05f, away);
                Check.IsTrue(!rig.controller.IsDragging, "a touch beside the tray's copies pulls nothing");
                away.phase = QXTouch.kEnded;
                t.Frame(0.05f, away);
            }
        }

        [GameTest]
        static IEnumerator TheTrayLeansAfterItsPulledAccessoryAndPutAwayDropsItsDrag(GameTestContext context)
        {
            using (var rig = new AccessoryDragTests.DragRig(context))
            {
                var t = new TrayRig(context, rig);
                Transform trayTransform = t.tray.transform;
                Vector3 rest = trayTransform.position;
                Vector3 restScale = trayTransform.localScale;
                t.tray.OnSelected();
                yield return null;

                QXTouch touch = AccessoryDragTests.DragRig.Touch(500f, 300f);
                t.Frame(0.05f, touch);
                HairAccessory pulled = t.tray.pulled;
                Check.IsTrue(pulled != null && pulled.kind == 1, "the second slot's copy is pulled");
                for (int i = 0; i < 10; ++i)
                {
                    touch.position += new Vector2(-20f, -15f);
                    t.Frame(0.05f, touch);
                }
                Check.IsTrue((trayTransform.position - rest).sqrMagnitude > 1e-4f, "the tray moves after the pulled accessory");
                Check.IsTrue(trayTransform.localScale.x < restScale.x, "and shrinks as it comes near in depth");

                touch.phase = QXTouch.kEnded;
                t.Frame(0.05f, touch);
                Check.IsTrue(trayTransform.position == rest && trayTransform.localScale == restScale, "let go, the tray is back in its pose");

                touch = AccessoryDragTests.DragRig.Touch(300f, 300f);
                t.Frame(0.05f, touch);
                HairAccessory second = t.tray.pulled;
                Check.IsTrue(second != null && rig.controller.IsDragging, "a new pull runs");
                HairAccessory[] waiting = (HairAccessory[])t.tray.waiting.Clone();
                t.tray.OnDeselected();
                Check.IsTrue(!rig.controller.IsDragging && second.falling, "put away mid-pull, the pulled accessory is dropped and falls");
                Check.IsTrue(t.tray.pulled == null && trayTransform.position == rest, "the tray rests");
                for (int i = 0; i < 2; ++i)
                    Check.IsTrue(t.tray.waiting[i] == null && !waiting[i].inTray, "slot " + i + ": its waiting copy goes");
                yield return null;
                for (int i = 0; i < 2; ++i)
                    Check.IsTrue(waiting[i] == null, "slot " + i + ": destroyed");
            }
        }
    }
}
