using System;

namespace VelmoEngine.Experimental.Director
{
    // The node that runs an animator controller; a state-machine behaviour
    // method may take it as its last parameter.
    public sealed partial class AnimatorControllerPlayable : Playable
    {
        internal AnimatorControllerPlayable() : base(false) {}
    }
}
