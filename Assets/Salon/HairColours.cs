using System;
using Random = VelmoEngine.Random;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    [Serializable]
    public class GradientPreset
    {
        public string name = "Hair Gradient";
        public Gradient gradient;
    }

    // Chooses which of its presets is the shared hair gradient of the settings.
    [Serializable]
    public class GradientSelector : ManagedModule
    {
        public GradientPreset[] presets;
        public int index;

        public GradientPreset Current { get { return presets[index]; } }

        public override void OnModuleStart()
        {
            ApplyCurrent();
        }

        // Without presets (a root made at run time) the shared gradient stays as it is.
        public void ApplyCurrent()
        {
            if (presets == null || index < 0 || index >= presets.Length)
                return;
            GameSettings.GetGameSettings().currentGradient = Current.gradient;
        }

        public static void SetCurrentGradient(Gradient gradient)
        {
            GameSettings.GetGameSettings().currentGradient = gradient;
        }

        // The colour chart's way in: its gradient becomes the one the colour tool paints with.
        public void SetCurrentHairGradient(Gradient gradient) { SetCurrentGradient(gradient); }
    }

    // A colour slot of the palette: the colouring tools apply amounts of a colour to it.
    public class ColourSwatch : ScriptBehaviour
    {
        public int side;
        public int slot;
        public float amount;
        public Color colour;

        public virtual void Apply(float appliedAmount, Color appliedColour)
        {
            amount = appliedAmount;
            colour = appliedColour;
        }
    }

    [Serializable]
    public class ColourPreset
    {
        public int side;
        public int slot;
        public float amount;
    }

    // Two sides of twelve swatch slots; side 0 is side A, any other side B.
    public class ColourPalette : ScriptBehaviour
    {
        public const int kSlotsPerSide = 12;

        public ColourSwatch[] sideA = new ColourSwatch[kSlotsPerSide];
        public ColourSwatch[] sideB = new ColourSwatch[kSlotsPerSide];
        public ColourSwatch ownSwatch;
        public List<ColourPreset> presets = new List<ColourPreset>();

        ColourSwatch[] Side(int side) { return side == 0 ? sideA : sideB; }

        public void RegisterOwnSwatch()
        {
            Side(ownSwatch.side)[ownSwatch.slot] = ownSwatch;
        }

        public void ApplySwatch(int slot, int side, float amount, Color colour)
        {
            Side(side)[slot].Apply(amount, colour);
        }

        public ColourPreset RandomPreset()
        {
            if (presets.Count > 0)
                return presets[Random.Range(0, presets.Count)];
            var preset = new ColourPreset();
            preset.side = Random.Range(0, 2);
            preset.slot = Random.Range(0, kSlotsPerSide);
            preset.amount = Random.Range(0f, 1f);
            return preset;
        }
    }
}
