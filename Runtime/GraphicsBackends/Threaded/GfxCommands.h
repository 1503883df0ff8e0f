#pragma once
// Command ids of the threaded device's stream: the client writes one of these
// 32-bit ids before each command's payload; the worker reads it back and runs
// the command on the real device. The commands themselves are listed in
// GfxCommands.def; ids missing there are never written.
#include <cstdint>

enum GfxCommand : uint32_t
{
    kGfxCmd_First = 10001,
#define GFX_COMMAND(Name, Id, ...) kGfxCmd_##Name = Id,
#define GFX_CUSTOM(Name, Id, ...) kGfxCmd_##Name = Id,
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.def"
    kGfxCmd_Last = 10163,
};

// True for the ids of the table; a duplicate id fails to compile here.
constexpr bool IsGfxCommand(uint32_t id)
{
    switch (id)
    {
#define GFX_COMMAND(Name, Id, ...) case Id:
#define GFX_CUSTOM(Name, Id, ...) case Id:
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.def"
            return true;
        default: return false;
    }
}

#define GFX_COMMAND(Name, Id, ...) static_assert(Id >= kGfxCmd_First && Id <= kGfxCmd_Last, #Name);
#define GFX_CUSTOM(Name, Id, ...) static_assert(Id >= kGfxCmd_First && Id <= kGfxCmd_Last, #Name);
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.def"

// Compute commands carry at most this many cells or bindings per list.
enum { kGfxMaxComputeListEntries = 16 };

// Texture pixels always travel in the stream: bit 0 of this engine's upload
// flags asks for creation, it does not promise that the caller keeps the
// pixels alive until the worker has run the upload.
constexpr bool kTextureDataByPointer = false;
