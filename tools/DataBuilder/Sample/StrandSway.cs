using VelmoEngine;

namespace VelmoSample
{
    // Sways a hair strand: every bone of the chain below this object turns
    // about the view axis by the same small angle, so the bend grows towards
    // the tip. Three degrees at most (times the amplitude), a sway about every
    // two seconds.
    public class StrandSway : ScriptBehaviour
    {
        float m_Amplitude = 1f;

        public float amplitude { get { return m_Amplitude; } }

        // Scales the sway from the next frame on; the sample's tap relay
        // calls it through its stored event, the salon menu's slider directly.
        public void SetAmplitude(float amplitude)
        {
            m_Amplitude = amplitude;
            Debug.Log("Strand sway amplitude " + amplitude);
        }

        void Update()
        {
            float angle = 3f * m_Amplitude * Mathf.Sin(Time.time * 3f);
            Transform bone = transform.childCount > 0 ? transform.GetChild(0) : null;
            while (bone != null)
            {
                bone.localEulerAngles = new Vector3(0f, 0f, angle);
                bone = bone.childCount > 0 ? bone.GetChild(0) : null;
            }
        }
    }
}
