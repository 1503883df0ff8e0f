using VelmoEngine;

namespace KavoSalon
{
    // Spring-like secondary motion of a bone: a point along the bone's axis is
    // the spring's target, a simulated point follows it, and the bone turns to
    // look at that point, smoothed, optionally squashing and stretching. Switched
    // off, the bone's scale returns to rest and the component then disables itself.
    public class JiggleBone : ScriptBehaviour
    {
        public bool debugMode = true;
        public Vector3 initialTarget;
        public Vector3 renderPos;
        public Vector3 dynamicPos;
        public Vector3 boneAxis = new Vector3(0f, 1f, 0f);
        public Vector3 upVector = new Vector3(0f, 0f, -1f);
        public Vector3 extraRotation = new Vector3(90f, 0f, 0f);
        public float targetDistance = 2f;
        public Vector3 stiffness = new Vector3(0.2f, 0.2f, 0.2f);
        public float mass = 0.9f;
        public float damping = 0.75f;
        public float gravity = 0.75f;
        public bool jiggleActive = true;
        public Vector3 force;
        public Vector3 acceleration;
        public Vector3 velocity;
        public bool squashAndStretch;
        public float sideStretch = 0.15f;
        public float frontStretch = 0.2f;
        [TooltipText("Set a transform to JUST jiggle relative to that transform ignoring all global motions.")]
        public Transform relativeTo;

        [System.NonSerialized] public Quaternion restLocalRotation;
        [System.NonSerialized] public Vector3 restScale = Vector3.one;
        [System.NonSerialized] public Quaternion smoothedRotation;

        void Start()
        {
            StartUp();
        }

        internal void StartUp()
        {
            Transform bone = transform;
            if (bone.parent == null)
            {
                Destroy(this);
                return;
            }
            Vector3 target = bone.position + bone.TransformDirection(boneAxis * targetDistance);
            initialTarget = renderPos = dynamicPos = target;
            stiffness = new Vector3(Mathf.Clamp01(stiffness.x), Mathf.Clamp01(stiffness.y), Mathf.Clamp01(stiffness.z));
            restLocalRotation = bone.localRotation;
            smoothedRotation = bone.rotation;
        }

        public void SetJiggle(bool active, Vector3 rest)
        {
            restScale = rest;
            jiggleActive = active;
            if (active && !enabled)
                enabled = true;
        }

        void LateUpdate()
        {
            Step(Time.deltaTime);
        }

        // One frame of the spring (or of the return to rest), for the given delta time.
        public void Step(float deltaTime)
        {
            if (!jiggleActive)
            {
                Relax(deltaTime);
                return;
            }
            // A massless spring has no acceleration to give: say so once and stop.
            if (mass == 0f)
            {
                Debug.LogWarning("Jiggle bone with mass 0 switched off: " + gameObject.name);
                enabled = false;
                return;
            }
            Transform bone = transform;
            // The all-zero rotation becomes the local identity, so the target
            // follows the parent and not the bone's own last turn.
            bone.rotation = new Quaternion(0f, 0f, 0f, 0f);
            Vector3 d = bone.TransformDirection(boneAxis * targetDistance);
            Vector3 target = bone.position + d;
            if (relativeTo != null)
                target = relativeTo.InverseTransformPoint(target);
            force = Vector3.Scale(target - dynamicPos, stiffness);
            acceleration = force / mass;
            velocity += acceleration * (1f - damping);
            dynamicPos += velocity + force;
            renderPos = dynamicPos;
            if (relativeTo != null)
                renderPos = relativeTo.TransformPoint(renderPos);
            Quaternion parentRotation = bone.parent != null ? bone.parent.rotation : Quaternion.identity;
            Quaternion look = Quaternion.LookRotation(renderPos - bone.position, parentRotation * upVector) * Quaternion.Euler(extraRotation);
            smoothedRotation = Quaternion.Slerp(smoothedRotation, look, deltaTime * 20f);
            bone.rotation = smoothedRotation;
            smoothedRotation = bone.rotation;
            if (squashAndStretch)
                bone.localScale = StretchScale((renderPos - target).magnitude);
            if (debugMode)
            {
                Debug.DrawRay(bone.position, d, Color.blue);
                Debug.DrawRay(bone.position, upVector, Color.green);
                Debug.DrawRay(target, Vector3.up * 0.2f, Color.yellow);
                Debug.DrawRay(renderPos, Vector3.up * 0.2f, Color.red);
            }
        }

        // Axes along the bone stretch with the spring's extension e, the others narrow.
        public Vector3 StretchScale(float e)
        {
            float front = 1f + e * frontStretch, side = 1f - e * sideStretch;
            return new Vector3(boneAxis.x != 0f ? front : side, boneAxis.y != 0f ? front : side, boneAxis.z != 0f ? front : side);
        }

        void Relax(float deltaTime)
        {
            Transform bone = transform;
            Vector3 scale = Vector3.MoveTowards(bone.localScale, restScale, deltaTime * 10f);
            bone.localScale = scale;
            Quaternion r = Quaternion.RotateTowards(bone.localRotation, restLocalRotation, deltaTime * 10f);
            if (scale == restScale && Quaternion.Dot(r, restLocalRotation) > 0.999999f)
                enabled = false;
        }
    }
}
