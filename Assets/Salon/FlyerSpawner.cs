using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // Keeps a pool of path flyers and, per spawn entry, sends one flyer at a
    // time on its way at random intervals.
    public class FlyerSpawner : Singleton<FlyerSpawner>
    {
        public List<FlyerEntry> entries = new List<FlyerEntry>();
        public PathFlyer flyerPrefab;
        public int instancesPerEntry = 2;
        public List<FlyerSpeedCurve> speedCurves = new List<FlyerSpeedCurve>();
        [NonSerialized] public List<PathFlyer> pool = new List<PathFlyer>();

        // Where pooled flyers wait, out of every view.
        static readonly Vector3 kParked = Vector3.down * 42f;

        protected override void Awake()
        {
            base.Awake();
            Init();
        }

        internal void Init()
        {
            pool = new List<PathFlyer>(instancesPerEntry * entries.Count);
            for (int e = 0; e < entries.Count; ++e)
            {
                for (int i = 0; i < instancesPerEntry; ++i)
                {
                    var flyer = (PathFlyer)Object.Instantiate(flyerPrefab);
                    flyer.transform.SetParent(transform, false);
                    flyer.transform.localPosition = Vector3.zero;
                    flyer.transform.localRotation = Quaternion.identity;
                    flyer.gameObject.SetActive(false);
                    flyer.transform.position = kParked;
                    pool.Add(flyer);
                }
                entries[e].Init(this);
            }
        }

        void Update()
        {
            for (int i = 0; i < entries.Count; ++i)
                entries[i].Update();
        }

        public void ReturnToPool(PathFlyer flyer)
        {
            flyer.gameObject.SetActive(false);
            pool.Add(flyer);
        }

        public PathFlyer TakeFromPool()
        {
            PathFlyer flyer = pool[0];
            pool.RemoveAt(0);
            return flyer;
        }
    }

    // A speed curve a flyer may pick (a record, so scene data can list them).
    [Serializable]
    public class FlyerSpeedCurve
    {
        public AnimationCurve curve = new AnimationCurve();
    }

    // One spawn entry: the paths its flyers follow (the first one) and the
    // template whose scale they take; one flyer at a time.
    [Serializable]
    public class FlyerEntry
    {
        public const float kFirstWaitMin = 5f;
        public const float kFirstWaitMax = 8f;
        public const float kWaitMin = 5f;
        public const float kWaitMax = 10f;

        public BezierPath[] paths = new BezierPath[0];
        public Transform template;
        [NonSerialized] public FlyerSpawner spawner;
        [NonSerialized] public List<PathFlyer> active = new List<PathFlyer>();
        [NonSerialized] public float nextTime;

        public FlyerEntry()
        {
        }

        public void Init(FlyerSpawner owner)
        {
            spawner = owner;
            if (active == null)
                active = new List<PathFlyer>();
            nextTime = Time.time + Random.Range(kFirstWaitMin, kFirstWaitMax);
            template.gameObject.SetActive(false);
        }

        public void Update()
        {
            float now = Time.time;
            for (int i = active.Count - 1; i >= 0; --i)
            {
                PathFlyer flyer = active[i];
                if (!flyer.UpdateFlight())
                    continue;
                active.RemoveAt(i);
                spawner.ReturnToPool(flyer);
                nextTime = now + Random.Range(kWaitMin, kWaitMax);
            }
            if (now > nextTime)
            {
                PathFlyer flyer = spawner.TakeFromPool();
                flyer.Launch(this, spawner);
                active.Add(flyer);
                // No new flyer until this one has arrived.
                nextTime = float.PositiveInfinity;
            }
        }
    }
}
