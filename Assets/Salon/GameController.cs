using System;
using VelmoEngine;

namespace KavoSalon
{
    // The salon's hair settings: the curves the strands and tools read, the
    // smoothing factor of the hair's updates and the strand-root skinning.
    [Serializable]
    public class HairSettings
    {
        // How far a strand moves towards its target in one update.
        public static float smoothingFactor = 0.5f;
        // Four bones per strand (weights from skinWeights, four a strand row) instead of one.
        public static bool fourBoneSkinning;

        public AnimationCurve widthCurve;
        public AnimationCurve toolFollowCurve;
        public AnimationCurve dragCurve;
        public AnimationCurve ageCurve;
        public AnimationCurve growthCurve;
        public AnimationCurve pullStrengthCurve;
        public AnimationCurve springBackCurve;
        public float[] skinWeights;
        public Transform[] skinBones;

        // The current root's settings, or null without a root.
        public static HairSettings Current
        {
            get
            {
                GameController root = GameController.GetRoot();
                return root != null ? root.hairSettings : null;
            }
        }
    }

    // The salon scene's root: it publishes the frame's time before it drives
    // the scene's components, and holds the hair settings and style entries.
    public class GameController : RootBehaviour<GameController>
    {
        // Switches the hair debug label on.
        public static bool debugHair;

        public HairSettings hairSettings = new HairSettings();
        public HairStyleLibrary styleLibrary;
        public HairDriver currentHair;
        // Made by the scene that decorates hair with dots.
        [NonSerialized] public HairDotManager dotManager;
        [NonSerialized] public SalonEffects effects = new SalonEffects();

        protected override void OnManagedUpdate()
        {
            FrameClock.Publish(Time.deltaTime, Time.time);
        }
    }
}
