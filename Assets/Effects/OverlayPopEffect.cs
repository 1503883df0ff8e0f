using System;
using System.Collections;
using VelmoEngine;
using Object = VelmoEngine.Object;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // Puts one of its prepared objects in front of the overlay camera over
    // a scene object's place on the screen, tilted a little, and then
    // scales and turns it by the ambience's effect timer while it lives.
    public class OverlayPopEffect : ScriptBehaviour
    {
        const float kFullScale = 12f;
        const float kNearOffset = 0.1f;

        public GameObject[] choices = new GameObject[0];
        public AnimationCurve scaleCurve = new AnimationCurve(new Keyframe(0f, 0f, 1f, 1f), new Keyframe(1f, 1f, 1f, 1f));
        public AnimationCurve rotationCurve = new AnimationCurve(new Keyframe(0f, 0f, 1f, 1f), new Keyframe(1f, 1f, 1f, 1f));
        [NonSerialized] public GameObject chosen;
        // The ambience's effect timer: its current value drives both curves.
        [NonSerialized] public Func<float> effectTimer;
        [NonSerialized] public Quaternion startRotation, endRotation;

        public void PickRandom()
        {
            chosen = choices.Length > 0 ? choices[Random.Range(0, choices.Length)] : null;
        }

        // Called by the ambience scene with its anchor, cameras and timer.
        public void PlayPop(Transform anchor, Camera worldCamera, Camera overlayCamera, Func<float> timer)
        {
            if (anchor == null || chosen == null || worldCamera == null || overlayCamera == null)
                return;
            Vector3 screen = worldCamera.WorldToScreenPoint(anchor.position);
            screen.z = overlayCamera.nearClipPlane + kNearOffset;
            chosen.transform.position = overlayCamera.ScreenToWorldPoint(screen);
            effectTimer = timer;
            startRotation = Quaternion.LookRotation(anchor.up, -anchor.forward);
            float angle = Random.Range(10f, 15f);
            if (Random.Range(0f, 1f) > 0.5f)
                angle = -angle;
            endRotation = startRotation * Quaternion.AngleAxis(angle, new Vector3(0f, 0f, 1f));
            StartCoroutine(Animate());
        }

        IEnumerator Animate()
        {
            while (true)
            {
                ApplyPose(effectTimer());
                yield return null;
            }
        }

        public void ApplyPose(float t)
        {
            chosen.transform.localScale = new Vector3(1f, 1f, 0f) * Mathf.LerpUnclamped(kFullScale, 0f, scaleCurve.Evaluate(t));
            chosen.transform.rotation = Quaternion.LerpUnclamped(endRotation, startRotation, rotationCurve.Evaluate(t));
        }
    }
}
