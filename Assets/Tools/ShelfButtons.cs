using System;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // Chooses the colour tool's mode; open while the colour tool is
    // selected in that mode.
    public class ColorModeButton : TouchPart
    {
        public const int kColorToolId = 11;
        const float kCloseSoundGap = 0.4f;
        const float kClosePan = 0.4f;

        public int m_ModeId;
        public Object m_SelectSound;
        public Object m_CloseSound;
        [NonSerialized] public ColorTool colorTool;
        [NonSerialized] public float lastCloseSoundTime = float.NegativeInfinity;
        [NonSerialized] public Func<float> clock = () => Time.time;

        public override void OnPartStart()
        {
            base.OnPartStart();
            colorTool = rack != null ? rack.FindTool(kColorToolId) as ColorTool : null;
        }

        public override void OnPartTouchBegan(QXTouch touch)
        {
            if (touch != null && colorTool != null && colorTool.SelectedModeId != m_ModeId)
                ToolSoundPlayer.Instance.PlaySound(m_SelectSound, ToolSoundPlayer.ScreenXToPan(touch.position.x), -1f, -1f);
            if (colorTool != null)
                colorTool.SelectMode(m_ModeId);
            base.OnPartTouchBegan(touch);
        }

        public override void Activate()
        {
            if (colorTool != null)
                colorTool.SelectMode(m_ModeId);
            base.Activate();
        }

        public override void Deactivate()
        {
            float now = clock();
            if (now - lastCloseSoundTime > kCloseSoundGap)
            {
                ToolSoundPlayer.Instance.PlaySound(m_CloseSound, m_ModeId == 0 ? -kClosePan : kClosePan, -1f, -1f);
                lastCloseSoundTime = now;
            }
            base.Deactivate();
        }

        public override bool IsActiveFor(int toolId)
        {
            return partId == toolId && colorTool != null && colorTool.SelectedModeId == m_ModeId;
        }
    }

    // Hands the style drag tool its pattern settings; open while the tool
    // holds these very settings.
    public class ToolVariantButton : TouchPart
    {
        public const int kStyleDragToolId = 13;

        public StylePatternSettings m_Variant;
        [NonSerialized] public StyleDragTool variantTool;

        public override void OnPartStart()
        {
            base.OnPartStart();
            variantTool = rack != null ? rack.FindTool(kStyleDragToolId) as StyleDragTool : null;
        }

        public override void OnPartTouchBegan(QXTouch touch)
        {
            ApplyVariant();
            base.OnPartTouchBegan(touch);
        }

        public override void Activate()
        {
            ApplyVariant();
            if (variantTool != null && m_Variant != null)
                ToolSoundPlayer.Instance.PlaySound(m_Variant.useSecondSound ? variantTool.variantSound2 : variantTool.variantSound, 0f, -1f, -1f);
            base.Activate();
        }

        public override bool IsActiveFor(int toolId)
        {
            return partId == toolId && variantTool != null && variantTool.patternSettings == m_Variant;
        }

        // Entry point of a scene event: the settings without a sound.
        public void ApplyVariant()
        {
            if (variantTool != null)
                variantTool.patternSettings = m_Variant;
        }
    }

    // Steps a character through its gesture clips, one at a time: a gesture
    // still within 80 % of its length is not cut short.
    public class GestureSequence
    {
        const float kFade = 0.3f;
        const float kUninterrupted = 0.8f;

        public int nextIndex;
        public float lastStart = float.NegativeInfinity;
        public float lastLength;

        // True when a gesture started.
        public bool PlayNextGesture(CharacterAnimation animation)
        {
            if (animation == null || animation.player == null || animation.gestureClips == null || animation.gestureClips.Count == 0)
                return false;
            float now = animation.clock();
            if (now - lastStart < lastLength * kUninterrupted)
                return false;
            string clip = animation.gestureClips[nextIndex % animation.gestureClips.Count];
            nextIndex = (nextIndex + 1) % animation.gestureClips.Count;
            animation.CrossFade(clip, PlayMode.StopSameLayer, kFade);
            lastStart = now;
            lastLength = animation.player.StateLength(clip);
            return true;
        }
    }

    // Makes the current character gesture before its tool is selected.
    public class GestureButton : TouchPart
    {
        [NonSerialized] public readonly GestureSequence gestures = new GestureSequence();

        public override void OnPartTouchBegan(QXTouch touch)
        {
            GameController root = GameController.GetRoot();
            SalonCharacter character = root != null ? root.CurrentCharacter() : null;
            if (character != null)
                gestures.PlayNextGesture(character.animation);
            base.OnPartTouchBegan(touch);
        }
    }
}
