/*
 * Holds one bridge pointer for the whole program, neither owning it nor locking access.
 */
#include "Classes/PlatformScriptBridge.h"

namespace
{
PlatformScriptBridge* gBridge = nullptr;
}

PlatformScriptBridge::~PlatformScriptBridge() = default;

PlatformScriptBridge* GetPlatformScriptBridge()
{
    return gBridge;
}

void SetPlatformScriptBridge(PlatformScriptBridge* bridge)
{
    gBridge = bridge;
}
