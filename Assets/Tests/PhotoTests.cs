using System;
using System.Collections;
using System.Collections.Generic;
using KavoGrowTool;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class PhotoTests
    {
        // A photo tool over a camera that draws nothing (the photo is its
        // clear colour), with the album replaced by a recorder and the
        // preference by a key of this run.
        sealed class PhotoFixture
        {
            public readonly PhotoTool tool;
            public readonly Camera camera;
            public readonly List<byte[]> saved = new List<byte[]>();
            public bool albumAnswer = true;
            readonly Func<byte[], string, bool> savedSaver;
            readonly string savedKey;

            public PhotoFixture(GameTestContext context)
            {
                savedSaver = PhotoTool.albumSaver;
                savedKey = PhotoTool.savePhotosKey;
                PhotoTool.albumSaver = (png, name) => { saved.Add(png); return albumAnswer; };
                PhotoTool.savePhotosKey = "PhotoTest." + Guid.NewGuid().ToString("N");
                tool = context.Make("Test Photo Tool").AddComponent<PhotoTool>();
                tool.OnToolInit();
                camera = context.Make("Test Photo Camera").AddComponent<Camera>();
                camera.cullingMask = 0;
                camera.enabled = false;
            }

            public void Restore()
            {
                PhotoTool.albumSaver = savedSaver;
                PhotoTool.savePhotosKey = savedKey;
            }
        }

        // Alpha rises along the stamp's columns (0 at the left, 255 at the
        // right); red along its rows, green and blue fixed.
        static Texture2D MakeStamp(int size)
        {
            var stamp = new Texture2D(size, size, TextureFormat.ARGB32, false);
            var pixels = new Color32[size * size];
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    pixels[y * size + x] = new Color32((byte)(y * 255 / (size - 1)), 200, 10, (byte)(x * 255 / (size - 1)));
            stamp.SetPixels32(pixels);
            stamp.Apply();
            return stamp;
        }

        static Color32 Blend(Color32 stamp, Color32 photo)
        {
            float a = stamp.a / 255f;
            return new Color32((byte)(int)(a * stamp.r + (1f - a) * photo.r), (byte)(int)(a * stamp.g + (1f - a) * photo.g),
                               (byte)(int)(a * stamp.b + (1f - a) * photo.b), 255);
        }

        static Color32 At(Color32[] pixels, int width, int x, int y) { return pixels[y * width + x]; }

        static bool Same(Color32 a, Color32 b, int tolerance)
        {
            return Math.Abs(a.r - b.r) <= tolerance && Math.Abs(a.g - b.g) <= tolerance && Math.Abs(a.b - b.b) <= tolerance &&
                   a.a == b.a;
        }

        static string Text(Color32 c) { return c.r + "," + c.g + "," + c.b + "," + c.a; }

        [GameTest]
        static IEnumerator TheStoredSettingDecidesWhetherThePhotoIsSaved(GameTestContext context)
        {
            var f = new PhotoFixture(context);
            try
            {
                // Null: the key never stored (it is this run's own).
                var cases = new[] {
                    new { stored = (int?)null, saves = true },
                    new { stored = (int?)0, saves = false },
                    new { stored = (int?)1, saves = true },
                    new { stored = (int?)7, saves = true },
                };
                foreach (var c in cases)
                {
                    if (c.stored.HasValue)
                        PlayerPrefs.SetInt(PhotoTool.savePhotosKey, c.stored.Value);
                    string what = "stored " + (c.stored.HasValue ? c.stored.Value.ToString() : "nothing");
                    Check.AreEqual(c.saves, PhotoTool.CanSavePhotos(), what + ": can save");
                    f.saved.Clear();
                    var marked = new Color32[PhotoTool.kPhotoSize * PhotoTool.kPhotoSize];
                    for (int i = 0; i < marked.Length; ++i)
                        marked[i] = new Color32(255, 1, 254, 255);
                    f.tool.Photo.SetPixels32(marked);
                    f.tool.TakePhoto(f.camera, null);
                    Check.AreEqual(c.saves ? 1 : 0, f.saved.Count, what + ": photos handed to the album");
                    // Taken either way: the camera's clear colour replaces the mark.
                    Check.IsTrue(!Same(marked[0], f.tool.Photo.GetPixels32()[0], 0), what + ": the photo is taken");
                }
            }
            finally
            {
                f.Restore();
            }
            yield return null;
        }

        [GameTest]
        static IEnumerator ThePhotoIsSquareStampedBottomRightAndLeavesTheTargetsAsTheyWere(GameTestContext context)
        {
            var f = new PhotoFixture(context);
            RenderTexture before = null, otherTarget = null;
            try
            {
                Texture2D photo = f.tool.Photo;
                Check.AreEqual(1024, photo.width, "photo width");
                Check.AreEqual(1024, photo.height, "photo height");
                Check.AreEqual(TextureFormat.RGB24, photo.format, "photo format");
                Check.AreEqual(1, photo.mipmapCount, "no mipmaps");
                before = RenderTexture.GetTemporary(8, 8);
                otherTarget = RenderTexture.GetTemporary(16, 16);
                RenderTexture.active = before;
                f.camera.targetTexture = otherTarget;
                f.tool.TakePhoto(f.camera, null);
                Check.IsTrue(RenderTexture.active == before, "the active render texture is put back");
                Check.IsTrue(f.camera.targetTexture == otherTarget, "the camera's target is put back");
                RenderTexture.active = null;
                f.camera.targetTexture = null;
                Color32[] plain = photo.GetPixels32();
                Check.AreEqual(1, f.saved.Count, "saved once");
                ImageSize size = PhotoAlbumSaver.GetImageSize(f.saved[0]);
                Check.AreEqual(1024, size.width, "PNG width");
                Check.AreEqual(1024, size.height, "PNG height");
                // IHDR's colour type: 2 is RGB without alpha, the photo's 24 bits.
                Check.AreEqual(2, (int)f.saved[0][25], "PNG colour type");

                Texture2D stamp = MakeStamp(200);
                Color32[] stampPixels = stamp.GetPixels32();
                f.tool.TakePhoto(f.camera, stamp);
                Color32[] stamped = photo.GetPixels32();
                int x0 = 1024 - 200 - 42, y0 = 6;
                Check.AreEqual(782, x0, "the stamp's left edge");
                var inside = new[] { new[] { 0, 0 }, new[] { 199, 0 }, new[] { 0, 199 }, new[] { 199, 199 }, new[] { 100, 57 } };
                foreach (int[] p in inside)
                {
                    Color32 expected = Blend(At(stampPixels, 200, p[0], p[1]), At(plain, 1024, x0 + p[0], y0 + p[1]));
                    Color32 got = At(stamped, 1024, x0 + p[0], y0 + p[1]);
                    Check.IsTrue(Same(expected, got, 1), "stamp pixel " + p[0] + "," + p[1] + ": " + Text(got) + " for " + Text(expected));
                }
                var outside = new[] { new[] { x0 - 1, y0 }, new[] { x0, y0 - 1 }, new[] { x0 + 200, y0 }, new[] { x0, y0 + 200 } };
                foreach (int[] p in outside)
                    Check.IsTrue(Same(At(plain, 1024, p[0], p[1]), At(stamped, 1024, p[0], p[1]), 0),
                                 "untouched beside the stamp at " + p[0] + "," + p[1]);

                // A margin that pushes the stamp past the right edge: its left part lands, the rest is clipped.
                f.tool.m_StampMarginX = -100;
                f.tool.TakePhoto(f.camera, stamp);
                Color32[] clipped = photo.GetPixels32();
                Color32 edge = Blend(At(stampPixels, 200, 99, 0), At(plain, 1024, 1023, 6));
                Check.IsTrue(Same(edge, At(clipped, 1024, 1023, 6), 1), "the last column holds stamp column 99");
            }
            finally
            {
                RenderTexture.active = null;
                f.camera.targetTexture = null;
                if (before != null)
                    RenderTexture.ReleaseTemporary(before);
                if (otherTarget != null)
                    RenderTexture.ReleaseTemporary(otherTarget);
                f.Restore();
            }
            yield return null;
        }

        [GameTest]
        static IEnumerator AnUnsavedPhotoOrAnUnreadableStampIsLoggedAndThePhotoKept(GameTestContext context)
        {
            var f = new PhotoFixture(context);
            // A photo is tracked for the chosen customer.
            SalonCharacter chosen = ChosenCharacter.character;
            GameObject customer = context.Make("Photo Customer");
            customer.SetActive(false);
            ChosenCharacter.character = customer.AddComponent<SalonCharacter>();
            try
            {
                f.albumAnswer = false;
                using (var log = new ShelfTests.LogWatch("not saved to the photo album"))
                {
                    f.tool.TakePhoto(f.camera, null);
                    Check.AreEqual(1, log.seen.Count, "one error for the refused photo");
                    Check.IsTrue(log.seen[0].Contains("refused"), "it names the failure: " + log.seen[0]);
                }
                f.albumAnswer = true;
                Color32[] plain = f.tool.Photo.GetPixels32();
                Texture2D stamp = MakeStamp(16);
                stamp.name = "Locked Stamp";
                stamp.Apply(false, true);
                using (var log = new ShelfTests.LogWatch("could not be pasted"))
                {
                    f.tool.TakePhoto(f.camera, stamp);
                    Check.AreEqual(1, log.seen.Count, "the unreadable stamp is logged");
                    Check.IsTrue(log.seen[0].Contains("Locked Stamp"), "by name");
                }
                Color32[] after = f.tool.Photo.GetPixels32();
                Check.IsTrue(Same(At(plain, 1024, 1024 - 16 - 42, 6), At(after, 1024, 1024 - 16 - 42, 6), 0),
                             "the photo stays unstamped");
                Check.AreEqual(2, f.saved.Count, "and is still saved");
                Check.AreEqual(GameAnalytics.kPhotoEvent, GameAnalytics.recorded[GameAnalytics.recorded.Count - 1].name,
                               "each photo is tracked");
            }
            finally
            {
                ChosenCharacter.character = chosen;
                f.Restore();
            }
            yield return null;
        }

        [GameTest]
        static IEnumerator WithoutAnAnimatorTheStationSkipsItsStatesAndStillSounds(GameTestContext context)
        {
            ScriptedTouchSource source;
            TouchTests.Hub(context, out source);
            ISoundPlayer savedSounds = ToolSoundPlayer.Instance;
            var sounds = new RecordingSoundPlayer();
            ToolSoundPlayer.Instance = sounds;
            try
            {
                GameObject made = context.Make("Test Silent Station");
                made.SetActive(false);
                made.AddComponent<BoxCollider>();
                var station = made.AddComponent<TestStation>();
                station.m_Collider = made.GetComponent<Collider>();
                PhotoTool tool = context.Make("Test Station Tool").AddComponent<PhotoTool>();
                // Any engine object stands for a sound here: the recorder only keeps it.
                var press = context.Keep(new Texture2D(1, 1));
                var open = context.Keep(new Texture2D(1, 1));
                var shutter = context.Keep(new Texture2D(1, 1));
                tool.m_PressSound = press;
                tool.m_OpenSound = open;
                tool.m_ShutterSound = shutter;
                made.SetActive(true);
                yield return null;
                station.photoTool = tool;
                Check.IsTrue(station.animator == null, "no animator on the object");
                QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero);
                station.OnPartTouchBegan(touch);
                touch.phase = QXTouch.kEnded;
                station.OnOwnerTouchMoved();
                station.ArmShot();
                station.Shoot();
                var heard = new List<Object>();
                foreach (RecordingSoundPlayer.Call call in sounds.calls)
                {
                    heard.Add(call.sound);
                    Check.AreEqual(0f, call.pan, "played at pan 0");
                }
                Check.AreEqual(3, heard.Count, "press, open and shutter sound");
                Check.IsTrue(heard[0] == press && heard[1] == open && heard[2] == shutter, "in that order");
                Check.IsTrue(station.PhotoModeActive && !station.shotArmed, "photo mode, shot taken");
                station.ExitPhotoMode();
            }
            finally
            {
                ToolSoundPlayer.Instance = savedSounds;
            }
        }

        // An animator that writes down the states it is asked for.
        sealed class RecordedStates : IStationAnimator
        {
            public readonly List<string> calls = new List<string>();
            public void Play(string state) { calls.Add(state); }
            public void CrossFade(string state, float seconds) { calls.Add("fade " + state); }
        }

        // A station whose press test is set by the test, not by a ray.
        public class TestStation : CameraStation
        {
            public bool over = true;
            protected override bool PressHits(QXTouch touch) { return over; }
        }

        [GameTest]
        static IEnumerator TheStationPressesOpensPhotoModeAndShootsOnlyWhenArmed(GameTestContext context)
        {
            ScriptedTouchSource source;
            TouchInput hub = TouchTests.Hub(context, out source);
            GameObject made = context.Make("Test Camera Station");
            made.SetActive(false);
            made.AddComponent<BoxCollider>();
            var station = made.AddComponent<TestStation>();
            station.m_Collider = made.GetComponent<Collider>();
            var states = new RecordedStates();
            station.animator = states;
            GameObject device = context.Make("Test Device Part");
            station.m_DeviceOffsetPart = device.transform;
            try
            {
                made.SetActive(true);
                yield return null;
                ScreenInfoInstance.Instance.SetInt(CameraStation.kDeviceLayoutKey, 1);
                device.transform.localPosition = Vector3.zero;
                station.OnPartStart();
                Check.IsTrue((device.transform.localPosition - CameraStation.kDeviceOffset).magnitude < 1e-6f,
                             "layout 1 moves the device part by (0, 0, 0.08)");

                // Pressed, then lifted outside: no photo mode.
                QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero);
                station.OnPartTouchBegan(touch);
                Check.IsTrue(station.IsPressed, "pressed");
                station.over = false;
                touch.phase = QXTouch.kMoved;
                station.OnOwnerTouchMoved();
                touch.phase = QXTouch.kEnded;
                station.OnOwnerTouchMoved();
                Check.IsTrue(!station.IsPressed && !station.PhotoModeActive, "lifted outside: neither pressed nor in photo mode");
                Check.AreEqual(-1, hub.IndexOfTouchHandler(station.OnPhotoModeTouches), "no handler");
                Check.AreEqual("Pressed,fade Released", string.Join(",", states.calls.ToArray()), "states of the press");

                // Pressed and lifted over it, twice: one handler.
                for (int press = 0; press < 2; ++press)
                {
                    station.over = true;
                    touch = ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero);
                    station.OnPartTouchBegan(touch);
                    touch.phase = QXTouch.kEnded;
                    station.OnOwnerTouchMoved();
                }
                Check.IsTrue(station.PhotoModeActive, "photo mode");
                int handlers = 0;
                foreach (TouchHandlerEntry entry in hub.handlers)
                    if (entry.handler == station.OnPhotoModeTouches)
                    {
                        ++handlers;
                        Check.AreEqual(int.MaxValue, entry.priority, "the highest priority");
                    }
                Check.AreEqual(1, handlers, "a second press registers no second handler");

                var lower = new List<int>();
                TouchListHandler below = list => lower.Add(list.Count);
                hub.AddTouchHandler(below, QXTouchPriority.Buttons);
                states.calls.Clear();
                // Frames: an ended touch while disarmed; armed, a claimed ended
                // touch, a began one; then an unclaimed ended one.
                QXTouch claimed = ScriptedTouchSource.Touch(QXTouch.kEnded, Vector2.zero);
                claimed.claimed = true;
                var frames = new[] {
                    new { arm = false, touch = ScriptedTouchSource.Touch(QXTouch.kEnded, Vector2.zero), shoots = false },
                    new { arm = true, touch = claimed, shoots = false },
                    new { arm = true, touch = ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero), shoots = false },
                    new { arm = true, touch = ScriptedTouchSource.Touch(QXTouch.kEnded, Vector2.zero), shoots = true },
                };
                foreach (var frame in frames)
                {
                    if (frame.arm)
                        station.ArmShot();
                    states.calls.Clear();
                    source.Queue(frame.touch);
                    yield return null;
                    string what = "phase " + frame.touch.phase + (frame.touch.claimed ? " claimed" : "") + (frame.arm ? " armed" : "");
                    Check.AreEqual(frame.shoots, states.calls.Contains(CameraStation.kShootState), what + ": shoots");
                    Check.AreEqual(frame.shoots ? false : frame.arm, station.shotArmed, what + ": still armed");
                    Check.AreEqual(0, lower[lower.Count - 1], what + ": the lower handler sees no touch");
                }
                station.ExitPhotoMode();
                Check.AreEqual(-1, hub.IndexOfTouchHandler(station.OnPhotoModeTouches), "the handler is removed");
                Check.IsTrue(!station.PhotoModeActive && !station.IsPressed, "idle again");
                source.Queue(ScriptedTouchSource.Touch(QXTouch.kEnded, Vector2.zero));
                yield return null;
                Check.AreEqual(1, lower[lower.Count - 1], "the lower handler sees touches again");
                hub.RemoveTouchHandler(below);
            }
            finally
            {
                ScreenInfoInstance.Instance.Clear(CameraStation.kDeviceLayoutKey);
            }
        }
    }
}
