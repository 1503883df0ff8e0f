using System;
using VelmoEngine;

namespace KavoSalon
{
    // One touch-lerp effect: a curve over one cycle, advanced by the touch's movement.
    [Serializable]
    public class TouchLerpPreset
    {
        public VelmoEngine.Object reference;
        public AnimationCurve curve;
        public float period = 1f;
    }

    // The salon's hand-tuned curves in one component; readers copy what they
    // need when they start.
    public class SalonTuning : ManagedBehaviour
    {
        [HeaderText("Bands")]
        public AnimationCurve bandStrokeCurve;
        public AnimationCurve bandElapsedCurve;
        public AnimationCurve bandFrameCurve;

        [HeaderText("Braids")]
        public AnimationCurve braidCurve;
        public AnimationCurve braidPointCurve;

        [HeaderText("Hair cut off")]
        public AnimationCurve cutColouringCurve;
        public AnimationCurve cutDurationCurve;
        public AnimationCurve cutSecondCurve;
        public AnimationCurve cutThirdCurve;

        [HeaderText("Grow animation")]
        public AnimationCurve growStrokeCurve;
        public AnimationCurve growStartCurve;
        public AnimationCurve growEndCurve;

        [HeaderText("Spray coloring")]
        public AnimationCurve followGrowCurve;
        public AnimationCurve followSquashCurve;
        public AnimationCurve followShrinkCurve;
        public AnimationCurve followSpeedCurve;

        [HeaderText("Hair transitions")]
        public AnimationCurve strandLengthCurve;
        public AnimationCurve moveToTargetCurve;

        [HeaderText("Accessories")]
        public AnimationCurve accessoryPickUpBounce;
        public AnimationCurve accessoryTrayFlight;
        public AnimationCurve accessoryTrayGrowth;
        public AnimationCurve accessoryFall;

        [HeaderText("Cloth")]
        public AnimationCurve clothIntro;
        public AnimationCurve clothHoverSwell;
        public AnimationCurve clothFlight;

        [HeaderText("Chair")]
        public AnimationCurve chairRaise;
        public AnimationCurve chairLower;
        public AnimationCurve chairDip;

        [HeaderText("Lights")]
        public AnimationCurve shadingFirst;
        public AnimationCurve shadingSecond;

        [HeaderText("Dots")]
        public AnimationCurve stripActiveCurve;
        public AnimationCurve stripNormalCurve;
        public AnimationCurve stripPopCurve;
        public AnimationCurve stripDelayCurve;
        public AnimationCurve stripIntroCurve;

        [HeaderText("Enter salon")]
        public AnimationCurve entranceCurve;
        public AnimationCurve toolEffectCurve;

        [HeaderText("Particles touch lerp")]
        public TouchLerpPreset[] touchLerpPresets;
        public int touchLerpPresetIndex;

        // The running scene's tuning: the salon's root's, else the menu's;
        // null while neither root is registered. The roots answer through
        // ITuningRoot.
        public static SalonTuning Current
        {
            get
            {
                var root = RootRegistry.root as ITuningRoot;
                return root != null ? root.Tuning : null;
            }
        }

        // Index outside the array: IndexOutOfRangeException.
        public TouchLerpPreset CurrentTouchLerpPreset
        {
            get { return touchLerpPresets[touchLerpPresetIndex]; }
        }
    }

    // A root controller holding the scene's tuning.
    public interface ITuningRoot
    {
        SalonTuning Tuning { get; }
    }
}
