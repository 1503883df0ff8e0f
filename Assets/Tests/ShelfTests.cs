using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    // A legacy animation as a touch part sees it: clips by name with their
    // length and wrap mode, and the calls it got.
    public class RecordedClips : IPartClipPlayer
    {
        public readonly Dictionary<string, float> lengths = new Dictionary<string, float>();
        public readonly Dictionary<string, int> wrapModes = new Dictionary<string, int>();
        public readonly List<string> calls = new List<string>();
        public bool playing;
        public float stateTime;

        public RecordedClips Clip(string name, float length, WrapMode wrap)
        {
            lengths[name] = length;
            wrapModes[name] = (int)wrap;
            return this;
        }

        public bool FindClip(string name, out float length, out int wrapMode)
        {
            wrapMode = wrapModes.ContainsKey(name) ? wrapModes[name] : 0;
            return lengths.TryGetValue(name, out length);
        }

        public bool IsPlaying { get { return playing; } }
        public void PlayQueued(string name) { calls.Add("queued " + name); }
        public void CrossFade(string name, float fade) { calls.Add("fade " + name + " " + fade); }
        public void Play(string name) { calls.Add("play " + name); playing = true; }
        public float StateTime(string name) { return stateTime; }

        public string Calls() { return string.Join(",", calls.ToArray()); }
    }

    // A touch part that writes down its touch hooks.
    public class RecordingPart : TouchPart
    {
        public readonly List<string> hooks = new List<string>();

        public override void OnPartTouchBegan(QXTouch touch)
        {
            hooks.Add(touch == null ? "began -" : "began");
            base.OnPartTouchBegan(touch);
        }

        public override void OnPartTouchEnded(QXTouch touch)
        {
            hooks.Add("ended");
            base.OnPartTouchEnded(touch);
        }
    }

    // A sliding panel that claims the touches it is told to, pushing to one side.
    public class StubDrawer : IShelfDrawer
    {
        public bool claims;
        public int direction;
        public bool IsDrawerDrag(QXTouch touch) { return claims; }
        public int DrawerDirection(QXTouch touch) { return direction; }
    }

    // Accepts the tool ids of a set.
    public class IdSet : IPartIdFilter
    {
        readonly int[] ids;
        public IdSet(params int[] ids) { this.ids = ids; }
        public bool AcceptsPartId(int partId) { return Array.IndexOf(ids, partId) >= 0; }
    }

    public static class ShelfTests
    {
        const float kCameraZ = 20f;

        // A hub whose camera looks along -z from z 20 (the salon's way), a
        // recording sound player and objects made in code on the touch layer.
        sealed class ShelfFixture
        {
            public readonly TouchInput hub;
            public readonly ScriptedTouchSource source;
            public readonly Camera camera;
            public readonly RecordingSoundPlayer sounds = new RecordingSoundPlayer();
            readonly GameTestContext context;
            readonly ISoundPlayer savedSounds;

            public ShelfFixture(GameTestContext context)
            {
                this.context = context;
                savedSounds = ToolSoundPlayer.Instance;
                ToolSoundPlayer.Instance = sounds;
                hub = TouchTests.Hub(context, out source);
                camera = context.Make("Shelf Test Camera").AddComponent<Camera>();
                camera.transform.position = new Vector3(0f, 0f, kCameraZ);
                camera.transform.rotation = Quaternion.Euler(0f, 180f, 0f);
                hub.inputCamera = camera;
            }

            public void Restore() { ToolSoundPlayer.Instance = savedSounds; }

            // A box collider at a world point, switched off until the caller is done with it.
            public GameObject Box(string name, Vector3 at, Vector3 size, int layer)
            {
                GameObject made = context.Make(name);
                made.SetActive(false);
                made.transform.position = at;
                made.AddComponent<BoxCollider>().size = size;
                made.layer = layer;
                return made;
            }

            public T Part<T>(GameObject holder, int id) where T : TouchPart
            {
                T part = holder.AddComponent<T>();
                part.partId = id;
                part.m_Collider = holder.GetComponent<Collider>();
                return part;
            }

            // A tray at x with one part of tool `id` in front of its area.
            public QXTouchHandler Tray(int trayId, float x, int partId)
            {
                GameObject tray = Box("Test Tray " + trayId, new Vector3(x, -3f, 0f), new Vector3(1.8f, 1f, 0.2f), 0);
                var handler = tray.AddComponent<QXTouchHandler>();
                handler.handlerId = trayId;
                handler.areaCollider = tray.GetComponent<Collider>();
                if (partId >= 0)
                {
                    GameObject holder = Box("Test Holder " + partId, new Vector3(x, -3f, 1f), new Vector3(0.5f, 0.5f, 0.2f), 0);
                    holder.transform.parent = tray.transform;
                    // A touch on a tool never drags the shelf.
                    Part<RecordingPart>(holder, partId).marksShelfDrag = true;
                    holder.SetActive(true);
                }
                tray.SetActive(true);
                return handler;
            }

            public Vector2 Screen(Vector3 world)
            {
                Vector3 p = camera.WorldToScreenPoint(world);
                return new Vector2(p.x, p.y);
            }

            // Screen pixels for a world distance at the z = 0 plane.
            public float PixelsPer(float world)
            {
                return (Screen(new Vector3(-world, 0f, 0f)) - Screen(Vector3.zero)).magnitude;
            }
        }

        // The messages logged while it is open that contain the given text.
        internal sealed class LogWatch : IDisposable
        {
            readonly string text;
            public readonly List<string> seen = new List<string>();

            public LogWatch(string text)
            {
                this.text = text;
                Application.AddMainThreadLogHandler(Heard);
            }

            void Heard(string message, string stackTrace, LogType type)
            {
                if (message.Contains(text))
                    seen.Add(message);
            }

            public void Dispose() { Application.RemoveMainThreadLogHandler(Heard); }
        }

        static QXTouch Touch(int phase, Vector2 at)
        {
            return ScriptedTouchSource.Touch(phase, at);
        }

        static void MoveTo(QXTouch touch, Vector2 at)
        {
            touch.phase = QXTouch.kMoved;
            touch.updateCount += 1;
            touch.previousPosition = touch.position;
            touch.position = at;
        }

        static List<QXTouch> Frame(QXTouch touch) { return new List<QXTouch> { touch }; }

        // One step of a button sequence: the finger's phase and whether its
        // ray is over the button.
        struct Step
        {
            public int phase;
            public bool over;
            public Step(int phase, bool over)
            {
                this.phase = phase;
                this.over = over;
            }
        }

        static Step In(int phase) { return new Step(phase, true); }
        static Step Out(int phase) { return new Step(phase, false); }

        [GameTest]
        static IEnumerator ColliderButtonsRaiseTheirEventsInOrder(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            try
            {
                GameObject made = f.Box("Test Button", Vector3.zero, Vector3.one, 0);
                var button = made.AddComponent<QXColliderButton>();
                button.touchPriority = QXTouchPriority.Buttons;
                made.SetActive(true);
                yield return null;
                Check.IsTrue(button.buttonCamera == f.camera, "the hub's camera by default");
                Check.AreEqual(0, f.hub.IndexOfTouchHandler(button.HandleTouches), "registered at its priority");
                var log = new List<string>();
                button.onPress += (b, t) => log.Add(t != null ? "press" : "press -");
                button.onRelease += (b, t) => log.Add(t != null ? "release" : "release -");
                button.onReleaseOutside += (b, t) => log.Add(t != null ? "outside" : "outside -");
                button.onExit += (b, t) => log.Add(t != null ? "exit" : "exit -");
                button.onStay += (b, t) => log.Add("stay");
                ColliderButtonEvent enter = (b, t) => log.Add("enter");
                Vector2 over = f.Screen(Vector3.zero);
                Vector2 off = f.Screen(new Vector3(3f, 0f, 0f));
                int B = QXTouch.kBegan, M = QXTouch.kMoved, E = QXTouch.kEnded;
                var cases = new[]
                {
                    new { what = "press, off and back, release inside", track = true, anywhere = false, hasEnter = true,
                          steps = new[] { In(B), Out(M), In(M), In(M), In(M), In(E) },
                          expected = "press,exit,enter,stay,stay,release -" },
                    new { what = "entering without enter targets", track = true, anywhere = false, hasEnter = false,
                          steps = new[] { In(B), Out(M), In(M), In(E) }, expected = "press,exit,stay,release -" },
                    new { what = "release outside", track = true, anywhere = false, hasEnter = true,
                          steps = new[] { In(B), Out(M), Out(E) }, expected = "press,exit,outside -" },
                    new { what = "release outside anywhere", track = true, anywhere = true, hasEnter = true,
                          steps = new[] { In(B), Out(M), Out(E) }, expected = "press,exit,release -" },
                    new { what = "held frames untracked", track = false, anywhere = false, hasEnter = true,
                          steps = new[] { In(B), Out(M), In(M), In(E) }, expected = "press,release -" },
                };
                foreach (var c in cases)
                {
                    log.Clear();
                    button.trackMovement = c.track;
                    button.releaseAnywhere = c.anywhere;
                    if (c.hasEnter)
                        button.onEnter += enter;
                    QXTouch touch = null;
                    foreach (Step step in c.steps)
                    {
                        Vector2 at = step.over ? over : off;
                        if (step.phase == B)
                            touch = Touch(B, at);
                        else
                            MoveTo(touch, at);
                        touch.phase = step.phase;
                        button.ProcessSingleTouch(touch);
                    }
                    button.onEnter -= enter;
                    Check.AreEqual(c.expected, string.Join(",", log.ToArray()), c.what);
                    Check.IsTrue(!button.IsPressed(), c.what + ": idle after the release");
                }

                // A touch claimed by a higher handler is left alone, unless the button grabs any.
                log.Clear();
                QXTouch claimed = Touch(B, over);
                claimed.claimed = true;
                button.ProcessSingleTouch(claimed);
                Check.AreEqual("", string.Join(",", log.ToArray()), "a claimed touch is ignored");
                button.grabAnyTouch = true;
                MoveTo(claimed, over);
                button.ProcessSingleTouch(claimed);
                Check.IsTrue(button.currentTouch == claimed && claimed.claimLayer == made.layer, "grabbed while held");
                button.grabAnyTouch = false;

                // Cancelling lets the touch go with an exit; idle, the exit has no touch.
                log.Clear();
                button.CancelTouch();
                Check.IsTrue(!claimed.claimed && !button.IsPressed(), "the cancelled touch is free again");
                button.CancelTouch();
                Check.AreEqual("exit,exit -", string.Join(",", log.ToArray()), "cancel held, then idle");

                // Input off: the held touch is freed without an event and no touch is taken.
                button.EnableInput();
                QXTouch next = Touch(B, over);
                button.HandleTouches(Frame(next));
                Check.IsTrue(button.IsPressed() && next.claimed, "listening, a press is taken");
                log.Clear();
                button.DisableInput();
                Check.IsTrue(!next.claimed && !button.IsPressed() && log.Count == 0, "switched off silently");
                button.HandleTouches(Frame(Touch(B, over)));
                Check.IsTrue(!button.IsPressed(), "not listening, nothing is taken");

                Object.Destroy(made);
                yield return null;
                Check.AreEqual(-1, f.hub.IndexOfTouchHandler(button.HandleTouches), "gone from the hub with the button");
            }
            finally
            {
                f.Restore();
            }
        }

        [GameTest]
        static IEnumerator AFingerSlidOntoAnotherButtonOfItsLayerIsTakenByBoth(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            try
            {
                int layer = TouchPart.TouchLayer;
                Check.IsTrue(layer > 0, "the touch layer is named in the tag manager: " + layer);
                GameObject madeA = f.Box("Button A", new Vector3(-2f, 0f, 0f), Vector3.one, layer);
                GameObject madeB = f.Box("Button B", new Vector3(2f, 0f, 0f), Vector3.one, layer);
                GameObject madeC = f.Box("Button C", new Vector3(0f, 2f, 0f), Vector3.one, 0);
                var buttons = new[] { madeA.AddComponent<QXColliderButton>(), madeB.AddComponent<QXColliderButton>(),
                                      madeC.AddComponent<QXColliderButton>() };
                var log = new List<string>();
                foreach (QXColliderButton b in buttons)
                {
                    b.trackMovement = true;
                    b.onPress += (button, t) => log.Add("press " + button.name);
                    b.onExit += (button, t) => log.Add("exit " + button.name);
                    b.gameObject.SetActive(true);
                }
                yield return null;
                QXTouch touch = Touch(QXTouch.kBegan, f.Screen(madeA.transform.position));
                foreach (QXColliderButton b in buttons)
                    b.ProcessSingleTouch(touch);
                MoveTo(touch, f.Screen(madeB.transform.position));
                foreach (QXColliderButton b in buttons)
                    b.ProcessSingleTouch(touch);
                MoveTo(touch, f.Screen(madeC.transform.position));
                foreach (QXColliderButton b in buttons)
                    b.ProcessSingleTouch(touch);
                Check.AreEqual("press Button A,exit Button A,press Button B,exit Button B",
                               string.Join(",", log.ToArray()), "B takes the slid finger, C of another layer does not");
                Check.IsTrue(buttons[0].currentTouch == touch && buttons[1].currentTouch == touch, "both track it");
                Check.IsTrue(buttons[2].currentTouch == null, "the other layer's button never took it");
            }
            finally
            {
                f.Restore();
            }
        }

        [GameTest]
        static IEnumerator AHandlerFindsItsPartsOnTheTouchLayerWithinReach(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            int layer = TouchPart.TouchLayer;
            try
            {
                GameObject owner = f.Box("Test Handler", new Vector3(0f, 0f, -50f), Vector3.one, 0);
                // Near: a part in front of a collider of another layer; far: 130 units from the camera.
                GameObject near = f.Box("Near Part", new Vector3(0f, 0f, -10f), Vector3.one, 0);
                GameObject blocker = f.Box("Blocker", new Vector3(0f, 0f, 5f), new Vector3(3f, 3f, 0.2f), 0);
                GameObject far = f.Box("Far Part", new Vector3(4f, 0f, -110f), Vector3.one, 0);
                GameObject bare = f.Box("Bare Part", new Vector3(-4f, 0f, 0f), Vector3.one, 0);
                GameObject stranger = f.Box("Stranger", new Vector3(0f, 4f, 0f), Vector3.one, 0);
                foreach (GameObject child in new[] { near, far, bare })
                    child.transform.parent = owner.transform;
                RecordingPart nearPart = f.Part<RecordingPart>(near, 7);
                nearPart.marksShelfDrag = true;
                f.Part<RecordingPart>(far, 8);
                // No collider: its start must not throw, and it stays untouchable.
                RecordingPart barePart = f.Part<RecordingPart>(bare, 9);
                barePart.m_Collider = null;
                f.Part<RecordingPart>(stranger, 7);
                var handler = owner.AddComponent<QXTouchHandler>();
                // The parts wake with their handler, which finds them all.
                using (var log = new LogWatch("has no collider"))
                {
                    foreach (GameObject o in new[] { near, far, bare, blocker, stranger, owner })
                        o.SetActive(true);
                    Check.IsTrue(log.seen.Count == 1 && log.seen[0].Contains("\"Bare Part\""),
                                 "the part without a collider is named once: " + string.Join(" | ", log.seen.ToArray()));
                }
                yield return null;
                Check.AreEqual(3, handler.parts.Length, "the parts below the handler");
                Check.IsTrue(handler.focusedPart == handler.parts[0], "the first part is focused at first");
                Check.AreEqual(layer, near.layer, "a part moves its collider onto the touch layer");
                Check.AreEqual(0, bare.layer, "the bare part stays where it was");

                bool marks;
                QXTouch touch = Touch(QXTouch.kBegan, f.Screen(near.transform.position));
                Check.IsTrue(handler.TryTakeTouch(touch.GetTouchWorldRay(), touch, out marks), "the near part through the other layer");
                Check.IsTrue(marks, "its shelf-drag mark is reported");
                Check.AreEqual("began", string.Join(",", nearPart.hooks.ToArray()), "the part hears the touch");
                Check.IsTrue(handler.focusedPart == nearPart, "and is focused");
                QXTouch farTouch = Touch(QXTouch.kBegan, f.Screen(far.transform.position));
                Check.IsTrue(!handler.TryTakeTouch(farTouch.GetTouchWorldRay(), farTouch, out marks) && !marks,
                             "past 100 units nothing is hit");
                QXTouch bareTouch = Touch(QXTouch.kBegan, f.Screen(bare.transform.position));
                Check.IsTrue(!handler.TryTakeTouch(bareTouch.GetTouchWorldRay(), bareTouch, out marks), "the bare part");
                QXTouch other = Touch(QXTouch.kBegan, f.Screen(stranger.transform.position));
                Check.IsTrue(!handler.TryTakeTouch(other.GetTouchWorldRay(), other, out marks), "another handler's part");

                // Releasing over the focused part ends its touch; not while the shelf drags.
                handler.shelfScroller = new ShelfScroller { dragging = true };
                handler.ReleaseTouchOnPart(touch.GetTouchWorldRay(), touch);
                Check.AreEqual(1, nearPart.hooks.Count, "ignored while the scroller is busy");
                handler.shelfScroller.dragging = false;
                handler.ReleaseTouchOnPart(touch.GetTouchWorldRay(), touch);
                Check.AreEqual("began,ended", string.Join(",", nearPart.hooks.ToArray()), "released on the focused part");
                nearPart.focusable = false;
                handler.TryTakeTouch(touch.GetTouchWorldRay(), touch, out marks);
                handler.ReleaseTouchOnPart(touch.GetTouchWorldRay(), touch);
                Check.IsTrue(handler.focusedPart == null, "an unfocusable part clears the focus");
                Check.AreEqual("began,ended,began", string.Join(",", nearPart.hooks.ToArray()), "and never hears the end");
            }
            finally
            {
                f.Restore();
            }
        }

        [GameTest]
        static IEnumerator AHandlersTouchHooksReachEveryPartAndItsSoundPlaysOnce(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            try
            {
                GameObject owner = f.Box("Hook Handler", Vector3.zero, Vector3.one, 0);
                GameObject a = f.Box("Part A", new Vector3(-1f, 0f, 0f), Vector3.one, 0);
                GameObject b = f.Box("Part B", new Vector3(1f, 0f, 0f), Vector3.one, 0);
                a.transform.parent = owner.transform;
                b.transform.parent = owner.transform;
                a.SetActive(true);
                b.SetActive(true);
                RecordingPart partA = f.Part<RecordingPart>(a, 11);
                RecordingPart partB = f.Part<RecordingPart>(b, 12);
                var handler = owner.AddComponent<QXTouchHandler>();
                handler.touchSound = owner;
                owner.SetActive(true);
                var rack = new ToolRack();
                RecordingTool tool = context.Make("Part Tool").AddComponent<RecordingTool>();
                tool.toolId = 11;
                tool.InitTool(null);
                RecordingTool other = context.Make("Other Tool").AddComponent<RecordingTool>();
                other.toolId = 12;
                other.InitTool(null);
                rack.m_Tools = new HairTool[] { tool, other };
                rack.SelectTool(11);
                partA.rack = rack;
                partB.rack = rack;
                var clipsA = new RecordedClips().Clip(TouchPart.kOpenClip, 1f, WrapMode.Once).Clip(TouchPart.kCloseClip, 1f, WrapMode.Once);
                partA.ownClips = clipsA;
                yield return null;

                handler.OnTouchBegan();
                handler.OnTouchMoved();
                handler.OnTouchMoved();
                handler.OnTouchMoved();
                Check.AreEqual("began -", string.Join(",", partA.hooks.ToArray()), "the focused part is unfocused by the touch");
                Check.AreEqual(2, tool.Count("selected"), "touching the selected tool's part selects it again");
                Check.IsTrue(partA.isActive && !partB.isActive, "the selected tool's part is open");
                Check.AreEqual("play " + TouchPart.kOpenClip, clipsA.Calls(), "opened once however often the finger moves");
                rack.SelectTool(12);
                handler.OnTouchMoved();
                handler.OnTouchMoved();
                Check.IsTrue(!partA.isActive && partB.isActive, "the selection moved to B");
                Check.AreEqual("play " + TouchPart.kOpenClip + ",fade " + TouchPart.kCloseClip + " 0.2", clipsA.Calls(),
                               "closed once");
                Check.IsTrue(!partB.PlayClip(partB.m_Animation, TouchPart.kOpenClip, TouchPart.kNow), "a part without clips plays none");
                handler.OnTouchEnded();
                handler.OnTouchEnded();
                Check.IsTrue(!partB.isActive && !handler.IsTouched, "the end of the touch closes every part");
                handler.OnTouchBegan();
                Check.AreEqual(1, f.sounds.Count("PlaySound", owner), "the handler's sound only on its first touch");

                List<TouchPart> accepted = handler.PartsAccepted(new IdSet(12, 40));
                Check.IsTrue(accepted.Count == 1 && accepted[0] == partB, "the parts whose id the filter takes");
                Check.IsTrue(handler.PartsAccepted(new IdSet(11, 12)).Count == 2 && accepted != handler.PartsAccepted(new IdSet(12)),
                             "in order, a new list each time");
            }
            finally
            {
                f.Restore();
            }
        }

        [GameTest]
        static IEnumerator AClipQueuedBehindAClampForeverClipWaitsForNinetyNinePercent(GameTestContext context)
        {
            GameObject made = context.Make("Clip Part");
            made.SetActive(false);
            var part = made.AddComponent<TouchPart>();
            made.AddComponent<BoxCollider>();
            part.m_Collider = made.GetComponent<Collider>();
            made.SetActive(true);
            const string first = "First", second = "Second", third = "Third";
            var clips = new RecordedClips().Clip(first, 2f, WrapMode.ClampForever).Clip(second, 1f, WrapMode.Loop)
                                           .Clip(third, 1f, WrapMode.Once);
            part.ownClips = clips;
            Check.IsTrue(!part.PlayClip(part.m_Animation, "Missing", TouchPart.kNow), "an unknown clip is not played");
            Check.IsTrue(part.PlayClip(part.m_Animation, first, TouchPart.kNow), "the first clip");
            Check.IsTrue(part.PlayClip(part.m_Animation, second, TouchPart.kQueued), "the second, queued");
            Check.AreEqual("play First", clips.Calls(), "not yet queued in the animation");
            clips.stateTime = 1.97f;
            part.CheckQueuedClip();
            Check.AreEqual("play First", clips.Calls(), "waits below 99 %");
            clips.stateTime = 1.985f;
            part.CheckQueuedClip();
            part.CheckQueuedClip();
            Check.AreEqual("play First,fade Second 0.2", clips.Calls(), "started once at 99 % of the first");

            clips.calls.Clear();
            Check.IsTrue(part.PlayClip(part.m_Animation, third, TouchPart.kNow), "a clip that does not clamp");
            part.PlayClip(part.m_Animation, second, TouchPart.kQueued);
            Check.AreEqual("fade Third 0.2,queued Second", clips.Calls(), "cross-faded while playing, the next queued at once");
            Check.IsTrue(part.queuedClip == null, "nothing waits");

            // Playing now drops a clip still waiting.
            part.PlayClip(part.m_Animation, first, TouchPart.kNow);
            part.PlayClip(part.m_Animation, second, TouchPart.kQueued);
            part.PlayClip(part.m_Animation, third, TouchPart.kNow);
            clips.calls.Clear();
            clips.stateTime = 10f;
            part.CheckQueuedClip();
            Check.AreEqual("", clips.Calls(), "the waiting clip was dropped");
            yield break;
        }

        // A shelf of trays at the given x positions (ids in that order),
        // its scroller laid out for the fixture's camera; no root needed.
        static ToolShelf Shelf(ShelfFixture f, float[] xs, int[] ids, int[] partIds)
        {
            var trays = new QXTouchHandler[xs.Length];
            for (int i = 0; i < xs.Length; ++i)
                trays[i] = f.Tray(ids[i], xs[i], partIds != null ? partIds[i] : -1);
            var shelf = new ToolShelf { trays = trays, open = true };
            shelf.InitShelf();
            // Not the salon's, if one is loaded.
            shelf.toolRack = new ToolRack();
            shelf.itemDrag = new ItemDragPart();
            ShelfScroller scroller = shelf.scroller;
            scroller.shelfCamera = f.camera;
            scroller.shelfRoot = f.Box("Shelf Test Root", new Vector3(shelf.currentTray.transform.position.x, -3f, 0f),
                                       Vector3.one, 0).transform;
            scroller.InitScroller();
            return shelf;
        }

        [GameTest]
        static IEnumerator TheShelfStepsOneTrayForAFlickOrAFarDragAndClampsAtItsEnds(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            try
            {
                ToolShelf shelf = Shelf(f, new[] { 2f, 0f, 4f }, new[] { 1, 3, 2 }, null);
                ShelfScroller scroller = shelf.scroller;
                Check.AreEqual("2,1,3", shelf.trays[0].handlerId + "," + shelf.trays[1].handlerId + "," + shelf.trays[2].handlerId,
                               "trays by descending x");
                Check.AreEqual(1, shelf.CurrentTray.handlerId, "tray 1 first");
                Check.Near(2f, scroller.traySpacing, 1e-5f, "the spacing of the first two");
                Check.Near(0.16f, scroller.swipeDistance, 1e-5f, "8 % of it");
                Check.IsTrue(scroller.worldPerPixel > 0f, "world x grows to the left of this camera: " + scroller.worldPerPixel);
                Check.IsTrue(!shelf.CurrentTray.IsTouched, "not shown before it arrives");
                scroller.UpdateScroller();
                Check.IsTrue(shelf.CurrentTray.IsTouched && !scroller.moving, "the first arrival shows tray 1");
                Check.Near(0.5f, scroller.RootPosition01(), 1e-4f, "halfway along the trays");

                float points = Screen.dpi == 0f ? 1f : Screen.dpi / 160f;
                // (what, finger movement in points, seconds since it began, shelf offset, tray after)
                var cases = new[]
                {
                    new { what = "a flick to the right", move = new Vector2(80f, 10f), age = 0.1f, offset = 0f, tray = 2 },
                    new { what = "a flick to the left", move = new Vector2(-80f, 10f), age = 0.1f, offset = 0f, tray = 3 },
                    new { what = "a mostly vertical flick", move = new Vector2(70f, 50f), age = 0.1f, offset = 0f, tray = 1 },
                    new { what = "a slow move of 80 points", move = new Vector2(80f, 0f), age = 1f, offset = 0f, tray = 1 },
                    new { what = "a slow drag within the swipe distance", move = Vector2.zero, age = 1f, offset = 0.15f, tray = 1 },
                    new { what = "a slow drag past it", move = Vector2.zero, age = 1f, offset = 0.17f, tray = 2 },
                    new { what = "a slow drag past it the other way", move = Vector2.zero, age = 1f, offset = -0.17f, tray = 3 },
                };
                foreach (var c in cases)
                {
                    shelf.SelectTray(1);
                    Vector2 start = f.Screen(new Vector3(2f, -3f, 0f));
                    QXTouch touch = Touch(QXTouch.kBegan, start);
                    touch.startTime = Time.time - c.age;
                    scroller.BeginShelfDrag(touch, false);
                    scroller.target.x += c.offset;
                    MoveTo(touch, start + c.move * points);
                    touch.previousPosition = touch.position;
                    touch.phase = QXTouch.kEnded;
                    scroller.EndShelfDrag(touch);
                    Check.AreEqual(c.tray, shelf.CurrentTray.handlerId, c.what);
                    Check.IsTrue(!scroller.touchActive && !scroller.dragging, c.what + ": the touch is over");
                }

                // The first and last trays clamp the step.
                foreach (int edge in new[] { 2, 3 })
                {
                    shelf.SelectTray(edge);
                    shelf.StepTray(edge == 2 ? -1 : 1);
                    Check.AreEqual(edge, shelf.CurrentTray.handlerId, "tray " + edge + " is an end");
                }

                // Choosing a tray moves the root there: the tray shown is hidden and the character leans.
                var character = context.Make("Leaning Character").AddComponent<SalonCharacter>();
                scroller.character = character;
                shelf.SelectTray(1);
                scroller.UpdateScroller();
                Check.IsTrue(!scroller.moving, "at rest on tray 1 again");
                shelf.ShowCurrentTray();
                Check.IsTrue(shelf.FindTray(1).IsTouched, "tray 1 shown");
                shelf.SelectTray(2);
                Check.IsTrue(!shelf.FindTray(1).IsTouched, "the tray left is hidden");
                scroller.UpdateScroller();
                Check.IsTrue(scroller.moving && scroller.velocity > 0f, "moving towards tray 2");
                Check.IsTrue(character.animation.lean < 0f && character.animation.lean >= -1f,
                             "leaning with the motion, within -1: " + character.animation.lean);
                yield return WaitForArrival(scroller);
                Check.IsTrue(shelf.FindTray(2).IsTouched, "tray 2 is shown on arrival");
                Check.Near(0f, scroller.RootPosition01(), 0.03f, "at the first tray");
            }
            finally
            {
                f.Restore();
            }
        }

        [GameTest]
        static IEnumerator ASlidingPanelHoldsTheShelfWhileItClaimsTheDragAndPushesItsWay(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            try
            {
                ToolShelf shelf = Shelf(f, new[] { 2f, 0f, 4f }, new[] { 1, 3, 2 }, null);
                ShelfScroller scroller = shelf.scroller;
                var drawer = new StubDrawer { claims = true };
                scroller.drawer = drawer;
                scroller.UpdateScroller();
                QXTouchHandler first = shelf.CurrentTray;
                Check.IsTrue(first.IsTouched, "tray 1 shown");
                Vector2 start = f.Screen(new Vector3(2f, -3f, 0f));
                QXTouch touch = Touch(QXTouch.kBegan, start);
                scroller.BeginShelfDrag(touch, false);
                Check.IsTrue(scroller.drawerTouch && scroller.IsBusy() && scroller.moving, "the panel takes the touch");
                Check.IsTrue(!first.IsTouched, "and the shelf hides its tray");
                shelf.ClearTouchHeld();
                drawer.claims = false;
                MoveTo(touch, start);
                scroller.UpdateShelfDrag(touch);
                Check.IsTrue(!scroller.drawerTouch && !scroller.moving && first.IsTouched, "let go, the tray shows again");
                Check.IsTrue(shelf.touchHeld, "and the touch may pick a tool up again");

                // Released while the panel claims it, the panel's side pushes the shelf.
                var sides = new[] { new { side = 1, tray = 2 }, new { side = -1, tray = 3 }, new { side = 0, tray = 1 } };
                foreach (var c in sides)
                {
                    shelf.SelectTray(1);
                    drawer.claims = true;
                    drawer.direction = c.side;
                    QXTouch slow = Touch(QXTouch.kBegan, start);
                    slow.startTime = Time.time - 1f;
                    scroller.BeginShelfDrag(slow, false);
                    slow.phase = QXTouch.kEnded;
                    scroller.EndShelfDrag(slow);
                    Check.AreEqual(c.tray, shelf.CurrentTray.handlerId, "the panel pushing " + c.side);
                    Check.IsTrue(!scroller.drawerTouch, "the touch is over");
                }
            }
            finally
            {
                f.Restore();
            }
            yield break;
        }

        static IEnumerator WaitForArrival(ShelfScroller scroller)
        {
            for (int frame = 0; frame < 120 && scroller.moving; ++frame)
            {
                scroller.UpdateScroller();
                yield return null;
            }
            Check.IsTrue(!scroller.moving, "the root arrived");
        }

        [GameTest]
        static IEnumerator DraggingPastTheEndsFollowsLessAndStopsATenthBeyond(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            try
            {
                ToolShelf shelf = Shelf(f, new[] { 0f, 2f }, new[] { 1, 2 }, null);
                ShelfScroller scroller = shelf.scroller;
                Check.Near(-0.5f, scroller.elasticRange.x, 1e-5f, "a quarter spacing below the last tray");
                Check.Near(2.5f, scroller.elasticRange.y, 1e-5f, "and above the first");
                scroller.worldPerPixel = 1f;
                float edge = scroller.elasticRange.y;
                // (target before, finger movement in pixels, target after)
                var cases = new[]
                {
                    new { before = 1f, move = 0.5f, after = 1.5f },
                    new { before = edge - 0.1f, move = 0.15f, after = edge - 0.05f },
                    new { before = edge - 0.1f, move = 0.2f, after = edge - 0.1f },
                    new { before = edge - 0.1f, move = 0.5f, after = edge - 0.1f },
                    new { before = scroller.elasticRange.x + 0.1f, move = -0.15f, after = scroller.elasticRange.x + 0.05f },
                };
                foreach (var c in cases)
                {
                    scroller.target.x = c.before;
                    QXTouch touch = Touch(QXTouch.kMoved, new Vector2(100f, 10f));
                    touch.position = touch.previousPosition + new Vector2(c.move, 0f);
                    scroller.Follow(touch);
                    Check.Near(c.after, scroller.target.x, 1e-4f, "from " + c.before + " by " + c.move);
                }
            }
            finally
            {
                f.Restore();
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AToolDrawnPastThePickUpLineGoesToTheRackAndNeverScrolls(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            try
            {
                ToolShelf shelf = Shelf(f, new[] { 0f, 2f }, new[] { 1, 2 }, new[] { 5, 6 });
                ShelfScroller scroller = shelf.scroller;
                var rack = new ToolRack();
                RecordingTool tool = context.Make("Shelf Tool").AddComponent<RecordingTool>();
                tool.toolId = 5;
                tool.InitTool(null);
                rack.m_Tools = new HairTool[] { tool };
                shelf.toolRack = rack;
                QXTouchHandler tray = shelf.CurrentTray;
                foreach (TouchPart part in tray.parts)
                    part.rack = rack;
                scroller.UpdateScroller();
                yield return null;
                float line = scroller.pickUpLineY;
                Vector2 areaTop = f.Screen(new Vector3(0f, -2.5f, -0.1f));
                Check.Near(areaTop.y * 1.5f, line, 0.5f, "the line is half again above the area's top edge");

                Vector2 onTool = f.Screen(tray.parts[0].transform.position);
                QXTouch touch = Touch(QXTouch.kBegan, onTool);
                shelf.HandleTouches(Frame(touch));
                Check.IsTrue(touch.claimed && shelf.shelfTouch == touch && shelf.touchHeld, "the shelf holds the touch");
                Check.AreEqual(2, tool.Count("selected"), "shown, then touched: the holder selects its tool each time");
                float target = scroller.target.x;
                float pixels = f.PixelsPer(1f);
                // Sideways along the shelf first: no drag starts from a tool.
                MoveTo(touch, onTool + new Vector2(-0.25f * pixels, 0f));
                shelf.HandleTouches(Frame(touch));
                Check.IsTrue(!scroller.dragging && !tool.HasTouches(), "below the line it stays on the shelf");
                MoveTo(touch, new Vector2(onTool.x, line + 5f));
                shelf.HandleTouches(Frame(touch));
                Check.IsTrue(tool.HasTouches() && tool.GetTouch(0) == touch, "past the line the rack's tool takes it");
                Check.IsTrue(shelf.shelfTouch == null && !shelf.touchHeld, "the shelf lets it go");
                MoveTo(touch, new Vector2(onTool.x - 2f * pixels, line + 5f));
                shelf.HandleTouches(Frame(touch));
                Check.IsTrue(!scroller.dragging && scroller.target.x == target, "the shelf never scrolled");

                // A touch beginning above the line, or wandering up or down, never drags.
                var starts = new[]
                {
                    new { what = "above the line", start = new Vector2(onTool.x + pixels, line + 10f), rise = 0f },
                    new { what = "moving up beyond the tolerance", start = f.Screen(new Vector3(1f, -3.2f, 0f)), rise = 0.06f },
                };
                foreach (var c in starts)
                {
                    QXTouch drag = Touch(QXTouch.kBegan, c.start);
                    scroller.BeginShelfDrag(drag, false);
                    MoveTo(drag, c.start + new Vector2(0f, c.rise * pixels));
                    scroller.UpdateShelfDrag(drag);
                    MoveTo(drag, drag.position + new Vector2(-0.5f * pixels, 0f));
                    scroller.UpdateShelfDrag(drag);
                    Check.IsTrue(!scroller.dragging && !scroller.tracking, c.what);
                }
                // Held level on the shelf, the same slide drags.
                QXTouch level = Touch(QXTouch.kBegan, f.Screen(new Vector3(1f, -3.2f, 0f)));
                scroller.BeginShelfDrag(level, false);
                MoveTo(level, level.position + new Vector2(-0.5f * pixels, 0f));
                scroller.UpdateShelfDrag(level);
                Check.IsTrue(scroller.dragging && scroller.IsBusy(), "a level slide drags the shelf");
                MoveTo(level, level.position + new Vector2(-0.1f * pixels, 0f));
                scroller.UpdateShelfDrag(level);
                // World x grows to the left of this camera: the root goes right of the finger, the trays follow it.
                Check.Near(target - 0.1f, scroller.target.x, 0.01f, "and the shelf follows the finger");
            }
            finally
            {
                f.Restore();
            }
        }

        [GameTest]
        static IEnumerator AShelfOfOneTrayStaysPutAndTheTallLayoutMovesItsCamera(GameTestContext context)
        {
            var f = new ShelfFixture(context);
            try
            {
                ToolShelf shelf;
                using (var log = new LogWatch("it needs two to scroll"))
                {
                    shelf = Shelf(f, new[] { 1f }, new[] { 1 }, null);
                    shelf.scroller.LayoutTrays(shelf.trays);
                    Check.AreEqual(1, log.seen.Count, "a lone tray is reported once");
                }
                ShelfScroller scroller = shelf.scroller;
                float rest = scroller.target.x;
                Check.Near(0f, scroller.RootPosition01(), 0f, "no range reads 0");
                Check.Near(0f, scroller.RootPositionElastic01(), 0f, "nor does the elastic one");
                float pixels = f.PixelsPer(1f);
                QXTouch drag = Touch(QXTouch.kBegan, f.Screen(new Vector3(1f, -3.2f, 0f)));
                scroller.BeginShelfDrag(drag, false);
                MoveTo(drag, drag.position + new Vector2(-0.5f * pixels, 0f));
                scroller.UpdateShelfDrag(drag);
                Check.IsTrue(!scroller.dragging, "a lone tray never drags");
                drag.phase = QXTouch.kEnded;
                scroller.EndShelfDrag(drag);
                Check.AreEqual(1, shelf.CurrentTray.handlerId, "and stays on its tray");
                Check.Near(rest, scroller.target.x, 1e-5f, "where it was");

                GameObject rig = context.Make("Tall Rig");
                f.camera.transform.parent = rig.transform;
                ScreenInfoInstance.Instance.SetInt(ScreenInfoInstance.kShelfLayoutKey, 1);
                scroller.InitScroller();
                Vector3 at = f.camera.transform.localPosition;
                Check.IsTrue((at - new Vector3(0f, 1.582f, 2.7f)).magnitude < 1e-4f, "the tall layout's camera: " + at);
            }
            finally
            {
                ScreenInfoInstance.Instance.Clear(ScreenInfoInstance.kShelfLayoutKey);
                f.Restore();
            }
            Check.AreEqual(0, ScreenInfoInstance.Instance.GetInt(ScreenInfoInstance.kShelfLayoutKey), "unset, the key reads 0");
            yield break;
        }
    }
}
