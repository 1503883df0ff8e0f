#include "Runtime/Animation/HumanCurveTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "Runtime/Utilities/Hashes.h"

namespace
{
const char* const kBodyMuscles[52] = {
    "Spine Front-Back", "Spine Left-Right", "Spine Twist Left-Right", "Chest Front-Back", "Chest Left-Right",
    "Chest Twist Left-Right", "Neck Nod Down-Up", "Neck Tilt Left-Right", "Neck Turn Left-Right", "Head Nod Down-Up",
    "Head Tilt Left-Right", "Head Turn Left-Right", "Left Eye Down-Up", "Left Eye In-Out", "Right Eye Down-Up",
    "Right Eye In-Out", "Jaw Close", "Jaw Left-Right",
    "Left Upper Leg Front-Back", "Left Upper Leg In-Out", "Left Upper Leg Twist In-Out", "Left Lower Leg Stretch",
    "Left Lower Leg Twist In-Out", "Left Foot Up-Down", "Left Foot Twist In-Out", "Left Toes Up-Down",
    "Right Upper Leg Front-Back", "Right Upper Leg In-Out", "Right Upper Leg Twist In-Out", "Right Lower Leg Stretch",
    "Right Lower Leg Twist In-Out", "Right Foot Up-Down", "Right Foot Twist In-Out", "Right Toes Up-Down",
    "Left Shoulder Down-Up", "Left Shoulder Front-Back", "Left Arm Down-Up", "Left Arm Front-Back",
    "Left Arm Twist In-Out", "Left Forearm Stretch", "Left Forearm Twist In-Out", "Left Hand Down-Up",
    "Left Hand In-Out",
    "Right Shoulder Down-Up", "Right Shoulder Front-Back", "Right Arm Down-Up", "Right Arm Front-Back",
    "Right Arm Twist In-Out", "Right Forearm Stretch", "Right Forearm Twist In-Out", "Right Hand Down-Up",
    "Right Hand In-Out"};
const char* const kFingers[5] = {"Thumb", "Index", "Middle", "Ring", "Little"};
const char* const kFingerMuscles[4] = {"1 Stretched", "Spread", "2 Stretched", "3 Stretched"};
const char* const kGoalBones[4] = {"LeftFoot", "RightFoot", "LeftHand", "RightHand"};
const char* const kTDoFBones[7] = {"Spine", "Chest", "Neck", "LeftUpperLeg", "RightUpperLeg", "LeftShoulder", "RightShoulder"};

struct Table
{
    char names[kHumanCurveCount][128];
    // (id, index) sorted by id.
    std::pair<uint32_t, int> byId[kHumanCurveCount];

    Table()
    {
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
        for (const char* bone : kGoalBones)
        {
            for (const char* suffix : {"T.x", "T.y", "T.z", "Q.x", "Q.y", "Q.z", "Q.w"})
            {
                std::snprintf(buffer, sizeof(buffer), "%s%s", bone, suffix);
                add(buffer);
            }
        }
        for (const char* muscle : kBodyMuscles)
            add(muscle);
        for (const char* hand : {"LeftHand.", "RightHand."})
        {
            for (const char* finger : kFingers)
            {
                for (const char* muscle : kFingerMuscles)
                {
                    std::snprintf(buffer, sizeof(buffer), "%s%s.%s", hand, finger, muscle);
                    add(buffer);
                }
            }
        }
        for (const char* bone : kTDoFBones)
        {
            for (const char* axis : {".x", ".y", ".z"})
            {
                std::snprintf(buffer, sizeof(buffer), "%sTDOF%s", bone, axis);
                add(buffer);
            }
        }
        for (int i = 0; i < kHumanCurveCount; ++i)
            byId[i] = {CRC32Done(CRC32Feed(CRC32Begin(), names[i], std::strlen(names[i]))), i};
        std::stable_sort(std::begin(byId), std::end(byId), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
};

const Table& GetTable()
{
    static const Table table;
    return table;
}
}

const char* GetHumanCurveName(int index)
{
    return index >= 0 && index < kHumanCurveCount ? GetTable().names[index] : "";
}

int HumanCurveIndexFromId(uint32_t id)
{
    for (const auto& entry : GetTable().byId)
    {
        if (entry.first == id)
            return entry.second;
    }
    return -1;
}
