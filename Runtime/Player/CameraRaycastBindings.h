#pragma once
// The bodies of Camera's two mouse ray tests, over the player's raycast and
// 2D physics slots (either may be empty: the test answers null). Registered
// with the other script bodies when the player starts its scripts.
void RegisterCameraRaycastBindings();
