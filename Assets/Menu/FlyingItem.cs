using System;
using VelmoEngine;

namespace KavoSalon
{
    // A picker cover flying from the deal's origin onto its card with eased
    // position and spin while its shadow slides in under it; it tells the
    // picker when it lands.
    public class FlyingItem : ScriptBehaviour
    {
        public Transform item;
        public Renderer rendererA, rendererB, shadowRenderer;
        public Transform shadow;
        [NonSerialized] public CharacterPicker picker;
        [NonSerialized] public bool active, visible;
        [NonSerialized] public float progress;
        [NonSerialized] public float startTime, endTime, duration;
        [NonSerialized] public Vector3 from, to;
        [NonSerialized] public float angleFrom, angleTo;
        [NonSerialized] public Vector3 shadowScale;
        [NonSerialized] public int itemId;
        [NonSerialized] public Func<float> clock = () => Time.time;

        void Awake()
        {
            if (item != null && GameSettings.screenWidthFactor > 0f)
                item.localScale *= GameSettings.screenWidthFactor;
            MenuController menu = MenuController.GetRoot();
            picker = menu != null ? menu.picker : null;
            if (shadow == null && shadowRenderer != null)
                shadow = shadowRenderer.transform;
            if (shadow != null)
                shadowScale = shadow.localScale;
            SetVisible(false);
        }

        public void SetVisible(bool show)
        {
            foreach (Renderer r in new[] { rendererA, rendererB, shadowRenderer })
                if (r != null)
                    r.enabled = show;
            visible = show;
        }

        // Hidden until its delay has passed; it lands at the latest after
        // twice the delay and the flight.
        public void Launch(int id, float flightDuration, float delay, Vector3 start, Vector3 end, float startAngle, float endAngle)
        {
            itemId = id;
            duration = flightDuration;
            from = start;
            to = end;
            angleFrom = startAngle;
            angleTo = endAngle;
            float now = clock();
            startTime = now + delay;
            endTime = now + 2f * delay + flightDuration;
            SetVisible(false);
            active = true;
        }

        public void Stop()
        {
            SetVisible(false);
            progress = 0f;
            active = false;
        }

        public bool IsActive() { return active; }

        public void UpdateItem()
        {
            if (!active)
                return;
            float now = clock();
            if (!visible && now >= startTime)
                SetVisible(true);
            float t = duration > 0f ? Mathf.Clamp01((now - startTime) / duration) : 1f;
            progress = t;
            item.position = Vector3.Lerp(from, to, picker.flightPositionCurve.Evaluate(t));
            item.rotation = Quaternion.AngleAxis(Mathf.Lerp(angleFrom, angleTo, picker.flightRotationCurve.Evaluate(t)), Vector3.forward);
            if (shadow != null)
            {
                Vector2 o = Vector2.Lerp(new Vector2(0.05f, -0.3f), Vector2.zero, t);
                Vector2 w = Vector2.Lerp(new Vector2(from.x, from.y) + o, new Vector2(to.x, to.y), t);
                shadow.position = new Vector3(w.x, w.y, (1f - t) * 0.3f);
            }
            if (Mathf.Approximately(t, 1f) || now >= endTime)
            {
                SetVisible(false);
                progress = 0f;
                active = false;
                if (picker.landedEvent != null)
                    picker.landedEvent(itemId);
            }
        }
    }
}
