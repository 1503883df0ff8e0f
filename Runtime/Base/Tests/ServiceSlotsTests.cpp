/*
 * Exercises the slot tables that describe records of function pointers, using small fake records.
 * A table pairs each pointer member with the need it serves, and the tests check three uses of it:
 * reporting null members for a set of needs, clearing members by need, and checking that a table
 * covers its whole record. Needs are bit flags, so several can be asked for at once.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Base/ServiceSlots.h"

namespace
{
struct FakeServices
{
    int (*engineSlot)();
    void (*deviceSlot)(int);
    bool (*optionalSlot)();
};

// Gives each member its own need, so a test can tell from the result which need selected it. The
// tests below use the table as kFakeServicesSlots.
VELMO_SERVICE_RECORD(FakeServices,
                     VELMO_SLOT(FakeServices, engineSlot, kSlotEngine),
                     VELMO_SLOT(FakeServices, deviceSlot, kSlotDevice),
                     VELMO_SLOT(FakeServices, optionalSlot, kSlotOptional));

int Answer() { return 1; }
void Take(int) {}
bool Yes() { return true; }

// Collects the reported slots as "record.slot" strings. The callback captures nothing, so the
// vector reaches it through the user pointer. The returned count must equal the number of callback
// calls.
std::vector<std::string> Missing(const FakeServices& record, unsigned needs)
{
    std::vector<std::string> names;
    const int count = ForEachMissingServiceSlot(
        kFakeServicesSlots, &record, needs,
        [](const char* recordName, const char* slot, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::string(recordName) + "." + slot);
        },
        &names);
    EXPECT_EQ(count, int(names.size()));
    return names;
}

TEST(ServiceSlots, ReportsEachEmptySlotOfTheAskedNeedsByRecordAndName)
{
    const FakeServices empty = {};
    const FakeServices full = {&Answer, &Take, &Yes};
    const FakeServices noDevice = {&Answer, nullptr, nullptr};
    const struct
    {
        const char* name;
        // Held by reference, so the three records above must outlive the table.
        const FakeServices& record;
        unsigned needs;
        std::vector<std::string> missing;
    } cases[] = {
        {"empty, engine", empty, kSlotEngine, {"FakeServices.engineSlot"}},
        {"empty, engine and device", empty, kSlotEngine | kSlotDevice,
         {"FakeServices.engineSlot", "FakeServices.deviceSlot"}},
        {"empty, host only", empty, kSlotHost, {}},
        {"full, everything", full, ~0u, {}},
        // An optional slot is reported only when asked for by its need.
        {"no device, engine", noDevice, kSlotEngine, {}},
        {"no device, device", noDevice, kSlotDevice, {"FakeServices.deviceSlot"}},
        {"no device, optional", noDevice, kSlotOptional, {"FakeServices.optionalSlot"}},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Missing(row.record, row.needs), row.missing);
    }
}

TEST(ServiceSlots, ClearingEmptiesOnlyTheSlotsOfTheGivenNeeds)
{
    FakeServices record = {&Answer, &Take, &Yes};
    // No slot of this record is tagged kSlotHost, so that bit clears nothing and only deviceSlot
    // changes.
    ClearServiceSlots(kFakeServicesSlots, &record, kSlotDevice | kSlotHost);
    EXPECT_EQ(record.engineSlot, &Answer);
    EXPECT_EQ(record.deviceSlot, nullptr);
    EXPECT_EQ(record.optionalSlot, &Yes);
}

struct TwoSlots
{
    void (*first)();
    void (*second)();
};

TEST(ServiceSlots, TheCoverCheckRejectsATableThatMissesOrRepeatsAMember)
{
    const ServiceSlot complete[] = {VELMO_SLOT(TwoSlots, first, kSlotEngine), VELMO_SLOT(TwoSlots, second, kSlotHost)};
    const ServiceSlot missing[] = {VELMO_SLOT(TwoSlots, first, kSlotEngine)};
    // Two entries for a two-member record, so the entry count alone looks right; the check has to
    // notice that first appears twice and second not at all.
    const ServiceSlot repeated[] = {VELMO_SLOT(TwoSlots, first, kSlotEngine), VELMO_SLOT(TwoSlots, first, kSlotHost)};
    EXPECT_TRUE(ServiceSlotsCoverRecord(complete, 2, sizeof(TwoSlots)));
    EXPECT_FALSE(ServiceSlotsCoverRecord(missing, 1, sizeof(TwoSlots)));
    EXPECT_FALSE(ServiceSlotsCoverRecord(repeated, 2, sizeof(TwoSlots)));
}
} // namespace
