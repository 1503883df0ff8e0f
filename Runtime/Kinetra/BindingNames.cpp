/*
 * Turns a fixed list of names into a table of identifier and text pairs, in list order. The table
 * is hashed in one pass on the first request and only read after that. The identifier lookup goes
 * through the same table, so it can also be the call that builds it.
 */
#include "Runtime/Kinetra/BindingNames.h"

#include <cstring>

#include "Runtime/Base/Assert.h"
#include "Runtime/Utilities/Hashes.h"

namespace kinetra
{
namespace
{
// Position is the index callers use, so insert or reorder with care: "GravityWeight" must stay at
// 43 to match kGravityWeightBindingName. A list shorter than kBindingNameCount still compiles, but
// leaves null pointers that the strlen in Table would read.
const char* const kNames[kBindingNameCount] = {
    "T", "Q", "S", "A", "B", "C", "D", "E", "X", "Y", "Z", "W", "Result", "Min", "Max", "Value", "MinMin", "MinMax",
    "MaxMin", "MaxMax", "In", "Out", "RangeA", "RangeB", "RangeC", "RangeD", "RangeE", "WeightA", "WeightB",
    "WeightC", "WeightD", "WeightE", "OutA", "OutB", "OutC", "OutD", "OutE", "Num", "Den", "Rem", "DampTime",
    "DeltaTime", "PreviousValue", "GravityWeight", "SrcRefX", "DstRefX", "SrcPivotX", "DstPivotX", "RefWeight",
    "PivotWeight", "XI", "XO", "Condition", "StateTime", "StateSpeed", "StateExitTime", "DoTransition",
    "NextStateStartTime", "TransitionDuration", "TransitionOffset", "TransitionStartTime", "StateMachineWeight",
    "TransitionTime", "BlendWeight", "StateWeight", "StabilizeFeet", "RootX", "LeftFoot.WeightT",
    "LeftFoot.WeightR", "RightFoot.WeightT", "RightFoot.WeightR", "ComputeSource", "LookAt", "LeftFootX",
    "RightFootX", "LeftFootSpeedT", "LeftFootSpeedQ", "RightFootSpeedT", "RightFootSpeedQ", "LeftFootStableT",
    "LeftFootStableQ", "RightFootStableT", "RightFootStableQ", "RootSpeedT", "RootSpeedQ", "RootStableT",
    "RootStableQ", "LeftFootProjX", "RightFootProjX", "PlantFeet", "LeftFootSafeX", "RightFootSafeX", "PositionX",
    "PositionY", "PositionZ", "QuaternionX", "QuaternionY", "QuaternionZ", "QuaternionW", "ScaleX", "ScaleY",
    "ScaleZ", "DynamicCurve"};

struct Table
{
    BindingNameEntry entries[kBindingNameCount] = {};

    Table()
    {
        // strlen leaves out the terminating zero, so the hash covers just the characters of the
        // name.
        for (int32_t i = 0; i < kBindingNameCount; ++i)
            entries[i] = {CRC32Done(CRC32Feed(CRC32Begin(), kNames[i], std::strlen(kNames[i]))), kNames[i]};
    }
};
}

const BindingNameEntry* GetBindingNameTable()
{
    // A function-local static: the first caller builds it, others wait.
    static const Table table;
    return table.entries;
}

uint32_t BindingNameID(int32_t index)
{
    VELMO_ASSERT(index >= 0 && index < kBindingNameCount);
    // Past the assert, a bad index still answers 0 instead of reading outside the table.
    if (index < 0 || index >= kBindingNameCount)
        return 0;
    return GetBindingNameTable()[index].id;
}
}
