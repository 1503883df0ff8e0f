#pragma once
// The animation module's entry in the module-interface slots: the registry of
// custom animation bindings (the curve binding cache) and the skin matrices
// from an animator's pose, the skin bones of an animator without a transform
// hierarchy bound to its avatar skeleton's nodes (any other animator answers
// false). The job fence is an empty one: the animator finishes its evaluation
// within its own update.

// Before the classes initialise: creates the binding cache, fills the
// animation slot and the renderers' binding registrar, and registers the
// script behaviours' "m_Enabled" binding.
void InstallAnimationModule();
// After the classes' clean-up: empties the slot and frees the cache.
void UninstallAnimationModule();
