using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // The salon's own shelf: touches that start on a holder pick its tool up
    // and work the seated customer with it.
    public static class SalonShelfTests
    {
        static QXTouch Move(QXTouch touch, int phase, Vector2 at)
        {
            touch.previousPosition = touch.position;
            return SalonRootTests.Touch(touch, phase, at);
        }

        // A press on the holder, the finger drawn up onto the first stroke
        // point (past the shelf's pick-up line) and along the stroke, then lifted.
        static IEnumerator PickUpAndStroke(ScriptedTouchSource provider, Vector2 holder, List<Vector2> stroke, System.Action whileDown,
                                           System.Action eachStrokeFrame = null)
        {
            var touch = new QXTouch();
            touch.Begin(0, holder, Time.time);
            provider.Queue(touch);
            yield return null;
            for (int step = 1; step <= 6; ++step)
            {
                provider.Queue(Move(touch, QXTouch.kMoved, Vector2.Lerp(holder, stroke[0], step / 6f)));
                yield return null;
            }
            foreach (Vector2 at in stroke)
            {
                provider.Queue(Move(touch, QXTouch.kMoved, at));
                yield return null;
                if (eachStrokeFrame != null)
                    eachStrokeFrame();
            }
            whileDown();
            provider.Queue(Move(touch, QXTouch.kEnded, stroke[stroke.Count - 1]));
            yield return null;
        }

        static IEnumerator Tap(ScriptedTouchSource provider, Vector2 at)
        {
            var touch = new QXTouch();
            touch.Begin(0, at, Time.time);
            provider.Queue(touch);
            yield return null;
            provider.Queue(Move(touch, QXTouch.kEnded, at));
            yield return null;
        }

        // Across the hair at the height of its points' middle, left to right and back.
        static List<Vector2> StrokeAcross(Camera camera, SalonCharacter customer)
        {
            var min = new Vector3(float.MaxValue, float.MaxValue, 0f);
            var max = new Vector3(float.MinValue, float.MinValue, 0f);
            float z = 0f;
            int count = 0;
            foreach (HairStrand strand in customer.strands)
                for (int p = 0; p < strand.points.pointCount; ++p)
                {
                    Vector3 w = strand.points.transform.TransformPoint(strand.points.points[p].position);
                    min = Vector3.Min(min, w);
                    max = Vector3.Max(max, w);
                    z += w.z;
                    ++count;
                }
            z /= Mathf.Max(1, count);
            float y = 0.5f * (min.y + max.y);
            var stroke = new List<Vector2>();
            for (int i = 0; i <= 12; ++i)
                stroke.Add(SalonRootTests.ScreenPoint(camera, new Vector3(Mathf.Lerp(min.x, max.x, i / 12f), y, z)));
            for (int i = 11; i >= 0; --i)
                stroke.Add(stroke[i]);
            return stroke;
        }

        static int Differing(Vector3[] a, Vector3[] b)
        {
            int n = 0;
            for (int i = 0; i < a.Length; ++i)
                if ((a[i] - b[i]).sqrMagnitude > 1e-8f)
                    ++n;
            return n;
        }

        static int Differing(Color32[] a, Color32[] b)
        {
            int n = 0;
            for (int i = 0; i < a.Length; ++i)
                if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
                    ++n;
            return n;
        }

        // The largest channel difference over the 9 x 9 block around (x, y).
        static int BlockDifference(Color32[] a, Color32[] b, int side, int x, int y)
        {
            int most = 0;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                {
                    int px = Mathf.Clamp(x + dx, 0, side - 1), py = Mathf.Clamp(y + dy, 0, side - 1);
                    Color32 p = a[py * side + px], q = b[py * side + px];
                    most = Mathf.Max(most, Mathf.Max(Mathf.Abs(p.r - q.r), Mathf.Max(Mathf.Abs(p.g - q.g), Mathf.Abs(p.b - q.b))));
                }
            return most;
        }

        // The PNG header's big-endian side at that offset.
        static int PngSide(byte[] png, int at)
        {
            return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        }

        [GameTest]
        static IEnumerator TheShelfHandsOutTheCombTheColourToolAndTheCameraForTheCustomer(GameTestContext context)
        {
            var ready = new AtTheShelf();
            yield return ReadyAtTheShelf(ready);
            GameController root = ready.root;
            Camera camera = ready.camera;
            SalonCharacter customer = ready.customer;
            ScriptedTouchSource touches = ready.touches;
            ToolShelf shelf = root.toolShelf;
            Check.IsTrue(shelf != null && root.modules.Contains(shelf) && root.modules.Contains(shelf.scroller), "the stored shelf is a module of the root");
            Check.IsTrue(shelf.currentTray != null && shelf.currentTray.handlerId == 1 && shelf.currentTray.parts.Length == 6,
                         "tray 1 shown first, with its six holders");
            Check.IsTrue(shelf.trays.Length == 2 && shelf.FindTray(2) != null && shelf.FindTray(2).parts.Length == 2,
                         "tray 2 with the spray's and the dot wand's holders");
            Check.IsTrue(root.toolRack.HasSelectedTool() && root.toolRack.CurrentToolId() == 0, "the comb, tool 0, is in hand from the start");
            var ids = new List<int>();
            foreach (HairTool tool in root.toolRack.m_Tools)
                ids.Add(tool.toolId);
            Check.AreEqual("0,1,19,10,6,11,20,30", string.Join(",", ids.ConvertAll(i => i.ToString()).ToArray()), "the rack's tools");
            System.Func<string, Vector2> holder = SalonRootTests.HolderPoint;
            List<Vector2> stroke = StrokeAcross(camera, customer);
            HairMesh mesh = customer.hair.hairMesh;

            Vector3[] shape = (Vector3[])mesh.vertices.Clone();
            bool combInHand = false;
            yield return PickUpAndStroke(touches, holder("Comb Holder"), stroke,
                                         () => combInHand = root.toolRack.CurrentToolId() == 0 && root.toolRack.SelectedTool.HasTouches());
            Check.IsTrue(combInHand, "the comb took the finger from its holder");
            for (int frame = 0; frame < 5; ++frame)
                yield return null;
            Check.IsTrue(Differing(shape, mesh.vertices) > 0, "the comb moved the ribbons' vertices");

            Color32[] colours = (Color32[])mesh.colours.Clone();
            bool dyeInHand = false;
            yield return PickUpAndStroke(touches, holder("Colour Holder"), stroke,
                                         () => dyeInHand = root.toolRack.CurrentToolId() == ColorModeButton.kColorToolId &&
                                                           root.toolRack.SelectedTool.HasTouches());
            Check.IsTrue(dyeInHand, "the colour tool took the finger from its holder");
            var dye = (ColorTool)root.toolRack.SelectedTool;
            Check.IsTrue(dye.selectedMode != null && dye.selectedMode.m_Id == 0, "its holder chose mode 0");
            for (int frame = 0; frame < 5; ++frame)
                yield return null;
            Check.IsTrue(Differing(colours, mesh.colours) > 0, "the colour tool dyed the ribbons");

            // The loose clip, dragged onto the outermost strand on the right, half way down.
            HairAccessory clip = GameScene.FindTransform("Loose Clip").GetComponent<HairAccessory>();
            int placed = customer.accessories.PlacedCount;
            HairStrand right = SalonRootTests.OutermostRightStrand(customer);
            Vector2 clipFrom = SalonRootTests.ScreenPoint(camera, clip.transform.position);
            Vector2 clipTo = SalonRootTests.ScreenPoint(camera, right.points.transform.TransformPoint(right.points.points[8].position));
            var drag = new List<Vector2>();
            for (int step = 1; step <= 10; ++step)
                drag.Add(Vector2.Lerp(clipFrom, clipTo, step / 10f));
            for (int still = 0; still < 10; ++still)
                drag.Add(clipTo);
            yield return PickUpAndStroke(touches, clipFrom, drag, () => {});
            Check.IsTrue(clip.attached && customer.accessories.PlacedCount == placed + 1, "the drag placed one accessory, the clip");

            byte[] saved = null;
            System.Func<byte[], string, bool> album = PhotoTool.albumSaver;
            PhotoTool.albumSaver = (png, name) => { saved = png; return true; };
            try
            {
                var station = GameScene.FindTransform("Camera Station").GetComponent<CameraStation>();
                yield return Tap(touches, holder("Camera Station"));
                yield return GameTestContext.WaitUntil(() => station.PhotoModeActive, "photo mode to open", 10);
                Check.AreEqual(PhotoTool.kToolId, root.toolRack.CurrentToolId(), "the station took up the photo tool");
                yield return GameTestContext.WaitUntil(() => station.shotArmed, "the opening to arm the shot", 40);
                yield return Tap(touches, new Vector2(Screen.width * 0.5f, Screen.height * 0.5f));
                yield return GameTestContext.WaitUntil(() => saved != null, "the shot to save its photo", 40);
                yield return GameTestContext.WaitUntil(() => !station.PhotoModeActive, "photo mode to end", 60);
                Check.IsTrue(saved.Length > 24 && saved[1] == (byte)'P' && saved[2] == (byte)'N' && saved[3] == (byte)'G',
                             "the album got a PNG");
                Check.AreEqual(PhotoTool.kPhotoSize, PngSide(saved, 16), "1024 wide");
                Check.AreEqual(PhotoTool.kPhotoSize, PngSide(saved, 20), "1024 high");
                Texture2D photo = ((PhotoTool)root.toolRack.FindTool(PhotoTool.kToolId)).Photo;
                Color centre = photo.GetPixelBilinear(0.5f, 0.5f), corner = photo.GetPixelBilinear(0.01f, 0.99f);
                Check.IsTrue(Mathf.Abs(centre.r - corner.r) + Mathf.Abs(centre.g - corner.g) + Mathf.Abs(centre.b - corner.b) > 0.05f,
                             "the customer's head fills the middle of the photo, not the background: " + centre + " / " + corner);

                // The same shot, taken again with and then without the clip, differs where
                // the clip lies and not on the wall.
                PhotoTool photoTool = (PhotoTool)root.toolRack.FindTool(PhotoTool.kToolId);
                photoTool.TakePhoto(station.m_Camera, null);
                Color32[] withClip = photo.GetPixels32();
                // Through the photo camera onto the square photo (the camera keeps the screen's aspect).
                Vector3 local = station.m_Camera.transform.InverseTransformPoint(clip.transform.position);
                float reach = local.z * (float)System.Math.Tan(station.m_Camera.fieldOfView * 0.5f * Mathf.Deg2Rad);
                var clipAt = new Vector2(0.5f + 0.5f * local.x / reach, 0.5f + 0.5f * local.y / reach);
                customer.accessories.Detach(clip);
                clip.gameObject.SetActive(false);
                photoTool.TakePhoto(station.m_Camera, null);
                Color32[] without = photo.GetPixels32();
                int side = PhotoTool.kPhotoSize;
                Check.IsTrue(clipAt.x > 0f && clipAt.x < 1f && clipAt.y > 0f && clipAt.y < 1f, "the clip lies in the photo's view");
                Check.IsTrue(BlockDifference(withClip, without, side, (int)(clipAt.x * side), (int)(clipAt.y * side)) > 60,
                             "without the clip the photo differs where it lay");
                Check.AreEqual(0, BlockDifference(withClip, without, side, 8, side - 8), "and is the same on the wall in the corner");
            }
            finally
            {
                PhotoTool.albumSaver = album;
            }
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }

        // The salon at rest with its touches scripted, as the shelf's tests use it.
        // A quick flick along the shelf: `dx` pixels a frame for five frames, then lifted.
        const float kFlickStep = 40f;
        static IEnumerator Flick(ScriptedTouchSource provider, Vector2 from, float dx)
        {
            var touch = new QXTouch();
            touch.Begin(0, from, Time.time);
            provider.Queue(touch);
            yield return null;
            Vector2 at = from;
            for (int step = 1; step <= 5; ++step)
            {
                at += new Vector2(dx, 0f);
                provider.Queue(Move(touch, step < 5 ? QXTouch.kMoved : QXTouch.kEnded, at));
                yield return null;
            }
        }

        // The middle of the tray shown, clear of its holders, as the shelf camera shows it.
        static Vector2 Gap(ToolShelf shelf)
        {
            return SalonRootTests.ScreenPoint(shelf.scroller.shelfCamera,
                                              shelf.CurrentTray.transform.TransformPoint(new Vector3(0f, 0.08f, -0.02f)));
        }

        // Flicks the shelf along to the holder's tray, as a child would, and
        // waits until the shelf stands still on it (within a thousandth) and shows it.
        static IEnumerator ShowTrayOf(ScriptedTouchSource provider, string holder)
        {
            ToolShelf shelf = GameController.GetRoot().toolShelf;
            QXTouchHandler tray = GameScene.FindTransform(holder).GetComponentInParent<QXTouchHandler>();
            Check.IsTrue(tray != null, holder + " stands on a tray");
            for (int flicks = 0; shelf.CurrentTray != tray; ++flicks)
            {
                if (flicks >= shelf.trays.Length)
                    throw new GameTestFailure("the shelf did not come to tray " + tray.handlerId + " in " + flicks + " flicks");
                // A flick to the left goes on to the next tray (the higher index).
                yield return Flick(provider, Gap(shelf), tray.handlerIndex > shelf.CurrentTray.handlerIndex ? -kFlickStep : kFlickStep);
            }
            Transform rig = shelf.scroller.shelfRoot;
            yield return GameTestContext.WaitUntil(() => tray.IsTouched && (rig.position - tray.transform.position).magnitude < 1e-3f,
                                                   "the shelf to come to rest on tray " + tray.handlerId, 120);
        }

        static bool InView(Camera camera, Transform holder)
        {
            return !Outside(camera.WorldToViewportPoint(holder.position));
        }

        // The shelf as a child sees it: tray 1 first; a flick to the left
        // slides it away and brings tray 2 with the spray and the dots into
        // the shelf camera's view, a flick to the right brings tray 1 back.
        [GameTest]
        static IEnumerator AFlickAlongTheShelfShowsTheNextTrayAndAFlickBackTheFirst(GameTestContext context)
        {
            var ready = new AtTheShelf();
            yield return ReadyAtTheShelf(ready);
            ToolShelf shelf = ready.root.toolShelf;
            ShelfScroller scroller = shelf.scroller;
            Camera view = scroller.shelfCamera;
            Check.IsTrue(view != null && view != ready.camera && view.transform.parent == scroller.shelfRoot,
                         "the shelf has a camera of its own on its root");
            Check.IsTrue(scroller.traySpacing > 0f && scroller.swipeDistance > 0f, "the two trays give the shelf a spacing to scroll by");
            QXTouchHandler first = shelf.FindTray(1), second = shelf.FindTray(2);
            Transform comb = GameScene.FindTransform("Comb Holder"), spray = GameScene.FindTransform("Spray Holder");
            Check.IsTrue(shelf.CurrentTray == first && first.IsTouched && InView(view, comb) && !InView(view, spray),
                         "tray 1 is shown first, tray 2 out of view");
            Check.IsTrue(!InView(ready.camera, comb), "the salon camera does not draw the shelf a second time");
            // The gap between the grow brush and the colour tool, clear of the holders.
            Vector2 gap = Gap(shelf);
            Check.IsTrue(scroller.AreaHitBy(scroller.ShelfRay(new QXTouch { position = gap })), "the gap lies on the shelf's area");

            yield return Flick(ready.touches, gap, -kFlickStep);
            Check.IsTrue(shelf.CurrentTray == second && !first.IsTouched && scroller.moving, "the flick left chose tray 2 and hides tray 1: tray " +
                         (shelf.CurrentTray != null ? shelf.CurrentTray.handlerId : -1) + ", moving " + scroller.moving + ", tray 1 shown " + first.IsTouched +
                         ", flick from " + gap + ", area " + scroller.shelfArea + ", dragging " + scroller.dragging + ", touch active " + scroller.touchActive);
            yield return GameTestContext.WaitUntil(() => !scroller.moving, "the shelf to arrive at tray 2", 120);
            Check.IsTrue(second.IsTouched && InView(view, spray) && !InView(view, comb), "tray 2 shown, tray 1 gone from view");
            Check.Near(second.transform.position.x, scroller.shelfRoot.position.x, 0.1f, "the root at tray 2");

            yield return Flick(ready.touches, gap, kFlickStep);
            Check.IsTrue(shelf.CurrentTray == first && !second.IsTouched, "the flick right chose tray 1 and hides tray 2");
            yield return GameTestContext.WaitUntil(() => !scroller.moving, "the shelf to arrive back at tray 1", 120);
            Check.IsTrue(first.IsTouched && InView(view, comb) && !InView(view, spray), "tray 1 shown again");
            // The tray shown again hands out its tools where they are seen.
            yield return ShowTrayOf(ready.touches, "Comb Holder");
            yield return Tap(ready.touches, SalonRootTests.HolderPoint("Scissors Holder"));
            Check.AreEqual(1, ready.root.toolRack.CurrentToolId(), "a tap on the scissors' holder takes them");
        }

        sealed class AtTheShelf
        {
            public ScriptedTouchSource touches;
            public GameController root;
            public Camera camera;
            public SalonCharacter customer;
        }

        static IEnumerator ReadyAtTheShelf(AtTheShelf at)
        {
            yield return SalonRootTests.LoadSalonAtRest();
            var provider = new ScriptedTouchSource[1];
            yield return SalonRootTests.ScriptTheSalonsTouches(provider);
            at.touches = provider[0];
            at.root = GameController.GetRoot();
            at.camera = at.root.cameraModule.camera;
            at.customer = at.root.customerModule.spawned;
        }

        // Up to frameLimit frames of the finger held still at `at`, until the condition holds.
        static IEnumerator HoldUntil(ScriptedTouchSource provider, QXTouch touch, Vector2 at, System.Func<bool> condition, string what,
                                     int frameLimit)
        {
            for (int frame = 0; !condition(); ++frame)
            {
                if (frame >= frameLimit)
                    throw new GameTestFailure("waited " + frameLimit + " frames for " + what);
                provider.Queue(Move(touch, QXTouch.kMoved, at));
                yield return null;
            }
        }

        static bool Outside(Vector3 viewport)
        {
            return viewport.z <= 0f || viewport.x < 0f || viewport.x > 1f || viewport.y < 0f || viewport.y > 1f;
        }

        // What a child sees of the camera station: pressed, the camera squashes;
        // lifted over it, it pops up bigger (photo mode); the shot flashes; the
        // print brings the photo up in front of the view, then hangs in the frame
        // on the wall, where the salon camera sees it and the photo camera, whose
        // next photo it would spoil, does not; the camera settles back on the shelf.
        [GameTest]
        static IEnumerator TheCameraStationShowsItsStatesAndHangsThePrintOnTheWall(GameTestContext context)
        {
            var ready = new AtTheShelf();
            yield return ReadyAtTheShelf(ready);
            Camera camera = ready.camera;
            ScriptedTouchSource touches = ready.touches;
            var station = GameScene.FindTransform("Camera Station").GetComponent<CameraStation>();
            Transform model = GameScene.FindTransform("Camera Model");
            Transform burst = GameScene.FindTransform("Camera Flash Burst");
            Transform print = GameScene.FindTransform("Photo Print");
            Transform frame = GameScene.FindTransform("Photo Frame");
            Check.IsTrue(model != null && burst != null && print != null && frame != null,
                         "the station's camera model and flash burst, the print and its frame");
            Check.IsTrue(station.m_DisplayMaterial != null, "the station has a material to show its photo on");
            Check.IsTrue(print.GetComponent<MeshRenderer>().sharedMaterial == station.m_DisplayMaterial, "the print draws that material");
            Check.IsTrue(model.localScale == Vector3.one && model.localPosition == Vector3.zero, "the camera at rest on its holder");
            Check.IsTrue(burst.localScale == Vector3.zero && print.localScale == Vector3.zero, "no flash and no print before a shot");

            byte[] saved = null;
            System.Func<byte[], string, bool> album = PhotoTool.albumSaver;
            PhotoTool.albumSaver = (png, name) => { saved = png; return true; };
            context.Finally(() => PhotoTool.albumSaver = album);

            Vector2 on = SalonRootTests.ScreenPoint(GameController.GetRoot().toolShelf.scroller.shelfCamera, station.m_Collider.bounds.center);
            var press = new QXTouch();
            press.Begin(0, on, Time.time);
            touches.Queue(press);
            yield return null;
            yield return HoldUntil(touches, press, on, () => model.localScale.y < 0.9f && model.localScale.x > 1.05f,
                                   "the pressed camera to squash", 60);
            touches.Queue(Move(press, QXTouch.kEnded, on));
            yield return GameTestContext.WaitUntil(() => station.shotArmed, "photo mode to open and arm the shot", 90);
            Check.IsTrue(model.localScale.y > 1.2f && model.localScale.x > 1.2f && model.localPosition.y > 0.05f,
                         "the opened camera stands raised and bigger: " + model.localScale + " at " + model.localPosition);

            float flash = 0f;
            yield return Tap(touches, new Vector2(Screen.width * 0.5f, Screen.height * 0.5f));
            yield return GameTestContext.WaitUntil(() => { flash = Mathf.Max(flash, burst.localScale.x); return !station.PhotoModeActive; },
                                                   "the shot to end photo mode", 120);
            Check.IsTrue(saved != null, "the shot saved its photo");
            Check.IsTrue(flash > 0.05f, "the shot flashed: the burst grew to " + flash);
            Texture2D photo = ((PhotoTool)ready.root.toolRack.FindTool(PhotoTool.kToolId)).Photo;
            Check.IsTrue(station.m_DisplayMaterial.mainTexture == photo, "the print shows the photo");

            Vector3 framed = frame.position + new Vector3(0f, 0f, -0.03f);
            for (int wait = 0; (print.position - framed).magnitude >= 0.01f; ++wait)
            {
                Check.IsTrue(wait < 240, "the print reaches its frame: at " + print.position.x + ", " + print.position.y + ", " + print.position.z + " sized " + print.localScale.x + " after 240 frames");
                yield return null;
            }
            Check.IsTrue(print.localScale.x > 1f && print.localScale.y > 1f, "the framed print has its size: " + print.localScale);
            for (int still = 0; still < 10; ++still)
                yield return null;
            Check.IsTrue((print.position - framed).magnitude < 0.01f, "and stays there");
            Check.IsTrue(burst.localScale == Vector3.zero, "the flash is out");
            Check.IsTrue((model.localScale - Vector3.one).magnitude < 1e-3f && model.localPosition.magnitude < 1e-3f,
                         "the camera is back at rest: " + model.localScale + " at " + model.localPosition);

            Bounds card = print.GetComponent<MeshRenderer>().bounds;
            foreach (Vector3 corner in new[] { card.min, card.max, new Vector3(card.min.x, card.max.y, card.center.z),
                                               new Vector3(card.max.x, card.min.y, card.center.z) })
            {
                Check.IsTrue(!Outside(camera.WorldToViewportPoint(corner)), "the salon camera sees the framed print's corner " + corner);
                // The photo is square: the photo camera's field of view both ways.
                Vector3 local = station.m_Camera.transform.InverseTransformPoint(corner);
                float reach = local.z * (float)System.Math.Tan(station.m_Camera.fieldOfView * 0.5f * Mathf.Deg2Rad);
                Check.IsTrue(Mathf.Abs(local.x) > reach || Mathf.Abs(local.y) > reach, "the photo camera does not: " + corner);
            }
        }

        // One start of a sound on the salon's pool: the source and the play id
        // it was given. Other players share the pool and its clips (the
        // customer's reaction chirp is the scissors' snip), and a source that
        // has ended may be taken by them: only the tool's own starts count.
        sealed class Start
        {
            public PooledSoundSource pooled;
            public int playId;

            public bool Sounds(AudioClip clip)
            {
                return pooled.playId == playId && pooled.source.isPlaying && pooled.source.clip == clip && pooled.source.volume > 0f;
            }
        }

        static int Sounding(List<Start> starts, AudioClip clip)
        {
            int n = 0;
            foreach (Start start in starts)
                n += start.Sounds(clip) ? 1 : 0;
            return n;
        }

        // The shelf's tools sound through the salon's own sound player: the
        // spray holds its pump loop while it sprays and lets it go once
        // lifted; the scissors' snips play their one-shot while they cut.
        [GameTest]
        static IEnumerator TheShelfsToolsPlayTheirSoundsOnTheSalonsSoundPlayer(GameTestContext context)
        {
            var ready = new AtTheShelf();
            yield return ReadyAtTheShelf(ready);
            GameController root = ready.root;
            Camera camera = ready.camera;
            SalonCharacter customer = ready.customer;
            ScriptedTouchSource touches = ready.touches;
            Check.IsTrue(SoundPlayer.Instance != null && !(ToolSoundPlayer.Instance is RecordingSoundPlayer),
                         "the salon has its sound player and the tools play through it");
            System.Func<string, Vector2> holder = SalonRootTests.HolderPoint;
            // A held loop must sound through half its stroke's frames, a one-shot
            // in at least one. The scissors go first: they sound only when they
            // cut, and only hair at rest is sure to lie across their stroke (the
            // spray leaves it blown about, at a height that differs run to run).
            var tools = new[] {
                new { id = 1, holder = "Scissors Holder", half = false },
                new { id = 10, holder = "Spray Holder", half = true },
            };
            foreach (var tool in tools)
            {
                string what = "tool " + tool.id;
                // Across the hair where it is now: the customer may still be
                // moving from the tool before (her reactions are drawn at
                // random), and a stroke laid out before that can miss it.
                List<Vector2> across = StrokeAcross(camera, customer);
                int least = tool.half ? across.Count / 2 : 1;
                HairTool inHand = null;
                AudioClip used = null;
                int soundingFrames = 0, mostSounding = 0;
                var starts = new List<Start>();
                yield return ShowTrayOf(touches, tool.holder);
                yield return PickUpAndStroke(touches, holder(tool.holder), across, () => { }, () => {
                    inHand = root.toolRack.SelectedTool;
                    if (inHand == null)
                        return;
                    var sound = (SoundDefinition)(inHand.loopSound != null ? inHand.loopSound : inHand.useSound);
                    used = sound.clips[0];
                    var own = inHand.currentSource as PooledToolSource;
                    if (own != null && !starts.Exists(s => s.pooled == own.pooled && s.playId == own.pooled.playId))
                        starts.Add(new Start { pooled = own.pooled, playId = own.pooled.playId });
                    int sounding = Sounding(starts, used);
                    soundingFrames += sounding > 0 ? 1 : 0;
                    mostSounding = Mathf.Max(mostSounding, sounding);
                });
                Check.IsTrue(inHand != null && inHand.toolId == tool.id, what + ": in hand");
                Check.IsTrue(starts.Count > 0, what + ": the tool kept a pooled source of the sound player");
                Check.IsTrue(soundingFrames >= least, what + ": its sound played on the pool through the stroke (" +
                             soundingFrames + " of " + across.Count + " frames)");
                Check.IsTrue(mostSounding <= 1, what + ": one sound of the tool at a time (" + mostSounding + ")");
                if (tool.id == 10)
                    Check.AreEqual(1, starts.Count, what + ": the loop is held on one source, renewed, not restarted");
                // A released loop stops once its fade-out has passed, a one-shot
                // at its clip's end: both well within half a second of game time.
                yield return GameTestContext.WaitUntil(() => Sounding(starts, used) == 0, what + ": its sound to stop once lifted", 15);
            }
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }

        // While a tool works, the customer's eyes are given the point under
        // the finger at the customer's depth, not the camera's own position.
        [GameTest]
        static IEnumerator WhileAToolWorksTheLookTargetIsThePointUnderTheFinger(GameTestContext context)
        {
            var ready = new AtTheShelf();
            yield return ReadyAtTheShelf(ready);
            GameController root = ready.root;
            Camera camera = ready.camera;
            SalonCharacter customer = ready.customer;
            ScriptedTouchSource touches = ready.touches;
            List<Vector2> across = StrokeAcross(camera, customer);
            yield return ShowTrayOf(touches, "Spray Holder");
            Vector2 holder = SalonRootTests.HolderPoint("Spray Holder");
            var seen = new List<Vector3>();
            var fingers = new List<Vector2>();
            yield return PickUpAndStroke(touches, holder, across, () => { }, () => {
                QXTouch touch = root.toolRack.GetSelectedToolTouch();
                if (touch == null)
                    return;
                seen.Add(customer.ToolTouchPoint(root));
                fingers.Add(touch.position);
            });
            Check.IsTrue(seen.Count > 12, "the spray worked the stroke (" + seen.Count + " frames)");
            float depth = customer.transform.position.z;
            for (int i = 0; i < seen.Count; ++i)
            {
                Check.Near(depth, seen[i].z, 1e-3f, "frame " + i + ": at the customer's depth");
                Check.IsTrue((SalonRootTests.ScreenPoint(camera, seen[i]) - fingers[i]).magnitude < 1f,
                             "frame " + i + ": under the finger at " + fingers[i]);
            }
            Check.IsTrue((seen[0] - seen[12]).magnitude > 0.5f, "it moves with the finger across the hair");
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }

        static Vector2[][] Shapes(SalonCharacter customer)
        {
            var shapes = new Vector2[customer.strands.Count][];
            for (int i = 0; i < shapes.Length; ++i)
                shapes[i] = (Vector2[])customer.strands[i].targetShape.Clone();
            return shapes;
        }

        static float[] Lengths(SalonCharacter customer)
        {
            var lengths = new float[customer.strands.Count];
            for (int i = 0; i < lengths.Length; ++i)
                lengths[i] = customer.strands[i].length;
            return lengths;
        }

        static int DotCount(SalonCharacter customer)
        {
            int n = 0;
            foreach (HairStrand strand in customer.strands)
                n += strand.dots.Count;
            return n;
        }

        // How far an animation clip moves a bone from its rest: the head's
        // largest clip offset with its neck's share, and some room.
        const float kBoneReach = 0.06f;

        // Every styling tool on the shelf, picked up from its holder and
        // stroked across the hair, is in hand with its model under the finger
        // and changes the hair its own way: the comb pushes the strands along
        // the stroke, the scissors shorten them, the grow brush lengthens them
        // again, the spray blows them about through its nozzles, the dot wand
        // sticks dots on them and the colour tool dyes them.
        [GameTest]
        static IEnumerator EveryStylingToolFromTheShelfIsHeldAtTheFingerAndWorksTheHairItsOwnWay(GameTestContext context)
        {
            var ready = new AtTheShelf();
            yield return ReadyAtTheShelf(ready);
            GameController root = ready.root;
            Camera camera = ready.camera;
            SalonCharacter customer = ready.customer;
            ScriptedTouchSource touches = ready.touches;
            HairMesh mesh = customer.hair.hairMesh;
            System.Func<string, Vector2> holder = SalonRootTests.HolderPoint;
            List<Vector2> across = StrokeAcross(camera, customer);
            List<Vector2> rightwards = across.GetRange(0, 13);
            Check.IsTrue(root.dotManager != null, "the salon makes the dots' manager");

            var tools = new[] {
                new { id = 0, holder = "Comb Holder", stroke = rightwards },
                new { id = 1, holder = "Scissors Holder", stroke = across },
                new { id = 19, holder = "Grow Holder", stroke = across },
                new { id = 10, holder = "Spray Holder", stroke = across },
                new { id = 6, holder = "Dot Holder", stroke = across },
                new { id = 11, holder = "Colour Holder", stroke = across },
            };
            foreach (var tool in tools)
            {
                string what = "tool " + tool.id;
                // The shelf scrolls first: its lean moves the customer, which must not count as the tool's work.
                yield return ShowTrayOf(touches, tool.holder);
                Vector2[][] shapes = Shapes(customer);
                float[] lengths = Lengths(customer);
                int dots = DotCount(customer);
                Color32[] colours = (Color32[])mesh.colours.Clone();
                HairTool inHand = null;
                bool nozzles = false;
                float heldOff = float.MaxValue;
                // The look-at followers lean their bones towards (or, for the
                // spray, away from) the finger by at most their bound, on the
                // pose the animation gives them anew each frame: their pushes
                // never pile up frame after frame.
                List<LookAtPositionFollower> followers = customer.animation.positionFollowers;
                float[] strayed = new float[followers.Count];
                yield return PickUpAndStroke(touches, holder(tool.holder), tool.stroke, () => {
                    inHand = root.toolRack.SelectedTool.HasTouches() ? root.toolRack.SelectedTool : null;
                    var spray = inHand as SprayTool;
                    nozzles = spray != null && spray.nozzleA != null && spray.nozzleA.isPlaying;
                    if (inHand != null && inHand.held != null && inHand.held.activeSelf)
                        heldOff = (SalonRootTests.ScreenPoint(camera, inHand.held.transform.position) - tool.stroke[tool.stroke.Count - 1]).magnitude;
                }, () => {
                    for (int f = 0; f < followers.Count; ++f)
                        strayed[f] = Mathf.Max(strayed[f], (followers[f].bone.localPosition - followers[f].restPosition).magnitude);
                });
                Check.IsTrue(followers.Count > 0, what + ": the customer has look-at followers");
                for (int f = 0; f < followers.Count; ++f)
                    Check.IsTrue(strayed[f] < kBoneReach + 2f * followers[f].maxOffset,
                                 what + ": follower " + f + " (" + followers[f].bone.name + ") stayed by its pose (" + strayed[f] + " away)");
                Check.IsTrue(inHand != null && inHand.toolId == tool.id, what + ": taken up from its holder, it worked the finger");
                Check.IsTrue(heldOff < 1f, what + ": its model showed under the finger (" + heldOff + " pixels off)");
                Check.IsTrue(!inHand.held.activeSelf, what + ": and went once the finger was lifted");
                for (int frame = 0; frame < 5; ++frame)
                    yield return null;

                int moved = 0, shorter = 0, longer = 0;
                float push = 0f;
                for (int s = 0; s < shapes.Length; ++s)
                {
                    HairStrand strand = customer.strands[s];
                    for (int i = 0; i < strand.shapeVectorCount; ++i)
                    {
                        Vector2 d = strand.targetShape[i] - shapes[s][i];
                        if (d.sqrMagnitude > 1e-8f)
                        {
                            ++moved;
                            push += strand.cachedTransform.TransformDirection(new Vector3(d.x, d.y, 0f)).x;
                        }
                    }
                    shorter += strand.length < lengths[s] - 1e-4f ? 1 : 0;
                    longer += strand.length > lengths[s] + 1e-4f ? 1 : 0;
                    // Growth stops once a step has reached the longest.
                    float step = 0.85f * (1f + Mathf.Abs(strand.randomFactor)) * 0.05f;
                    Check.IsTrue(strand.length <= Mathf.Max(lengths[s], strand.maxLength + step), what + ": strand " + s + " within its longest");
                    Check.IsTrue(strand.length >= Mathf.Min(lengths[s], 0.1f) - 1e-4f, what + ": strand " + s + " not cut below head hair's shortest");
                }
                if (tool.id == 0)
                    Check.IsTrue(moved > 0 && push > 0f, what + ": the comb pushed strands rightwards with the stroke (" + moved + ", " + push + ")");
                if (tool.id == 1)
                    Check.IsTrue(shorter > 0 && longer == 0, what + ": the scissors cut strands (" + shorter + " shorter, " + longer + " longer)");
                if (tool.id == 19)
                    Check.IsTrue(longer > 0 && shorter == 0, what + ": the grow brush lengthened strands (" + longer + " longer, " + shorter + " shorter)");
                if (tool.id == 10)
                    Check.IsTrue(nozzles && moved > 0, what + ": the spray's nozzles played and it blew strands about (" + moved + ")");
                if (tool.id == 6)
                    Check.IsTrue(DotCount(customer) > dots && root.dotManager.activeDots.Count > 0, what + ": the dot wand stuck dots on the hair");
                if (tool.id == 11)
                    Check.IsTrue(Differing(colours, mesh.colours) > 0, what + ": the colour tool dyed the ribbons");
            }
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }
    }
}

namespace KavoSalon.Tests
{
    // The seated customer's look-at followers while a tool works far off.
    public static class SalonFollowerTests
    {
        [GameTest]
        static IEnumerator WhileAToolWorksTheEyesAndBodyStayWithinTheFollowersReach(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAtRest();
            SalonCharacter customer = GameController.GetRoot().customerModule.spawned;
            CharacterAnimation animation = customer.animation;
            Transform eye = animation.followBoneA, body = animation.counterBone;
            Check.IsTrue(eye != null && body != null, "the customer's eye and body follow the touch");
            Vector3 eyeRest = eye.localPosition, bodyRest = body.localPosition;
            System.Func<bool> active = animation.touchActive;
            System.Func<Vector3> point = animation.touchPoint;
            Vector3 far = customer.transform.position + new Vector3(3f, 2f, -1f);
            animation.touchActive = () => true;
            animation.touchPoint = () => far;
            float eyeMost = 0f, bodyMost = 0f;
            try
            {
                for (int frame = 0; frame < 90; ++frame)
                {
                    yield return null;
                    eyeMost = Mathf.Max(eyeMost, (eye.localPosition - eyeRest).magnitude);
                    bodyMost = Mathf.Max(bodyMost, (body.localPosition - bodyRest).magnitude);
                }
            }
            finally
            {
                animation.touchActive = active;
                animation.touchPoint = point;
            }
            Check.IsTrue(eyeMost > 0f, "the eye turns towards the touch");
            Check.IsTrue(eyeMost < 0.05f, "the eye's push does not add up frame after frame: " + eyeMost);
            Check.IsTrue(bodyMost < 0.1f, "nor the body's counter push: " + bodyMost);
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }
    }
}

namespace KavoSalon.Tests
{
    // The loaded scenes in turn: the menu's start button and second card,
    // the salon it loads, its finish button back to the picker.
    public static class SessionFlowTests
    {
        static Vector2 Through(string cameraName, string objectName)
        {
            Camera camera = GameScene.FindTransform(cameraName).GetComponent<Camera>();
            return SalonRootTests.ScreenPoint(camera, GameScene.FindTransform(objectName).position);
        }

        static IEnumerator Tap(ScriptedTouchSource provider, Vector2 at)
        {
            var touch = new QXTouch();
            touch.Begin(0, at, Time.time);
            provider.Queue(touch);
            for (int held = 0; held < 3; ++held)
            {
                yield return null;
                provider.Queue(SalonRootTests.Touch(touch, QXTouch.kMoved, at));
            }
            yield return null;
            provider.Queue(SalonRootTests.Touch(touch, QXTouch.kEnded, at));
            yield return null;
        }

        [GameTest]
        static IEnumerator TheSecondCardsCustomerAndLookComeToTheSalonAndFinishReturnsToThePicker(GameTestContext context)
        {
            int previous = GameSettings.previousLevel, current = GameSettings.currentLevel;
            SalonCharacter chosen = ChosenCharacter.character;
            CharacterRequest request = ChosenCharacter.request;
            System.Action<string, Dictionary<string, object>> send = GameAnalytics.send;
            GameAnalytics.send = (name, properties) => {};
            var levels = new List<string>();
            try
            {
                // Where the loader leaves them.
                GameSettings.previousLevel = -1;
                GameSettings.currentLevel = GameScenes.Loader;
                levels.Add(GameSettings.previousLevel + "," + GameSettings.currentLevel);
                Application.LoadLevel(GameScenes.Menu);
                yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Menu && MenuController.GetRoot() != null,
                                                       "the menu", 60);
                levels.Add(GameSettings.previousLevel + "," + GameSettings.currentLevel);
                var provider = new ScriptedTouchSource[1];
                yield return SalonRootTests.ScriptTheSalonsTouches(provider);
                for (int frame = 0; frame < 30; ++frame)
                    yield return null;
                yield return Tap(provider[0], Through("Menu Camera", "Start Button"));
                for (int frame = 0; frame < 45; ++frame)
                    yield return null;
                // The second card from the left and the slot dealt onto it.
                CharacterPicker picker = MenuController.GetRoot().picker;
                int slot = System.Array.IndexOf(picker.order, 1);
                Check.IsTrue(slot >= 0 && picker.cards[1].name == "Card 1", "a slot is dealt onto the second card");
                SalonCharacter template = picker.slots[slot].character;
                CharacterRequest asked = picker.requests[slot];
                yield return Tap(provider[0], Through("Menu Camera", "Card 1"));
                yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Salon && GameController.GetRoot() != null &&
                                                             GameController.GetRoot().customerModule.spawned != null,
                                                       "the salon and its customer", 300);
                levels.Add(GameSettings.previousLevel + "," + GameSettings.currentLevel);
                SalonCharacter customer = GameController.GetRoot().customerModule.spawned;
                Check.IsTrue(ChosenCharacter.character == template && ChosenCharacter.request == asked,
                             "the second card's customer and request are chosen");
                Check.IsTrue(customer.name.StartsWith(template.name), "the salon seats its copy: " + customer.name + " of " + template.name);
                HairStylePreset look = asked.stylePreset;
                Check.IsTrue(look != null && customer.stylePreset == look, "wearing the request's look");
                GameAnalytics.Event choice = GameAnalytics.recorded.FindLast(e => e.name == GameAnalytics.kCharacterChosenEvent);
                Check.IsTrue(choice.properties != null && (string)choice.properties[GameAnalytics.kCharacterKey] == template.name &&
                             (string)choice.properties[GameAnalytics.kStyleKey] == look.name,
                             "the choice event names the template and its look");

                GameController root = GameController.GetRoot();
                yield return GameTestContext.WaitUntil(() => root.salonModuleA.running, "the entrance to start", 60);
                yield return GameTestContext.WaitUntil(() => !root.salonModuleA.running && !root.finishButton.fader.IsShown(),
                                                       "the entrance to end", 300);
                var salonProvider = new ScriptedTouchSource[1];
                yield return SalonRootTests.ScriptTheSalonsTouches(salonProvider);
                yield return Tap(salonProvider[0], Through("Salon Camera", "Finish Button"));
                yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Menu && MenuController.GetRoot() != null,
                                                       "back to the menu", 300);
                levels.Add(GameSettings.previousLevel + "," + GameSettings.currentLevel);
                Check.AreEqual("-1,0|0,1|1,2|2,1", string.Join("|", levels.ToArray()), "the levels seen");
            }
            finally
            {
                GameSettings.previousLevel = previous;
                GameSettings.currentLevel = current;
                ChosenCharacter.character = chosen;
                ChosenCharacter.request = request;
                GameAnalytics.send = send;
            }
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }
    }
}
