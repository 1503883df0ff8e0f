#pragma once
// The host's processor count, as the job system and the background workers
// size their pools. Tests and tools may force it.

// Processors this process may run on (at least 1), or the forced value.
int GetProcessorCount();
// The same number; the job system uses it minus one as its worker count.
int GetProcessorCountForJobs();
// count >= 1 forces that many processors (1 gives the job system no
// workers); 0 or less returns to the system's count. Takes effect for pools
// created afterwards.
void SetForcedProcessorCount(int count);
