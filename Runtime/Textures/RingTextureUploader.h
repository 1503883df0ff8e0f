#pragma once
// Streamed texture pixels through the device's asynchronous upload manager:
// requests from the loading thread become manager requests read into its
// ring, NPOT data the device cannot take is converted by a job into the
// scaled and padded copies, and uploads honour the quality limit. The player
// installs it once a device exists.
#include <cstdint>

class Object;

// Installs the uploader and the manager's texture hooks. `bufferSizeMB`
// answers the ring size the quality settings ask for (null: 4 MB).
void InstallRingTextureUploader(int (*bufferSizeMB)());
void UninstallRingTextureUploader();

// The manager request and fence of a texture still waiting for its upload
// (the loading hook asks this for each loaded texture); false otherwise.
bool GetPendingRingTextureUpload(Object& texture, void** command, uint32_t* fence);
