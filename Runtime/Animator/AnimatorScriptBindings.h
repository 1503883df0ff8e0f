#pragma once
// The animator component's internal calls (the name hash, triggers by name,
// play, cross-fade, the controller), registered with the script API's before
// the script runtime starts.
void RegisterAnimatorScriptBindings();
