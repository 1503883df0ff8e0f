#pragma once
// The legacy animation component, its states and clips, and the animator's
// name hash: their internal calls, registered with the script API's before
// the script runtime starts.
void RegisterAnimationBindings();
