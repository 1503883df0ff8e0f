#pragma once
// The object model with the base and shader classes, for tests and benchmarks.
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Shaders/Asset/Shader.h"

// The object model with the base and shader classes (and extra's), once per process.
inline void PrepareShaderAssetClasses(void (*extra)())
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    RunStaticInitializers();
    RegisterBaseClassesClassCallbacks();
    RegisterShaderAssetClassCallbacks();
    if (extra != nullptr)
        extra();
    InitializeAllClasses();
    PostInitializeAllClasses();
    RegisterAllConversions();
    InitializeManagerContextClassIDs();
}

