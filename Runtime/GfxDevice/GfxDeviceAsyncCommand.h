#pragma once
// Argument blocks of work handed to the device's asynchronous-command entry
// (GfxDevice::ExecuteAsync). A block is self-contained (what it draws, the
// state it draws with) and counted: its creator holds the first reference
// and gives it up through GfxDevice::ReleaseAsyncCommandArg, which a
// threaded device records so that its worker drops the block only after the
// commands recorded before it. Blocks are made under kMemTempJobAlloc.
#include "Runtime/Utilities/ThreadSharedObject.h"

struct GfxDeviceAsyncCommand
{
    class Arg : public ThreadSharedObject
    {
    public:
        Arg() = default;
        ~Arg() override = default;
    };
};
