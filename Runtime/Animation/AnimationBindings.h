#pragma once
// The legacy animation component, its states and clips: their internal calls,
// registered with the script API's before the script runtime starts.
void RegisterAnimationBindings();
