using System;
using System.Collections;
using VelmoEngine;
using VelmoEngine.Events;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // Raises its click event when clicked with the left button or submitted.
    [ComponentMenu("UI/Button", 30)]
    public class Button : Selectable, IPointerClickReceiver, ISubmitReceiver
    {
        [Serializable]
        public class ClickEvent : PersistentEvent {}

        [FormerlySerializedAs("onClick")] [SerializeField] ClickEvent m_OnClick = new ClickEvent();

        protected Button() {}

        public ClickEvent onClick
        {
            get { return m_OnClick; }
            set { m_OnClick = value; }
        }

        void Press()
        {
            if (!IsActive() || !CanInteract())
                return;
            m_OnClick.Invoke();
        }

        public virtual void ReceivePointerClick(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left)
                return;
            Press();
        }

        // A submit has no release to show: the pressed look holds for the
        // fade time, then the control shows its state again.
        public virtual void ReceiveSubmit(EventRecordBase eventData)
        {
            Press();
            if (!IsActive() || !CanInteract())
                return;
            ApplyStateVisual(InteractionState.Pressed, false);
            StartCoroutine(FadeBackAfterSubmit());
        }

        IEnumerator FadeBackAfterSubmit()
        {
            float fadeTime = colors.fadeDuration;
            float elapsed = 0f;
            while (elapsed < fadeTime)
            {
                elapsed += Time.unscaledDeltaTime;
                yield return null;
            }
            ApplyStateVisual(currentSelectionState, false);
        }
    }
}
