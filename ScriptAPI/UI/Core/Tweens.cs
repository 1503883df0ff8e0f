using System;
using System.Collections;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoEngine.UI
{
    // What the runner needs of a tween record.
    public interface ITweenTarget
    {
        // Applies the tween at a fraction from 0 to 1.
        void TweenValue(float floatPercentage);
        bool GetIgnoreTimescale();
        float GetDuration();
        bool ValidTarget();
    }

    public enum TintTweenChannels
    {
        All = 0,
        RGB = 1,
        Alpha = 2,
    }

    [Serializable]
    public class ColorTweenCallback : PersistentEvent<Color> {}

    [Serializable]
    public class FloatTweenCallback : PersistentEvent<float> {}

    // A colour animation, copied by value: the running tween keeps its own copy.
    public struct TintTween : ITweenTarget
    {
        ColorTweenCallback m_Target;
        Color m_StartColor;
        Color m_TargetColor;
        TintTweenChannels m_TweenMode;
        float m_Duration;
        bool m_IgnoreTimeScale;

        public Color startColor { get { return m_StartColor; } set { m_StartColor = value; } }
        public Color targetColor { get { return m_TargetColor; } set { m_TargetColor = value; } }
        public TintTweenChannels tweenMode { get { return m_TweenMode; } set { m_TweenMode = value; } }
        // Seconds.
        public float duration { get { return m_Duration; } set { m_Duration = value; } }
        public bool ignoreTimeScale { get { return m_IgnoreTimeScale; } set { m_IgnoreTimeScale = value; } }

        public void TweenValue(float floatPercentage)
        {
            if (!ValidTarget())
                return;
            Color newColor = Color.Lerp(m_StartColor, m_TargetColor, floatPercentage);
            if (m_TweenMode == TintTweenChannels.Alpha)
            {
                newColor.r = m_StartColor.r;
                newColor.g = m_StartColor.g;
                newColor.b = m_StartColor.b;
            }
            else if (m_TweenMode == TintTweenChannels.RGB)
            {
                newColor.a = m_StartColor.a;
            }
            m_Target.Invoke(newColor);
        }

        public void AddOnChangedCallback(ListenerAction<Color> callback)
        {
            if (m_Target == null)
                m_Target = new ColorTweenCallback();
            m_Target.AddListener(callback);
        }

        public bool GetIgnoreTimescale() { return m_IgnoreTimeScale; }
        public float GetDuration() { return m_Duration; }
        public bool ValidTarget() { return m_Target != null; }
    }

    // A number animation, copied by value.
    public struct ScalarTween : ITweenTarget
    {
        FloatTweenCallback m_Target;
        float m_StartValue;
        float m_TargetValue;
        float m_Duration;
        bool m_IgnoreTimeScale;

        public float startValue { get { return m_StartValue; } set { m_StartValue = value; } }
        public float targetValue { get { return m_TargetValue; } set { m_TargetValue = value; } }
        // Seconds.
        public float duration { get { return m_Duration; } set { m_Duration = value; } }
        public bool ignoreTimeScale { get { return m_IgnoreTimeScale; } set { m_IgnoreTimeScale = value; } }

        public void TweenValue(float floatPercentage)
        {
            if (!ValidTarget())
                return;
            m_Target.Invoke(Mathf.Lerp(m_StartValue, m_TargetValue, floatPercentage));
        }

        public void AddOnChangedCallback(ListenerAction<float> callback)
        {
            if (m_Target == null)
                m_Target = new FloatTweenCallback();
            m_Target.AddListener(callback);
        }

        public bool GetIgnoreTimescale() { return m_IgnoreTimeScale; }
        public float GetDuration() { return m_Duration; }
        public bool ValidTarget() { return m_Target != null; }
    }

    // Runs one tween at a time as a coroutine of its host; a new start stops
    // the running one. The host's coroutines stopping (disabled, destroyed)
    // ends the tween with the last value applied.
    public class UITweenRunner<T> where T : struct, ITweenTarget
    {
        protected ScriptBehaviour m_CoroutineContainer;
        protected IEnumerator m_Tween;

        // The coroutine of one tween, on its own copy of the record. Each
        // step adds the frame's delta time; the end state is applied once
        // more in the frame after the last step.
        static IEnumerator Start(T tweenInfo)
        {
            if (!tweenInfo.ValidTarget())
                yield break;
            float elapsedTime = 0.0f;
            while (elapsedTime < tweenInfo.GetDuration())
            {
                elapsedTime += tweenInfo.GetIgnoreTimescale() ? Time.unscaledDeltaTime : Time.deltaTime;
                float percentage = Mathf.Clamp01(elapsedTime / tweenInfo.GetDuration());
                tweenInfo.TweenValue(percentage);
                yield return null;
            }
            tweenInfo.TweenValue(1.0f);
        }

        public void Init(ScriptBehaviour coroutineContainer)
        {
            m_CoroutineContainer = coroutineContainer;
        }

        public void StartTween(T info)
        {
            if (m_CoroutineContainer == null)
            {
                Debug.LogWarning("A tween was started on a runner without a host component: call Init first.");
                return;
            }
            if (m_Tween != null)
            {
                m_CoroutineContainer.StopCoroutine(m_Tween);
                m_Tween = null;
            }
            if (!m_CoroutineContainer.gameObject.activeInHierarchy)
            {
                info.TweenValue(1.0f);
                return;
            }
            m_Tween = Start(info);
            m_CoroutineContainer.StartCoroutine(m_Tween);
        }
    }
}
