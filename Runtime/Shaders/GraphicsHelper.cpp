/*
 * Gathers the GPU program and parameter list of each stage that has a variant and hands the set to
 * the device. For a threadable device it first writes the stages' parameter values back to back
 * into one shared byte buffer, then describes each stage's part by pointer and size. Stages
 * without a variant are skipped and keep what GpuProgramsOfPass is constructed with.
 */
#include "Runtime/Shaders/GraphicsHelper.h"

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Shaders/Program.h"

namespace GraphicsHelper
{
void SetShaders(GfxDevice& device, SubProgram* const subPrograms[kShaderTypeCount], const ShaderPropertySheet* material,
                const ShaderPropertySheet* global)
{
    GpuProgramsOfPass programs;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        if (subPrograms[stage] == nullptr)
            continue;
        programs.programs[stage] = subPrograms[stage]->GetGpuProgram();
        programs.parameters[stage] = &subPrograms[stage]->GetParameters();
    }

    GfxThreadableDevice* threadable = device.IsThreadable() ? dynamic_cast<GfxThreadableDevice*>(&device) : nullptr;
    if (threadable == nullptr)
    {
        device.SetShadersMainThread(programs);
        return;
    }

    // One buffer for all stages, reused: pass binding runs for every draw.
    // Pointers are taken once it stops growing.
    static dynamic_array<uint8_t> stream;
    stream.clear();
    size_t offsets[kShaderTypeCount] = {};
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        if (subPrograms[stage] == nullptr)
            continue;
        offsets[stage] = stream.size();
        subPrograms[stage]->GetParameters().PrepareValues(material, global, stream, 0, nullptr, nullptr);
    }
    // A part ends where the next used stage begins, so the ends are found by walking backwards
    // from the total size. With stage 0 at offset 0, stage 1 at 64 and 96 bytes in all, stage 1
    // ends at 96 and stage 0 at 64, which gives sizes of 32 and 64.
    size_t ends[kShaderTypeCount] = {};
    for (int stage = 0, end = int(stream.size()); stage < kShaderTypeCount; ++stage)
    {
        const int reversed = kShaderTypeCount - 1 - stage;
        if (subPrograms[reversed] == nullptr)
            continue;
        ends[reversed] = size_t(end);
        end = int(offsets[reversed]);
    }
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        if (programs.parameters[stage] != nullptr)
        {
            programs.parameterBuffers[stage] = stream.data() + offsets[stage];
            programs.parameterBufferSizes[stage] = uint32_t(ends[stage] - offsets[stage]);
        }
    threadable->SetShadersThreadable(programs);
}
}
