#pragma once
// Serialized files holding script behaviours, for the script-field fuzz
// target and its replay test: the engine with the script runtime over the
// engine and probe assemblies, seed files of the probe's script classes, and
// the read of one file's behaviours.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

// Starts the engine classes, the script runtime and a script manager over a
// folder holding the two assemblies. Once per process; false when it cannot.
bool InitializeScriptFieldFuzzing(const char* engineAssembly, const char* probeAssembly);
// Destroys every object, shuts the script runtime down (script objects give
// back their native records) and the engine, and removes the folder.
void ShutdownScriptFieldFuzzing();
// The same start for a fuzz target, with the console quiet (reports of damaged
// input would drown the fuzzer's output); aborts when it cannot start. The
// shutdown above runs at exit.
void InitializeScriptFuzzTarget(const char* engineAssembly, const char* probeAssembly);

typedef dynamic_array<uint8_t, kMemSerialization> FuzzFileBytes;
// Files of behaviours of every probe class, filled, in both byte orders, with
// and without type trees, and one whose stored layout is another class's.
dynamic_array<FuzzFileBytes> MakeScriptFieldSeeds();

// Opens the bytes as a serialized file and reads every script behaviour in
// it into a new behaviour of the probe class its path ID names. Answers how
// many were read (0 when the file does not open).
int ReadScriptFieldFile(const uint8_t* data, size_t size);

// Reads the bytes (up to a first NUL) as JSON into a new instance of each
// plain probe class and over the fields of a behaviour of every field kind,
// as the script API's FromJson and FromJsonOverwrite do. Answers whether the
// text was taken (false with the parser's message in error when it was not).
bool ReadScriptJson(const uint8_t* data, size_t size, core_string& error);
