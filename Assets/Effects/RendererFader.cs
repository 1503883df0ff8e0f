using System.Collections;
using VelmoEngine;

namespace KavoSalon
{
    // Fades one renderer by writing a level in [0, 1] into its material's
    // alpha, and runs a callback once when the fade ends.
    public class RendererFader : ManagedBehaviour
    {
        public float fadeInSpeed = 2f;
        public float fadeOutSpeed = 2f;
        public bool fadingIn;
        public bool fadeActive;
        public float level;
        public Color baseColour;
        public Renderer fadeRenderer;
        public bool showOnStart = true;
        public GameCallback onFadeDone;
        public bool boostAlpha;

        const float kBoostFactor = 20f;

        protected override void OnManagedInit()
        {
            fadeRenderer = GetComponent<Renderer>();
            if (IsPlaying)
                baseColour = fadeRenderer.material.color;
        }

        protected override void OnManagedStart()
        {
            if (!IsPlaying || !showOnStart)
                return;
            OnManagedInit();
            fadeRenderer.enabled = true;
            level = 1f;
            ApplyLevel();
        }

        public void ApplyLevel()
        {
            fadeRenderer.material.color = new Color(baseColour.r, baseColour.g, baseColour.b,
                                                    boostAlpha ? level * kBoostFactor : level);
        }

        public void FadeIn(GameCallback callback, bool boost)
        {
            onFadeDone = callback;
            fadingIn = true;
            fadeActive = true;
            level = 0f;
            fadeRenderer.enabled = true;
            boostAlpha = boost;
            ApplyLevel();
        }

        public void FadeOutTo(GameCallback callback)
        {
            onFadeDone = callback;
            fadingIn = false;
            fadeActive = true;
            level = 1f;
            fadeRenderer.enabled = true;
            ApplyLevel();
        }

        public void Fade(bool fadeIn)
        {
            if (fadeIn)
                FadeIn(null, false);
            else
                FadeOutTo(null);
        }

        public void FadeTo(bool fadeIn, float r, float g, float b, float a, float duration)
        {
            baseColour = new Color(r, g, b, a);
            if (fadeIn)
                fadeInSpeed = 1f / duration;
            else
                fadeOutSpeed = 1f / duration;
            Fade(fadeIn);
        }

        public void FadeAfterDelay(float delay, bool fadeIn, float r, float g, float b, float a, float duration)
        {
            StartCoroutine(FadeLater(delay, fadeIn, r, g, b, a, duration));
        }

        IEnumerator FadeLater(float delay, bool fadeIn, float r, float g, float b, float a, float duration)
        {
            yield return new WaitForSeconds(delay);
            FadeTo(fadeIn, r, g, b, a, duration);
        }

        public void SetBaseColour(float r, float g, float b, float a) { baseColour = new Color(r, g, b, a); }
        public float Level { get { return level; } }
        public bool IsFading() { return level > 0f && level < 1f; }
        public bool IsShown() { return fadeRenderer.enabled; }

        protected override void OnManagedUpdate()
        {
            if (fadeActive)
                Step(Time.deltaTime);
        }

        // One update of the running fade over deltaTime seconds.
        internal void Step(float deltaTime)
        {
            // Clamped, so the last step of a fade never writes a level outside [0, 1].
            if (fadingIn)
                level = Mathf.Min(level + fadeInSpeed * deltaTime, 1f);
            else
                level = Mathf.Max(level - fadeOutSpeed * deltaTime, 0f);
            ApplyLevel();
            if (fadingIn && level == 1f)
            {
                fadeActive = false;
            }
            else if (!fadingIn && level == 0f)
            {
                fadeActive = false;
                fadeRenderer.enabled = false;
            }
            if (!fadeActive && onFadeDone != null)
            {
                GameCallback done = onFadeDone;
                onFadeDone = null;
                done();
            }
        }

        protected override void OnManagedDestroy()
        {
            if (IsPlaying && fadeRenderer != null)
                Destroy(fadeRenderer.material);
        }
    }
}
