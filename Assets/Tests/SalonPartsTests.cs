using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class SalonPartsTests
    {
        static StripSlider SalonStrip()
        {
            return GameScene.FindTransform("Strip Slider").GetComponent<StripSlider>();
        }

        static QXTouch TouchAtX(float x)
        {
            var touch = new QXTouch();
            touch.Begin(0, new Vector2(x, 100), Time.time);
            return touch;
        }

        [GameTest]
        static IEnumerator TheStripHasAMarkerPerStationAndDragsOnlyTowardsOne(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            StripSlider strip = SalonStrip();
            float[] expected = { 0f, 1f / 3f, 2f / 3f, 1f };
            Check.AreEqual(expected.Length, strip.items.Length, "a marker per station");
            Vector3 first = strip.items[0].startPosition, last = strip.items[3].startPosition;
            // The salon's camera looks down +z: the strip runs along +x from its left end.
            Check.IsTrue(strip.stripCamera.WorldToScreenPoint(first).x < strip.stripCamera.WorldToScreenPoint(last).x,
                         "the first station's marker is on the left");
            Bounds area = strip.stripCollider.bounds;
            Check.Near(area.center.x - area.extents.x / 10f, first.x, 1e-4f, "the strip starts at its area's left edge (before it was widened)");
            for (int i = 0; i < expected.Length; ++i)
            {
                Check.Near(expected[i], strip.items[i].position, 1e-6f, "marker " + i + "'s place");
                Vector3 along = first + new Vector3(1f, 0f, 0f) * (last - first).magnitude * expected[i];
                PathTests.Near(along, strip.items[i].startPosition, "marker " + i + " on the strip");
            }
            Check.Near(1f / 6f, strip.halfStep, 1e-6f, "half a step");
            Check.IsTrue(strip.halfSpacing > 1f, "half a marker spacing in pixels: " + strip.halfSpacing);

            float handleX = strip.stripCamera.WorldToScreenPoint(strip.handle.transform.position).x;
            // (offset from the handle in half spacings) -> direction
            float[,] directions = { { 0f, 0f }, { 0.9f, 0f }, { -0.9f, 0f }, { 1.5f, -1f }, { -1.5f, 1f }, { 4f, -1f } };
            for (int i = 0; i < directions.GetLength(0); ++i)
                Check.Near(directions[i, 1], strip.DragDirection(TouchAtX(handleX + directions[i, 0] * strip.halfSpacing)), 0f,
                           "a touch " + directions[i, 0] + " half spacings from the handle");

            float saved = strip.viewPosition;
            // (view position, direction) -> possible
            var moves = new[] {
                new { view = 0f, direction = 1f, possible = false }, new { view = 0f, direction = -1f, possible = true },
                new { view = 1f, direction = -1f, possible = false }, new { view = 1f, direction = 1f, possible = true },
                new { view = 0.5f, direction = 0f, possible = false },
            };
            foreach (var m in moves)
            {
                strip.viewPosition = m.view;
                Check.AreEqual(m.possible, strip.CanMove(m.direction), "at " + m.view + " towards " + m.direction);
            }
            strip.viewPosition = saved;

            // A drag must start and stay on the strip, away from the handle, and not be a quick gesture.
            yield return GameTestContext.WaitUntil(() => !strip.stationModule.viewMover.IsMoving, "the view to reach its station", 60);
            strip.HandlePosition();
            Vector3 centre = strip.stripCamera.WorldToScreenPoint(strip.stripCollider.bounds.center);
            float aside = strip.stripCamera.WorldToScreenPoint(strip.handle.transform.position).x + 2f * strip.halfSpacing;
            Func<Vector2, Vector2, float, bool> drag = (from, to, age) =>
            {
                var touch = new QXTouch();
                touch.Begin(0, from, Time.time - age);
                touch.position = to;
                touch.phase = QXTouch.kMoved;
                return strip.IsStripDrag(touch);
            };
            var onStrip = new Vector2(aside, centre.y);
            var nearby = new Vector2(aside + 30f, centre.y);
            var above = new Vector2(aside, centre.y + 200f);
            Check.IsTrue(drag(nearby, onStrip, 1f), "a slow drag along the strip beside the handle");
            Check.IsTrue(!drag(above, onStrip, 1f), "a drag that started above the strip");
            Check.IsTrue(!drag(nearby, above, 1f), "a drag that left the strip");
            Check.IsTrue(!drag(new Vector2(aside + 100f, centre.y), onStrip, 0.1f), "a quick swipe");

            yield return GameTestContext.WaitUntil(() => !strip.popping && !strip.handle.intro, "the pop-in and the handle's intro", 60);
            for (int i = 0; i < strip.items.Length; ++i)
                PathTests.Near(strip.items[i].fullScale, strip.items[i].transform.localScale, "marker " + i + " popped in");

            // The intro runs to its end before a move counts as held.
            ViewMover view = strip.stationModule.viewMover;
            yield return GameTestContext.WaitUntil(() => !view.IsMoving && !strip.handle.held, "the view to settle", 60);
            strip.RestartHandle();
            float speed = view.speed;
            view.speed = 0.5f;
            view.target = view.current > 0.5f ? 0f : 1f;
            int introFrames = 0;
            while (strip.handle.intro && introFrames < 60)
            {
                Check.IsTrue(!strip.handle.held, "not held during the intro, frame " + introFrames);
                yield return null;
                ++introFrames;
            }
            Check.IsTrue(introFrames > 1 && view.IsMoving, "the intro took frames while the view moved: " + introFrames);
            yield return null;
            Check.IsTrue(strip.handle.held, "after the intro the moving view holds the handle");
            PathTests.Near(strip.handle.baseScale * strip.activeScale, strip.handle.toScale, "growing to the active scale");
            view.speed = speed;
        }

        // The touch code takes a slow drag that begins on the strip beside the
        // handle and steps the view one station at a time towards the finger:
        // dragged two markers along, the next station comes, then the one after.
        [GameTest]
        static IEnumerator ADragAlongTheStripBringsTheNextStationThenTheOneAfter(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAtRest();
            var provider = new ScriptedTouchSource[1];
            yield return SalonRootTests.ScriptTheSalonsTouches(provider);
            StripSlider strip = SalonStrip();
            StationModule stations = strip.stationModule;
            ViewMover view = stations.viewMover;
            Check.IsTrue(stations.switchedOn && !stations.locked, "the stations are on after the entrance");
            stations.SelectStation(stations.stations[0].id);
            yield return GameTestContext.WaitUntil(() => !view.IsMoving, "the view to reach the first station", 60);
            yield return null;
            Camera camera = strip.stripCamera;
            Vector3 handle = camera.WorldToScreenPoint(strip.handle.transform.position);
            float spacing = 2f * strip.halfSpacing;
            Check.Near(camera.WorldToScreenPoint(strip.items[0].startPosition).x, handle.x, 1f, "the handle on the first marker");

            // Down beside the handle, towards the second marker, then on to the third over a second.
            var from = new Vector2(handle.x + 0.75f * spacing, handle.y);
            var to = new Vector2(handle.x + 2f * spacing, handle.y);
            var touch = new QXTouch();
            touch.Begin(0, from, Time.time);
            provider[0].Queue(touch);
            yield return null;
            Check.IsTrue(touch.claimed && strip.dragTouch == touch, "the strip takes the touch");
            Check.IsTrue(stations.current == stations.stations[1], "the next station is chosen");
            var reached = new List<int>();
            for (int step = 1; step <= 30; ++step)
            {
                provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kMoved, Vector2.Lerp(from, to, step / 30f)));
                yield return null;
                int at = stations.stations.IndexOf(stations.current);
                if (reached.Count == 0 || reached[reached.Count - 1] != at)
                    reached.Add(at);
            }
            for (int still = 0; still < 20; ++still)
            {
                provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kMoved, to));
                yield return null;
            }
            Check.AreEqual("1,2", string.Join(",", reached.ConvertAll(i => i.ToString()).ToArray()), "one station after the other");
            Check.Near(stations.NormalisedPosition(2), view.target, 1e-6f, "the view goes to the third station");
            Check.IsTrue(!view.IsMoving, "and reaches it");
            Check.Near(camera.WorldToScreenPoint(strip.items[2].startPosition).x,
                       camera.WorldToScreenPoint(strip.handle.transform.position).x, 1f, "the handle under the finger");
            provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kEnded, to));
            yield return null;
            yield return null;
            Check.IsTrue(strip.dragTouch == null, "the strip lets the ended touch go");
            Check.IsTrue(stations.current == stations.stations[2], "the station stays");
        }

        // A strip of its own over the salon's camera, built when its object wakes.
        static IEnumerator BuildStrip(GameTestContext context, StripSlider[] built)
        {
            GameObject made = context.Make("Test Strip");
            made.SetActive(false);
            made.transform.position = new Vector3(0f, 0.35f, -4.5f);
            made.AddComponent<BoxCollider>();
            GameObject marker = context.Make("Test Marker");
            marker.transform.position = made.transform.position;
            var strip = made.AddComponent<StripSlider>();
            strip.itemParent = made.transform;
            strip.template = marker.transform;
            strip.stripCollider = made.GetComponent<BoxCollider>();
            made.SetActive(true);
            yield return null;
            built[0] = strip;
        }

        [GameTest]
        static IEnumerator ATallUprightScreenRaisesTheStripAndALoneStationNeverDrags(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            Func<int> kind = StripSlider.longScreenKind;
            GameController root = GameController.GetRoot();
            StationModule stations = root.stationModule;
            var built = new StripSlider[1];
            try
            {
                StripSlider.longScreenKind = () => StripSlider.kTallUpright;
                yield return BuildStrip(context, built);
                PathTests.Near(new Vector3(0f, 0.68f, -4.5f), built[0].transform.position, "raised by 0.33 in its own plane");

                StripSlider.longScreenKind = () => 0;
                var lone = new StationModule();
                lone.stations.Add(new Station { id = 7, position = Vector3.zero });
                root.stationModule = lone;
                yield return BuildStrip(context, built);
                StripSlider strip = built[0];
                Check.AreEqual(1, strip.items.Length, "one marker");
                Check.Near(0f, strip.items[0].position, 0f, "at the strip's start");
                Check.Near(0f, strip.halfStep, 0f, "no half step");
                Vector3 at = strip.items[0].startPosition;
                Check.IsTrue(!float.IsNaN(at.x) && !float.IsInfinity(at.x), "a finite marker position: " + at);
                Check.IsTrue(!strip.CanMove(1f) && !strip.CanMove(-1f), "a lone station never drags");
                PathTests.Near(at, strip.HandlePosition(), "the handle sits on the lone marker");
            }
            finally
            {
                StripSlider.longScreenKind = kind;
                root.stationModule = stations;
            }
        }

        static Color32[] RenderView(Camera camera, int width, int height)
        {
            RenderTexture rt = RenderTexture.GetTemporary(width, height, 24);
            RenderTexture target = camera.targetTexture, active = RenderTexture.active;
            var picture = new Texture2D(width, height, TextureFormat.RGB24, false);
            try
            {
                camera.targetTexture = rt;
                camera.Render();
                RenderTexture.active = rt;
                picture.ReadPixels(new Rect(0f, 0f, width, height), 0, 0);
                picture.Apply();
                return picture.GetPixels32();
            }
            finally
            {
                camera.targetTexture = target;
                RenderTexture.active = active;
                RenderTexture.ReleaseTemporary(rt);
                VelmoEngine.Object.Destroy(picture);
            }
        }

        // Every burst copy draws with a material, and a burst played in
        // front of the salon camera shows in its picture where it plays.
        [GameTest]
        static IEnumerator TheSalonsBurstsDrawWhereTheyPlay(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAtRest();
            GameController root = GameController.GetRoot();
            ParticleEffectsManager effects = root.particleEffects;
            for (int p = 0; p < effects.pools.Length; ++p)
                foreach (ParticleSystem instance in effects.pools[p].instances)
                {
                    Renderer drawn = instance.GetComponent<Renderer>();
                    Check.IsTrue(drawn != null && drawn.sharedMaterial != null, "pool " + p + ": " + instance.name + " has a material");
                }
            Camera camera = root.cameraModule.camera;
            const int side = 128;
            Color32[] before = RenderView(camera, side, side);
            Vector3 at = camera.transform.position + camera.transform.forward * 1.5f;
            effects.EmitColouredAt(0, 40, at, new Color(1f, 0f, 1f, 1f), 2f);
            yield return null;
            Color32[] after = RenderView(camera, side, side);
            int changed = 0;
            for (int y = side / 4; y < 3 * side / 4; ++y)
                for (int x = side / 4; x < 3 * side / 4; ++x)
                {
                    Color32 a = before[y * side + x], b = after[y * side + x];
                    if (Mathf.Abs(a.r - b.r) + Mathf.Abs(a.g - b.g) + Mathf.Abs(a.b - b.b) > 30)
                        ++changed;
                }
            Check.IsTrue(changed > 50, "the burst shows in the middle of the view (" + changed + " pixels changed)");
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
        }

        [GameTest]
        static IEnumerator ParticlePoolsTakeTurnsAndKeepTheirColouredSize(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            ParticleEffectsManager effects = GameController.GetRoot().particleEffects;
            ParticlePool pool = effects.pools[0];
            Check.AreEqual(3, pool.instances.Length, "the first pool has three instances");
            pool.ResetIndex();
            int[] order = { 1, 2, 0, 1 };
            for (int i = 0; i < order.Length; ++i)
            {
                var at = new Vector3(i, 1, -0.4f);
                effects.PlayAt(0, at);
                Check.AreEqual(order[i], pool.nextIndex, "play " + (i + 1) + " uses instance " + order[i]);
                PathTests.Near(at, pool.instances[order[i]].transform.position, "the instance moved to the burst");
            }
            Check.AreEqual(order.Length, pool.GetPlayCount(), "plays counted");

            Check.Near(0.3f, pool.baseStartSize, 1e-6f, "the prefab's start size");
            var pink = new Color(1f, 0.4f, 0.7f, 1f);
            effects.EmitColouredAt(0, 5, new Vector3(0, 1, -0.4f), pink, 2f);
            Check.Near(0.6f, pool.instances[0].startSize, 1e-6f, "twice the start size");
            effects.EmitAt(0, 5, new Vector3(1, 1, -0.4f));
            Check.Near(0.6f, pool.instances[0].startSize, 1e-6f, "a later burst keeps the size");
            Color kept = pool.instances[0].startColor;
            Check.IsTrue(Mathf.Abs(kept.r - pink.r) < 1e-3f && Mathf.Abs(kept.g - pink.g) < 1e-3f, "and the colour: " + kept);

            ParticleSystem prefab = effects.pools[1].prefab.GetComponent<ParticleSystem>();
            int children = effects.effectParent.childCount;
            ToolEffect first = effects.GetSharedEffect(prefab);
            ToolEffect second = effects.GetSharedEffect(prefab);
            Check.IsTrue(first != null && ReferenceEquals(first, second), "one shared record per prefab");
            Check.AreEqual(children + 1, effects.effectParent.childCount, "one instance made");
            Check.IsTrue(first.particles != null && first.particles.gameObject != effects.pools[1].prefab, "the record holds the copy");
            Check.IsTrue(effects.GetSharedEffect(null) == null, "no prefab, no effect");

            ParticleSystem spawned = effects.SpawnEffect(prefab);
            PathTests.Near(new Vector3(0, -666, 0), spawned.transform.position, "a spawned effect waits far below");
            Check.IsTrue(spawned.transform.parent == effects.effectParent && effects.spawnedEffects.Contains(spawned), "under the salon, listed");

            var onPlane = new Vector3(0.3f, 1.1f, -0.4f);
            PathTests.Near(onPlane, effects.ProjectOntoEffectPlane(onPlane), "a point on the plane stays");
            Vector3 projected = effects.ProjectOntoEffectPlane(new Vector3(0.3f, 1.1f, 2f));
            Check.Near(-0.4f, projected.z, 1e-4f, "a point behind the plane comes onto it");
            // A camera past the plane, looking away from it: its rays never meet it.
            Camera salonCamera = effects.effectCamera;
            GameObject beyond = context.Make("Camera Past The Plane");
            beyond.transform.position = new Vector3(0f, 1f, 5f);
            effects.effectCamera = beyond.AddComponent<Camera>();
            try
            {
                var ahead = new Vector3(0.2f, 1.1f, 8f);
                PathTests.Near(ahead, effects.ProjectOntoEffectPlane(ahead), "a ray that misses the plane keeps the point");
            }
            finally
            {
                effects.effectCamera = salonCamera;
            }
        }

        static DragFollower Follower(GameTestContext context)
        {
            GameObject made = context.Make("Test Follower");
            made.transform.position = new Vector3(0f, 1.2f, -1f);
            made.transform.localScale = new Vector3(0.2f, 0.2f, 0.2f);
            var follower = made.AddComponent<DragFollower>();
            follower.StartUp(GameController.GetRoot());
            follower.enabled = false;
            return follower;
        }

        [GameTest]
        static IEnumerator ADrivenFollowerMovesForOneSecondAndShrinksAwayWhenTheSalonFinishes(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            DragFollower follower = Follower(context);
            const float dt = 1f / 30f;
            float now = 100f;
            follower.Drive(follower.transform.position + new Vector3(0.5f, 0f, 0.2f));
            int frames = 0;
            for (int i = 0; i < 40; ++i)
            {
                follower.target = follower.transform.position + new Vector3(1f, 0f, 0f);
                Vector3 before = follower.transform.position;
                follower.Follow(dt, now += dt);
                if (follower.transform.position != before)
                    ++frames;
                else
                    Check.IsTrue(frames == 30, "still at frame " + i + " after " + frames + " moving frames");
            }
            Check.AreEqual(30, frames, "frames of motion after one drive");

            follower.activeTime = 1f;
            follower.target = follower.transform.position;
            follower.speed = 0f;
            follower.Follow(dt, now += dt);
            Vector3 scale = follower.transform.localScale;
            Check.IsTrue(scale.x == scale.y && scale.y == scale.z, "a still follower scales uniformly: " + scale);
            Check.Near(follower.currentScale, scale.x, 1e-6f, "by its current scale");

            GameController root = GameController.GetRoot();
            try
            {
                root.finishing = true;
                follower.Follow(dt, now += dt);
                Check.Near(Mathf.Lerp(1f, 0f, follower.growCurve.Evaluate(dt)), follower.finishFactor, 1e-5f, "the first finishing frame");
                for (int i = 0; i < 30; ++i)
                    follower.Follow(dt, now += dt);
                Check.Near(0f, follower.transform.localScale.x, 1e-6f, "shrunk away while finishing");
            }
            finally
            {
                root.finishing = false;
            }
        }

        [GameTest]
        static IEnumerator AFollowerKeepsItsTargetWhenTheRayMissesItsPlane(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAfterEntrance();
            DragFollower follower = Follower(context);
            Vector3 eye = follower.followCamera.transform.position;
            Vector3 start = follower.target;
            // Level with the camera: the ray runs along the follower's level plane.
            follower.Drive(new Vector3(eye.x + 0.5f, eye.y, eye.z + 5f));
            PathTests.Near(start, follower.target, "a parallel ray keeps the target");
            // Above the camera: the plane lies behind the ray.
            follower.Drive(new Vector3(eye.x, eye.y + 2f, eye.z + 3f));
            PathTests.Near(start, follower.target, "a ray away from the plane keeps the target");
            Check.IsTrue(follower.driven && follower.activeTime == 1f, "still a drive");
            Vector3 onPlane = new Vector3(0.4f, start.y, 0.5f);
            follower.Drive(onPlane);
            PathTests.Near(onPlane, follower.target, "a point on the plane is the target");
        }

        [GameTest]
        static IEnumerator ATransformBlendFollowsItsCurve(GameTestContext context)
        {
            var blend = new TransformBlend();
            blend.from = context.Make("From").transform;
            blend.to = context.Make("To").transform;
            blend.to.position = new Vector3(2, 4, 6);
            blend.to.rotation = Quaternion.Euler(0, 0, 90);
            PathTests.Near(new Vector3(2, 4, 6), blend.EvaluatePosition(0.3f), "the default curve holds 1");
            blend.curve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f));
            PathTests.Near(new Vector3(1, 2, 3), blend.EvaluatePosition(0.5f), "half way");
            blend.curve = new AnimationCurve(new Keyframe(0f, -1f), new Keyframe(1f, 2f));
            PathTests.Near(Vector3.zero, blend.EvaluatePosition(0f), "clamped below");
            PathTests.Near(blend.to.up, blend.EvaluateUp(1f), "clamped above");
            yield break;
        }
    }
}
