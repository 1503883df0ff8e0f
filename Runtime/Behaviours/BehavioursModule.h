#pragma once
// Class list of this module: registers the class callbacks of Behaviour (its
// initialisation makes the update managers, its clean-up frees them) and
// DelayedCallManager. Run before InitializeAllClasses.
void RegisterBehavioursClassCallbacks();
