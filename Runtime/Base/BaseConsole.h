#pragma once
// Console output of the lowest layers (the allocator's out-of-memory lines).
// The engine log installs its console writer as the sink at start-up; until
// then (or after it is removed) text goes to stdout.

typedef void (*BaseConsoleSink)(const char* text);

// Null restores the stdout sink. Read without a lock: install it during
// static initialisation or start-up.
void SetBaseConsoleSink(BaseConsoleSink sink);

// Writes text as it is (no line break added). Never allocates here, so the
// out-of-memory paths may call it.
void BaseConsolePrint(const char* text);
