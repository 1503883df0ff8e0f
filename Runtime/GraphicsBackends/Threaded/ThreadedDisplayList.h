#pragma once
// Recorded runs of device commands that can be played again: the bytes the
// client recorded between BeginRecordingDisplayList and
// EndRecordingDisplayList, with patch records naming the shader values inside
// them that are brought up to date at every play.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

class CommandStreamBuffer;
class ShaderPropertySheet;

// One patchable value inside recorded bytes.
struct PatchRecord
{
    int32_t sheetOffset = -1; // byte offset in the sheet's values; negative: look up by name
    int32_t name = -1;        // property name; top two bits not both 0: a built-in name
    int64_t dataOffset = 0;   // where in the recorded bytes the value is written
    uint32_t textureValue0 = 0; // texture records: unit and second index of the binding
    uint32_t textureValue1 = 0;
};

enum PatchKind
{
    kPatchFloat = 0,
    kPatchVector = 1,
    kPatchMatrix = 2,
    kPatchTexture = 3,
    kPatchBuffer = 4,
    kPatchKindCount = 5,
};

// Bytes a value of the kind takes: 4, 16, 64, 12 (a texture binding), 4.
uint32_t PatchValueSize(int kind);

typedef dynamic_array<PatchRecord, kMemGfxThread> PatchList;

// Where the client writes: the main slot (the ring the worker reads) or the
// recording slot (a growable stream holding a display list being recorded).
struct RecordingSlot
{
    RecordingSlot();
    ~RecordingSlot();
    RecordingSlot(const RecordingSlot&) = delete;
    RecordingSlot& operator=(const RecordingSlot&) = delete;

    void ResetFlags();
    // The flags, the stream back to the start and the patch lists emptied.
    void Reset();

    CommandStreamBuffer* stream;
    PatchList patches[kPatchKindCount];
    bool unrecordable = false;
    bool hasShaderState = false;
    bool stageActive[kShaderTypeCount] = {};
    int32_t stateTag = 0;
};

class GfxDisplayList : public ThreadSharedObject
{
public:
    virtual void Call(const ShaderPropertySheet* sheet) = 0;
};

class ThreadedDisplayList : public GfxDisplayList
{
public:
    ThreadedDisplayList(const void* data, uint32_t size, const RecordingSlot& slot);
    ~ThreadedDisplayList() override;

    // Plays the list on the main thread with the sheet as the source of the
    // patched values: through the stream when the client records, else at
    // once on the calling thread.
    void Call(const ShaderPropertySheet* sheet) override;

    // Appends the fresh value of every patch record at the write position.
    void WritePatchValues(CommandStreamBuffer& stream, const ShaderPropertySheet* sheet) const;
    // Writes the values straight into the recorded bytes.
    void PatchInPlace(const ShaderPropertySheet* sheet);
    // Reads the values WritePatchValues wrote and puts them into the bytes.
    void ApplyPatchValues(CommandStreamBuffer& stream);

    // Keeps references to lists this one calls, released with it.
    void TakeHeldLists(dynamic_array<ThreadedDisplayList*, kMemGfxThread>& lists);

    const uint8_t* GetData() const { return m_Data.data(); }
    uint32_t GetSize() const { return uint32_t(m_Data.size()); }
    bool HasShaderState() const { return m_HasShaderState; }
    const bool* GetStageActive() const { return m_StageActive; }
    int32_t GetStateTag() const { return m_StateTag; }

private:
    void ComputeValue(int kind, const PatchRecord& record, const ShaderPropertySheet* sheet, uint8_t* out) const;

    dynamic_array<uint8_t, kMemGfxDevice> m_Data;
    PatchList m_Patches[kPatchKindCount];
    bool m_HasShaderState;
    bool m_StageActive[kShaderTypeCount];
    int32_t m_StateTag;
    dynamic_array<ThreadedDisplayList*, kMemGfxThread> m_HeldLists;
};
