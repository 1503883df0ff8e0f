#pragma once
// Legacy networking: players, view identifiers, view lookup, the bit
// stream; registered with the script API's before the script runtime starts.
void RegisterNetworkingBindings();
