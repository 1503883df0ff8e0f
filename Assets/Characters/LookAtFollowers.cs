using VelmoEngine;

namespace KavoSalon
{
    // Pushes a bone towards a touched point on top of this frame's animated
    // pose, and lets it swing back when the touch ends. Blending is scaled to
    // a 60 Hz step so the motion reads the same at any frame rate.
    public class LookAtPositionFollower
    {
        public const float kStep = 0.016666668f;

        public Transform bone;
        public Transform counterTransform;
        public bool hasCounter;
        public float speed;
        public float amplitude;
        public float returnFactor;
        public float maxOffset;
        public int mode;
        public Vector3 restPosition;
        public bool invert;
        public float rampTime = 0.5f;
        public float activeTime;
        public Vector3 offset = Vector3.zero;

        public LookAtPositionFollower() { }

        public LookAtPositionFollower(Transform bone, Transform counterTransform, int mode, float speed,
                                      float amplitude, float returnFactor, float maxOffset)
        {
            this.bone = bone;
            this.counterTransform = counterTransform;
            this.mode = mode;
            this.speed = speed;
            this.amplitude = amplitude;
            this.returnFactor = returnFactor;
            this.maxOffset = maxOffset;
            restPosition = bone.localPosition;
            hasCounter = counterTransform != null;
        }

        public void ResetOffset() { offset = Vector3.zero; }

        public void Follow(bool active, Vector3 target, float dt)
        {
            if (active)
            {
                activeTime += dt;
                float a = amplitude;
                if (activeTime < rampTime)
                {
                    float r = activeTime / rampTime;
                    a = amplitude * r * r;
                }
                if (invert)
                    a = -a;
                Vector3 p = bone.InverseTransformPoint(target);
                float k = speed * dt / kStep;
                offset = offset * (1f - k) + new Vector3(a * p.x, a * p.y, 0f) * k;
                if (maxOffset > 0f)
                    offset = Vector3.ClampMagnitude(offset, maxOffset);
            }
            else
            {
                offset *= Mathf.Clamp01(returnFactor);
            }
            bone.position = bone.position + offset;
            if (hasCounter)
                counterTransform.position = counterTransform.position - offset;
            if (!active)
                activeTime = 0f;
        }
    }

    // Tilts a bone about its local forward axis towards a touched point.
    public class LookAtRotationFollower
    {
        const float kGain = 5f;

        public Transform bone;
        public float speed;
        public float returnFactor;
        public float gain;
        public int mode;
        public float restTilt;
        public bool invert;
        public float rampTime = 1f;
        public float maxTilt = 0.4f;
        public float tiltFactor;
        public float angle;
        public float activeTime;

        public LookAtRotationFollower() { }

        public LookAtRotationFollower(Transform bone, int mode, float speed, float gain, float returnFactor)
        {
            this.bone = bone;
            this.mode = mode;
            this.speed = speed;
            this.gain = gain;
            this.returnFactor = returnFactor;
            restTilt = bone.rotation.z;
        }

        public void ResetAngle() { angle = 0f; }

        public void Follow(bool active, Vector3 target, float dt)
        {
            if (active)
            {
                activeTime += dt;
                float g = kGain;
                if (activeTime < rampTime)
                {
                    float r = activeTime / rampTime;
                    g = kGain * r * r;
                }
                if (invert)
                    g = -g;
                Vector3 p = bone.InverseTransformPoint(target);
                float k = speed * dt / LookAtPositionFollower.kStep;
                angle = tiltFactor * (p.x * p.y * g * k + angle * (1f - k));
            }
            else
            {
                angle *= returnFactor;
            }
            // The tilt fades out as it nears maxTilt; the engine takes the
            // damped quaternion as it is.
            Quaternion q = bone.rotation * Quaternion.AngleAxis(angle, new Vector3(0f, 0f, 1f));
            tiltFactor = 1f - Mathf.Abs(q.z) / maxTilt;
            bone.rotation = new Quaternion(q.x, q.y, q.z * tiltFactor, q.w);
            if (!active)
                activeTime = 0f;
        }
    }
}
