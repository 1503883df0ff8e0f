/*
 * Hands out the one installed framework, null until set and never deleted here, for the exact
 * GameKit bundle path only.
 */
#include "Platform/GameKit/GameKit.h"

#include <cstring>

namespace
{
GKFramework* gInstalled = nullptr;
}

GKFramework::~GKFramework() = default;

GKFramework* GKLoadBundle(const char* path)
{
    if (path == nullptr || std::strcmp(path, "/System/Library/Frameworks/GameKit.framework") != 0)
        return nullptr;
    return gInstalled;
}

void GameKitStandInInstall(GKFramework* framework)
{
    gInstalled = framework;
}
