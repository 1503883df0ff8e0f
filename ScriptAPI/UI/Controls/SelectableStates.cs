using System;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    public enum Transition
    {
        None = 0,
        ColorTint = 1,
        SpriteSwap = 2,
        Animation = 3,
    }

    public enum InteractionState
    {
        Normal = 0,
        Highlighted = 1,
        Pressed = 2,
        Disabled = 3,
    }

    // Horizontal and Vertical are bits: Automatic searches both ways,
    // Explicit neither.
    [Flags]
    public enum NavigationMode
    {
        None = 0,
        Horizontal = 1,
        Vertical = 2,
        Automatic = 3,
        Explicit = 4,
    }

    // The tint of each state, a multiplier over all four channels and the fade time.
    [Serializable]
    public struct StateColours : IEquatable<StateColours>
    {
        [FormerlySerializedAs("normalColor")] [SerializeField] Color m_NormalColor;
        [FormerlySerializedAs("highlightedColor")] [FormerlySerializedAs("m_SelectedColor")] [SerializeField] Color m_HighlightedColor;
        [FormerlySerializedAs("pressedColor")] [SerializeField] Color m_PressedColor;
        [FormerlySerializedAs("disabledColor")] [SerializeField] Color m_DisabledColor;
        [SerializeField] float m_ColorMultiplier;
        [FormerlySerializedAs("fadeDuration")] [SerializeField] float m_FadeDuration;

        public Color normalColor { get { return m_NormalColor; } set { m_NormalColor = value; } }
        public Color highlightedColor { get { return m_HighlightedColor; } set { m_HighlightedColor = value; } }
        public Color pressedColor { get { return m_PressedColor; } set { m_PressedColor = value; } }
        public Color disabledColor { get { return m_DisabledColor; } set { m_DisabledColor = value; } }
        public float colorMultiplier { get { return m_ColorMultiplier; } set { m_ColorMultiplier = value; } }
        public float fadeDuration { get { return m_FadeDuration; } set { m_FadeDuration = value; } }

        public static StateColours defaultStateColours
        {
            get
            {
                return new StateColours
                {
                    m_NormalColor = new Color32(255, 255, 255, 255),
                    m_HighlightedColor = new Color32(245, 245, 245, 255),
                    m_PressedColor = new Color32(200, 200, 200, 255),
                    m_DisabledColor = new Color32(200, 200, 200, 128),
                    m_ColorMultiplier = 1f,
                    m_FadeDuration = 0.1f,
                };
            }
        }

        public bool Equals(StateColours other)
        {
            return normalColor == other.normalColor && highlightedColor == other.highlightedColor && pressedColor == other.pressedColor &&
                   disabledColor == other.disabledColor && colorMultiplier == other.colorMultiplier && fadeDuration == other.fadeDuration;
        }

        public override bool Equals(object obj)
        {
            return obj is StateColours && Equals((StateColours)obj);
        }

        public override int GetHashCode()
        {
            return base.GetHashCode();
        }

        public static bool operator ==(StateColours a, StateColours b) { return a.Equals(b); }
        public static bool operator !=(StateColours a, StateColours b) { return !a.Equals(b); }
    }

    // The sprite of each state but the normal one (the image's own sprite).
    [Serializable]
    public struct StateSprites : IEquatable<StateSprites>
    {
        [FormerlySerializedAs("m_SelectedSprite")] [FormerlySerializedAs("highlightedSprite")] [SerializeField] Sprite m_HighlightedSprite;
        [FormerlySerializedAs("pressedSprite")] [SerializeField] Sprite m_PressedSprite;
        [FormerlySerializedAs("disabledSprite")] [SerializeField] Sprite m_DisabledSprite;

        public Sprite highlightedSprite { get { return m_HighlightedSprite; } set { m_HighlightedSprite = value; } }
        public Sprite pressedSprite { get { return m_PressedSprite; } set { m_PressedSprite = value; } }
        public Sprite disabledSprite { get { return m_DisabledSprite; } set { m_DisabledSprite = value; } }

        public bool Equals(StateSprites other)
        {
            return highlightedSprite == other.highlightedSprite && pressedSprite == other.pressedSprite && disabledSprite == other.disabledSprite;
        }

        public override bool Equals(object obj)
        {
            return obj is StateSprites && Equals((StateSprites)obj);
        }

        public override int GetHashCode()
        {
            return base.GetHashCode();
        }
    }

    // The animator trigger of each state.
    [Serializable]
    public class StateTriggers
    {
        const string kDefaultNormal = "ToNormal";
        const string kDefaultHighlighted = "ToHighlighted";
        const string kDefaultPressed = "ToPressed";
        const string kDefaultDisabled = "ToDisabled";

        [FormerlySerializedAs("normalTrigger")] [SerializeField] string m_NormalTrigger = kDefaultNormal;
        [FormerlySerializedAs("highlightedTrigger")] [FormerlySerializedAs("m_SelectedTrigger")] [SerializeField] string m_HighlightedTrigger = kDefaultHighlighted;
        [FormerlySerializedAs("pressedTrigger")] [SerializeField] string m_PressedTrigger = kDefaultPressed;
        [FormerlySerializedAs("disabledTrigger")] [SerializeField] string m_DisabledTrigger = kDefaultDisabled;

        public string normalTrigger { get { return m_NormalTrigger; } set { m_NormalTrigger = value; } }
        public string highlightedTrigger { get { return m_HighlightedTrigger; } set { m_HighlightedTrigger = value; } }
        public string pressedTrigger { get { return m_PressedTrigger; } set { m_PressedTrigger = value; } }
        public string disabledTrigger { get { return m_DisabledTrigger; } set { m_DisabledTrigger = value; } }
    }

    // How a control finds its neighbours: searched along the allowed axes,
    // or the four links set by hand.
    [Serializable]
    public struct Navigation : IEquatable<Navigation>
    {
        [FormerlySerializedAs("mode")] [SerializeField] NavigationMode m_Mode;
        [FormerlySerializedAs("selectOnUp")] [SerializeField] Selectable m_SelectOnUp;
        [FormerlySerializedAs("selectOnDown")] [SerializeField] Selectable m_SelectOnDown;
        [FormerlySerializedAs("selectOnLeft")] [SerializeField] Selectable m_SelectOnLeft;
        [FormerlySerializedAs("selectOnRight")] [SerializeField] Selectable m_SelectOnRight;

        public NavigationMode mode { get { return m_Mode; } set { m_Mode = value; } }
        public Selectable selectOnUp { get { return m_SelectOnUp; } set { m_SelectOnUp = value; } }
        public Selectable selectOnDown { get { return m_SelectOnDown; } set { m_SelectOnDown = value; } }
        public Selectable selectOnLeft { get { return m_SelectOnLeft; } set { m_SelectOnLeft = value; } }
        public Selectable selectOnRight { get { return m_SelectOnRight; } set { m_SelectOnRight = value; } }

        public static Navigation defaultNavigation
        {
            get { return new Navigation { m_Mode = NavigationMode.Automatic }; }
        }

        public bool Equals(Navigation other)
        {
            return mode == other.mode && selectOnUp == other.selectOnUp && selectOnDown == other.selectOnDown &&
                   selectOnLeft == other.selectOnLeft && selectOnRight == other.selectOnRight;
        }

        public override bool Equals(object obj)
        {
            return obj is Navigation && Equals((Navigation)obj);
        }

        public override int GetHashCode()
        {
            return base.GetHashCode();
        }
    }
}
