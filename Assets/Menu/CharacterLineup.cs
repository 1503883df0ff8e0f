using System;
using System.Collections.Generic;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // A picker slot's shuffled decks of looks, personalities and voices;
    // each pass through a deck shows every entry once, then the same order
    // comes round again.
    [Serializable]
    public class CharacterLineup
    {
        public HairStylePreset[] looks = new HairStylePreset[0];
        public VoiceDeckSet voiceDecks = new VoiceDeckSet();
        [NonSerialized] public int[] lookOrder;
        [NonSerialized] public int lookIndex;
        public AnimationOverrideSet[] personalities = new AnimationOverrideSet[0];
        [NonSerialized] public int[] personalityOrder;
        [NonSerialized] public int personalityIndex;
        // The slot's character copy, kept by the picker across deals.
        [NonSerialized] public GameObject copy;
        [NonSerialized] public SalonCharacter character;

        public bool HasLooks { get { return looks != null && looks.Length > 0; } }
        public bool HasPersonalities { get { return personalities != null && personalities.Length > 0; } }

        // 0 .. n - 1, shuffled in place.
        public static int[] ShuffledOrder(int n)
        {
            var order = new int[n];
            for (int i = 0; i < n; ++i)
                order[i] = i;
            for (int i = n; i >= 2; --i)
            {
                int j = Random.Range(0, i);
                int t = order[i - 1];
                order[i - 1] = order[j];
                order[j] = t;
            }
            return order;
        }

        // An order of the right length stays, with its index.
        public static void Reshuffle(int length, ref int[] order, ref int index)
        {
            if (length == 0 || (order != null && order.Length == length))
                return;
            order = ShuffledOrder(length);
            index = 0;
        }

        public void Prepare()
        {
            Reshuffle(looks != null ? looks.Length : 0, ref lookOrder, ref lookIndex);
            Reshuffle(personalities != null ? personalities.Length : 0, ref personalityOrder, ref personalityIndex);
            voiceDecks.PrepareAll();
        }

        // A request always has a personality: none raises the runtime's
        // null-reference error.
        public CharacterRequest NextRequest()
        {
            var request = new CharacterRequest();
            if (lookOrder != null && lookOrder.Length > 0)
            {
                request.stylePreset = looks[lookOrder[lookIndex]];
                lookIndex = (lookIndex + 1) % looks.Length;
            }
            if (personalityOrder != null && personalityOrder.Length > 0)
            {
                request.animationOverrides = personalities[personalityOrder[personalityIndex]];
                personalityIndex = (personalityIndex + 1) % personalities.Length;
            }
            if (request.animationOverrides == null)
                throw new NullReferenceException("The line-up has no personality to draw.");
            request.soundSet = voiceDecks.NextForId(request.animationOverrides.id);
            return request;
        }
    }

    // The voice decks of a line-up, one per personality id.
    [Serializable]
    public class VoiceDeckSet
    {
        public List<VoiceDeck> decks = new List<VoiceDeck>();

        public void PrepareAll()
        {
            if (decks == null)
                return;
            foreach (VoiceDeck deck in decks)
                deck.Prepare();
        }

        // The first deck of that id; the first deck when none has it.
        public int IndexOfId(int id)
        {
            for (int i = 0; i < decks.Count; ++i)
                if (decks[i].id == id)
                    return i;
            return 0;
        }

        public CharacterSoundSet NextForId(int id)
        {
            if (decks == null || decks.Count == 0)
                return null;
            return decks[IndexOfId(id)].Next();
        }
    }

    [Serializable]
    public class VoiceDeck
    {
        public int id;
        public CharacterSoundSet[] voices = new CharacterSoundSet[0];
        [NonSerialized] public int[] order;
        [NonSerialized] public int index;

        public void Prepare()
        {
            CharacterLineup.Reshuffle(voices != null ? voices.Length : 0, ref order, ref index);
        }

        public CharacterSoundSet Next()
        {
            CharacterSoundSet voice = voices[order[index]];
            index = (index + 1) % voices.Length;
            return voice;
        }
    }
}
