using System;
using KavoGrowTool;
using VelmoEngine;

namespace KavoSalon
{
    // What the debug picker needs of the menu: its slots' line-ups (looks,
    // personalities with their ids, the voice decks) and the way into the
    // salon with a hand-made request. The menu's root answers it.
    public interface IDebugPickerMenu
    {
        int SlotCount { get; }
        int LookCount(int slot);
        string LookName(int slot, int look);
        int PersonalityCount(int slot);
        string PersonalityName(int slot, int personality);
        int PersonalityId(int slot, int personality);
        // The deck serving a personality id (the first when none does).
        int DeckIndexOfId(int slot, int id);
        int VoiceCount(int slot, int deck);
        string VoiceName(int slot, int deck, int voice);
        // Starts the way into the salon with the slot's character and a
        // request of the chosen look, personality and voice.
        void ChooseByHand(int slot, int look, int personality, int deck, int voice);
    }

    // A tester's picker on the developer overlay: slot, look, personality and
    // voice chosen by hand, and a toggle that starts the salon with them.
    // While the overlay is shown the menu's touches are held back.
    public class DebugCharacterPicker : ScriptBehaviour
    {
        public const string kHeading = "Character picker";
        public const string kSlotEntry = "Picker slot";
        public const string kLookEntry = "Picker look";
        public const string kPersonalityEntry = "Picker personality";
        public const string kVoiceEntry = "Picker voice";
        public const string kLaunchEntry = "Start the salon";

        public int slotIndex;
        [NonSerialized] public int lookIndex;
        [NonSerialized] public int personalityIndex;
        [NonSerialized] public int deckIndex;
        [NonSerialized] public int voiceIndex;
        [NonSerialized] public int slotCount;
        [NonSerialized] public int lookCount;
        [NonSerialized] public int personalityCount;
        [NonSerialized] public int voiceCount;
        [NonSerialized] public bool launched;
        [NonSerialized] public IDebugPickerMenu menu;
        // The overlay and the touch hub it works with (the scene's unless set).
        [NonSerialized] public OnScreenTextOverlay overlay;
        [NonSerialized] public TouchInput hub;
        // The services' final state before the salon (the tests' seam).
        internal static Action<bool> setFinalState = ServicesFacade.ServicesSetFinalState;

        void Start()
        {
            if (menu == null)
                menu = FindMenu();
            if (menu != null)
                SelectSlot(slotIndex);
        }

        static IDebugPickerMenu FindMenu()
        {
            foreach (ScriptBehaviour behaviour in FindObjectsOfType<ScriptBehaviour>())
            {
                var menu = behaviour as IDebugPickerMenu;
                if (menu != null)
                    return menu;
            }
            return null;
        }

        OnScreenTextOverlay Overlay() { return overlay != null ? overlay : OnScreenTextOverlay.Instance; }
        TouchInput Hub() { return hub != null ? hub : TouchInput.Instance; }

        public void SelectSlot(int slot)
        {
            Overlay().ClearEntries();
            slotIndex = slot;
            slotCount = menu.SlotCount;
            lookIndex = 0;
            lookCount = menu.LookCount(slot);
            personalityIndex = 0;
            personalityCount = menu.PersonalityCount(slot);
            SelectPersonality(0);
        }

        // A new personality's deck, from its first voice; the counter entry
        // of the voices starts again too, so it never points past the deck.
        void SelectPersonality(int personality)
        {
            personalityIndex = personality;
            deckIndex = personalityCount > 0 ? menu.DeckIndexOfId(slotIndex, menu.PersonalityId(slotIndex, personality)) : 0;
            voiceIndex = 0;
            voiceCount = menu.VoiceCount(slotIndex, deckIndex);
            var voices = Overlay().FindEntry(kVoiceEntry) as OverlayCounterButton;
            if (voices != null)
                voices.count = 0;
        }

        static string Caption(string label, int index, string name)
        {
            return label + " " + index + ": " + name;
        }

        void Update()
        {
            if (menu != null)
                Step();
        }

        internal void Step()
        {
            OnScreenTextOverlay panel = Overlay();
            TouchInput touches = Hub();
            if (!panel.IsVisible())
            {
                if (touches != null && !touches.IsInputEnabled())
                    touches.EnableInput();
                return;
            }
            if (touches != null && touches.IsInputEnabled())
                touches.DisableInput();
            panel.Text(kHeading);
            int slot = panel.CounterButton(kSlotEntry, Caption("Slot", slotIndex, ""), slotIndex, slotCount);
            if (slot != slotIndex)
            {
                SelectSlot(slot);
                return;
            }
            if (lookCount > 0)
                lookIndex = panel.CounterButton(kLookEntry, Caption("Look", lookIndex, menu.LookName(slotIndex, lookIndex)),
                                                lookIndex, lookCount);
            if (personalityCount > 0)
            {
                int personality = panel.CounterButton(kPersonalityEntry,
                                                      Caption("Personality", personalityIndex, menu.PersonalityName(slotIndex, personalityIndex)),
                                                      personalityIndex, personalityCount);
                if (personality != personalityIndex)
                    SelectPersonality(personality);
            }
            if (voiceCount > 0)
                voiceIndex = panel.CounterButton(kVoiceEntry, Caption("Voice", voiceIndex, menu.VoiceName(slotIndex, deckIndex, voiceIndex)),
                                                 voiceIndex, voiceCount);
            bool launch = panel.Toggle(kLaunchEntry, launched);
            if (launch == launched)
                return;
            setFinalState(false);
            launched = launch;
            menu.ChooseByHand(slotIndex, lookIndex, personalityIndex, deckIndex, voiceIndex);
        }
    }
}
