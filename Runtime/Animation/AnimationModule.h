#pragma once
// The legacy animation module's entry in the module-interface slots: the
// registry of custom animation bindings (the curve binding cache). The
// skeleton and job operations belong to the animator, which this program
// does not have yet: they answer false and an empty fence.

// Before the classes initialise: creates the binding cache, fills the
// animation slot and the renderers' binding registrar, and registers the
// script behaviours' "m_Enabled" binding.
void InstallAnimationModule();
// After the classes' clean-up: empties the slot and frees the cache.
void UninstallAnimationModule();
