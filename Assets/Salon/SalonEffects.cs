using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // One hair effect or particle burst asked of the salon's effects.
    public struct HairEffectCall
    {
        public int index;
        public bool flag;
        public int count;
        public Vector3 position;
        public Color32 colour;
        public float size;
    }

    // The salon's effects controller as the hair uses it: the effects it is
    // asked to play are kept in order (the particle systems that show them
    // belong to the salon's effects manager).
    public class SalonEffects
    {
        public int effectCount = 2;
        public readonly List<HairEffectCall> played = new List<HairEffectCall>();

        public void PlayHairEffect(int index, bool flag, Vector3 position)
        {
            Check(index);
            played.Add(new HairEffectCall { index = index, flag = flag, position = position });
        }

        public void EmitHairParticles(int index, int count, Vector3 position, Color32 colour, float size)
        {
            Check(index);
            played.Add(new HairEffectCall { index = index, count = count, position = position, colour = colour, size = size });
        }

        void Check(int index)
        {
            if (index < 0 || index >= effectCount)
                throw new System.IndexOutOfRangeException("No hair effect " + index);
        }
    }
}
