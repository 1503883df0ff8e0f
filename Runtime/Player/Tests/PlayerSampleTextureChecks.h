#pragma once
#include <cstddef>
#include <string>

// Compares the sample textures loaded from a shared-assets file (path IDs
// from firstPathID on) with the same textures built afresh: names, sizes, mip
// counts and the pixels of every level. Empty when all match, else the first
// difference.
std::string CheckSampleTexturesLoaded(const char* sharedAssets, size_t firstPathID);
