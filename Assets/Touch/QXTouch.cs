using VelmoEngine;

namespace KavoSalon
{
    // One finger's touch as the game sees it: the frame's phase, whether a
    // handler has taken it, and where it started and is now.
    public class QXTouch
    {
        public const int kBegan = 0;
        public const int kMoved = 1;
        public const int kEnded = 2;

        // A fresh record counts as ended, so nothing takes it for a live touch.
        public int phase = kEnded;
        public bool claimed;
        public int fingerId = -1;
        public Vector2 startPosition;
        public Vector2 position;
        public float startTime;

        // A quick gesture: more than this many pixels since the touch began,
        // within the time below (the short variant) or twice it.
        public const float kQuickDistance = 60f;
        public const float kQuickTime = 0.25f;

        public Vector2 positionInInches
        {
            get
            {
                float dpi = Screen.dpi > 0f ? Screen.dpi : 160f;
                return position / dpi;
            }
        }

        public void Begin(int finger, Vector2 at, float now)
        {
            fingerId = finger;
            phase = kBegan;
            claimed = false;
            startPosition = at;
            position = at;
            startTime = now;
        }

        bool MovedFarWithin(float seconds)
        {
            return (position - startPosition).magnitude > kQuickDistance && Time.time - startTime <= seconds;
        }

        public bool IsQuickSwipe() { return MovedFarWithin(kQuickTime); }
        public bool IsQuickDrag() { return MovedFarWithin(2f * kQuickTime); }

        // The touch's screen position at the given distance from the hub's
        // input camera.
        public Vector3 WorldPoint(float distance)
        {
            return TouchInput.InputCamera.ScreenToWorldPoint(new Vector3(position.x, position.y, distance));
        }

        public static Ray GetTouchWorldRay(QXTouch touch)
        {
            return GetTouchWorldRayFrom(touch, TouchInput.InputCamera);
        }

        public static Ray GetTouchWorldRayFrom(QXTouch touch, Camera camera)
        {
            return camera.ScreenPointToRay(new Vector3(touch.position.x, touch.position.y, 0f));
        }
    }

    // The game's touch handler priorities, lowest first.
    public static class TouchPriority
    {
        public const int Lowest = int.MinValue;
        public const int Scene = 10;
        public const int DebugButton = 12;
        public const int AccessoryDrag = 14;
        public const int Overlay = 15;
        public const int Buttons = 18;
        public const int Highest = int.MaxValue;
    }

    // The engine's touches as records: each finger keeps its record from
    // began to ended; a record whose touch ended is free again the frame after.
    public class QXTouchManager : ITouchProvider
    {
        public const int kRecordCount = 100;
        readonly TouchInput hub;
        readonly QXTouch[] records = new QXTouch[kRecordCount];
        readonly bool[] live = new bool[kRecordCount];

        public QXTouchManager(TouchInput hub)
        {
            this.hub = hub;
            for (int i = 0; i < kRecordCount; ++i)
                records[i] = new QXTouch();
        }

        int RecordFor(int finger, bool began)
        {
            if (!began)
                for (int i = 0; i < kRecordCount; ++i)
                    if (live[i] && records[i].fingerId == finger)
                        return i;
            for (int i = 0; i < kRecordCount; ++i)
                if (!live[i])
                    return i;
            return -1;
        }

        // A cancelled touch ends like a lifted one.
        internal static int PhaseOf(TouchPhase phase)
        {
            switch (phase)
            {
                case TouchPhase.Began: return QXTouch.kBegan;
                case TouchPhase.Ended:
                case TouchPhase.Canceled: return QXTouch.kEnded;
                default: return QXTouch.kMoved;
            }
        }

        public bool PollTouches()
        {
            for (int i = 0; i < kRecordCount; ++i)
                if (live[i] && records[i].phase == QXTouch.kEnded)
                    live[i] = false;
            int count = Input.touchCount;
            bool any = false;
            for (int t = 0; t < count; ++t)
            {
                Touch touch = Input.GetTouch(t);
                bool began = touch.phase == TouchPhase.Began;
                int index = RecordFor(touch.fingerId, began);
                if (index < 0)
                    continue;
                QXTouch record = records[index];
                if (began || !live[index])
                    record.Begin(touch.fingerId, touch.position, Time.time);
                record.phase = PhaseOf(touch.phase);
                record.position = touch.position;
                live[index] = true;
                hub.AddTouch(record);
                any = true;
            }
            return any;
        }

        public void ResetTouches()
        {
            for (int i = 0; i < kRecordCount; ++i)
            {
                live[i] = false;
                records[i].phase = QXTouch.kEnded;
                records[i].claimed = false;
            }
        }
    }

    // The mouse as one finger on desktop machines.
    public class QXMouseTouchManager : ITouchProvider
    {
        public const int kRecordCount = 4;
        readonly TouchInput hub;
        readonly QXTouch[] records = new QXTouch[kRecordCount];
        bool down;

        public QXMouseTouchManager(TouchInput hub)
        {
            this.hub = hub;
            for (int i = 0; i < kRecordCount; ++i)
                records[i] = new QXTouch();
        }

        public bool PollTouches()
        {
            QXTouch record = records[0];
            Vector3 mouse = Input.mousePosition;
            var at = new Vector2(mouse.x, mouse.y);
            if (Input.GetMouseButtonDown(0))
            {
                record.Begin(0, at, Time.time);
                down = true;
            }
            else if (down && Input.GetMouseButton(0))
            {
                record.phase = QXTouch.kMoved;
                record.position = at;
            }
            else if (down)
            {
                record.phase = QXTouch.kEnded;
                record.position = at;
                down = false;
            }
            else
            {
                return false;
            }
            hub.AddTouch(record);
            return true;
        }

        public void ResetTouches()
        {
            down = false;
            foreach (QXTouch record in records)
            {
                record.phase = QXTouch.kEnded;
                record.claimed = false;
            }
        }
    }
}
