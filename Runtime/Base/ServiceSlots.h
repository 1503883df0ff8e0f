#pragma once

#include <cstddef>

// Records of function pointers through which a lower module calls a higher
// one ("services", "hooks"). The owner of a layer fills them at start-up; each
// record lists its slots once, in a table beside its declaration, and the
// start-up check reads that table: a slot the running configuration needs
// left empty is an error naming record and slot, an optional one means the
// feature is off.

// Who fills a slot, which is also when it is needed.
enum ServiceSlotNeed : unsigned
{
    kSlotEngine = 1u << 0,  // the player's engine wiring, always
    kSlotDevice = 1u << 1,  // the player, while a graphics device exists (empty: no device)
    kSlotScripts = 1u << 2, // the script host, while it runs (empty: no scripts)
    kSlotHost = 1u << 3,    // the app shell's wiring
    kSlotMetal = 1u << 4,   // the app shell, when it chose the second GPU API
    kSlotOptional = 1u << 5, // may stay empty: the line beside the member says what is off then
};

struct ServiceSlot
{
    const char* name;
    std::size_t offset;
    ServiceSlotNeed need;
};

struct ServiceRecordSlots
{
    const char* record;
    const ServiceSlot* slots;
    std::size_t count;
    std::size_t recordSize;
};

// The table names every pointer of the record once: the compile-time check
// that keeps a new member from escaping the start-up check.
constexpr bool ServiceSlotsCoverRecord(const ServiceSlot* slots, std::size_t count, std::size_t recordSize)
{
    using AnyFunction = void (*)();
    if (count * sizeof(AnyFunction) != recordSize)
        return false;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (slots[i].offset % sizeof(AnyFunction) != 0 || slots[i].offset >= recordSize)
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (slots[j].offset == slots[i].offset)
                return false;
    }
    return true;
}

#define VELMO_SLOT(Record, slot, need) ServiceSlot{#slot, offsetof(Record, slot), need}

// Declares kRecordSlots (the record's name and table) and checks the table
// covers the record.
#define VELMO_SERVICE_RECORD(Record, ...)                                                                    \
    inline constexpr ServiceSlot k##Record##SlotList[] = {__VA_ARGS__};                                    \
    inline constexpr ServiceRecordSlots k##Record##Slots = {#Record, k##Record##SlotList,                  \
                                                            sizeof(k##Record##SlotList) / sizeof(ServiceSlot), \
                                                            sizeof(Record)};                                 \
    static_assert(ServiceSlotsCoverRecord(k##Record##SlotList, sizeof(k##Record##SlotList) / sizeof(ServiceSlot), \
                                          sizeof(Record)),                                                 \
                  #Record ": the slot table must name every member once")

// Fills a slot unless it is filled already: a test's fake, or an owner that
// filled it earlier, is kept.
template<class Function>
void FillEmptySlot(Function& slot, Function service)
{
    if (slot == nullptr)
        slot = service;
}

// True when the slot holds a function.
bool IsServiceSlotFilled(const void* record, const ServiceSlot& slot);

// Empties every slot whose need is one of needs.
void ClearServiceSlots(const ServiceRecordSlots& table, void* record, unsigned needs);

// Calls report(record, slot, user) for every empty slot whose need is one of
// needs (a mask of ServiceSlotNeed), in table order; answers how many.
typedef void (*MissingServiceSlotReport)(const char* record, const char* slot, void* user);
int ForEachMissingServiceSlot(const ServiceRecordSlots& table, const void* record, unsigned needs,
                              MissingServiceSlotReport report, void* user);
