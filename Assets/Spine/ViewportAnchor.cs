using VelmoEngine;

namespace KavoSalon
{
    // Keeps its object at a corner, edge or the centre of the camera's view
    // (anchorX, anchorY: 0 left/bottom, 1 centre, 2 right/top), offset in
    // world units, at its own depth.
    public class ViewportAnchor : ScriptBehaviour
    {
        public float offsetX;
        public float offsetY;
        public Camera camera;
        public bool pixelSnap;
        [IntPopup(new[] { "Left", "Center", "Right" }, new[] { 0, 1, 2 })]
        public int anchorX;
        [IntPopup(new[] { "Bottom", "Center", "Top" }, new[] { 0, 1, 2 })]
        public int anchorY;
        public bool followInEditor;

        Vector3 AnchorPoint(float depth)
        {
            return camera.ViewportToWorldPoint(new Vector3(anchorX * 0.5f, anchorY * 0.5f, depth));
        }

        public void Place()
        {
            Vector3 current = transform.position;
            Vector3 anchor = AnchorPoint(current.z);
            var position = new Vector3(anchor.x + offsetX, anchor.y + offsetY, current.z);
            if (pixelSnap)
            {
                Vector3 screen = camera.WorldToScreenPoint(position);
                screen.x = Mathf.Floor(screen.x);
                screen.y = Mathf.Floor(screen.y);
                position = camera.ScreenToWorldPoint(screen);
            }
            transform.position = position;
        }

        public void PlaceOnce()
        {
            followInEditor = false;
            Place();
        }

        void Update()
        {
            if (Application.isEditor && followInEditor)
                Place();
        }

        public void CaptureOffsets()
        {
            Vector3 current = transform.position;
            Vector3 anchor = AnchorPoint(current.z);
            offsetX = current.x - anchor.x;
            offsetY = current.y - anchor.y;
        }
    }

    // One keyed part of a PartSet.
    public class SetPart : ScriptBehaviour
    {
        public int kind;
    }

    // A set of parts keyed by platform kind.
    public class PartSet : ScriptBehaviour
    {
        // The running platform's kind.
        public const int kRunningKind = 4;
        const string kKind4Name = "ios";
        const string kKind2Name = "android";

        public Component cachedPart;
        public SetPart[] parts;

        public static int KindFromText(string text)
        {
            if (text.Contains(kKind4Name))
                return 4;
            if (text.Contains(kKind2Name))
                return 2;
            return 1;
        }

        // Moves every present part of another kind out of its slot into a new
        // array, as long as the number moved.
        public SetPart[] IsolateKind(int kind)
        {
            int moved = 0;
            foreach (SetPart part in parts)
                if (part != null && part.kind != kind)
                    ++moved;
            var result = new SetPart[moved];
            int next = 0;
            for (int i = 0; i < parts.Length; ++i)
                if (parts[i] != null && parts[i].kind != kind)
                {
                    result[next++] = parts[i];
                    parts[i] = null;
                }
            return result;
        }

        // Puts the parts back, in order, into the empty slots, in slot order.
        public void RestoreParts(SetPart[] restored)
        {
            int next = 0;
            for (int i = 0; i < parts.Length && next < restored.Length; ++i)
                if (parts[i] == null)
                    parts[i] = restored[next++];
        }
    }

    // Removes its object outside the configuration whose bit (4) the mask lacks.
    public class ActivationFilter : ScriptBehaviour
    {
        const int kRunningBit = 4;

        public int mask;

        void Start()
        {
            if ((mask & kRunningBit) == 0)
                gameObject.SetActive(false);
        }
    }
}
