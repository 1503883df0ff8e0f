#pragma once
// Class list of this module: registers the class callbacks of Component and
// GameObject (the GameObject callbacks also make and free the active lists;
// the Component clean-up frees the requirement tables). Run before
// InitializeAllClasses.
void RegisterGameObjectsClassCallbacks();
// The unused-asset collection's scans of GameObject and Transform (exact
// classes); run by RegisterGameObjectsClassCallbacks.
void RegisterGameObjectUnusedAssetScans();
