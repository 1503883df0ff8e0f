/*
 * Builds the humanoid curve names once, on first use, together with their CRC-32 ids sorted for
 * binary search; both lookup functions read that one constant table. The order in which the
 * constructor adds names is the index order that bindings store, so moving a loop or a list entry
 * changes what an index means.
 */
#include "Runtime/Animation/HumanCurveTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "Runtime/Kinetra/HumanPoseOps.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
const char* const kGoalBones[4] = {"LeftFoot", "RightFoot", "LeftHand", "RightHand"};
const char* const kTDoFBones[7] = {"Spine", "Chest", "Neck", "LeftUpperLeg", "RightUpperLeg", "LeftShoulder", "RightShoulder"};

struct Table
{
    char names[kHumanCurveCount][128];
    // (id, index) sorted by id.
    std::pair<uint32_t, int> byId[kHumanCurveCount];

    Table()
    {
        // Counts the names added so far. The groups must come to exactly kHumanCurveCount: 14 + 28
        // + 52 + 40 + 21 = 155.
        int n = 0;
        // Names are cut to 127 characters.
        auto add = [&](const char* text) {
            const size_t length = std::min(std::strlen(text), sizeof(names[0]) - 1);
            std::memcpy(names[n], text, length);
            names[n][length] = '\0';
            ++n;
        };
        char buffer[160];
        for (const char* prefix : {"Motion", "Root"})
        {
            for (const char* suffix : {"T.x", "T.y", "T.z", "Q.x", "Q.y", "Q.z", "Q.w"})
            {
                std::snprintf(buffer, sizeof(buffer), "%s%s", prefix, suffix);
                add(buffer);
            }
        }
        // Seven names per bone: "LeftFootT.x" is entry 14 and "RightFootT.x" entry 21.
        for (const char* bone : kGoalBones)
        {
            for (const char* suffix : {"T.x", "T.y", "T.z", "Q.x", "Q.y", "Q.z", "Q.w"})
            {
                std::snprintf(buffer, sizeof(buffer), "%s%s", bone, suffix);
                add(buffer);
            }
        }
        for (int32_t muscle = 0; muscle < kinetra::kHumanMuscleCount; ++muscle)
            add(kinetra::MuscleName(muscle));
        for (const char* hand : {"LeftHand.", "RightHand."})
        {
            for (int32_t finger = 0; finger < kinetra::kFingerCount; ++finger)
            {
                for (int32_t muscle = 0; muscle < kinetra::kFingerDoFCount; ++muscle)
                {
                    std::snprintf(buffer, sizeof(buffer), "%s%s.%s", hand, kinetra::FingerName(finger),
                                  kinetra::FingerDoFName(muscle));
                    add(buffer);
                }
            }
        }
        // Three names per bone: "SpineTDOF.x" is entry 134 and "ChestTDOF.x" entry 137.
        for (const char* bone : kTDoFBones)
        {
            for (const char* axis : {".x", ".y", ".z"})
            {
                std::snprintf(buffer, sizeof(buffer), "%sTDOF%s", bone, axis);
                add(buffer);
            }
        }
        // Hashes the stored name, after any cut, so an id always belongs to the text
        // GetHumanCurveName returns.
        for (int i = 0; i < kHumanCurveCount; ++i)
            byId[i] = {CRC32Done(CRC32Feed(CRC32Begin(), names[i], std::strlen(names[i]))), i};
        std::stable_sort(std::begin(byId), std::end(byId), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
};

const Table& GetTable()
{
    // Initialised on the first call, exactly once even if threads race to it.
    static const Table table;
    return table;
}
}

const char* GetHumanCurveName(int index)
{
    // An index outside the table gives an empty string, not null, so the result can go straight to
    // string functions.
    return index >= 0 && index < kHumanCurveCount ? GetTable().names[index] : "";
}

int HumanCurveIndexFromId(uint32_t id)
{
    // The pairs are sorted by id (equal ids keep table order): the first
    // pair not below id is the first with it.
    const auto& pairs = GetTable().byId;
    const auto found = std::lower_bound(std::begin(pairs), std::end(pairs), id,
                                        [](const auto& entry, uint32_t key) { return entry.first < key; });
    return found != std::end(pairs) && found->first == id ? found->second : -1;
}
