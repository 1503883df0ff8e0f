using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // One finger's touch as the game sees it, from the frame it goes down to
    // the frame it is lifted. Records are pooled and reused, so a consumer
    // holding one across frames checks its phase.
    public class QXTouch
    {
        public const int kBegan = 0;
        public const int kMoved = 1;
        public const int kEnded = 2;

        public static readonly float TapWindow = 0.2f;
        const float kTapPoints = 30f;
        const float kSwipePoints = 60f;

        public int fingerId;
        public Vector2 position;
        public Vector2 previousPosition;
        public Vector2 startPosition;
        // A fresh record counts as ended, so nothing takes it for a live touch.
        public int phase = kEnded;
        public int updateCount;
        public float startTime;
        public bool claimed;
        public int claimLayer;
        public object userRef;

        // Starts the record for a finger that went down at `at`.
        public void Begin(int finger, Vector2 at, float now)
        {
            fingerId = finger;
            userRef = null;
            phase = kBegan;
            updateCount = 0;
            claimed = false;
            startPosition = at;
            previousPosition = at;
            position = at;
            startTime = now;
        }

        // Points are 1/160 inch; a screen without a dpi counts pixels.
        public static Vector2 ToPoints(Vector3 screen)
        {
            float dpi = Screen.dpi;
            float scale = dpi == 0f ? 1f : dpi / 160f;
            return new Vector2(screen.x / scale, screen.y / scale);
        }

        public Vector2 PositionInPoints() { return ToPoints(position); }

        bool Young() { return TapWindow > Time.time - startTime; }

        Vector2 MovedPoints() { return ToPoints(position) - ToPoints(startPosition); }

        public bool IsTap() { return Young() && MovedPoints().magnitude < kTapPoints; }
        public bool IsSwipe() { return Young() && MovedPoints().magnitude > kSwipePoints; }
        public bool IsHorizontalSwipe() { return Young() && Mathf.Abs(MovedPoints().x) > kSwipePoints; }
        public bool IsVerticalSwipe() { return Young() && Mathf.Abs(MovedPoints().y) > kSwipePoints; }

        // The quick gestures of the strip's handle: more than 60 pixels
        // within 0.25 s (a swipe) or twice that time (a drag).
        public const float kQuickDistance = 60f;
        public const float kQuickTime = 0.25f;

        bool MovedFarWithin(float seconds)
        {
            return (position - startPosition).magnitude > kQuickDistance && Time.time - startTime <= seconds;
        }

        public bool IsQuickSwipe() { return MovedFarWithin(kQuickTime); }
        public bool IsQuickDrag() { return MovedFarWithin(2f * kQuickTime); }

        // The point under a screen position on the plane z = `z`: where the
        // camera's ray through it meets the plane, so it lies on that plane
        // under the finger whichever way the camera looks or leans. A depth
        // of camera z - z along the view gives that point only for an upright
        // camera looking along -z: one looking along +z (the salon's) got a
        // point behind it, mirrored through it, and a leaning one a point off
        // the plane, nearer the middle of the view.
        public static Vector3 PointOnPlaneZ(Camera cam, Vector3 screen, float z)
        {
            return RayOnPlane(cam.ScreenPointToRay(new Vector3(screen.x, screen.y, 0f)), new Plane(Vector3.forward, new Vector3(0f, 0f, z)));
        }

        public Vector3 WorldPoint(Camera cam, float z) { return PointOnPlaneZ(cam, position, z); }

        public Vector3 WorldPoint(float z) { return WorldPoint(TouchInput.InputCamera, z); }

        public static Vector3 ScreenToWorld(Vector3 screen, float z) { return PointOnPlaneZ(TouchInput.InputCamera, screen, z); }

        public Vector3 WorldPointAtDistance(Camera cam, Vector3 target)
        {
            float d = Vector3.Distance(cam.transform.position, target);
            return cam.ScreenToWorldPoint(new Vector3(position.x, position.y, d));
        }

        public Vector3 WorldPointAtDepth(Camera cam, float depth)
        {
            return cam.ScreenToWorldPoint(new Vector3(position.x, position.y, depth));
        }

        public Vector3 WorldPointAtDepth(float depth) { return WorldPointAtDepth(TouchInput.InputCamera, depth); }

        public Ray GetTouchWorldRayFrom(Camera cam)
        {
            return cam.ScreenPointToRay(new Vector3(position.x, position.y, 0f));
        }

        public Ray GetTouchWorldRay() { return GetTouchWorldRayFrom(TouchInput.InputCamera); }

        // The plane's ray test result is not used: a parallel ray gives its origin.
        public static Vector3 RayOnPlane(Ray ray, Plane plane)
        {
            float distance;
            plane.Raycast(ray, out distance);
            return ray.GetPoint(distance);
        }

        public Vector3 WorldPointOnPlaneZ(Camera cam, float z)
        {
            return RayOnPlane(GetTouchWorldRayFrom(cam), new Plane(Vector3.forward, new Vector3(0f, 0f, z)));
        }

        public Vector3 WorldPointOnPlaneZ(float z) { return WorldPointOnPlaneZ(TouchInput.InputCamera, z); }

        public Vector3 WorldPointOnPlane(Plane plane) { return RayOnPlane(GetTouchWorldRay(), plane); }
    }

    // The game's touch handler priorities; the hub serves the highest first.
    public static class QXTouchPriority
    {
        public static readonly int[] Table = { int.MinValue, 10, 12, 14, 15, 18, int.MaxValue };

        public static int Lowest { get { return Table[0]; } }
        public static int Scene { get { return Table[1]; } }
        public static int ToolRack { get { return Table[2]; } }
        public static int AccessoryDrag { get { return Table[3]; } }
        public static int Shelf { get { return Table[4]; } }
        public static int Buttons { get { return Table[5]; } }
        public static int Highest { get { return Table[6]; } }
    }

    // The engine's touches as pooled records: a finger keeps its record from
    // began to ended, and the record goes back to the pool after the frame's
    // poll that reported its end. No record is made after the constructor.
    public class QXTouchManager : ITouchSource
    {
        public const int kRecordCount = 100;

        public readonly Stack<QXTouch> pool = new Stack<QXTouch>(kRecordCount);
        public readonly List<QXTouch> active = new List<QXTouch>(kRecordCount);
        readonly TouchInput input;

        public QXTouchManager() : this(TouchInput.Instance) {}

        public QXTouchManager(TouchInput input)
        {
            this.input = input;
            for (int i = 0; i < kRecordCount; ++i)
                pool.Push(new QXTouch());
        }

        public QXTouch FindActive(int fingerId)
        {
            for (int i = 0; i < active.Count; ++i)
                if (active[i].fingerId == fingerId)
                    return active[i];
            return null;
        }

        public bool Poll()
        {
            Touch[] touches = Input.touches;
            List<QXTouch> ended = null;
            bool result = false;
            for (int i = 0; i < touches.Length; ++i)
                result |= Update(touches[i].fingerId, touches[i].position, touches[i].phase, ref ended);
            Release(ended);
            return result;
        }

        // One frame of engine touches given as (finger, position, phase).
        internal bool PollFrame(int[] fingers, Vector2[] positions, TouchPhase[] phases)
        {
            List<QXTouch> ended = null;
            bool result = false;
            for (int i = 0; i < fingers.Length; ++i)
                result |= Update(fingers[i], positions[i], phases[i], ref ended);
            Release(ended);
            return result;
        }

        void Release(List<QXTouch> ended)
        {
            if (ended == null)
                return;
            for (int i = 0; i < ended.Count; ++i)
                pool.Push(ended[i]);
        }

        static void AddEnded(ref List<QXTouch> ended, QXTouch record)
        {
            if (ended == null)
                ended = new List<QXTouch>();
            ended.Add(record);
        }

        void EndRecord(QXTouch record, ref List<QXTouch> ended)
        {
            record.phase = QXTouch.kEnded;
            input.AddFrameTouch(record);
            active.Remove(record);
            AddEnded(ref ended, record);
        }

        bool Update(int fingerId, Vector2 at, TouchPhase touchPhase, ref List<QXTouch> ended)
        {
            QXTouch record;
            switch (touchPhase)
            {
                case TouchPhase.Began:
                    // A finger whose end was never reported would hold its
                    // record for good: end it before the new touch starts.
                    QXTouch stale = FindActive(fingerId);
                    if (stale != null)
                        EndRecord(stale, ref ended);
                    if (pool.Count == 0)
                        return stale != null;
                    record = pool.Pop();
                    active.Add(record);
                    record.Begin(fingerId, at, Time.time);
                    input.AddFrameTouch(record);
                    break;
                case TouchPhase.Moved:
                case TouchPhase.Stationary:
                    record = FindActive(fingerId);
                    if (record == null)
                        return false;
                    record.updateCount += 1;
                    record.phase = QXTouch.kMoved;
                    record.previousPosition = record.position;
                    input.AddFrameTouch(record);
                    break;
                case TouchPhase.Ended:
                case TouchPhase.Canceled:
                    record = FindActive(fingerId);
                    if (record == null)
                        return false;
                    EndRecord(record, ref ended);
                    break;
                default:
                    return false;
            }
            record.position = at;
            return true;
        }

        public void Reset()
        {
            for (int i = 0; i < active.Count; ++i)
            {
                active[i].phase = QXTouch.kEnded;
                pool.Push(active[i]);
            }
            active.Clear();
        }
    }

    // The desktop source: four button records; it reports nothing here.
    public class QXMouseInput : ITouchSource
    {
        public readonly QXTouch[] buttons = { new QXTouch(), new QXTouch(), new QXTouch(), new QXTouch() };
        readonly TouchInput input;

        public QXMouseInput() : this(TouchInput.Instance) {}

        public QXMouseInput(TouchInput input)
        {
            this.input = input;
        }

        public bool Poll() { return false; }

        public void Reset()
        {
            foreach (QXTouch record in buttons)
                record.phase = QXTouch.kEnded;
        }

        // Maps one mouse button onto its record; true when the record is reported.
        public bool UpdateButtonTouch(ref QXTouch record, bool held, float x, float y)
        {
            int old = record.phase;
            int next;
            if (old == QXTouch.kEnded)
            {
                next = held ? QXTouch.kBegan : QXTouch.kEnded;
                if (held)
                {
                    record.userRef = null;
                    record.claimed = false;
                }
            }
            else
            {
                next = held ? QXTouch.kMoved : QXTouch.kEnded;
            }
            record.phase = next;
            if (!held)
            {
                record.updateCount = 0;
            }
            else
            {
                var at = new Vector2(Mathf.Clamp(x, 0f, Screen.width), Mathf.Clamp(y, 0f, Screen.height));
                if (next == QXTouch.kBegan)
                {
                    record.startPosition = at;
                    record.startTime = Time.time;
                    record.previousPosition = at;
                }
                else
                {
                    record.previousPosition = record.position;
                }
                record.position = at;
                record.updateCount += 1;
            }
            if (next != QXTouch.kMoved && next == old)
                return false;
            input.AddFrameTouch(record);
            return true;
        }
    }

    // Touch diagnostics: hooks for tracing a touch's life, silent here.
    public class TouchDiagnostics
    {
        public void OnBegan(QXTouch touch) {}
        public void OnMoved(QXTouch touch) {}
        public void OnEnded(QXTouch touch) {}
        public void OnClaimed(QXTouch touch) {}
        public void OnPooled(QXTouch touch) {}
        public void OnReset() {}

        public static void Log(string text) { Debug.Log(text); }
    }
}
