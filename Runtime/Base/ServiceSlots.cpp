/*
 * Walks a record's slot table and reads or clears the function pointers at the listed byte
 * offsets, choosing slots by their need bits.
 */
#include "Runtime/Base/ServiceSlots.h"

#include <cstring>

bool IsServiceSlotFilled(const void* record, const ServiceSlot& slot)
{
    using AnyFunction = void (*)();
    // The member's real function type is unknown here, so the pointer's bytes are copied out
    // rather than read through a cast pointer.
    AnyFunction function;
    std::memcpy(&function, static_cast<const unsigned char*>(record) + slot.offset, sizeof(function));
    return function != nullptr;
}

void ClearServiceSlots(const ServiceRecordSlots& table, void* record, unsigned needs)
{
    for (std::size_t i = 0; i < table.count; ++i)
        if ((table.slots[i].need & needs) != 0)
            std::memset(static_cast<unsigned char*>(record) + table.slots[i].offset, 0, sizeof(void (*)()));
}

int ForEachMissingServiceSlot(const ServiceRecordSlots& table, const void* record, unsigned needs,
                              MissingServiceSlotReport report, void* user)
{
    int missing = 0;
    for (std::size_t i = 0; i < table.count; ++i)
    {
        const ServiceSlot& slot = table.slots[i];
        if ((slot.need & needs) == 0 || IsServiceSlotFilled(record, slot))
            continue;
        // Counted even when report is null, so a caller can ask for the number alone.
        ++missing;
        if (report != nullptr)
            report(table.record, slot.name, user);
    }
    return missing;
}
