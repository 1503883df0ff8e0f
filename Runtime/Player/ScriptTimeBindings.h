#pragma once
// The script bodies of VelmoEngine.Time over the time manager (all 0 before
// the global managers load). Registered with the other script bodies.
void RegisterScriptTimeBindings();
