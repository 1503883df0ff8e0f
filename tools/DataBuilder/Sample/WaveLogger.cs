using VelmoEngine;

namespace VelmoSample
{
    // The rig controller's "Wave" state logs each time it is entered.
    public class WaveLogger : StateMachineBehaviour
    {
        public override void OnStateEnter(Animator animator, AnimatorStateInfo stateInfo, int layerIndex)
        {
            Debug.Log("Wave entered");
        }
    }
}
