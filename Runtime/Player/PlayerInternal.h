#pragma once
// Shared between the player's own files only.

// The frame loop made the background worker queue (its first frame does).
bool WasBackgroundJobQueueStarted();
// The global managers of "globalgamemanagers" have been loaded.
bool AreGlobalManagersLoaded();
void SetGlobalManagersLoaded(bool loaded);
