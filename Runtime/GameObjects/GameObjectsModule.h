#pragma once
// Class list of this module: registers the class callbacks of Component,
// GameObject and Behaviour (the GameObject callbacks also make and free the
// active lists; the Component clean-up frees the requirement tables). Run
// before InitializeAllClasses.
void RegisterGameObjectsClassCallbacks();
