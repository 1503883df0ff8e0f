#pragma once
// The bodies of Camera's two mouse ray tests, over the player's raycast and
// 2D physics slots (either may be empty: the test answers null). They live
// here, above the player, where both slots and their hit records are seen.
void RegisterCameraRaycastBindings();
