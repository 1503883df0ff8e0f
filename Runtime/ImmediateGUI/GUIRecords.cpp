#include "Runtime/ImmediateGUI/GUIRecords.h"

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingTypes.h"

namespace
{
struct LiveRecord
{
    void* record;
    ScriptingObject* owner;
    GUIRecordFree free;
};
// Unordered: removal swaps the last entry in.
dynamic_array<LiveRecord, kMemEditorGui> s_Live;

void*& OwnerSlot(ScriptingObject* owner)
{
    return *reinterpret_cast<void**>(reinterpret_cast<char*>(owner) + kScriptObjectHeaderSize);
}
}

void TrackGUIRecord(void* record, ScriptingObject* owner, GUIRecordFree free)
{
    s_Live.push_back(LiveRecord{record, owner, free});
}

bool UntrackGUIRecord(void* record)
{
    for (size_t i = 0; i < s_Live.size(); ++i)
        if (s_Live[i].record == record)
        {
            s_Live[i] = s_Live.back();
            s_Live.pop_back();
            return true;
        }
    return false;
}

void FreeLiveGUIRecords()
{
    // Finalisable objects stay allocated until their finaliser ran, so an
    // owner on the list is still there to forget its record.
    const bool runtime = scripting::IsScriptRuntimeInitialized();
    while (!s_Live.empty())
    {
        const LiveRecord live = s_Live.back();
        s_Live.pop_back();
        if (runtime && OwnerSlot(live.owner) == live.record)
            OwnerSlot(live.owner) = nullptr;
        live.free(live.record);
    }
    s_Live.shrink_to_fit();
}
