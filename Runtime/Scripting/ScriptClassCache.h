#pragma once
// A module's record of script classes and methods, found by name the first
// time it is asked for while the script runtime runs. Once made it is filled
// again after every assembly load and dropped before the next one (and at
// shutdown), through the after-load callbacks. Main thread only.
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"

template<class Classes, void (*kFill)(Classes& classes)>
class ScriptClassCache
{
public:
    // Null while no script runtime runs.
    static const Classes* Get()
    {
        if (!scripting::IsScriptRuntimeInitialized())
            return nullptr;
        if (s_Classes == nullptr)
        {
            LookUp();
            if (!s_Registered)
            {
                RegisterScriptingClassCallbacks(&LookUp, &Release);
                s_Registered = true;
            }
        }
        return s_Classes;
    }

private:
    // Every entry starts empty, so one the fill leaves out never keeps a value
    // from an earlier load.
    static void LookUp()
    {
        if (s_Classes == nullptr)
            s_Classes = VELMO_NEW(Classes, kMemScriptManager)();
        else
            *s_Classes = Classes();
        kFill(*s_Classes);
    }

    static void Release()
    {
        if (s_Classes != nullptr)
            VELMO_DELETE(s_Classes, kMemScriptManager);
        s_Classes = nullptr;
    }

    static inline Classes* s_Classes = nullptr;
    static inline bool s_Registered = false;
};
