using VelmoEngine;

namespace KavoSalon
{
    // Lists the current character's hair parts as lines of the developer
    // overlay while the salon's hair debug flag is set.
    public class HairDebugLabel : ScriptBehaviour
    {
        public HairDriver characterSetup;
        public OnScreenTextOverlay overlay;

        const string kTitle = "Hair";
        const string kParts = "parts:";
        const string kEnd = "----";

        void Start()
        {
            GameController root = GameController.GetRoot();
            characterSetup = root != null ? root.currentHair : null;
            overlay = OnScreenTextOverlay.Instance;
        }

        void Update()
        {
            if (overlay == null || !GameController.debugHair || characterSetup == null)
                return;
            overlay.Text(kTitle);
            overlay.Text(kParts);
            overlay.Text(characterSetup.name);
            overlay.Text(characterSetup.hairMesh != null ? characterSetup.hairMesh.name : "-");
            HairStyleLibrary library = HairStyleLibrary.GetStyleTable();
            overlay.Text(library != null ? library.name : "-");
            Transform head = characterSetup.transform.parent;
            overlay.Text(head != null ? head.gameObject.name : "-");
            overlay.Text(kEnd);
        }
    }
}
