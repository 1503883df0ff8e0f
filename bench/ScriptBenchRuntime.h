#pragma once
// The script runtime of the script benchmarks: started once, with the engine
// and probe assemblies loaded. Aborts when it cannot start or the class is
// missing.
#include <cstdlib>
#include <vector>

#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// The probe class, with the runtime started; and 10,000 objects of it, each
// kept alive by a GC handle as engine objects keep theirs.
struct BenchScriptObjects
{
    static constexpr int kCount = 10000;
    ScriptingClass* klass = nullptr;
    std::vector<ScriptingObject*> objects;
    std::vector<ScriptingGCHandle> handles;

    BenchScriptObjects(const char* className, bool construct)
    {
        const char* arguments[] = {""};
        if (!scripting::InitializeScriptRuntime("", VELMO_ENGINE_ASSEMBLY_DIR, 1, arguments))
            std::abort();
        dynamic_array<ScriptingImage*> images;
        images.push_back(scripting::OpenAssemblyImage(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll"));
        images.push_back(scripting::OpenAssemblyImage(SCRIPT_HOST_PROBE_ASSEMBLY));
        SetLoadedScriptImages(images);
        klass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", className);
        if (klass == nullptr)
            std::abort();
        for (int i = 0; i < kCount; ++i)
        {
            ScriptingObject* object = scripting::NewManagedObject(klass);
            if (construct)
                scripting::CallDefaultConstructorLogged(object);
            objects.push_back(object);
            handles.push_back(scripting::NewGCHandle(object));
        }
    }
};
