/*
 * Draws a set of renderers, taken from visible nodes or a render loop queue, either with their
 * shadow caster passes into depth or with the passes of a replacement subshader. A build step
 * chooses a subshader once per material, turns the renderers into snapshots and sorts small
 * records; an execute step walks the records and feeds a BatchRenderer. The block passed between
 * the two holds the records, the snapshots, the camera view and a copy of the shader state, so
 * changes made while drawing do not reach the caller's state. When the device runs async commands
 * at once, depth records name the live renderers instead, and a snapshot is made only for a
 * renderer that asks for one. The material services installed at the end supply shared material
 * data, through a memo that lives as long as one build. The sort fence must be waited on before
 * the records are read, and executing a block ends by releasing its snapshots and material
 * references.
 */
#include "Runtime/RenderLoops/DepthPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/IntroSort.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderTags.h"

namespace
{
enum
{
    // Tested on a transformType: with this bit set the execute steps switch the device to the
    // mirrored transform sign.
    kSnapshotMirrored = 1u << 2,
    // Value of unbatchedMode that flushes before a record without a static batch (key 0), even
    // when its state equals the previous record's.
    kUnbatchedEachAlone = 1,
};

uint32_t FloatBits(float value)
{
    // For values of zero and above, the bits compared as an unsigned integer order like the
    // floats, which the record key relies on. Negative values have the top bit set, so they come
    // after the positive ones, larger magnitudes last.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Pointer -> value over a power-of-two table with open addressing: material
// -> its subshader choice, made once per pass.
template<class Key, class Value>
class PointerMap
{
public:
    explicit PointerMap(size_t expected)
    {
        // The size stays a power of two, so m_Mask can replace a modulo, and starts at least twice
        // the expected count: 32 expected entries give 64 slots.
        size_t size = 16;
        while (size < expected * 2)
            size <<= 1;
        m_Keys.resize(size, nullptr);
        m_Values.resize(size);
        m_Mask = size - 1;
    }
    // The slot of key: its value when found is true.
    size_t Find(const Key* key, bool& found) const
    {
        // The low four bits of a pointer barely vary because of alignment, so they are dropped;
        // the shift after the multiplication takes better mixed bits than the lowest ones.
        size_t slot = (reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 20 & m_Mask;
        // Ends because Insert keeps at least half the slots free. A key must not be null: null
        // marks a free slot, so a null key would be reported as found.
        while (m_Keys[slot] != nullptr && m_Keys[slot] != key)
            slot = (slot + 1) & m_Mask;
        found = m_Keys[slot] == key;
        return slot;
    }
    const Value& Get(size_t slot) const { return m_Values[slot]; }
    // The slot must come from a Find of the same key with no insertion in between. Growing moves
    // the entries, so the slot is no longer valid after this call.
    void Insert(size_t slot, const Key* key, const Value& value)
    {
        m_Keys[slot] = key;
        m_Values[slot] = value;
        // With 64 slots, the 33rd entry (66 > 64) doubles the table.
        if (++m_Count * 2 > m_Keys.size())
            Grow();
    }
    // The value of key, made by make() the first time; valid until the next
    // insertion. Read in place: a copy's fields are loaded back before the
    // wide store that made it has landed.
    template<class Make>
    const Value& FindOrMake(const Key* key, Make make)
    {
        bool found;
        size_t slot = Find(key, found);
        if (!found)
        {
            Insert(slot, key, make());
            // Insert may have grown the table and moved the new entry, so the slot is looked up
            // again.
            slot = Find(key, found);
        }
        return m_Values[slot];
    }

private:
    void Grow()
    {
        dynamic_array<const Key*, kMemTempJobAlloc> keys;
        dynamic_array<Value, kMemTempJobAlloc> values;
        // The swaps leave the members empty, so the resize below fills the whole new table with
        // null keys before the old entries are put back. Entries are never removed, so rehashing
        // the non-null keys is enough, and m_Count stays as it is.
        keys.swap(m_Keys);
        values.swap(m_Values);
        m_Keys.resize(keys.size() * 2, nullptr);
        m_Values.resize(keys.size() * 2);
        m_Mask = m_Keys.size() - 1;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            if (keys[i] == nullptr)
                continue;
            bool found;
            const size_t slot = Find(keys[i], found);
            m_Keys[slot] = keys[i];
            m_Values[slot] = values[i];
        }
    }

    dynamic_array<const Key*, kMemTempJobAlloc> m_Keys;
    dynamic_array<Value, kMemTempJobAlloc> m_Values;
    size_t m_Mask = 0;
    size_t m_Count = 0;
};

// While a pass builds its snapshots, each material's shared data is looked
// up once per pass tag: later entries take the same data, and the references
// they hold are added in one step when the building ends (the first lookup's
// own reference keeps the data alive until then). One per thread at a time;
// a nested one hides the outer until it ends.
class MaterialDataMemo
{
public:
    MaterialDataMemo() : m_Outer(s_Current) { s_Current = this; }
    ~MaterialDataMemo()
    {
        // The references handed out by Take are paid here. This runs as the build function
        // returns, before the block is submitted, so the counts are right by the time the block
        // releases its data.
        for (const Entry& entry : m_Entries)
            if (entry.data != nullptr && entry.owed != 0)
                entry.data->Retain(entry.owed);
        s_Current = m_Outer;
    }
    // A copy would add the same owed references a second time in its destructor.
    MaterialDataMemo(const MaterialDataMemo&) = delete;
    MaterialDataMemo& operator=(const MaterialDataMemo&) = delete;

    static MaterialDataMemo* Current() { return s_Current; }

    // The data looked up before for (id, passTag), with one more reference
    // owed; null when there is none yet.
    ThreadSharedObject* Take(InstanceID id, int32_t passTag, int32_t& tagValue)
    {
        // Slot gives the matching entry or a free one, and null data tells them apart. Example:
        // three snapshot entries with one material make one Add and two Takes; owed is 2, and
        // Retain(2) brings the total to the three references that will be released.
        Entry& entry = m_Entries[Slot(id, passTag)];
        if (entry.data == nullptr)
            return nullptr;
        ++entry.owed;
        tagValue = entry.tagValue;
        return entry.data;
    }
    // Records data (not null) just acquired for (id, passTag).
    void Add(InstanceID id, int32_t passTag, ThreadSharedObject* data, int32_t tagValue)
    {
        // Growing comes first because it moves entries; a slot computed before it would be stale.
        // From 64 slots the table doubles at the 33rd entry, which keeps free slots for the probe
        // in Slot to stop at. The pair must not be present yet, since overwriting its entry would
        // lose the references it owes.
        if ((m_Count + 1) * 2 > m_Entries.size())
            Grow();
        Entry& entry = m_Entries[Slot(id, passTag)];
        entry = Entry{id, passTag, data, tagValue, 0};
        ++m_Count;
    }

private:
    struct Entry
    {
        InstanceID id;
        int32_t passTag;
        ThreadSharedObject* data; // null: free slot
        int32_t tagValue;
        int32_t owed;
    };
    size_t Slot(InstanceID id, int32_t passTag) const
    {
        const size_t mask = m_Entries.size() - 1;
        // Tags that differ only in their low seven bits start at the same slot for one id; the
        // probe compares both id and tag, so they still get separate entries.
        size_t slot = size_t((uint32_t(id) * 0x9E3779B1u ^ uint32_t(passTag)) >> 7) & mask;
        while (m_Entries[slot].data != nullptr && (m_Entries[slot].id != id || m_Entries[slot].passTag != passTag))
            slot = (slot + 1) & mask;
        return slot;
    }
    void Grow()
    {
        // The new, doubled table is built under the name old and swapped in, after which old holds
        // the previous entries. Slot then uses the new size, and whole entries are copied, so the
        // owed counts survive.
        dynamic_array<Entry, kMemTempJobAlloc> old(m_Entries.size() * 2, Entry{0, 0, nullptr, 0, 0});
        old.swap(m_Entries);
        for (const Entry& entry : old)
            if (entry.data != nullptr)
                m_Entries[Slot(entry.id, entry.passTag)] = entry;
    }

    static thread_local MaterialDataMemo* s_Current;
    MaterialDataMemo* m_Outer;
    // The size must be a power of two for the mask in Slot; doubling keeps it so.
    dynamic_array<Entry, kMemTempJobAlloc> m_Entries{64, Entry{0, 0, nullptr, 0, 0}};
    size_t m_Count = 0;
};
thread_local MaterialDataMemo* MaterialDataMemo::s_Current = nullptr;

// What a material draws with in a pass; subShader -1 leaves it out. Live
// depth blocks also keep the block's reference to its shared data here.
struct MaterialChoice
{
    Shader* shader = nullptr;
    int32_t subShader = -1;
    // Filled only by live depth passes; snapshot records take their data from the snapshot's
    // material entries.
    const SharedMaterialData* data = nullptr;
};
typedef PointerMap<Material, MaterialChoice> MaterialChoiceMap;
const size_t kExpectedMaterials = 32;

// One input object of a pass, whichever list it came from.
struct PassInput
{
    BaseRenderer* renderer;
    // Points into the visible node and is not copied. Live records keep this pointer until they
    // are drawn, so the visible nodes must stay in place until then.
    const Matrix4x4f* worldMatrix;
    uint32_t transformType;
    float fade;
    // The queue node's sort distance, or for a visible renderer the camera-space z of its bounds'
    // centre.
    float depth;
    // Half-open range of material indices: a queue node covers just its own index, a visible
    // renderer runs from 0 to its material count.
    int firstMaterial, endMaterial;
    Material* nodeMaterial; // queue nodes: the node's material; else null (resolve per index)
    int nodeQueue;          // queue nodes: the node's render queue
    uint32_t sortingKey;
    uint16_t meshKey;
    const RenderLoopNode* queueNode; // null for visible renderers
};

Material* ResolveMaterial(const PassInput& input, int index)
{
    if (input.nodeMaterial != nullptr)
        return input.nodeMaterial;
    // An empty slot, or an id that no longer leads to a material, draws with the default material.
    // That can be null too, so callers still check the result.
    Material* material = ObjectCast<Material>(DereferenceInstanceID(input.renderer->GetMaterial(index)));
    return material != nullptr ? material : GetDefaultMaterial();
}

int RenderQueueOf(const PassInput& input, Material& material)
{
    if (input.nodeMaterial != nullptr)
        return input.nodeQueue;
    // A custom queue of 0 or more wins; a negative one means the material sets none.
    const int custom = material.GetCustomRenderQueue();
    return custom >= 0 ? custom : material.GetActualRenderQueue();
}

// Subshader of the replacement (or, without one, the material's active one);
// -1 leaves the material out.
int ReplaceSubShaderIndex(Shader* replacement, int32_t tag, Material& material, Shader*& shaderOut)
{
    // The returned index decides, not shaderOut: with a replacement, shaderOut is set before the
    // chooser runs and may be non-null although -1 comes back. A replacement without a runtime
    // shader leaves the material out rather than falling back to its own shader.
    Shader* own = material.GetShader();
    const Prismal::RuntimeShader* ownRuntime = own != nullptr ? own->GetRuntimeShader() : nullptr;
    if (replacement != nullptr)
    {
        const Prismal::RuntimeShader* runtime = replacement->GetRuntimeShader();
        if (runtime == nullptr)
            return -1;
        shaderOut = replacement;
        return ChooseReplacementSubShader(*runtime, tag, material, ownRuntime);
    }
    if (ownRuntime == nullptr)
        return -1;
    shaderOut = own;
    return own->GetActiveSubShaderIndex();
}

Matrix4x4f CurrentWorldToCamera()
{
    // Stays the identity without a render manager or a current camera; the depths are then plain
    // world z.
    Matrix4x4f matrix;
    matrix.SetIdentity();
    if (HasRenderManager())
        if (Camera* camera = GetRenderManager().GetCurrentCamera())
            matrix = camera->GetWorldToViewMatrix();
    return matrix;
}

// Snapshots read most of a renderer's fields, live objects only its first
// line (its type and flags; queue nodes not even that until drawn): that much
// is fetched kInputAhead inputs before its turn.
const size_t kInputAhead = 6;

void PrefetchRenderer(const BaseRenderer* renderer, size_t bytes)
{
    const char* first = reinterpret_cast<const char*>(renderer);
    // One prefetch per 64-byte step. These are hints and do not fault, so they may run past the
    // last field.
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(first + offset);
}

// The fields a pass input takes from a visible node (not its matrix).
void PrefetchVisibleNode(const VisibleNode* node)
{
    __builtin_prefetch(&node->transformType);
    __builtin_prefetch(&node->lodFade);
}

template<class Visit>
void ForEachInput(const VisibleNode* nodes, size_t count, const RenderLoopNodeQueue* queue, bool skipShadowsOnly,
                  const Matrix4x4f& worldToCamera, size_t rendererBytes, Visit visit)
{
    // A queue takes precedence: nodes and count are then ignored, and neither skipShadowsOnly nor
    // worldToCamera has an effect, since the queue nodes bring their own distance and are not
    // filtered here.
    if (queue != nullptr)
    {
        const size_t queueSize = queue->size();
        for (size_t q = 0; q < queueSize; ++q)
        {
            // The visible node first, then (once it has come) its renderer.
            if (q + 2 * kInputAhead < queueSize)
                PrefetchVisibleNode((*queue)[q + 2 * kInputAhead].visibleRenderer);
            // Reading visibleRenderer->renderer touches the visible node, which was fetched
            // kInputAhead steps earlier. At q = 0 this fetches the renderer of node 6 while node
            // 12's visible node is on its way.
            if (q + kInputAhead < queueSize)
                PrefetchRenderer((*queue)[q + kInputAhead].visibleRenderer->renderer, rendererBytes);
            const RenderLoopNode& node = (*queue)[q];
            const VisibleNode& visible = *node.visibleRenderer;
            PassInput input = {visible.renderer, &visible.worldMatrix, visible.transformType, visible.lodFade,
                               node.sortDistance, node.materialIndex, node.materialIndex + 1, node.material,
                               node.renderQueue, node.sortingKey, node.meshKey, &node};
            visit(input);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kInputAhead < count && nodes[i + kInputAhead].renderer != nullptr)
            PrefetchRenderer(nodes[i + kInputAhead].renderer, rendererBytes);
        const VisibleNode& visible = nodes[i];
        BaseRenderer* renderer = visible.renderer;
        // Visible nodes without a renderer are passed over, as are shadows-only renderers when the
        // caller asks for that.
        if (renderer == nullptr || (skipShadowsOnly && renderer->GetShadowCastingMode() == kShadowCastingShadowsOnly))
            continue;
        const float depth = worldToCamera.MultiplyPoint3(visible.worldAABB.m_Center).z;
        PassInput input = {renderer, &visible.worldMatrix, visible.transformType, visible.lodFade, depth, 0,
                           renderer->GetMaterialCount(), nullptr, 0, renderer->GetSortingKey(),
                           uint16_t(renderer->GetMeshBatchID()), nullptr};
        visit(input);
    }
}

// Snapshots of the renderers of a pass. The materials of one visible
// renderer come as one input (a list of visible renderers) or as consecutive
// inputs (a node queue): those share one snapshot. A renderer met again later
// takes another, which draws the same.
class SnapshotMaker
{
public:
    // The input's snapshot, made on first use; -1 when it cannot be made.
    int32_t Of(DepthPassBlockBase& block, const PassInput& input)
    {
        // The matrix address is compared as well, so one renderer listed with two matrices gets
        // two snapshots. A failure is remembered as -1, so the renderer's remaining materials do
        // not try again.
        if (input.renderer == m_Renderer && input.worldMatrix == m_WorldMatrix)
            return m_Index;
        m_Renderer = input.renderer;
        m_WorldMatrix = input.worldMatrix;
        m_Index = input.renderer->AddAsRenderNode(block.renderData, -1, -1, -1);
        if (m_Index < 0)
            m_Index = -1;
        else
        {
            RenderNode& node = block.renderData.GetNode(size_t(m_Index));
            // Set after the renderer has filled its node, so that the matrix and transform type of
            // the pass input are the ones drawn. The matrix is copied, so the snapshot does not
            // depend on the visible node afterwards.
            node.worldMatrix = *input.worldMatrix;
            node.transformType = input.transformType;
        }
        return m_Index;
    }

private:
    const BaseRenderer* m_Renderer = nullptr;
    const Matrix4x4f* m_WorldMatrix = nullptr;
    int32_t m_Index = -1;
};

// The material's shared data as a snapshot entry would take it (the
// default material's when there is none); the block keeps the reference.
const SharedMaterialData* AcquireLiveMaterialData(DepthPassBlockBase& block, const Material& material)
{
    const RendererMaterialServices& services = GetRendererMaterialServices();
    int32_t tagValue = -1;
    // During a build this reaches the memo through AcquireMaterialData, if that is the installed
    // service. Either way the result carries one reference that belongs to the caller.
    ThreadSharedObject* data = services.acquireSharedData != nullptr
                                   ? services.acquireSharedData(material.GetInstanceID(), -1, tagValue)
                                   : nullptr;
    if (data == nullptr && services.acquireDefaultSharedData != nullptr)
        data = services.acquireDefaultSharedData();
    // One entry per reference taken, since ReleaseRenderData releases once per entry. Null data is
    // not listed, and a record with null data draws nothing.
    if (data != nullptr)
        block.liveMaterialData.push_back(data);
    return static_cast<const SharedMaterialData*>(data);
}

// How a live block draws each record, asked as it comes to be drawn: its
// renderer as it is, once ready (records of one renderer in a row share the
// answer), or a snapshot when it needs one.
class LiveDrawChooser
{
public:
    // kNone leaves the record out, kLive draws the renderer directly, and kSnapshot draws it
    // through the node whose index Of returns.
    enum Kind
    {
        kNone,
        kLive,
        kSnapshot,
    };
    // The live record's kind, with its snapshot's index.
    Kind Of(DepthPassBlockBase& block, const DepthPassRecord& record, int32_t& index)
    {
        if (record.renderer != m_Renderer || record.worldMatrix != m_WorldMatrix)
        {
            PassInput input = {};
            // Only the fields that SnapshotMaker::Of reads are filled in.
            input.renderer = record.renderer;
            input.worldMatrix = record.worldMatrix;
            input.transformType = record.transformType;
            m_Renderer = input.renderer;
            m_WorldMatrix = input.worldMatrix;
            // Set before asking, so a renderer that is not ready leaves its records undrawn. The
            // index has no meaning in that case.
            m_Kind = kNone;
            switch (input.renderer->PrepareLiveDraw())
            {
            case kLiveDrawRender:
                m_Kind = kLive;
                m_Index = -1;
                break;
            case kLiveDrawNeedsNode:
                // The snapshot is made in the middle of drawing and joins the block's renderData,
                // so it is released together with the block's other snapshots.
                m_Index = m_Snapshots.Of(block, input);
                m_Kind = m_Index >= 0 ? kSnapshot : kNone;
                break;
            default:
                break;
            }
        }
        index = m_Index;
        return m_Kind;
    }

private:
    // Keeps its own memory of the last renderer it made a snapshot of, so a live renderer drawn in
    // between does not lead to a second snapshot.
    SnapshotMaker m_Snapshots;
    const BaseRenderer* m_Renderer = nullptr;
    const Matrix4x4f* m_WorldMatrix = nullptr;
    Kind m_Kind = kNone;
    int32_t m_Index = -1;
};

// Made in place: a whole record made on the stack and copied in is read
// back before its parts' stores have landed, which stalls.
inline void AppendDepthRecord(dynamic_array<DepthPassRecord, kMemTempJobAlloc>& records, uint32_t key, int32_t index,
                              int32_t subShader, int32_t materialIndex, Shader* shader,
                              const SharedMaterialData* materialData, float fade, uint32_t staticBatchKey,
                              int32_t subsetIndex, const PassInput* live)
{
    // A null live pointer leaves the record's renderer null, which is how ExecuteDepthPass tells a
    // snapshot record from a live one.
    records.emplace_back(key, index, subShader, materialIndex, shader, materialData, fade, staticBatchKey,
                         subsetIndex, live != nullptr ? live->transformType : 0u,
                         live != nullptr ? live->renderer : nullptr,
                         live != nullptr ? live->worldMatrix : nullptr);
}

template<class Record, class Less>
void SortRecords(DepthPassBlockBase& block, dynamic_array<Record, kMemTempJobAlloc>& records, const Less& less)
{
    if (records.size() < 2)
        return;
    // Without a job queue the sort is finished on return. Otherwise jobs sort the array in place,
    // and the records must not be read, grown or moved until sortFence has been waited on.
    if (GetJobQueue() == nullptr)
        std::sort(records.begin(), records.end(), less);
    else
        ParallelIntroSort(block.sortFence, records.data(), records.size(), less);
}

// Depth records by key, stable: an LSD radix sort of (key, index) pairs in
// three digits over bits 4-31 (bits 0-3 are always clear), a digit every key
// shares skipped, then one gather. Linear and on the caller's thread: no
// job to wait for before drawing.
void SortDepthRecords(dynamic_array<DepthPassRecord, kMemTempJobAlloc>& records)
{
    const size_t count = records.size();
    if (count < 2)
        return;
    enum
    {
        kDigitBits = 10,
        kBuckets = 1 << kDigitBits,
        kDigits = 3,
    };
    static const unsigned kShifts[kDigits] = {4, 4 + kDigitBits, 4 + 2 * kDigitBits};
    const uint32_t mask = kBuckets - 1;
    dynamic_array<uint64_t, kMemTempJobAlloc> pairs(count);
    dynamic_array<uint64_t, kMemTempJobAlloc> scratch(count);
    // Every digit's counts in the one pass that reads the keys: they do not
    // depend on the order the digits are sorted in.
    dynamic_array<uint32_t, kMemTempJobAlloc> counts(kDigits * kBuckets, 0u);
    // Three tables of 1024 counters in one allocation. The shifts are 4, 14 and 24, so the last
    // digit has only the eight bits 24-31 to cover.
    uint32_t* const digitCounts[kDigits] = {counts.data(), counts.data() + kBuckets, counts.data() + 2 * kBuckets};
    const uint32_t firstKey = records[0].key;
    uint32_t differing = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t key = records[i].key;
        // The key sits in the high half and the record's index in the low half. The index is
        // carried along and not sorted by, so only 8-byte pairs move in each pass instead of whole
        // records.
        pairs[i] = uint64_t(key) << 32 | uint64_t(i);
        // Collects the bits in which some key differs from the first; a digit with none of them is
        // the same in all keys.
        differing |= key ^ firstKey;
        ++digitCounts[0][key >> kShifts[0] & mask];
        ++digitCounts[1][key >> kShifts[1] & mask];
        ++digitCounts[2][key >> kShifts[2] & mask];
    }
    uint64_t* from = pairs.data();
    uint64_t* to = scratch.data();
    for (int d = 0; d < kDigits; ++d)
    {
        // Such a pass would copy the pairs in unchanged order. Example: with one subshader and
        // static batch keys below 32, bits 24-31 are equal in all keys and the third pass is
        // skipped.
        if ((differing >> kShifts[d] & mask) == 0)
            continue;
        const unsigned shift = 32 + kShifts[d];
        uint32_t* const offsets = digitCounts[d];
        // Turns the counts into the start position of each bucket: counts 3, 0, 2 become 0, 3, 3.
        uint32_t offset = 0;
        for (uint32_t b = 0; b < kBuckets; ++b)
        {
            const uint32_t n = offsets[b];
            offsets[b] = offset;
            offset += n;
        }
        // Walking forward and filling buckets upward keeps pairs with equal digits in their order.
        // Later passes rely on that to preserve the work of earlier ones, and it makes the whole
        // sort stable.
        for (size_t i = 0; i < count; ++i)
            to[offsets[from[i] >> shift & mask]++] = from[i];
        // After the swap, from names the newest order. It stays correct however many passes were
        // skipped, so the gather below reads from and not a fixed array.
        std::swap(from, to);
    }
    dynamic_array<DepthPassRecord, kMemTempJobAlloc> sorted;
    sorted.reserve(count);
    for (size_t i = 0; i < count; ++i)
        sorted.push_back(records[size_t(from[i] & 0xFFFFFFFFu)]);
    records.swap(sorted);
}
struct ReplacementRecordLess
{
    bool operator()(const ReplacementPassRecord& a, const ReplacementPassRecord& b) const
    {
        return ReplacementPassRecordLess(a, b);
    }
};

// The pass applied with a snapshot's material data; null when nothing can draw.
const ProgramVertexInputs* ApplyWithMaterialData(Prismal::Pass* pass, const SharedMaterialData* data,
                                                 ShaderPassContext& state, Shader* shader)
{
    if (pass == nullptr || data == nullptr)
        return nullptr;
    // Counts the set-pass attempt, even if ApplyPass then returns null.
    if (HasMainThreadGfxDevice())
        GetGfxDevice().AddSetPassStats();
    // The material's keywords are added for this one apply and then taken back; otherwise they
    // would select variants for the materials that follow.
    const ShaderKeywordSet saved = state.keywords;
    state.keywords |= data->keywords;
    const ProgramVertexInputs* inputs = pass->ApplyPass(int32_t(data->stateHash), &data->properties, state, shader);
    state.keywords = saved;
    return inputs;
}

const SharedMaterialData* MaterialDataOf(const RenderNodeQueue& data, const RenderNode& node, int materialIndex)
{
    // The index comes from the pass input and the snapshot may hold fewer materials. Null data
    // makes ApplyWithMaterialData refuse the draw.
    if (materialIndex < 0 || materialIndex >= node.materialCount)
        return nullptr;
    return static_cast<const SharedMaterialData*>(data.GetMaterials(node)[materialIndex].sharedMaterialData);
}

// Sorted records visit their snapshots out of order: a snapshot is fetched
// kSnapshotAhead records before its use, its material entries (replacement
// records read them) and renderer half as far ahead (they need the
// snapshot's fields).
const size_t kSnapshotAhead = 8;

void PrefetchSnapshot(const RenderNodeQueue& data, int32_t index)
{
    const char* bytes = reinterpret_cast<const char*>(&data.GetNode(size_t(index)));
    for (size_t offset = 0; offset < sizeof(RenderNode); offset += 64)
        __builtin_prefetch(bytes + offset);
}

void PrefetchSnapshotTargets(const RenderNodeQueue& data, int32_t index)
{
    const RenderNode& node = data.GetNode(size_t(index));
    __builtin_prefetch(data.GetMaterials(node));
    __builtin_prefetch(node.renderer);
}

template<class Record>
void PrefetchAhead(const RenderNodeQueue& data, const dynamic_array<Record, kMemTempJobAlloc>& records, size_t r)
{
    // The index is used unchecked: a record gets here only from the replacement pass, which drops
    // inputs without a snapshot.
    if (r + kSnapshotAhead < records.size())
        PrefetchSnapshot(data, records[r + kSnapshotAhead].renderDataIndex);
    if (r + kSnapshotAhead / 2 < records.size())
        PrefetchSnapshotTargets(data, records[r + kSnapshotAhead / 2].renderDataIndex);
}

// Depth records may name live renderers: those and their matrices are
// fetched twice as far ahead (cold, and they are all that is read).
void PrefetchDepthAhead(const DepthPassBlockBase& block, const dynamic_array<DepthPassRecord, kMemTempJobAlloc>& records,
                        size_t r)
{
    const size_t count = records.size();
    if (r + 2 * kSnapshotAhead < count)
    {
        const DepthPassRecord& ahead = records[r + 2 * kSnapshotAhead];
        if (ahead.renderer != nullptr)
        {
            __builtin_prefetch(ahead.renderer);
            __builtin_prefetch(ahead.worldMatrix);
            // The matrix is 64 bytes and may straddle two cache lines, so its last byte is fetched
            // as well.
            __builtin_prefetch(reinterpret_cast<const char*>(ahead.worldMatrix) + sizeof(Matrix4x4f) - 1);
        }
    }
    if (r + kSnapshotAhead < count)
    {
        const int32_t index = records[r + kSnapshotAhead].renderDataIndex;
        // Live records carry index -1 until they are drawn, and then have no snapshot to fetch.
        if (index >= 0)
            PrefetchSnapshot(block.renderData, index);
    }
    if (r + kSnapshotAhead / 2 < count)
    {
        const int32_t index = records[r + kSnapshotAhead / 2].renderDataIndex;
        if (index >= 0)
            PrefetchSnapshotTargets(block.renderData, index);
    }
}

int SubsetOf(const RenderNodeQueue& data, const RenderNode& node, int materialIndex)
{
    // No range check: callers compare the index with materialCount first, or already hold non-null
    // material data, which MaterialDataOf returns only for an index in range.
    return int(data.GetSubsetIndices(node)[materialIndex]);
}

// The state copy that closes a block's building.
template<class Block>
Block* CopyState(Block* block, const ShaderPassContext& state)
{
    // The execute steps change keywords and fade state while drawing, possibly after the caller
    // has moved on, so they work on this copy.
    block->state.keywords = state.keywords;
    block->state.properties.CopyFrom(state.properties);
    return block;
}

// What both executions start with: the sorted records, the snapshots as the
// batch's node list and the camera's view.
GfxDevice& BeginExecution(DepthPassBlockBase& block, BatchRenderer& batch)
{
    // Must come before the first read of the records: a replacement block may still be sorting on
    // worker jobs.
    SyncFence(block.sortFence);
    GfxDevice& device = GetGfxDevice();
    batch.SetRenderNodeList(&block.renderData);
    device.SetViewMatrix(block.worldToCamera);
    return device;
}

void Submit(DepthPassBlockBase& block, void (*execute)(void*))
{
    GfxDevice& device = GetGfxDevice();
    // From here on the block belongs to the device's command, which may run later; the render
    // functions do not touch it again.
    device.ExecuteAsync(execute, &block, block.sortFence);
    device.ReleaseAsyncCommandArg(&block);
}

int32_t RuntimeSubShaderPassCount(Shader* shader, int subShader)
{
    const Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    // A count of 0 keeps the pass loop in ExecuteReplacementPass from running, so that loop can
    // use the runtime shader and subshader without checks of its own.
    if (runtime == nullptr || subShader < 0 || subShader >= runtime->GetSubShaderCount())
        return 0;
    return runtime->GetSubShader(subShader).GetPassCount();
}
}

uint32_t MakeDepthPassRecordKey(int subShader, int32_t staticBatchKey, float depth, int32_t materialInstanceID)
{
    // Fields from the top: subshader in bits 27-31, static batch in 19-26, depth in 9-18, material
    // in 4-8. Depth keeps its sign, exponent and top mantissa bit, so 8 up to 12 counts as one
    // depth. Subshader 1, batch 3, depth 10 (260) and material id 6 give 0x081A0830. Values too
    // large for a field wrap around, which can only mix the order, since ExecuteDepthPass compares
    // the full values before it shares state.
    return (uint32_t(subShader) & 0x1Fu) << 27 | (uint32_t(staticBatchKey) & 0xFFu) << 19 |
           (FloatBits(depth) >> 22) << 9 | ((uint32_t(materialInstanceID) >> 1) & 0x1Fu) << 4;
}

bool ReplacementPassRecordLess(const ReplacementPassRecord& a, const ReplacementPassRecord& b)
{
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.key != b.key)
        return a.key < b.key;
    // The mesh key sorts downward, unlike the two keys before it.
    return a.meshKey > b.meshKey;
}

bool DepthPassFadesEqual(float a, float b)
{
    if (a == 0.0f && b == 0.0f)
        return true;
    // Negative fades must match almost exactly, while positive ones match within a sixteenth: 0.50
    // and 0.55 both floor to 8 and share state, 0.57 floors to 9 and does not. Zero matches only
    // zero, and opposite signs never match.
    if (a < 0.0f && b < 0.0f)
        return std::fabs(a - b) <= 0.000001f;
    if (a > 0.0f && b > 0.0f)
        return std::floor(16.0f * a) == std::floor(16.0f * b);
    return false;
}

DepthPassBlockBase::DepthPassBlockBase() : renderData(kMemTempJobAlloc)
{
    worldToCamera.SetIdentity();
}

DepthPassBlockBase::~DepthPassBlockBase()
{
    // A block that is destroyed without having been executed still gives its references back.
    ReleaseRenderData();
}

void DepthPassBlockBase::ReleaseRenderData()
{
    // Called at the end of execution and again by the destructor; the flag keeps the references
    // from being dropped twice.
    if (renderDataReleased)
        return;
    renderData.Cleanup();
    for (ThreadSharedObject* data : liveMaterialData)
        ThreadSharedObject::Release(data, kMemShader);
    liveMaterialData.clear();
    renderDataReleased = true;
}

DepthPass* BuildDepthPass(const VisibleNode* nodes, size_t count, const RenderLoopNodeQueue* queue,
                          const DepthPassReplacement& replacement, int unbatchedMode, ShaderPassContext& state,
                          bool live)
{
    // The caller owns the block: the render functions hand it to the device with Submit.
    DepthPass* block = VELMO_NEW(DepthPass, kMemTempJobAlloc)();
    block->unbatchedMode = unbatchedMode;
    block->worldToCamera = CurrentWorldToCamera();
    const size_t inputCount = queue != nullptr ? queue->size() : count;
    block->records.reserve(inputCount); // one record per queue node at most: never grown there
    if (!live)
        block->renderData.ReserveNodes(inputCount); // at most one snapshot per input
    SnapshotMaker snapshots;
    // Has to stay in scope while the inputs are visited; its destructor adds the owed references
    // on return.
    MaterialDataMemo materialData;

    MaterialChoiceMap choices(kExpectedMaterials);
    ForEachInput(nodes, count, queue, true, block->worldToCamera, live ? 64 : sizeof(BaseRenderer),
                 [&](const PassInput& input) {
        for (int m = input.firstMaterial; m < input.endMaterial; ++m)
        {
            Material* material = ResolveMaterial(input, m);
            // Materials past the opaque range write no depth here, whatever their shader offers.
            if (material == nullptr || RenderQueueOf(input, *material) > kRenderQueueOpaqueLast)
                continue;
            const MaterialChoice& choice = choices.FindOrMake(material, [&] {
                MaterialChoice made;
                made.subShader = ReplaceSubShaderIndex(replacement.shader, replacement.tag, *material, made.shader);
                int passIndex = 0;
                // A subshader without a shadow caster pass has nothing to draw depth with. The -1
                // is stored, so the material's later uses skip the search.
                if (made.subShader >= 0 &&
                    made.shader->GetShadowCasterPassForSubShader(made.subShader, passIndex) == nullptr)
                    made.subShader = -1;
                // Taken once per material that draws, and shared by its records. It sits inside
                // the cached choice, so the block holds one reference however many records use the
                // material.
                if (live && made.subShader >= 0)
                    made.data = AcquireLiveMaterialData(*block, *material);
                return made;
            });
            // choice refers into the map and is valid until another material is inserted; it is
            // used up within this iteration.
            const int subShader = choice.subShader;
            Shader* shader = choice.shader;
            if (subShader < 0)
                continue;
            if (live)
            {
                // Made ready when drawn (PrepareLiveDraw), where the renderer
                // is read anyway: a queue node has the renderer's subset and
                // static batch of this frame already; its material index is
                // in range.
                const RenderLoopNode* node = input.queueNode;
                const uint32_t batchKey =
                    uint32_t(node != nullptr ? node->batchKey : input.renderer->GetStaticBatchMeshID());
                const int32_t subset = node != nullptr ? node->subsetIndex : input.renderer->GetSubsetIndex(m);
                AppendDepthRecord(block->records,
                                  MakeDepthPassRecordKey(subShader, int32_t(batchKey), input.depth,
                                                         material->GetInstanceID()),
                                  -1, subShader, m, shader, choice.data, input.fade, batchKey, subset, &input);
                continue;
            }
            // Asked for only once the material is known to draw, so a renderer with no usable
            // material costs no snapshot.
            const int32_t snapshot = snapshots.Of(*block, input);
            if (snapshot < 0)
                continue;
            const RenderNode& node = block->renderData.GetNode(size_t(snapshot));
            const uint32_t batchKey = node.staticBatchMeshID;
            // A material index beyond the snapshot's materials gets subset -1 and null data: the
            // record is kept but draws nothing.
            const int32_t subset = m < node.materialCount ? SubsetOf(block->renderData, node, m) : -1;
            AppendDepthRecord(block->records,
                              MakeDepthPassRecordKey(subShader, int32_t(batchKey), input.depth, material->GetInstanceID()),
                              snapshot, subShader, m, shader, MaterialDataOf(block->renderData, node, m), input.fade,
                              batchKey, subset, nullptr);
        }
    });

    SortDepthRecords(block->records);
    return CopyState(block, state);
}

namespace
{
// The block with its sort still running on worker jobs (the block's fence).
ReplacementPass* StartReplacementPass(const VisibleNode* nodes, size_t count, const RenderLoopNodeQueue* queue,
                                      Shader* shader, const char* tagName, ShaderPassContext& state)
{
    ReplacementPass* block = VELMO_NEW(ReplacementPass, kMemTempJobAlloc)();
    block->worldToCamera = CurrentWorldToCamera();
    // Without a tag name the chooser gets -1.
    const int32_t tag = tagName != nullptr && tagName[0] != '\0' ? GetShaderTagID(tagName) : -1;
    const size_t inputCount = queue != nullptr ? queue->size() : count;
    block->records.reserve(inputCount / 4);
    block->renderData.ReserveNodes(inputCount);
    SnapshotMaker snapshots;
    MaterialDataMemo materialData;

    MaterialChoiceMap choices(kExpectedMaterials);
    // Unlike the depth pass, shadows-only renderers are kept here, and there is no render queue
    // limit, so materials beyond the opaque range are recorded too.
    ForEachInput(nodes, count, queue, false, block->worldToCamera, sizeof(BaseRenderer),
                 [&](const PassInput& input) {
        for (int m = input.firstMaterial; m < input.endMaterial; ++m)
        {
            Material* material = ResolveMaterial(input, m);
            // Without a replacement shader no record is made, and executing the block draws
            // nothing.
            if (material == nullptr || shader == nullptr)
                continue;
            const MaterialChoice& choice = choices.FindOrMake(material, [&] {
                MaterialChoice made;
                made.subShader = ReplaceSubShaderIndex(shader, tag, *material, made.shader);
                return made;
            });
            const int subShader = choice.subShader;
            Shader* chosen = choice.shader;
            if (subShader < 0)
                continue;
            const int32_t snapshot = snapshots.Of(*block, input);
            if (snapshot < 0)
                continue;
            const int32_t batchKey = block->renderData.GetNode(size_t(snapshot)).staticBatchMeshID;
            block->records.push_back(ReplacementPassRecord{
                MakeDepthPassRecordKey(subShader, batchKey, input.depth, material->GetInstanceID()), snapshot,
                subShader, chosen, m, input.fade, input.sortingKey, input.meshKey});
        }
    });

    // The last access to the records in this function: the jobs may still be moving them, and
    // CopyState touches only the block's state.
    SortRecords(*block, block->records, ReplacementRecordLess());
    return CopyState(block, state);
}
}

ReplacementPass* BuildReplacementPass(const VisibleNode* nodes, size_t count, const RenderLoopNodeQueue* queue,
                                      Shader* shader, const char* tagName, ShaderPassContext& state)
{
    ReplacementPass* block = StartReplacementPass(nodes, count, queue, shader, tagName, state);
    // Waits so that the caller can read the records in their final order.
    SyncFence(block->sortFence);
    return block;
}

void ExecuteDepthPass(void* argument)
{
    DepthPass& block = *static_cast<DepthPass*>(argument);
    BatchRenderer batch;
    GfxDevice& device = BeginExecution(block, batch);
    ShaderPassContext& state = block.state;

    static int s_ShadowBias = -1;
    // The parameter's index is kept in a static; as long as it has not been found, the next depth
    // pass looks again.
    if (s_ShadowBias < 0)
        FindBuiltinVectorParam("velmo_LightShadowBias", s_ShadowBias);
    // A bias left by an earlier shadow pass would otherwise still apply to the caster passes drawn
    // here.
    if (s_ShadowBias >= 0)
        device.GetBuiltinParamValues().vectors[s_ShadowBias] = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    ShadowKeywordContext keywordContext;
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Projection 1 is used when there are no quality settings or they have no levels.
    keywordContext.shadowProjection =
        quality != nullptr && !quality->GetLevels().empty() ? quality->GetCurrent().shadowProjection : 1;
    keywordContext.nativeShadowMaps = GetGraphicsCapabilities().hasNativeShadowMap;
    SetShadowKeywords(state.keywords, kShadowLightDirectional, 1, false, false, keywordContext);

    // Points into block.records, which is edited in place but not resized while drawing, so the
    // pointer stays valid.
    const DepthPassRecord* previous = nullptr;
    LiveDrawChooser liveDraws;
    ChannelAssigns channels;
    bool haveChannels = false;
    const size_t count = block.records.size();
    for (size_t r = 0; r < count; ++r)
    {
        PrefetchDepthAhead(block, block.records, r);
        DepthPassRecord& record = block.records[r];
        if (record.renderer != nullptr)
        {
            int32_t snapshot;
            const LiveDrawChooser::Kind kind = liveDraws.Of(block, record, snapshot);
            if (kind == LiveDrawChooser::kNone)
                continue;
            if (kind == LiveDrawChooser::kSnapshot)
            {
                // Drawn through its node from here on, as a snapshot record.
                const RenderNode& node = block.renderData.GetNode(size_t(snapshot));
                // Rewritten before the comparison with the previous record, so that the snapshot's
                // own data, batch key and subset decide whether state is shared. Clearing the
                // renderer then makes the code below take the snapshot path.
                record.renderDataIndex = snapshot;
                record.materialData = MaterialDataOf(block.renderData, node, record.materialIndex);
                record.staticBatchKey = node.staticBatchMeshID;
                record.subsetIndex =
                    record.materialIndex < node.materialCount ? SubsetOf(block.renderData, node, record.materialIndex) : -1;
                record.renderer = nullptr;
            }
        }
        const bool live = record.renderer != nullptr;
        // The key only brings similar records together; sharing state needs the full values to
        // match. Material data is compared by address, so records agree only when they hold the
        // same shared data object.
        const bool same = previous != nullptr && record.materialData == previous->materialData &&
                          record.shader == previous->shader && record.subShader == previous->subShader &&
                          record.staticBatchKey == previous->staticBatchKey &&
                          (record.fade == previous->fade || DepthPassFadesEqual(previous->fade, record.fade));
        if (!same)
        {
            // Draws collected so far belong to the old state and must go out before the fade, sign
            // or pass changes.
            batch.Flush();
            SetLODFadeState(device, state, record.fade);
            const uint32_t transformType =
                live ? record.transformType : block.renderData.GetNode(size_t(record.renderDataIndex)).transformType;
            SetMirroredTransformSign(device, (transformType & kSnapshotMirrored) != 0);
            int passIndex = 0;
            Prismal::Pass* pass = record.shader->GetShadowCasterPassForSubShader(record.subShader, passIndex);
            const ProgramVertexInputs* inputs = ApplyWithMaterialData(pass, record.materialData, state, record.shader);
            // When the pass could not be applied, the following records with the same state are
            // skipped too, without another attempt, because previous is set either way.
            haveChannels = inputs != nullptr;
            if (haveChannels)
                static_cast<ProgramVertexInputs&>(channels) = *inputs;
            previous = &record;
        }
        else if (block.unbatchedMode == kUnbatchedEachAlone && record.staticBatchKey == 0)
            batch.Flush();
        if (!haveChannels)
            continue;
        // Refers to the channels declared outside the loop, which change only after the flush
        // above.
        const AppliedPass pass{&channels, kAppliedPassAllowsBatching};
        if (live)
            batch.Add(record.renderer, *record.worldMatrix, record.transformType, record.subsetIndex, pass);
        else
            batch.AddNode(record.renderDataIndex, record.subsetIndex, pass);
    }
    // The last batch must be drawn before the mirrored sign is reset, as it may depend on it.
    batch.Flush();
    SetMirroredTransformSign(device, false);
    // Drops the snapshots and material references now instead of when the block is destroyed.
    block.ReleaseRenderData();
}

void ExecuteReplacementPass(void* argument)
{
    ReplacementPass& block = *static_cast<ReplacementPass*>(argument);
    BatchRenderer batch;
    GfxDevice& device = BeginExecution(block, batch);
    ShaderPassContext& state = block.state;
    for (size_t r = 0; r < block.records.size(); ++r)
    {
        PrefetchAhead(block.renderData, block.records, r);
        const ReplacementPassRecord& record = block.records[r];
        const RenderNode& node = block.renderData.GetNode(size_t(record.renderDataIndex));
        const SharedMaterialData* data = MaterialDataOf(block.renderData, node, record.materialIndex);
        // Nothing is compared with the previous record: fade, sign and passes are set again for
        // each record, so the sorted order is also the draw order.
        SetLODFadeState(device, state, record.fade);
        SetMirroredTransformSign(device, (node.transformType & kSnapshotMirrored) != 0);
        const int passCount = RuntimeSubShaderPassCount(record.shader, record.subShader);
        for (int p = 0; p < passCount; ++p)
        {
            Prismal::Pass* pass = record.shader->GetRuntimeShader()->GetSubShader(record.subShader).GetPass(p);
            // A null result skips this pass only; the record's other passes are still tried.
            if (const ProgramVertexInputs* inputs = ApplyWithMaterialData(pass, data, state, record.shader))
            {
                ChannelAssigns channels;
                static_cast<ProgramVertexInputs&>(channels) = *inputs;
                // Drawn at once and without the batching flag, since the next pass or record
                // changes the state. The material index is in range here, because inputs are
                // non-null only with material data.
                batch.RenderNodeNow(record.renderDataIndex, SubsetOf(block.renderData, node, record.materialIndex),
                                    AppliedPass{&channels, 0});
            }
        }
    }
    SetMirroredTransformSign(device, false);
    block.ReleaseRenderData();
}

void RenderDepthPass(const VisibleNode* nodes, size_t count, const DepthPassReplacement& replacement,
                     int unbatchedMode, ShaderPassContext& state)
{
    if (!HasMainThreadGfxDevice())
        return;
    // Live records hold bare pointers to renderers and matrices, so they are used only when the
    // command runs before Submit returns. Otherwise these could change or go away first, and
    // snapshots are taken.
    const bool live = GetGfxDevice().RunsAsyncCommandsAtOnce();
    Submit(*BuildDepthPass(nodes, count, nullptr, replacement, unbatchedMode, state, live), &ExecuteDepthPass);
}

void RenderDepthPassForQueue(const RenderLoopNodeQueue& queue, const DepthPassReplacement& replacement,
                             int unbatchedMode, ShaderPassContext& state)
{
    if (!HasMainThreadGfxDevice())
        return;
    const bool live = GetGfxDevice().RunsAsyncCommandsAtOnce();
    Submit(*BuildDepthPass(nullptr, 0, &queue, replacement, unbatchedMode, state, live), &ExecuteDepthPass);
}

void RenderReplacementPass(const VisibleNode* nodes, size_t count, Shader* shader, const char* tagName,
                           ShaderPassContext& state)
{
    if (!HasMainThreadGfxDevice())
        return;
    // Submitted while the sort may still be running; BeginExecution waits for it, so this thread
    // does not have to.
    Submit(*StartReplacementPass(nodes, count, nullptr, shader, tagName, state), &ExecuteReplacementPass);
}

namespace
{
ThreadSharedObject* AcquireMaterialData(InstanceID id, int32_t passTag, int32_t& tagValue)
{
    MaterialDataMemo* memo = MaterialDataMemo::Current();
    // A hit costs no object lookup and no reference count change now; the memo adds the reference
    // when the build ends. Outside a build there is no memo, and each call acquires its own
    // reference.
    if (memo != nullptr)
        if (ThreadSharedObject* data = memo->Take(id, passTag, tagValue))
            return data;
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    if (material == nullptr)
        return nullptr;
    // The tag value is stored with the data in the memo, because one material can be asked for
    // under several pass tags.
    tagValue = passTag >= 0 ? material->GetTag(passTag) : -1;
    ThreadSharedObject* data = material->AcquireSharedMaterialData();
    // Null data is not recorded, since null marks a free entry in the memo.
    if (memo != nullptr && data != nullptr)
        memo->Add(id, passTag, data, tagValue);
    return data;
}

ThreadSharedObject* AcquireDefaultMaterialData()
{
    // The default material bypasses the memo and takes a reference of its own each time; null if
    // there is no default material.
    Material* material = GetDefaultMaterial();
    return material != nullptr ? material->AcquireSharedMaterialData() : nullptr;
}
}

void InstallRenderNodeMaterialServices()
{
    RendererMaterialServices& services = GetRendererMaterialServices();
    // Only empty slots are filled, so services set earlier are kept and calling this again changes
    // nothing. Until it has run, with no other services set, live depth records get null material
    // data and draw nothing.
    if (services.acquireSharedData == nullptr)
        services.acquireSharedData = &AcquireMaterialData;
    if (services.acquireDefaultSharedData == nullptr)
        services.acquireDefaultSharedData = &AcquireDefaultMaterialData;
}
