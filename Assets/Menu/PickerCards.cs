using System;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // One card of the character picker: it is placed for the screen's
    // width, tilts its character, fades its cover and takes the look's two
    // colours on its own copy of the mesh.
    public class TiltCard : ScriptBehaviour
    {
        public const string kFadeProperty = "_Fade";

        public TransformSegment placement = new TransformSegment();
        public Transform cardTransform;
        public Transform tiltTransform;
        public float[] tiltAngles = { -10f, 10f };
        public MeshFilter meshFilter;
        public Collider cardCollider;
        public Renderer frameRenderer;
        public Renderer cardRenderer;
        [NonSerialized] public Mesh cardMesh;
        [NonSerialized] public Color32[] vertexColours;
        [NonSerialized] public int angleIndex;
        [NonSerialized] public Quaternion savedRotation;
        [NonSerialized] public bool fadeApplied;
        [NonSerialized] public float fadeValue;
        [NonSerialized] public bool fadeRunning;
        [NonSerialized] public float fadeStartTime, fadeDuration;
        [NonSerialized] public bool pickerFlag = true;
        [NonSerialized] public CharacterPicker picker;
        // How many times the shared mesh was copied (once at most).
        [NonSerialized] public int meshCopies;

        void Start()
        {
            if (placement.from != null && placement.to != null)
                cardTransform.position = placement.PointAt(GameSettings.screenWidthBlend);
            if (GameSettings.screenWidthFactor > 0f)
                cardTransform.localScale *= GameSettings.screenWidthFactor;
            MenuController menu = MenuController.GetRoot();
            picker = menu != null ? menu.picker : null;
        }

        void Update()
        {
            if (!fadeRunning || picker == null)
                return;
            float t = fadeDuration > 0f ? Mathf.Clamp01((Time.time - fadeStartTime) / fadeDuration) : 1f;
            SetFadeValue(1f - picker.coverFadeCurve.Evaluate(t));
        }

        public void SetFadeValue(float v)
        {
            fadeValue = v;
            if (cardRenderer != null)
                cardRenderer.material.SetFloat(kFadeProperty, v);
            fadeApplied = true;
        }

        public void StartFade(float duration)
        {
            fadeStartTime = Time.time;
            fadeDuration = duration;
            fadeRunning = true;
        }

        public void StopFade() { fadeRunning = false; }

        public bool IsFadedOut()
        {
            return !cardRenderer.enabled || Mathf.Approximately(fadeValue, 0f);
        }

        public bool IsFadedIn()
        {
            return cardRenderer.enabled && Mathf.Approximately(fadeValue, 1f);
        }

        public void SaveRotation() { savedRotation = tiltTransform.rotation; }
        public void RestoreRotation() { tiltTransform.rotation = savedRotation; }

        public void NextAngle()
        {
            angleIndex = tiltAngles.Length > 0 ? (angleIndex + 1) % tiltAngles.Length : angleIndex + 1;
        }

        public float CurrentAngle() { return tiltAngles[angleIndex]; }

        public void ApplyAngle()
        {
            tiltTransform.rotation = Quaternion.AngleAxis(CurrentAngle(), Vector3.forward);
        }

        // Vertices 0 and 3 take b, the others a; the first call copies the
        // shared mesh so the other cards keep theirs.
        public void SetCardColours(Color32 a, Color32 b)
        {
            if (cardMesh == null)
            {
                Mesh shared = meshFilter.sharedMesh;
                cardMesh = new Mesh();
                cardMesh.vertices = shared.vertices;
                cardMesh.triangles = shared.triangles;
                cardMesh.uv = shared.uv;
                vertexColours = new Color32[cardMesh.vertexCount];
                cardMesh.MarkDynamic();
                cardMesh.RecalculateNormals();
                cardMesh.RecalculateBounds();
                cardMesh.Optimize();
                meshFilter.sharedMesh = cardMesh;
                ++meshCopies;
            }
            for (int i = 0; i < vertexColours.Length; ++i)
                vertexColours[i] = i == 0 || i == 3 ? b : a;
            cardMesh.colors32 = vertexColours;
        }

        void OnDestroy()
        {
            if (Application.isPlaying && cardRenderer != null)
                Destroy(cardRenderer.material);
        }
    }

    // How much wider than the reference the menu camera sees at depth 10;
    // the menu places its cards and wide objects by it.
    [Serializable]
    public class ScreenWidthGauge : ManagedModule
    {
        public float minFactor = 1f;
        public float maxFactor = 1.11f;
        public float referenceWidth = 2.496248f;
        public float wideReferenceWidth = 3.325422f;
        [NonSerialized] public float leftX, rightX;
        [NonSerialized] public CameraSetup cameraModule;

        public override void OnAttach()
        {
            if (Application.isPlaying)
                Measure();
        }

        public void Measure()
        {
            GameController salon = GameController.GetRoot();
            MenuController menu = MenuController.GetRoot();
            cameraModule = salon != null ? salon.cameraModule : menu != null ? menu.cameraHolder : null;
            Camera camera = cameraModule != null ? cameraModule.camera : null;
            if (camera == null)
                return;
            Measure(camera);
        }

        public void Measure(Camera camera)
        {
            leftX = camera.ViewportToWorldPoint(new Vector3(0f, 0f, 10f)).x;
            rightX = camera.ViewportToWorldPoint(new Vector3(1f, 0f, 10f)).x;
        }

        // The camera looks along +z here, so the left edge has the smaller x;
        // the width is measured as the distance between the two edges.
        public float Factor()
        {
            return Mathf.Clamp(Mathf.Abs(leftX - rightX) / referenceWidth, minFactor, maxFactor);
        }

        public float Blend()
        {
            return (Factor() - minFactor) / (maxFactor - minFactor);
        }
    }

    // Moves an object part of the way to its wide-screen pose by the
    // menu's width blend, once, then goes with its marker.
    public class WidePlacement : ManagedBehaviour
    {
        public Transform widePose;

        protected override void OnManagedStart()
        {
            MenuController menu = MenuController.GetRoot();
            if (menu == null || widePose == null)
                return;
            Place(menu.screenWidth.Blend());
            Destroy(widePose.gameObject);
            Destroy(this);
        }

        public void Place(float blend)
        {
            Transform own = transform;
            widePose.SetParent(own.parent, true);
            own.position = Vector3.Lerp(own.position, widePose.position, blend);
            own.rotation = Quaternion.Slerp(own.rotation, widePose.rotation, blend);
            own.localScale = Vector3.Lerp(own.localScale, widePose.localScale, blend);
        }
    }

    // Sets the render queues of a renderer's material copies, one per index.
    public class SetRenderQueue : ScriptBehaviour
    {
        public int[] queues = { 3000 };

        void Start() { Apply(); }

        public void Apply()
        {
            Material[] materials = GetComponent<Renderer>().materials;
            for (int i = 0; i < materials.Length && i < queues.Length; ++i)
                materials[i].renderQueue = queues[i];
        }

        void OnDestroy()
        {
            Renderer own = GetComponent<Renderer>();
            if (own == null)
                return;
            foreach (Material m in own.materials)
                Destroy(m);
        }
    }

    [Serializable]
    public struct SerializableVector3
    {
        public float x, y, z;

        public SerializableVector3(float x, float y, float z)
        {
            this.x = x;
            this.y = y;
            this.z = z;
        }

        public override string ToString() { return "[" + x + ", " + y + ", " + z + "]"; }

        public static implicit operator Vector3(SerializableVector3 v) { return new Vector3(v.x, v.y, v.z); }
        public static implicit operator SerializableVector3(Vector3 v) { return new SerializableVector3(v.x, v.y, v.z); }

        public static Vector3[] ToVectors(SerializableVector3[] values)
        {
            var result = new Vector3[values.Length];
            for (int i = 0; i < values.Length; ++i)
                result[i] = values[i];
            return result;
        }

        public static SerializableVector3[] FromVectors(Vector3[] values)
        {
            var result = new SerializableVector3[values.Length];
            for (int i = 0; i < values.Length; ++i)
                result[i] = values[i];
            return result;
        }
    }

    [Serializable]
    public class GradientColourKeyData
    {
        public float r, g, b, a, time;

        public GradientColourKeyData(float r, float g, float b, float a, float time)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            this.a = a;
            this.time = time;
        }

        public GradientColourKeyData(GradientColorKey key)
            : this(key.color.r, key.color.g, key.color.b, key.color.a, key.time) {}

        public GradientColourKeyData Copy() { return new GradientColourKeyData(r, g, b, a, time); }

        public GradientColorKey ToKey() { return new GradientColorKey(new Color(r, g, b, a), time); }
    }
}
