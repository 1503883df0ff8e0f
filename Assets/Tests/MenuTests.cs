using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class MenuTests
    {
        // Set up before it wakes.
        internal static T Inactive<T>(GameObject made, Action<T> setUp) where T : Component
        {
            made.SetActive(false);
            T component = made.AddComponent<T>();
            setUp(component);
            made.SetActive(true);
            return component;
        }

        static T Inactive<T>(GameTestContext context, string name, Action<T> setUp) where T : Component
        {
            return Inactive(context.Make(name), setUp);
        }

        static Camera MakeCamera(GameTestContext context)
        {
            Camera camera = context.Make("Menu Test Camera").AddComponent<Camera>();
            camera.transform.position = Vector3.zero;
            camera.transform.rotation = Quaternion.identity;
            return camera;
        }

        static Vector2 ScreenAt(Camera camera, Vector3 world)
        {
            Vector3 s = camera.WorldToScreenPoint(world);
            return new Vector2(s.x, s.y);
        }

        static QXTouch Touch(int phase, Vector2 at) { return ScriptedTouchSource.Touch(phase, at); }

        static void MoveTo(QXTouch touch, int phase, Vector2 at)
        {
            touch.previousPosition = touch.position;
            touch.position = at;
            touch.phase = phase;
        }

        [GameTest]
        static IEnumerator TheLoaderPicksItsMovieBySizeAndForwardsOnlyFailures(GameTestContext context)
        {
            object[][] sizes = { new object[] { 1536, 2048, 0 }, new object[] { 1242, 2208, 0 }, new object[] { 1080, 1920, 0 },
                                 new object[] { 845, 1280, 1 }, new object[] { 750, 1334, 2 }, new object[] { 640, 960, 2 },
                                 new object[] { 640, 959, 3 }, new object[] { 639, 1136, 3 } };
            foreach (object[] s in sizes)
                Check.AreEqual(SceneLoader.kIntroMovies[(int)s[2]], SceneLoader.MovieFor((int)s[0], (int)s[1]), "movie for " + s[0] + " x " + s[1]);
            Check.Near(0.25f, LoadingScreen.LeaveStart(2.25f), 1e-6f, "a loop at 2.25 leaves from 0.25");
            Check.Near(0.5f, LoadingScreen.LeaveStart(0.5f), 1e-6f, "a loop in its first pass leaves from where it is");
            Check.AreEqual(2f, LoadingScreen.kLeaveSpeed, "the leave plays at double speed");

            var loader = Inactive<SceneLoader>(context, "Test Loader", l => l.registerLogHandler = false);
            var lines = new List<string>();
            loader.crashLog = lines.Add;
            object[][] logs = { new object[] { LogType.Warning, 0 }, new object[] { LogType.Log, 0 }, new object[] { LogType.Error, 2 },
                                new object[] { LogType.Assert, 2 }, new object[] { LogType.Exception, 2 } };
            foreach (object[] l in logs)
            {
                lines.Clear();
                loader.HandleLog("message", "trace", (LogType)l[0]);
                Check.AreEqual((int)l[1], lines.Count, "lines sent for a " + l[0]);
            }
            Check.IsTrue(lines[0] == "message" && lines[1] == "trace", "the message first, then the stack trace");
            // A crash log that itself fails logs an error: it is not forwarded again.
            int calls = 0;
            loader.crashLog = line => { ++calls; loader.HandleLog("inner", "", LogType.Exception); };
            loader.HandleLog("outer", "", LogType.Error);
            Check.AreEqual(2, calls, "a failure while forwarding is not forwarded in turn");
            yield break;
        }

        [GameTest]
        static IEnumerator AnIntroShorterThanTheStartUpStillLoadsTheNextScene(GameTestContext context)
        {
            int previous = GameSettings.previousLevel, current = GameSettings.currentLevel;
            var requested = new List<int>();
            var movies = new List<string>();
            var loader = Inactive<SceneLoader>(context, "Test Loader", l => {
                l.registerLogHandler = false;
                l.loadLevelAsync = index => { requested.Add(index); return null; };
                l.playIntroMovie = movies.Add;
                l.servicesStartUp = () => {};
            });
            try
            {
                // The logo's intro ends on the first frame: before the start-up is ready.
                loader.BeginLoad();
                Check.IsTrue(!loader.ready && requested.Count == 0, "nothing loads before the start-up is ready");
                yield return GameTestContext.WaitUntil(() => loader.ready, "the start-up to be ready", 10);
                Check.AreEqual(1, movies.Count, "the intro movie is asked for once");
                Check.AreEqual(1, requested.Count, "the early request loads once ready");
                Check.AreEqual(Application.loadedLevel + 1, requested[0], "the next scene");
                loader.BeginLoad();
                Check.AreEqual(1, requested.Count, "a second request starts no second load");
            }
            finally
            {
                GameSettings.previousLevel = previous;
                GameSettings.currentLevel = current;
            }
        }

        static Mesh Quad()
        {
            var mesh = new Mesh();
            mesh.vertices = new[] { new Vector3(-0.5f, -0.5f, 0f), new Vector3(0.5f, -0.5f, 0f), new Vector3(0.5f, 0.5f, 0f), new Vector3(-0.5f, 0.5f, 0f) };
            mesh.uv = new[] { Vector2.zero, Vector2.right, Vector2.one, Vector2.up };
            mesh.triangles = new[] { 0, 2, 1, 0, 3, 2 };
            return mesh;
        }

        internal static Material PlainMaterial()
        {
            return new Material(DeviceQualitySettings.Instance.hairMaterialDefault);
        }

        // A card at x on the plane z = 5, a unit box, its cover hidden.
        static TiltCard Card(GameTestContext context, string name, float x)
        {
            GameObject made = context.Make(name);
            made.transform.position = new Vector3(x, 0f, 5f);
            made.AddComponent<BoxCollider>();
            var card = made.AddComponent<TiltCard>();
            card.cardTransform = made.transform;
            card.tiltTransform = made.transform;
            card.cardCollider = made.GetComponent<BoxCollider>();
            card.meshFilter = made.AddComponent<MeshFilter>();
            card.meshFilter.sharedMesh = Quad();
            card.cardRenderer = made.AddComponent<MeshRenderer>();
            card.cardRenderer.sharedMaterial = PlainMaterial();
            card.cardRenderer.enabled = false;
            card.frameRenderer = card.cardRenderer;
            return card;
        }

        [GameTest]
        static IEnumerator CardsTiltInTurnAndCopyTheirMeshOnce(GameTestContext context)
        {
            TiltCard card = Card(context, "Test Card", 0f);
            var seen = new List<float>();
            for (int i = 0; i < 4; ++i)
            {
                card.NextAngle();
                seen.Add(card.CurrentAngle());
            }
            Check.AreEqual("10,-10,10,-10", string.Join(",", seen.ConvertAll(x => x.ToString()).ToArray()), "the default angles alternate");
            card.ApplyAngle();
            Check.Near(350f, Mathf.Repeat(card.tiltTransform.eulerAngles.z, 360f), 1e-3f, "the tilt is about the view axis");

            Mesh shared = card.meshFilter.sharedMesh;
            var a = new Color32(10, 20, 30, 255);
            var b = new Color32(200, 100, 50, 255);
            card.SetCardColours(a, b);
            Mesh copy = card.meshFilter.sharedMesh;
            card.SetCardColours(b, a);
            Check.AreEqual(1, card.meshCopies, "two colourings copy the mesh once");
            Check.IsTrue(copy != shared && card.meshFilter.sharedMesh == copy, "the card draws its own copy");
            Color32[] colours = copy.colors32;
            Check.IsTrue(colours.Length == 4 && colours[0].r == 10 && colours[3].r == 10 && colours[1].r == 200 && colours[2].r == 200,
                         "vertices 0 and 3 take the second colour, the others the first");

            var gauge = new ScreenWidthGauge();
            float[][] widths = { new[] { 1f, 1f, 0f }, new[] { 2.496248f, 1f, 0f }, new[] { 2.6f, 2.6f / 2.496248f, -1f },
                                 new[] { 2.496248f * 1.11f, 1.11f, 1f }, new[] { 9f, 1.11f, 1f } };
            foreach (float[] w in widths)
            {
                gauge.leftX = -w[0] / 2f;
                gauge.rightX = w[0] / 2f;
                Check.Near(w[1], gauge.Factor(), 1e-4f, "factor for a width of " + w[0]);
                if (w[2] >= 0f)
                    Check.Near(w[2], gauge.Blend(), 1e-4f, "blend for a width of " + w[0]);
                Check.IsTrue(gauge.Blend() >= 0f && gauge.Blend() <= 1f, "the blend stays in [0, 1]");
            }

            // The test data's loader holds a renderer with two materials.
            Renderer twoMaterials = GameScene.FindTransform("Render Queue Probe").GetComponent<Renderer>();
            int secondQueue = twoMaterials.materials[1].renderQueue;
            var queue = twoMaterials.gameObject.AddComponent<SetRenderQueue>();
            queue.Apply();
            Material[] instances = twoMaterials.materials;
            Check.AreEqual(3000, instances[0].renderQueue, "the first material takes the single queue");
            Check.AreEqual(secondQueue, instances[1].renderQueue, "the second keeps its own");
            Object.Destroy(queue);
            yield break;
        }

        [GameTest]
        static IEnumerator AWidePlacementBlendsTowardsItsMarker(GameTestContext context)
        {
            Transform marker = context.Make("Wide Marker").transform;
            marker.position = new Vector3(2f, 4f, 0f);
            marker.rotation = Quaternion.AngleAxis(90f, Vector3.forward);
            marker.localScale = new Vector3(3f, 3f, 3f);
            // No menu root while it wakes: it stays where it is until placed.
            WidePlacement placed = Inactive<WidePlacement>(context, "Wide Object", w => w.widePose = marker);
            float[][] blends = { new[] { 0f, 0f, 1f, 0f }, new[] { 0.5f, 1f, 2f, 45f }, new[] { 1f, 2f, 3f, 90f } };
            foreach (float[] b in blends)
            {
                placed.transform.position = Vector3.zero;
                placed.transform.rotation = Quaternion.identity;
                placed.transform.localScale = Vector3.one;
                placed.Place(b[0]);
                Check.Near(b[1], placed.transform.position.x, 1e-4f, "x at blend " + b[0]);
                Check.Near(2f * b[1], placed.transform.position.y, 1e-4f, "y at blend " + b[0]);
                Check.Near(b[2], placed.transform.localScale.x, 1e-4f, "scale at blend " + b[0]);
                Check.Near(b[3], Mathf.Repeat(placed.transform.eulerAngles.z, 360f), 1e-3f, "turn at blend " + b[0]);
            }
            yield break;
        }

        // Four cards in a row in front of the camera, in order 0..3, with
        // their slots and the picker's own clock.
        sealed class PickerFixture
        {
            public Camera camera;
            public CharacterPicker picker = new CharacterPicker();
            public float now = 100f, step = 0.05f;

            public PickerFixture(GameTestContext context, int flyerCount)
            {
                camera = MakeCamera(context);
                picker.touchCamera = camera;
                picker.clock = () => now;
                picker.deltaTime = () => step;
                picker.cards = new TiltCard[4];
                for (int i = 0; i < 4; ++i)
                    picker.cards[i] = Card(context, "Test Card " + i, -1.8f + 1.2f * i);
                picker.slots = new CharacterSlot[4];
                for (int i = 0; i < 4; ++i)
                    picker.slots[i] = new CharacterSlot();
                picker.order = new[] { 0, 1, 2, 3 };
                picker.pressProgress = new float[4];
                picker.requests = new CharacterRequest[4];
                picker.pressCurve = new AnimationCurve(new Keyframe(0f, 1f, 1f, 1f), new Keyframe(0.2f, 1.2f, 1f, 1f));
                picker.pressCurveLength = 0.2f;
                picker.dealOrigin = context.Make("Deal Origin").transform;
                picker.flyerPoolSize = flyerCount;
                picker.flyers = new FlyingItem[flyerCount];
                for (int i = 0; i < flyerCount; ++i)
                {
                    FlyingItem flyer = context.Make("Cover " + i).AddComponent<FlyingItem>();
                    flyer.item = flyer.transform;
                    flyer.picker = picker;
                    flyer.clock = () => now;
                    picker.flyers[i] = flyer;
                }
                picker.PrepareTimes();
            }

            public Vector2 OnCard(int i) { return ScreenAt(camera, picker.cards[i].transform.position); }
            public Vector2 Between(int i) { return ScreenAt(camera, picker.cards[i].transform.position + new Vector3(0.6f, 0f, 0f)); }

            public void Send(QXTouch touch) { picker.OnTouches(new List<QXTouch> { touch }); }
        }

        [GameTest]
        static IEnumerator APickerChoiceNeedsAFingerThatStartsStaysAndEndsOnAnOpenCard(GameTestContext context)
        {
            var f = new PickerFixture(context, 4);
            CharacterPicker picker = f.picker;

            QXTouch between = Touch(QXTouch.kBegan, f.Between(0));
            f.Send(between);
            MoveTo(between, QXTouch.kMoved, f.OnCard(1));
            f.Send(between);
            Check.AreEqual(-1, picker.selectedIndex, "a touch from between two cards selects nothing on arrival");
            MoveTo(between, QXTouch.kEnded, f.OnCard(1));
            f.Send(between);
            Check.IsTrue(!picker.chosen && !picker.HasTrackedTouch(), "and chooses nothing when it ends there");

            TiltCard covered = picker.cards[2];
            covered.cardRenderer.enabled = true;
            covered.SetFadeValue(1f);
            QXTouch onCover = Touch(QXTouch.kBegan, f.OnCard(2));
            f.Send(onCover);
            MoveTo(onCover, QXTouch.kEnded, f.OnCard(2));
            f.Send(onCover);
            Check.IsTrue(!picker.chosen && picker.selectedIndex == -1, "a covered card is not chosen");
            covered.cardRenderer.enabled = false;

            QXTouch press = Touch(QXTouch.kBegan, f.OnCard(1));
            f.Send(press);
            Check.AreEqual(1, picker.selectedIndex, "a press on a card selects it");
            for (int i = 0; i < 3; ++i)
                picker.UpdatePicker();
            Check.Near(0.15f, picker.pressProgress[1], 1e-5f, "the pressed card's press runs with the time");
            Check.Near(picker.pressCurve.Evaluate(0.15f), picker.cards[1].tiltTransform.localScale.x, 1e-5f, "it grows along the press curve");
            MoveTo(press, QXTouch.kMoved, f.OnCard(0));
            f.Send(press);
            Check.AreEqual(-1, picker.selectedIndex, "moving onto another card drops the selection");
            picker.UpdatePicker();
            Check.Near(0.05f, picker.pressProgress[1], 1e-5f, "and the card shrinks back twice as fast");
            MoveTo(press, QXTouch.kMoved, f.OnCard(1));
            f.Send(press);
            Check.AreEqual(1, picker.selectedIndex, "back on the first card it is selected again");
            MoveTo(press, QXTouch.kEnded, f.OnCard(1));
            f.Send(press);
            Check.IsTrue(picker.chosen && picker.selectedIndex == 1, "lifted on it, the card is chosen");
            Check.IsTrue(picker.SelectedCardTransform() == picker.cards[1].transform, "the chosen card is the selected one");
            QXTouch after = Touch(QXTouch.kBegan, f.OnCard(3));
            f.Send(after);
            Check.IsTrue(!picker.HasTrackedTouch(), "after a choice no touch is followed");
            yield break;
        }

        [GameTest]
        static IEnumerator DealsTakeTheNextFourCoversAndTheFirstPositionLeavesLast(GameTestContext context)
        {
            var f = new PickerFixture(context, 32);
            CharacterPicker picker = f.picker;
            Check.Near(1.5f / 8f, picker.minDealInterval, 1e-6f, "a deal every eighth of the deal's length at most");
            Check.Near(0.95f, picker.revealLead, 1e-6f, "the characters change 0.95 s before the deal's end");
            for (int deal = 0; deal < 8; ++deal)
            {
                f.now += 1f;
                picker.DealNext();
                for (int i = 0; i < 32; ++i)
                {
                    bool serves = i / 4 == deal;
                    Check.AreEqual(serves, picker.flyers[i].IsActive(), "cover " + i + " in deal " + deal);
                    if (serves)
                        Check.AreEqual(i % 4, picker.flyers[i].itemId, "cover " + i + " flies to its card");
                }
                float lead = picker.flyers[deal * 4].startTime - picker.flyers[deal * 4 + 3].startTime;
                Check.IsTrue(lead >= 0.225f - 0.05f && lead <= 0.225f + 0.05f, "position 0's cover leaves about 0.3 s x 3/4 later: " + lead);
                picker.DealNext();
                Check.AreEqual(((deal + 1) * 4) % 32, picker.flyerIndex, "a deal asked for again at once is ignored");
                foreach (FlyingItem flyer in picker.flyers)
                    flyer.Stop();
            }
            Check.AreEqual(0, picker.flyerIndex, "after eight deals the pool starts over");
            Check.IsTrue(Array.TrueForAll(picker.cards, c => !c.pickerFlag), "covered cards cannot be picked until their cover lands");
            picker.CardLanded(2);
            Check.IsTrue(picker.cards[2].pickerFlag && picker.cards[2].IsFadedIn(), "a landed cover shows and frees its card");
            yield break;
        }

        [GameTest]
        static IEnumerator AFlyingCoverShowsAfterItsDelayAndLandsWithItsId(GameTestContext context)
        {
            float now = 10f;
            var picker = new CharacterPicker();
            var landed = new List<int>();
            picker.landedEvent = landed.Add;
            FlyingItem cover = Inactive<FlyingItem>(context, "Test Cover", c => {
                c.item = c.transform;
                c.rendererA = c.gameObject.AddComponent<MeshRenderer>();
            });
            cover.picker = picker;
            cover.clock = () => now;
            cover.Launch(7, 2f, 1f, Vector3.zero, new Vector3(4f, 2f, 0f), 90f, 10f);
            Check.Near(14f, cover.endTime, 1e-5f, "it is forced down by twice the delay and the flight");
            float[][] frames = { new[] { 10.5f, 0f, 0f }, new[] { 11f, 1f, 0f }, new[] { 12f, 1f, 2f } };
            foreach (float[] frame in frames)
            {
                now = frame[0];
                cover.UpdateItem();
                Check.AreEqual(frame[1] == 1f, cover.visible && cover.rendererA.enabled, "shown at " + frame[0]);
                Check.Near(frame[2], cover.item.position.x, 1e-4f, "x at " + frame[0]);
            }
            Check.AreEqual(0, landed.Count, "not landed in flight");
            now = 13f;
            cover.UpdateItem();
            Check.IsTrue(!cover.IsActive() && !cover.visible && landed.Count == 1 && landed[0] == 7, "it lands at 3 s with its id");

            cover.Launch(8, 5f, 1f, Vector3.zero, Vector3.one, 0f, 0f);
            cover.duration = 50f;
            now += 7.5f;
            cover.UpdateItem();
            Check.IsTrue(!cover.IsActive() && landed.Count == 2 && landed[1] == 8, "a cover still in flight at its end time is forced down");
            yield break;
        }

        [GameTest]
        static IEnumerator ASafeAreaAnchorStaysClearOfTheTopInset(GameTestContext context)
        {
            Camera camera = MakeCamera(context);
            float[] tops = { 0f, 44f };
            foreach (float top in tops)
            {
                SafeAreaAnchor anchor = Inactive<SafeAreaAnchor>(context, "Top Anchor", a => {
                    a.camera = camera;
                    a.anchorX = 1;
                    a.anchorY = 2;
                    a.depth = 10f;
                    a.insets = () => new Vector4(top, 0f, 0f, 0f);
                });
                anchor.transform.position = new Vector3(0f, 0f, 10f);
                anchor.Place();
                float expected = camera.ScreenToWorldPoint(new Vector3(Screen.width * 0.5f, Screen.height - top, 10f)).y;
                Check.Near(expected, anchor.transform.position.y, 1e-3f, "a (1, 2) anchor with a top inset of " + top);
                Check.Near(0f, anchor.transform.position.x, 1e-3f, "centred");
            }
            yield break;
        }

        sealed class AnalyticsCapture : IDisposable
        {
            readonly Action<string, Dictionary<string, object>> m_Saved = GameAnalytics.send;
            readonly SalonCharacter m_Character = ChosenCharacter.character;
            readonly CharacterRequest m_Request = ChosenCharacter.request;
            public readonly List<KeyValuePair<string, Dictionary<string, object>>> sent = new List<KeyValuePair<string, Dictionary<string, object>>>();

            public AnalyticsCapture()
            {
                GameAnalytics.send = (name, p) => sent.Add(new KeyValuePair<string, Dictionary<string, object>>(name, p));
            }

            public void Dispose()
            {
                GameAnalytics.send = m_Saved;
                ChosenCharacter.character = m_Character;
                ChosenCharacter.request = m_Request;
            }
        }

        [GameTest]
        static IEnumerator FrameRateSamplesRoundHalvesToEvenAndSkipTheFirstSecond(GameTestContext context)
        {
            GameAnalytics analytics = context.Make("Test Analytics").AddComponent<GameAnalytics>();
            analytics.enabled = false;
            using (var capture = new AnalyticsCapture())
            {
                Check.IsTrue(analytics.AverageFrameRate() == 0 && analytics.MinFrameRate() == 60, "without samples: 0 and 60");
                analytics.OnApplicationPause(true);
                Check.AreEqual(1, capture.sent.Count, "outside the salon only the average is reported");
                Check.AreEqual(0, capture.sent[0].Value[GameAnalytics.kAverageKey], "an average of 0");
                analytics.sampleInterval = 0.03f;
                analytics.StartSampling(1f);
                float start = analytics.samplingStartTime;
                analytics.Sample(start + 0.5f, 1f / 30f, 1f);
                Check.AreEqual(0, analytics.frameCount, "frames of the first second do not count");
                float[][] samples = { new[] { 59.5f, 60.5f, 1f, 60f }, new[] { 58f, 59f, 1f, 58f }, new[] { 59f, 60f, 1f, 60f },
                                      new[] { 60f, 60f, 0f, 0f } };
                float now = start + 1.5f;
                foreach (float[] s in samples)
                {
                    analytics.Sample(now += 0.02f, 1f / s[0], s[2]);
                    analytics.Sample(now += 0.02f, 1f / s[1], s[2]);
                    Check.AreEqual((int)s[3], analytics.samples[analytics.samples.Count - 1],
                                   "rates " + s[0] + " and " + s[1] + " at time scale " + s[2]);
                }
                Check.AreEqual(0, analytics.MinFrameRate(), "the lowest sample is kept");
                Check.AreEqual((60 + 58 + 60 + 0) / 4, analytics.AverageFrameRate(), "the average of the samples");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AChosenCharacterIsReportedWithItsStyle(GameTestContext context)
        {
            using (var capture = new AnalyticsCapture())
            {
                ChosenCharacter.character = null;
                GameAnalytics.TrackCharacterChosen();
                GameAnalytics.TrackPhotoTaken();
                Check.AreEqual(0, capture.sent.Count, "without a chosen character nothing is sent");
                GameObject customer = context.Make("Customer Test");
                customer.SetActive(false);
                ChosenCharacter.character = customer.AddComponent<SalonCharacter>();
                ChosenCharacter.request = new CharacterRequest();
                GameAnalytics.TrackCharacterChosen();
                Check.AreEqual(1, capture.sent.Count, "a choice is one event");
                Check.AreEqual(GameAnalytics.kCharacterChosenEvent, capture.sent[0].Key, "the choice's event");
                Check.AreEqual("Customer Test", capture.sent[0].Value[GameAnalytics.kCharacterKey], "the template's name");
                Check.AreEqual(GameAnalytics.kNoStyle, capture.sent[0].Value[GameAnalytics.kStyleKey], "no look: the default text");
            }
            yield break;
        }

        static CameraRig Rig(GameTestContext context, out Camera camera)
        {
            Camera made = MakeCamera(context);
            camera = made;
            Transform wide = context.Make("Wide Mark").transform, close = context.Make("Close Mark").transform;
            Transform wideLook = context.Make("Wide Look").transform, closeLook = context.Make("Close Look").transform;
            wide.position = new Vector3(0f, 2f, -8f);
            close.position = new Vector3(0f, 1f, -3f);
            wideLook.position = new Vector3(0f, 1f, 0f);
            closeLook.position = new Vector3(0f, 0.8f, 0f);
            return Inactive<CameraRig>(context, "Test Rig", r => {
                AnimationCurve linear = new AnimationCurve(new Keyframe(0f, 0f, 1f, 1f), new Keyframe(1f, 1f, 1f, 1f));
                r.positionBlend = new TransformBlend { from = wide, to = close, curve = linear };
                r.lookBlend = new TransformBlend { from = wideLook, to = closeLook, curve = linear };
                r.rigTransform = r.transform;
                r.camera = made;
                r.cameraTransform = made.transform;
                r.swayCurveX = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 1f));
            });
        }

        [GameTest]
        static IEnumerator TheCameraRigRampsSnapsAndSways(GameTestContext context)
        {
            Camera camera;
            CameraRig rig = Rig(context, out camera);
            rig.ZoomOut();
            for (int i = 0; i < 4; ++i)
                rig.Step(0.25f);
            Check.IsTrue(rig.zoom == 0f, "zooming out from 1 reaches exactly 0 after one second: " + rig.zoom);
            rig.Step(0.25f);
            Check.IsTrue(rig.zoom == 0f, "and stays there");
            Check.Near(-8f, rig.transform.position.z, 1e-4f, "at the wide mark");
            rig.SnapIn();
            rig.Step(0.5f);
            Check.IsTrue(rig.zoom == 1f, "a snap in holds the close view");
            rig.SnapOut();
            rig.Step(0.5f);
            Check.IsTrue(rig.zoom == 0f, "a snap out holds the wide view");

            rig.swayWeight = 0f;
            rig.Step(0.1f);
            Vector3 straight = (rig.lookPoint - rig.position).normalized;
            Check.IsTrue(Vector3.Dot(straight, rig.transform.forward) > 0.99999f, "without sway the rig looks at the point");
            rig.swayWeight = 1f;
            rig.swayAmplitude = 0.5f;
            rig.Step(0.1f);
            Check.IsTrue(Vector3.Dot(straight, rig.transform.forward) < 0.9999f, "with sway it looks beside it");

            object[][] kinds = { new object[] { 1, new Vector3(0.015f, 0f, -0.7f), 22f }, new object[] { 0, Vector3.zero, 20f },
                                 new object[] { 2, Vector3.zero, 20f } };
            foreach (object[] k in kinds)
            {
                rig.longScreenKind = () => (KavoGrowTool.LongScreenKind)(int)k[0];
                rig.PlaceCamera((int)rig.longScreenKind());
                Check.IsTrue(Vector3.Distance((Vector3)k[1], camera.transform.localPosition) < 1e-5f, "camera place for kind " + k[0]);
                Check.AreEqual((float)k[2], camera.farClipPlane, "far plane for kind " + k[0]);
            }
            yield break;
        }
    }
}
