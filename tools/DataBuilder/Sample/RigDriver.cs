using VelmoEngine;

namespace VelmoSample
{
    // Cross-fades the rig from its sway to "Wave" one second in.
    public class RigDriver : ScriptBehaviour
    {
        Animator animator;
        bool waved;

        void Start()
        {
            animator = GetComponent<Animator>();
        }

        void Update()
        {
            if (waved || animator == null || Time.time < 1f)
                return;
            waved = true;
            animator.CrossFade("Wave", 0.25f);
            Debug.Log("Rig: cross-fade to Wave");
        }
    }
}
