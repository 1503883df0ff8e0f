using System.Collections.Generic;

namespace KavoSalon
{
    // The developer overlay's character picker reads the picker's line-ups
    // and starts the salon through the menu's own choice.
    public partial class MenuController : IDebugPickerMenu
    {
        CharacterLineup Lineup(int slot) { return picker.slots[slot].lineup; }

        public int SlotCount { get { return picker != null && picker.slots != null ? picker.slots.Length : 0; } }

        public int LookCount(int slot) { return Lineup(slot).HasLooks ? Lineup(slot).looks.Length : 0; }

        public string LookName(int slot, int look)
        {
            HairStylePreset preset = Lineup(slot).looks[look];
            return preset != null ? preset.name : "";
        }

        public int PersonalityCount(int slot) { return Lineup(slot).HasPersonalities ? Lineup(slot).personalities.Length : 0; }

        public string PersonalityName(int slot, int personality)
        {
            AnimationOverrideSet set = Lineup(slot).personalities[personality];
            return set != null ? set.name : "";
        }

        public int PersonalityId(int slot, int personality)
        {
            AnimationOverrideSet set = Lineup(slot).personalities[personality];
            return set != null ? set.id : 0;
        }

        public int DeckIndexOfId(int slot, int id) { return Lineup(slot).voiceDecks.IndexOfId(id); }

        VoiceDeck Deck(int slot, int deck)
        {
            List<VoiceDeck> decks = Lineup(slot).voiceDecks.decks;
            return decks != null && deck >= 0 && deck < decks.Count ? decks[deck] : null;
        }

        public int VoiceCount(int slot, int deck)
        {
            VoiceDeck found = Deck(slot, deck);
            return found != null && found.voices != null ? found.voices.Length : 0;
        }

        public string VoiceName(int slot, int deck, int voice)
        {
            VoiceDeck found = Deck(slot, deck);
            CharacterSoundSet set = found != null && voice >= 0 && voice < VoiceCount(slot, deck) ? found.voices[voice] : null;
            return set != null ? set.name : "";
        }

        public void ChooseByHand(int slot, int look, int personality, int deck, int voice)
        {
            CharacterLineup lineup = Lineup(slot);
            var request = new CharacterRequest();
            if (look >= 0 && look < LookCount(slot))
                request.stylePreset = lineup.looks[look];
            if (personality >= 0 && personality < PersonalityCount(slot))
                request.animationOverrides = lineup.personalities[personality];
            VoiceDeck found = Deck(slot, deck);
            if (found != null && voice >= 0 && voice < VoiceCount(slot, deck))
                request.soundSet = found.voices[voice];
            CharacterChosen(picker.slots[slot].character, request);
        }
    }
}
