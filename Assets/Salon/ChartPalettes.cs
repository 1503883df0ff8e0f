using System;
using System.Collections.Generic;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // One colour family of the chart: the hair's colours from root (time 0)
    // to tip (time 1) at the family's lightest (position 0) and darkest
    // (position 1) shade.
    [Serializable]
    public class ChartPalette
    {
        public Gradient light;
        public Gradient dark;
    }

    // A place on the chart: a row (0 or 1), a column (0 to 11) and a
    // position inside the row (0 at its top to 1 at its bottom).
    [Serializable]
    public struct PalettePick
    {
        public int row;
        public int column;
        public float position;
    }

    // The chart's colour families, two rows of twelve, stored row by row.
    // Families the scene leaves out are made from the column's hue.
    public class ColorPaletteSet : ScriptBehaviour
    {
        public const int kRows = 2;
        public const int kColumns = 12;

        public ChartPalette[] palettes = new ChartPalette[0];
        // Where a new chart starts; any place when empty.
        public List<PalettePick> presets = new List<PalettePick>();

        public void PreparePalettes()
        {
            if (palettes == null || palettes.Length < kRows * kColumns)
            {
                var grown = new ChartPalette[kRows * kColumns];
                if (palettes != null)
                    Array.Copy(palettes, grown, palettes.Length);
                palettes = grown;
            }
            for (int row = 0; row < kRows; ++row)
                for (int column = 0; column < kColumns; ++column)
                {
                    ChartPalette palette = palettes[row * kColumns + column];
                    if (palette == null || palette.light == null || palette.dark == null)
                        palettes[row * kColumns + column] = MadePalette(row, column);
                }
        }

        // Out-of-range places are clamped onto the chart.
        public Color Evaluate(int column, int row, float position, float time)
        {
            if (palettes == null || palettes.Length < kRows * kColumns)
                PreparePalettes();
            column = Mathf.Clamp(column, 0, kColumns - 1);
            row = Mathf.Clamp(row, 0, kRows - 1);
            ChartPalette palette = palettes[row * kColumns + column];
            return Color.Lerp(palette.light.Evaluate(time), palette.dark.Evaluate(time), position);
        }

        public PalettePick RandomPick()
        {
            if (presets != null && presets.Count > 0)
                return presets[Random.Range(0, presets.Count)];
            return new PalettePick { row = Random.Range(0, kRows), column = Random.Range(0, kColumns), position = Random.Range(0f, 1f) };
        }

        // Row 0 runs round the colour wheel in bright dyes, row 1 through
        // natural shades from black over browns to blonde.
        static ChartPalette MadePalette(int row, int column)
        {
            float t = column / (float)(kColumns - 1);
            Color root, tip;
            if (row == 0)
            {
                root = Hsv(t * 0.92f, 0.85f, 0.9f);
                tip = Hsv(t * 0.92f + 0.04f, 0.55f, 1f);
            }
            else
            {
                root = Hsv(0.07f + 0.04f * t, 0.75f - 0.35f * t, 0.12f + 0.8f * t);
                tip = Hsv(0.09f + 0.04f * t, 0.6f - 0.3f * t, 0.2f + 0.8f * t);
            }
            return new ChartPalette { light = TwoKeys(root, tip), dark = TwoKeys(root * 0.55f, tip * 0.6f) };
        }

        static Gradient TwoKeys(Color root, Color tip)
        {
            root.a = tip.a = 1f;
            var gradient = new Gradient();
            gradient.SetKeys(new[] { new GradientColorKey(root, 0f), new GradientColorKey(tip, 1f) },
                             new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(1f, 1f) });
            return gradient;
        }

        static Color Hsv(float h, float s, float v)
        {
            h = Mathf.Repeat(h, 1f) * 6f;
            int sector = (int)h % 6;
            float f = h - Mathf.Floor(h);
            float p = v * (1f - s), q = v * (1f - s * f), u = v * (1f - s * (1f - f));
            switch (sector)
            {
                case 0: return new Color(v, u, p);
                case 1: return new Color(q, v, p);
                case 2: return new Color(p, v, u);
                case 3: return new Color(p, q, v);
                case 4: return new Color(u, p, v);
                default: return new Color(v, p, q);
            }
        }
    }

    // The pointer the chart moves under the finger, kept its own distance
    // in front of the chart's face.
    public class ChartMarker : ScriptBehaviour
    {
        public float depthOffset;

        public void MoveTo(float x, float y, float z)
        {
            transform.position = new Vector3(x, y, z + depthOffset);
        }
    }
}
