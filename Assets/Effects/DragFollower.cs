using System;
using VelmoEngine;

namespace KavoSalon
{
    // An object that chases the point a tool works at: it lags behind, grows
    // while driven, squashes across its motion and shrinks away when the
    // salon finishes.
    public class DragFollower : ScriptBehaviour
    {
        public bool following = true;
        public GameController controller;
        public Camera followCamera;
        public AnimationCurve squashCurve;
        public AnimationCurve growCurve;
        public AnimationCurve shrinkCurve;
        public AnimationCurve followCurve;
        public Vector3 target;
        public Plane plane;
        public bool planeReady;
        public float activeTime;
        public bool driven;
        public bool lastDriven;
        public float baseScale;
        public float grownScale;
        public float currentScale;
        public float scaleFrom;
        public float scaleTo;
        public AnimationCurve scaleCurve;
        public float scaleStart;
        public float speed;
        public float finishFactor = 1f;

        void Start()
        {
            StartUp(GameController.GetRoot());
        }

        internal void StartUp(GameController root)
        {
            controller = root;
            followCamera = root.cameraModule.camera;
            SalonTuning tuning = root.tuning;
            growCurve = tuning.followGrowCurve;
            squashCurve = tuning.followSquashCurve;
            shrinkCurve = tuning.followShrinkCurve;
            followCurve = tuning.followSpeedCurve;
            baseScale = currentScale = transform.localScale.x;
            grownScale = 1.5f * baseScale;
            scaleFrom = scaleTo = baseScale;
            scaleCurve = growCurve;
            target = transform.position;
        }

        // Chases the point as seen from the camera on the follower's own plane;
        // a ray that misses the plane keeps the previous target.
        public void Drive(Vector3 point)
        {
            if (!planeReady)
            {
                plane = new Plane(-transform.up, transform.position);
                planeReady = true;
            }
            activeTime = 1f;
            Ray ray = followCamera.ScreenPointToRay(followCamera.WorldToScreenPoint(point));
            float distance;
            if (plane.Raycast(ray, out distance))
                target = ray.GetPoint(distance);
            driven = true;
        }

        void Update()
        {
            Follow(Time.deltaTime, Time.time);
        }

        internal void Follow(float dt, float now)
        {
            bool finishing = controller.IsFinishing;
            if (finishing)
                activeTime = 1f;
            else if (activeTime <= 0f)
                return;
            activeTime -= dt;
            if (!following)
                return;

            Vector3 old = transform.position;
            Vector3 moved = Vector3.Slerp(old, target, dt * Mathf.LerpUnclamped(10f, 20f, followCurve.Evaluate(speed)));
            transform.position = moved;

            if (driven != lastDriven)
            {
                scaleStart = now;
                scaleFrom = currentScale;
                lastDriven = driven;
                scaleCurve = driven ? growCurve : shrinkCurve;
                scaleTo = driven ? grownScale : baseScale;
            }
            currentScale = Mathf.LerpUnclamped(scaleFrom, scaleTo, scaleCurve.Evaluate(now - scaleStart));

            float m = (moved - old).magnitude;
            speed = Mathf.MoveTowards(speed, 10f * m, dt * Mathf.Lerp(40f, 10f, m));

            Vector3 d = transform.InverseTransformDirection(moved - old);
            Vector3 s = 2f * new Vector3(Mathf.Abs(d.z), 0f, Mathf.Abs(d.x)).normalized * squashCurve.Evaluate(speed);

            if (finishing)
            {
                if (finishFactor == 1f)
                    scaleStart = now - dt;
                finishFactor = Mathf.Lerp(1f, 0f, growCurve.Evaluate(now - scaleStart));
            }
            transform.localScale = (Vector3.one * currentScale + s) * finishFactor;
            driven = false;
        }
    }

    // A blend between two transforms along a curve.
    [Serializable]
    public class TransformBlend
    {
        public Transform from;
        public Transform to;
        public AnimationCurve curve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 1f));

        public Vector3 EvaluatePosition(float t)
        {
            return Vector3.Lerp(from.position, to.position, curve.Evaluate(t));
        }

        public Vector3 EvaluateUp(float t)
        {
            return Vector3.Lerp(from.up, to.up, curve.Evaluate(t));
        }
    }
}
