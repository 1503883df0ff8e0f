using System;

namespace VelmoEngine
{
    // The component that plays animator controllers; state-machine
    // behaviours receive it with their messages.
    public sealed partial class Animator : Behaviour
    {
    }
}

namespace VelmoEngine.Experimental.Director
{
    // The node that runs an animator controller; a state-machine behaviour
    // method may take it as its last parameter.
    public sealed partial class AnimatorControllerPlayable : Playable
    {
        internal AnimatorControllerPlayable() : base(false) {}
    }
}
