#pragma once
// Accessors that sit with the module registry: the cached active colour
// space.

// -1 while no player settings are loaded, else the player settings' desired
// colour space; every call stores the answer in the cache.
int GetActiveColorSpace();
int GetCachedActiveColorSpace();
