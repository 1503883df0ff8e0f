using System;
using System.Collections.Generic;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // A passing flyer of the salon's windows: it travels once along its
    // entry's first path at a randomised, curve-shaped speed, bobs, shows a
    // random mesh at a random size and plays a loop whose pan follows its
    // screen place and whose volume falls towards the screen's edges. Its
    // spawn entry drives it every frame and pools it when it arrives.
    public class PathFlyer : ScriptBehaviour
    {
        public FollowerSnapper snapper;
        public MeshFilter meshFilter;
        public Mesh[] meshes = new Mesh[0];
        public Transform body;
        public GameObject[] nightObjects = new GameObject[0];
        [NonSerialized] public FlyerSpawner spawner;
        [NonSerialized] public FlyerEntry entry;
        [NonSerialized] public float age;
        [NonSerialized] public float progress;
        [NonSerialized] public float speed;
        [NonSerialized] public AnimationCurve speedCurve;
        [NonSerialized] public float speedCurveLength;
        [NonSerialized] public Vector3 restPosition;
        [NonSerialized] public float bobLength;
        public AnimationCurve bobCurve = new AnimationCurve();
        public float bobRate = 1f;
        public LoopSoundDefinition loopSound;
        [NonSerialized] public PooledSoundSource loopSource;
        [NonSerialized] public float pitchBase;
        [NonSerialized] public int screenWidth;

        public const float kMinSpeed = 0.075f;
        public const float kMaxSpeed = 0.2f;

        void Awake()
        {
            restPosition = body.localPosition;
            if (bobCurve != null && bobCurve.length > 0)
                bobLength = LastKeyTime(bobCurve);
            screenWidth = Screen.width;
        }

        public static float LastKeyTime(AnimationCurve curve)
        {
            Keyframe[] keys = curve.keys;
            return keys[keys.Length - 1].time;
        }

        // A curve read cyclically over its length; one whose last key is at
        // time 0 has no cycle and is read at 0 (the modulo would give NaN
        // and stop the flyer for good).
        public static float Cyclic(AnimationCurve curve, float t, float length)
        {
            return curve.Evaluate(length > 0f ? t % length : 0f);
        }

        // Whether it finished on its first step.
        public bool Launch(FlyerEntry flyerEntry, FlyerSpawner flyerSpawner)
        {
            for (int i = 0; i < nightObjects.Length; ++i)
                nightObjects[i].SetActive(TimeOfDay.lightsOn);
            entry = flyerEntry;
            spawner = flyerSpawner;
            gameObject.SetActive(true);
            age = 0f;
            progress = 0f;
            BezierPath path = entry.paths[0];
            path.UpdatePath(true);
            transform.localScale = entry.template.localScale;
            speedCurve = spawner.speedCurves[Random.Range(0, spawner.speedCurves.Count)].curve;
            speedCurveLength = LastKeyTime(speedCurve);
            speed = Random.Range(kMinSpeed, kMaxSpeed);
            pitchBase = speed + 0.9f;
            meshFilter.sharedMesh = meshes[Random.Range(0, meshes.Length)];
            body.localScale = new Vector3(Random.Range(0.9f, 1.1f), Random.Range(0.9f, 1.1f), 1f);
            if (snapper != null)
                snapper.Snap();
            return UpdateFlight();
        }

        // The loop's pan and volume at a screen x: full in the middle, half at
        // the edges, nothing beyond half a screen outside.
        public static void LoopLevels(float screenX, int width, out float pan, out float volume)
        {
            float clamped = Mathf.Clamp(screenX, 0f, width);
            pan = (clamped / Screen.width - 0.5f) * 0.8f;
            volume = 1f - Mathf.Abs(screenX / width - 0.5f);
        }

        // One frame of the journey; true once the end is reached. (Driven by
        // its entry, not by the engine's update.)
        public bool UpdateFlight()
        {
            float deltaTime = Time.deltaTime;
            age += deltaTime;
            progress += deltaTime * speed * Cyclic(speedCurve, age, speedCurveLength);
            Vector3 position = entry.paths[0].GetPoint(progress);
            transform.position = position;
            float bob = Cyclic(bobCurve, progress * bobRate, bobLength);
            body.localPosition = new Vector3(restPosition.x, restPosition.y + bob, restPosition.z);
            GameController root = GameController.GetRoot();
            float screenX = root.cameraModule.camera.WorldToScreenPoint(position).x;
            float pan, volume;
            LoopLevels(screenX, screenWidth, out pan, out volume);
            float e = Mathf.Clamp01(1f - progress);
            if (volume > 0f && !root.IsFinishing)
                loopSource = SoundHelpers.PlaySoundOn(loopSound, loopSource, pan, volume, pitchBase - 0.2f * e);
            return progress >= 1f;
        }
    }

    // Moves every follower to its anchor's position.
    public class FollowerSnapper : ScriptBehaviour
    {
        [Serializable]
        public class Pair
        {
            public Transform anchor;
            public Transform follower;
        }

        public List<Pair> pairs = new List<Pair>();

        public void Snap()
        {
            for (int i = 0; i < pairs.Count; ++i)
                pairs[i].follower.position = pairs[i].anchor.position;
        }
    }
}
