#include "Runtime/GraphicsBackends/Threaded/ThreadedDisplayList.h"

#include <cstring>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

uint32_t PatchValueSize(int kind)
{
    static const uint32_t kSizes[kPatchKindCount] = {4, 16, 64, 12, 4};
    return kind >= 0 && kind < kPatchKindCount ? kSizes[kind] : 0;
}

// --- RecordingSlot.

RecordingSlot::RecordingSlot() : stream(VELMO_NEW(CommandStreamBuffer, kMemGfxThread)()) {}

RecordingSlot::~RecordingSlot() { VELMO_DELETE(stream, kMemGfxThread); }

void RecordingSlot::ResetFlags()
{
    unrecordable = false;
    hasShaderState = false;
    for (bool& active : stageActive)
        active = false;
    stateTag = 0;
}

void RecordingSlot::Reset()
{
    ResetFlags();
    if (stream->GetMode() == CommandStreamBuffer::kModeGrowable)
        stream->ResetGrowable();
    for (PatchList& list : patches)
        list.clear();
}

// --- ThreadedDisplayList.

ThreadedDisplayList::ThreadedDisplayList(const void* data, uint32_t size, const RecordingSlot& slot)
    : m_Data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
    , m_HasShaderState(slot.hasShaderState)
    , m_StateTag(slot.stateTag)
{
    for (int kind = 0; kind < kPatchKindCount; ++kind)
        m_Patches[kind] = slot.patches[kind];
    std::memcpy(m_StageActive, slot.stageActive, sizeof(m_StageActive));
}

ThreadedDisplayList::~ThreadedDisplayList()
{
    for (ThreadedDisplayList* held : m_HeldLists)
        ThreadSharedObject::Release(held, kMemGfxDevice);
}

void ThreadedDisplayList::TakeHeldLists(dynamic_array<ThreadedDisplayList*, kMemGfxThread>& lists)
{
    m_HeldLists.insert(m_HeldLists.end(), lists.begin(), lists.end());
    lists.clear();
}

namespace
{
bool IsBuiltinName(int32_t name)
{
    return name != -1 && (uint32_t(name) >> 30) != 0;
}

void TextureBinding(const PatchRecord& record, TextureID texture, uint8_t* out)
{
    const uint32_t words[3] = {record.textureValue0, record.textureValue1, texture};
    std::memcpy(out, words, sizeof(words));
}
}

void ThreadedDisplayList::ComputeValue(int kind, const PatchRecord& record, const ShaderPropertySheet* sheet,
                                       uint8_t* out) const
{
    const uint32_t size = PatchValueSize(kind);
    std::memset(out, 0, size);
    if (kind == kPatchMatrix)
    {
        const Matrix4x4f identity = Matrix4x4f::identity;
        std::memcpy(out, &identity, sizeof(identity));
    }
    // Built-in values of the main-thread device.
    if (IsBuiltinName(record.name) && kind != kPatchBuffer && HasMainThreadGfxDevice())
    {
        const BuiltinShaderParamValues& builtins = GraphicsDeviceForMainThread().GetBuiltinParamValues();
        const uint32_t index = uint32_t(record.name) & 0x3FFFFFFFu;
        if ((kind == kPatchFloat || kind == kPatchVector) && index < kBuiltinVectorCount)
            std::memcpy(out, &builtins.vectors[index], size);
        else if (kind == kPatchMatrix && index < kBuiltinMatrixCount)
            std::memcpy(out, &builtins.matrices[index], size);
        else if (kind == kPatchTexture && index < kBuiltinTexEnvCount)
            TextureBinding(record, builtins.texEnvs[index].texture, out);
        return;
    }
    if (sheet == nullptr)
        return;
    int offset = record.sheetOffset;
    if (offset < 0)
    {
        if (kind == kPatchTexture)
            return; // an all-zero binding, no look-up
        switch (kind)
        {
            case kPatchFloat: offset = sheet->FindFloat(record.name); break;
            case kPatchVector: offset = sheet->FindVector(record.name); break;
            case kPatchMatrix: offset = sheet->FindMatrix(record.name); break;
            default: offset = sheet->FindBuffer(record.name); break;
        }
        if (offset < 0)
            return; // not found: 0, zero vector, identity, 0
    }
    if (size_t(offset) + (kind == kPatchTexture ? sizeof(ShaderTextureRecord) : size) > sheet->GetValueBufferSize())
        return;
    switch (kind)
    {
        case kPatchFloat:
        {
            const float value = sheet->GetFloatValue(offset);
            std::memcpy(out, &value, 4);
            break;
        }
        case kPatchVector:
        {
            const Vector4f value = sheet->GetVectorValue(offset);
            std::memcpy(out, &value, 16);
            break;
        }
        case kPatchMatrix:
        {
            const Matrix4x4f value = sheet->GetMatrixValue(offset);
            std::memcpy(out, &value, 64);
            break;
        }
        case kPatchTexture: TextureBinding(record, TextureID(sheet->GetTextureRecord(offset).textureID), out); break;
        default:
        {
            const uint32_t value = sheet->GetBufferValue(offset);
            std::memcpy(out, &value, 4);
            break;
        }
    }
}

void ThreadedDisplayList::WritePatchValues(CommandStreamBuffer& stream, const ShaderPropertySheet* sheet) const
{
    for (int kind = 0; kind < kPatchKindCount; ++kind)
    {
        const PatchList& list = m_Patches[kind];
        if (list.empty())
            continue;
        const uint32_t size = PatchValueSize(kind);
        uint8_t* out = static_cast<uint8_t*>(stream.GetWriteDataPointer(uint32_t(list.size()) * size, 4));
        if (out == nullptr)
            return;
        for (size_t i = 0; i < list.size(); ++i)
            ComputeValue(kind, list[i], sheet, out + i * size);
    }
}

void ThreadedDisplayList::PatchInPlace(const ShaderPropertySheet* sheet)
{
    for (int kind = 0; kind < kPatchKindCount; ++kind)
    {
        const uint32_t size = PatchValueSize(kind);
        for (const PatchRecord& record : m_Patches[kind])
            if (record.dataOffset >= 0 && uint64_t(record.dataOffset) + size <= m_Data.size())
                ComputeValue(kind, record, sheet, m_Data.data() + record.dataOffset);
    }
}

void ThreadedDisplayList::ApplyPatchValues(CommandStreamBuffer& stream)
{
    for (int kind = 0; kind < kPatchKindCount; ++kind)
    {
        const PatchList& list = m_Patches[kind];
        if (list.empty())
            continue;
        const uint32_t size = PatchValueSize(kind);
        const uint8_t* values = static_cast<const uint8_t*>(stream.GetReadDataPointer(uint32_t(list.size()) * size, 4));
        if (values == nullptr)
            return;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].dataOffset >= 0 && uint64_t(list[i].dataOffset) + size <= m_Data.size())
                std::memcpy(m_Data.data() + list[i].dataOffset, values + i * size, size);
    }
}

void ThreadedDisplayList::Call(const ShaderPropertySheet* sheet)
{
    if (!HasMainThreadGfxDevice())
        return;
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(&GraphicsDeviceForMainThread());
    if (client == nullptr)
        return;
    client->CallDisplayList(*this, sheet);
}
