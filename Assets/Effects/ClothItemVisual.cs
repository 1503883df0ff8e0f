using System;
using System.Collections.Generic;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    [Serializable]
    public class ClothVisualVariant
    {
        public int clothId;
        public GameObject[] objects = new GameObject[0];
    }

    // The piece of cloth trailing a dragged swatch: it leans into the motion,
    // swells over the body and takes the swatch's texture.
    public class ClothItemVisual : ScriptBehaviour
    {
        const string kLightProperty = "_ClothLight";
        // The lean never tips further than this from rest.
        const float kMaxLean = 45f;

        public List<ClothVisualVariant> variants = new List<ClothVisualVariant>();
        public Component lightReference;
        [NonSerialized] public ClothItem item;
        [NonSerialized] public CharacterCloth characterCloth;
        [NonSerialized] public ClothVisualSpawner spawner;
        [NonSerialized] public GameObject shown;
        [NonSerialized] public int lightPropertyId;
        [NonSerialized] public AnimationCurve introCurve, hoverCurve;
        [NonSerialized] public float hoverDuration;
        [NonSerialized] public float showDelay;
        [NonSerialized] public float hover;
        [NonSerialized] public bool started;
        [NonSerialized] public float startTime;
        [NonSerialized] public Quaternion startRotation;
        [NonSerialized] public Vector3 facing = new Vector3(0f, 0f, 1f);
        public static readonly Quaternion restRotation = Quaternion.LookRotation(new Vector3(0f, 0f, 1f));

        void Awake()
        {
            lightPropertyId = Shader.PropertyToID(kLightProperty);
        }

        public void Show(ClothItem swatch)
        {
            item = swatch;
            hover = 0f;
            GameController root = GameController.GetRoot();
            if (root != null && root.tuning != null)
            {
                introCurve = root.tuning.clothIntro;
                hoverCurve = root.tuning.clothHoverSwell;
            }
            hoverDuration = hoverCurve != null && hoverCurve.length > 0 ? hoverCurve.keys[hoverCurve.length - 1].time : 0f;
            if (root != null)
            {
                SalonCharacter customer = root.CurrentCharacter();
                characterCloth = customer != null ? customer.cloth : null;
                spawner = root.clothSpawner;
            }
            ClothVisualVariant variant = variants.Find(v => v.clothId == swatch.clothId);
            if (variant != null && variant.objects.Length > 0)
            {
                shown = variant.objects[Random.Range(0, variant.objects.Length)];
                shown.SetActive(true);
                Renderer renderer = shown.GetComponent<Renderer>();
                if (renderer != null)
                {
                    if (spawner != null && spawner.material != null)
                        renderer.sharedMaterial = spawner.material;
                    if (swatch.material != null)
                        renderer.material.mainTexture = swatch.material.mainTexture;
                }
            }
            showDelay = 0.1f;
            transform.position = swatch.transform.position;
        }

        public void Hide()
        {
            if (shown != null)
            {
                shown.SetActive(false);
                Renderer renderer = shown.GetComponent<Renderer>();
                if (renderer != null)
                    VelmoEngine.Object.Destroy(renderer.material);
            }
            shown = null;
            item = null;
        }

        void Update()
        {
            if (item == null)
                return;
            LightUpdate(FrameClock.deltaTime);
            Follow(FrameClock.deltaTime, FrameClock.time);
        }

        public void LightUpdate(float dt)
        {
            if (showDelay > 0f)
            {
                showDelay -= dt;
                if (showDelay < 0f && lightReference != null)
                    lightReference.gameObject.SetActive(true);
            }
            if (showDelay >= 0f || shown == null || lightReference == null)
                return;
            Renderer renderer = shown.GetComponent<Renderer>();
            if (renderer == null)
                return;
            Vector3 d = shown.transform.InverseTransformDirection(lightReference.transform.forward);
            Color tint = spawner != null ? spawner.tint : Color.white;
            var light = new Vector4(d.x * tint.r, d.y * tint.g, d.z * tint.b, shown.transform.position.y * tint.a);
            renderer.material.SetVector(lightPropertyId, light);
        }

        public void Follow(float dt, float time)
        {
            Vector3 p = item.transform.position;
            Quaternion r = transform.rotation;
            Vector3 s = item.transform.localScale;
            if (item.inTray)
            {
                Place(p, r, s);
                return;
            }
            if (!started)
            {
                startTime = time;
                startRotation = transform.rotation;
                started = true;
                if (lightReference != null)
                    lightReference.gameObject.SetActive(true);
            }
            float c = introCurve != null ? introCurve.Evaluate(time - startTime) : 1f;
            s = item.transform.localScale + new Vector3(0.3f, 0.3f, 0.3f) * c;
            Quaternion introEnd = Quaternion.LookRotation(new Vector3(0f, -1f, 0f) + 0.8f * new Vector3(0f, 0f, 1f), new Vector3(0f, 0f, 1f));
            r = Quaternion.LerpUnclamped(startRotation, introEnd, c);
            Vector3 current = transform.position;
            p = Vector3.Lerp(current, item.transform.position, 20f * dt);

            bool over = !item.falling && item.movedEnough && characterCloth != null && characterCloth.IsOverBody(item);
            hover = over ? Mathf.MoveTowards(hover, hoverDuration, 2f * dt) : Mathf.MoveTowards(hover, 0f, dt);

            // A zero-length frame has no motion to lean into; the lean waits.
            if (dt > 0f)
            {
                Vector3 v = (p - current) / dt;
                facing = Vector3.Slerp(facing, Lean(v) * new Vector3(0f, 0f, 1f), 10f * dt);
            }

            float h = hoverCurve != null ? hoverCurve.Evaluate(hover) : 0f;
            if (item.flying)
                h += item.curveValue;
            r = r * Quaternion.LookRotation(facing + new Vector3(0f, -h, 0f));
            s = s * (h + 1f);
            Place(p, r, s);
        }

        // The rotation leaning into a velocity, at most 45 degrees from rest.
        public static Quaternion Lean(Vector3 v)
        {
            float vy = 0.9f * v.y;
            Quaternion q = Quaternion.LookRotation(new Vector3(0.5f * v.x, vy, Mathf.Lerp(10f, 20f, (Mathf.Abs(vy) - 2f) * 0.125f)));
            float angle = Quaternion.Angle(restRotation, q);
            if (angle <= 0f)
                return restRotation;
            return Quaternion.Slerp(restRotation, q, Mathf.Min(kMaxLean, angle) / angle);
        }

        void Place(Vector3 p, Quaternion r, Vector3 s)
        {
            transform.position = p;
            transform.rotation = r;
            transform.localScale = s;
        }
    }

    // Makes the swatches' visuals under the salon.
    public class ClothVisualSpawner : ScriptBehaviour
    {
        public ClothItemVisual prefab;
        public Material material;
        public Color tint = Color.white;
        public Transform parent;

        public void Init(Transform salon)
        {
            if (Application.isPlaying)
                parent = salon;
        }

        public GameObject SpawnVisual(ClothItem item)
        {
            if (prefab == null)
                return null;
            var made = (GameObject)VelmoEngine.Object.Instantiate(prefab.gameObject);
            made.transform.parent = parent;
            made.transform.localPosition = Vector3.zero;
            made.transform.localRotation = Quaternion.identity;
            made.SetActive(true);
            ClothItemVisual visual = made.GetComponent<ClothItemVisual>();
            visual.Show(item);
            return made;
        }

        public static void DestroyObject(GameObject made) { VelmoEngine.Object.Destroy(made); }
    }
}
