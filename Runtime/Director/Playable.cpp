/*
 * Implements the graph nodes end to end: pooled connection records, script calls, link edits and
 * the weighted walk. A node gets a record from the pool when it is built, swaps it for a larger
 * one as inputs are appended, and returns it when destroyed. Links are stored on both sides, so
 * the edit functions keep a consumer's input and its source's output in step and move the shared
 * graph generation whenever inputs change. A walk starts at a root, calls a visitor on a node
 * before descending into its inputs, and multiplies weights along the way; the visitor leads to
 * PrepareFrame or ProcessFrame, which call the script method if there is one.
 */
#include "Runtime/Director/Playable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Threads/AtomicStack.h"

// --- Connection pool

std::atomic<uint64_t> g_PlayableGraphGeneration{1};

namespace
{
struct ConnectionPoolState
{
    AtomicStack freeStacks[kPlayableConnectionClassCount];
    // Counts the records in existence per class, in use or spare: Take and Refill add to it, Purge
    // subtracts what it frees.
    std::atomic<int> created[kPlayableConnectionClassCount] = {};
    // Set when Take finds a stack empty and has to allocate; Refill does nothing until then.
    std::atomic<bool> refillNeeded{false};
};
ConnectionPoolState g_Pool;
std::atomic<int32_t> g_UniqueId{0};

// Every write of an input port's node, of the input count or of the record goes
// through here first: shape caches depend on no edit path being missed.
void NoteGraphEdit()
{
    // Relaxed order is enough for a change counter: it says that something was edited but does not
    // publish the port writes themselves.
    g_PlayableGraphGeneration.fetch_add(1, std::memory_order_relaxed);
}

constexpr uint32_t CapacityOfClass(uint32_t sizeClass)
{
    // Classes 0 to 4 hold 4, 8, 16, 32 and 64 ports in each direction.
    return 4u << sizeClass;
}

// A record and its two port arrays share one cache-line-aligned block, the
// inputs right after the record: a walk that asked for a node's record finds
// its input ports on the same or the next line rather than in an allocation
// of their own.
constexpr size_t kRecordPortsOffset = (sizeof(PlayableConnections) + alignof(PlayablePort) - 1) & ~(alignof(PlayablePort) - 1);
constexpr size_t kRecordAlignment = 64;

// Computes where an array sits inside the block: inputs first, outputs after a full class capacity
// of inputs. It uses sizeClass rather than the array's capacity, because GrowInPlace changes the
// capacity while the block keeps its layout.
PlayablePort* EmbeddedPorts(PlayableConnections* record, bool outputs)
{
    char* first = reinterpret_cast<char*>(record) + kRecordPortsOffset;
    return reinterpret_cast<PlayablePort*>(first + (outputs ? CapacityOfClass(record->sizeClass) * sizeof(PlayablePort) : 0));
}

PlayableConnections* CreateRecord(uint32_t sizeClass)
{
    // Room for both arrays at full capacity: a class-0 record gets 2 * 4 = 8 ports after the
    // offset.
    const size_t bytes = kRecordPortsOffset + 2 * CapacityOfClass(sizeClass) * sizeof(PlayablePort);
    void* block = VELMO_MALLOC_ALIGNED(kMemDirector, bytes, kRecordAlignment);
    PlayableConnections* record = new (block) PlayableConnections();
    // Must be set before the EmbeddedPorts calls below, which read it to find the outputs.
    record->sizeClass = sizeClass;
    record->inputs.ports = EmbeddedPorts(record, false);
    record->inputs.capacity = CapacityOfClass(sizeClass);
    record->outputs.ports = EmbeddedPorts(record, true);
    record->outputs.capacity = CapacityOfClass(sizeClass);
    return record;
}

void DestroyRecord(PlayableConnections* record)
{
    // Only a class-4 record that outgrew its block holds arrays of their own.
    if (record->inputs.ports != EmbeddedPorts(record, false))
        VELMO_FREE(kMemDirector, record->inputs.ports);
    if (record->outputs.ports != EmbeddedPorts(record, true))
        VELMO_FREE(kMemDirector, record->outputs.ports);
    // The record was built by placement new, so its destructor runs by hand before the block,
    // which also holds the embedded ports, is freed.
    record->~PlayableConnections();
    VELMO_FREE(kMemDirector, record);
}

PlayableConnections* RecordOfLink(AtomicNode* link)
{
    // The stacks link records through their embedded link member, so stepping back by its offset
    // gives the record that contains it.
    return reinterpret_cast<PlayableConnections*>(reinterpret_cast<char*>(link) - offsetof(PlayableConnections, link));
}

// The last class doubles its arrays in place: the first time out of the
// record's block into an allocation of their own.
void GrowInPlace(PlayableConnections* record, PlayablePortArray& array, bool outputs)
{
    const uint32_t capacity = array.capacity * 2;
    // Embedded ports are part of the record's block and cannot be passed to realloc, so the first
    // growth copies them out, for example from 64 to 128 ports. Later growths own their allocation
    // and can resize it.
    if (array.ports == EmbeddedPorts(record, outputs))
    {
        auto* ports = static_cast<PlayablePort*>(VELMO_MALLOC(kMemDirector, capacity * sizeof(PlayablePort)));
        std::memcpy(ports, array.ports, array.count * sizeof(PlayablePort));
        array.ports = ports;
    }
    else
        array.ports = static_cast<PlayablePort*>(VELMO_REALLOC(kMemDirector, array.ports, capacity * sizeof(PlayablePort)));
    array.capacity = capacity;
}

// Copies weights and nodes but does not check room: the target's capacity must be at least
// from.count.
void CopyPorts(PlayablePortArray& to, const PlayablePortArray& from)
{
    std::memcpy(to.ports, from.ports, from.count * sizeof(PlayablePort));
    to.count = from.count;
}
} // namespace

namespace PlayableConnectionPool
{
// Pops a spare record or, when the class has none, creates one and asks for a refill. The caller
// owns the record until GiveBack.
PlayableConnections* Take(uint32_t sizeClass)
{
    PlayableConnections* record = nullptr;
    if (AtomicNode* link = g_Pool.freeStacks[sizeClass].Pop())
    {
        record = RecordOfLink(link);
    }
    else
    {
        record = CreateRecord(sizeClass);
        g_Pool.created[sizeClass].fetch_add(1, std::memory_order_relaxed);
        bool expected = false;
        // The weak exchange may fail spuriously with expected still false, so it is retried. It
        // stops once this thread sets the flag or finds it already set.
        while (!g_Pool.refillNeeded.compare_exchange_weak(expected, true) && !expected)
        {
        }
    }
    // Only the counts are reset. Old port contents remain beyond them, so a port must be written
    // in full when it is added, and a class-4 record that grew keeps its larger arrays and
    // capacity.
    record->inputs.count = 0;
    record->outputs.count = 0;
    return record;
}

void GiveBack(PlayableConnections* record)
{
    g_Pool.freeStacks[record->sizeClass].Push(&record->link);
}

PlayableConnections* Grow(PlayableConnections* record)
{
    if (record->sizeClass + 1 >= kPlayableConnectionClassCount)
    {
        // Both arrays double even if only one is full, as they do when moving up a class. The
        // record keeps its address here, unlike in the path below.
        GrowInPlace(record, record->inputs, false);
        GrowInPlace(record, record->outputs, true);
        return record;
    }
    PlayableConnections* larger = Take(record->sizeClass + 1);
    CopyPorts(larger->inputs, record->inputs);
    CopyPorts(larger->outputs, record->outputs);
    // Given back only after the copies, since a record on the free stack may be handed out again
    // at once. The caller must drop its old pointer and references to the old arrays.
    GiveBack(record);
    return larger;
}

void Refill()
{
    if (!g_Pool.refillNeeded.load(std::memory_order_acquire))
        return;
    for (uint32_t k = 0; k < kPlayableConnectionClassCount; ++k)
    {
        const int created = g_Pool.created[k].load(std::memory_order_relaxed);
        // Only classes whose spares have run out are topped up. With 3 created and an empty stack,
        // 3 more are pushed and the count becomes 6, so the next shortage would add 6.
        if (created <= 0 || !g_Pool.freeStacks[k].IsEmpty())
            continue;
        for (int i = 0; i < created; ++i)
            g_Pool.freeStacks[k].Push(&CreateRecord(k)->link);
        g_Pool.created[k].fetch_add(created, std::memory_order_relaxed);
    }
    g_Pool.refillNeeded.store(false, std::memory_order_release);
}

void Purge()
{
    for (uint32_t k = 0; k < kPlayableConnectionClassCount; ++k)
    {
        AtomicNode* link = g_Pool.freeStacks[k].PopAll();
        while (link != nullptr)
        {
            // The link lives inside the record, so the next one must be read before this one is
            // freed. Records still held by nodes are not on the stacks and stay counted.
            AtomicNode* next = AtomicNodeGetNext(link);
            DestroyRecord(RecordOfLink(link));
            g_Pool.created[k].fetch_sub(1, std::memory_order_relaxed);
            link = next;
        }
    }
}

int CreatedCount(uint32_t sizeClass)
{
    return g_Pool.created[sizeClass].load(std::memory_order_relaxed);
}
} // namespace PlayableConnectionPool

int32_t GeneratePlayableUniqueId()
{
    return g_UniqueId.fetch_add(1, std::memory_order_relaxed) + 1;
}

// --- Playable

Playable::Playable()
{
    // The queues hand back a link, not a node, so each link carries its owner.
    addLink.owner = this;
    releaseLink.owner = this;
    ResetConnections(false);
}

Playable::Playable(ScriptingObject* scriptObject) : Playable()
{
    m_ScriptObject.store(scriptObject, std::memory_order_release);
    // Moves the index from -1, a node without script, to 0, lookup pending. Without a manager it
    // stays 0 and ProcessFrame tries again; at 0 IsThreadSafe already answers false.
    m_ScriptCallbacksIndex = 0;
    if (DirectorManager* manager = GetDirectorManagerPtr())
    {
        manager->QueuePlayableAdd(this);
        ResolveScriptCallbacks();
    }
}

Playable::Playable(ScriptingClass* scriptClass) : Playable()
{
    // With no class or no object the constructor stops early and the node behaves like a native
    // one, with index -1 and no handle.
    ScriptingObject* object = scriptClass != nullptr ? scripting::NewManagedObject(scriptClass) : nullptr;
    if (object == nullptr)
        return;
    // The handle is taken first, then the node's address is written into the object just behind
    // its header. The release store that follows makes that write visible to a thread that reads
    // the pointer through GetScriptObject.
    m_ScriptHandle = scripting::NewGCHandle(object);
    *reinterpret_cast<Playable**>(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize) = this;
    m_ScriptObject.store(object, std::memory_order_release);
    m_ScriptCallbacksIndex = 0;
    if (DirectorManager* manager = GetDirectorManagerPtr())
    {
        manager->QueuePlayableAdd(this);
        ResolveScriptCallbacks();
    }
}

Playable::~Playable()
{
    // A node built later at the same address must not pass for this one.
    NoteGraphEdit();
    // Neighbours must stop naming this node before its record goes back to the pool, because
    // detaching reads the record to find them.
    DetachPlayableFromGraph(this);
    PlayableConnectionPool::GiveBack(m_Connections);
    m_Connections = nullptr;
}

void Playable::ResetConnections(bool keepOutputs)
{
    NoteGraphEdit();
    PlayableConnections* fresh = PlayableConnectionPool::Take(0);
    // Outputs are copied only if they fit the 4 ports of a class-0 record. The inputs are dropped
    // with their weights in either case; callers that need the sources' outputs cleared must do so
    // first, as ClearPlayableInputs does.
    if (keepOutputs && m_Connections != nullptr && m_Connections->outputs.count <= fresh->outputs.capacity)
        CopyPorts(fresh->outputs, m_Connections->outputs);
    else if (keepOutputs && m_Connections != nullptr)
    {
        // More outputs than a fresh record holds: keep the record, drop the inputs.
        PlayableConnectionPool::GiveBack(fresh);
        m_Connections->inputs.count = 0;
        return;
    }
    else
        fresh->outputs[fresh->outputs.count++] = PlayablePort{};
    // Null only during construction, when there is no earlier record to return.
    if (m_Connections != nullptr)
        PlayableConnectionPool::GiveBack(m_Connections);
    m_Connections = fresh;
}

void Playable::ResolveScriptCallbacks()
{
    ScriptingObject* object = GetScriptObject();
    DirectorManager* manager = GetDirectorManagerPtr();
    if (object == nullptr || manager == nullptr)
        return;
    m_ScriptCallbacksIndex = manager->LookUpScriptCallbacks(scripting::GetObjectClass(object));
}

// Returns true once a method was found and handed to the invocation, not as proof that it ran. The
// meaning of value depends on the method: a time for OnSetTime, a state for the default case.
bool Playable::InvokeScript(int method, const FrameData* frame, ScriptingObject* customData, double value)
{
    if (m_ScriptCallbacksIndex <= 0)
        return false;
    DirectorManager* manager = GetDirectorManagerPtr();
    // Read once into a local, because another thread may detach the script object at any moment; a
    // null here ends the call quietly.
    ScriptingObject* object = GetScriptObject();
    const PlayableScriptCallbacks* callbacks = manager != nullptr ? manager->GetScriptCallbacks(m_ScriptCallbacksIndex) : nullptr;
    if (object == nullptr || callbacks == nullptr || callbacks->methods[method] == nullptr)
        return false;
    ScriptingInvocation invocation(callbacks->methods[method]);
    invocation.object = object;
    // The script receives a pointer to this copy, so whatever it writes there does not reach the
    // caller's frame or the other nodes of the walk.
    FrameData copy = frame != nullptr ? *frame : FrameData();
    switch (method)
    {
        case kPlayableScriptPrepareFrame:
            invocation.Arguments().AddValuePointer(&copy);
            break;
        case kPlayableScriptProcessFrame:
            invocation.Arguments().AddValuePointer(&copy);
            invocation.Arguments().AddObject(customData);
            break;
        case kPlayableScriptOnSetTime:
            invocation.Arguments().AddFloat(float(value));
            break;
        default:
            // The state travels as a double; every 32-bit integer fits one exactly, so the cast
            // back loses nothing.
            invocation.Arguments().AddEnum(int32_t(value));
            break;
    }
    // A method with other parameters than the director passes is not called.
    invocation.InvokeChecked();
    return true;
}

void Playable::PrepareFrame(const FrameData& frame)
{
    // No lookup is tried here: a node still at index 0 skips its script until ProcessFrame has
    // resolved it.
    InvokeScript(kPlayableScriptPrepareFrame, &frame, nullptr, 0.0);
}

void Playable::ProcessFrame(const FrameData& frame, ScriptingObject* customData)
{
    if (m_ScriptCallbacksIndex == 0)
        ResolveScriptCallbacks();
    InvokeScript(kPlayableScriptProcessFrame, &frame, customData, 0.0);
}

// A script class without "OnSetTime" (or "OnSetPlayState") still passes the
// call on to its inputs, like a node without script methods.
void Playable::SetTime(double time)
{
    InvokeScript(kPlayableScriptOnSetTime, nullptr, nullptr, time);
    ForwardToInputs(kForwardSetTime, time);
}

void Playable::SetPlayState(int32_t state)
{
    // Stored before the script call and the forwarding, so code reached from either already sees
    // the new state through GetPlayState.
    m_PlayState = state;
    InvokeScript(kPlayableScriptOnSetPlayState, nullptr, nullptr, double(state));
    ForwardToInputs(kForwardSetPlayState, double(state));
}

// Goes through the virtual setters, which forward in turn, so a value set at the root reaches the
// whole tree below. Weights are not looked at.
void Playable::ForwardToInputs(int operation, double value)
{
    const PlayablePortArray& inputs = m_Connections->inputs;
    for (uint32_t i = 0; i < inputs.count; ++i)
    {
        Playable* input = inputs[i].playable;
        if (input == nullptr)
            continue;
        if (operation == kForwardSetTime)
            input->SetTime(value);
        else
            input->SetPlayState(int32_t(value));
    }
}

void Playable::ReleaseScriptHandle()
{
    if (m_ScriptHandle != 0)
        scripting::FreeGCHandle(m_ScriptHandle);
    // Zero marks the handle as released, so a second call frees nothing.
    m_ScriptHandle = 0;
}

// Port -1 appends a port with weight 1; an existing port only changes its node and keeps its
// weight. Only this side of the link is written, so ConnectPlayables pairs it with
// SetOutputConnection.
bool Playable::SetInputConnection(Playable* playable, int port)
{
    NoteGraphEdit();
    PlayablePortArray* inputs = &m_Connections->inputs;
    if (port == -1)
    {
        // Grows while one slot is still free: with capacity 4, the append that finds 3 inputs
        // moves to a class-1 record of 8.
        if (inputs->count + 1 >= inputs->capacity)
        {
            m_Connections = PlayableConnectionPool::Grow(m_Connections);
            // Grow may have returned another record, so the old array pointer must not be used any
            // more.
            inputs = &m_Connections->inputs;
        }
        (*inputs)[inputs->count++] = PlayablePort{1.0f, playable};
        return true;
    }
    if (port < 0 || uint32_t(port) >= inputs->count)
        return false;
    (*inputs)[uint32_t(port)].playable = playable;
    return true;
}

bool Playable::SetOutputConnection(Playable* playable, int port)
{
    // Outputs are never appended here; -1 simply means the first port.
    if (port == -1)
        port = 0;
    PlayablePortArray& outputs = m_Connections->outputs;
    if (port < 0 || uint32_t(port) >= outputs.count)
    {
        ErrorString("attempting to explicitely set an output connection to a non-existing port");
        return false;
    }
    Playable*& slot = outputs[uint32_t(port)].playable;
    // An occupied output is refused, even for a null playable, while the player marker may be
    // replaced. The graph generation does not move, as it follows inputs only.
    if (slot != nullptr && slot != kPlayablePlayerMarker)
    {
        ErrorStringFormat("Cannot connect output %d, it is already connected, the tree topology will be invalid. Disconnect it first",
                          port);
        return false;
    }
    slot = playable;
    return true;
}

// --- Graph edits

namespace
{
// The marker is the address 1 and must not be dereferenced any more than null, so this test comes
// before following a port.
bool IsNode(const Playable* playable)
{
    return playable != nullptr && playable != kPlayablePlayerMarker;
}

// Empties the outputs of node that name consumer.
void ClearOutputsNaming(Playable* node, const Playable* consumer)
{
    PlayablePortArray& outputs = node->Connections().outputs;
    for (uint32_t i = 0; i < outputs.count; ++i)
        if (outputs[i].playable == consumer)
            outputs[i].playable = nullptr;
}
// True when node reads other, directly or through its inputs.
bool ReadsFrom(const Playable* node, const Playable* other)
{
    // Depth-first search through all inputs whatever their weight. It ends because the graph it
    // searches has no cycle.
    const PlayablePortArray& inputs = node->Connections().inputs;
    for (uint32_t i = 0; i < inputs.count; ++i)
    {
        const Playable* input = inputs[i].playable;
        if (input == other || (IsNode(input) && ReadsFrom(input, other)))
            return true;
    }
    return false;
}
} // namespace

bool ConnectPlayables(Playable* source, Playable* target, int sourceOutputPort, int targetInputPort)
{
    bool appended = false;
    Playable* previousInput = nullptr;
    // A node reading itself would send every walk round for ever.
    if (IsNode(source) && IsNode(target) && (source == target || ReadsFrom(source, target)))
    {
        ErrorString("Cannot connect the playables: the graph would contain a cycle");
        return false;
    }
    if (IsNode(target))
    {
        const uint32_t count = target->GetInputCount();
        // Remembered before SetInputConnection overwrites it, so that a failed second step can
        // restore it.
        if (targetInputPort >= 0 && uint32_t(targetInputPort) < count)
            previousInput = target->GetInput(uint32_t(targetInputPort));
        if (!target->SetInputConnection(source, targetInputPort))
            return false;
        appended = targetInputPort == -1;
    }
    // With a null source and port -1 the target has just gained an empty input port of weight 1.
    if (source == nullptr)
        return true;
    if (source->SetOutputConnection(target, sourceOutputPort))
        return true;
    // The link would be one-sided: give the target its input back.
    if (IsNode(target))
    {
        NoteGraphEdit();
        // The record is looked up afresh because the append may have replaced it. Undoing an
        // append drops the last port; a record that grew stays at its larger size.
        PlayablePortArray& inputs = target->Connections().inputs;
        if (appended)
            --inputs.count;
        else
            inputs[uint32_t(targetInputPort)].playable = previousInput;
    }
    return false;
}

void DisconnectInput(Playable* node, int port)
{
    if (node == nullptr)
        return;
    PlayablePortArray& inputs = node->Connections().inputs;
    if (port < 0 || uint32_t(port) >= inputs.count)
    {
        ErrorStringFormat("Attempt to disconnect invalid input (%d)", port);
        return;
    }
    NoteGraphEdit();
    PlayablePort& input = inputs[uint32_t(port)];
    // The source's side is cleared while the port still names it; after the next statement it
    // could no longer be found.
    if (input.playable != nullptr)
        ClearOutputsNaming(input.playable, node);
    input.playable = nullptr;
}

void ClearPlayableInputs(Playable* node)
{
    if (node == nullptr)
        return;
    const uint32_t count = node->GetInputCount();
    // Ports are emptied but not removed by DisconnectInput, so the count stays valid. The reset
    // comes last because it discards the ports that name the sources.
    for (uint32_t i = 0; i < count; ++i)
        DisconnectInput(node, int(i));
    node->ResetConnections(true);
}

float GetInputWeight(const Playable* node, int port)
{
    // The -1 cannot be mistaken for a stored weight, since SetInputWeight refuses negative values.
    if (node == nullptr || port < 0 || uint32_t(port) >= node->GetInputCount())
        return -1.0f;
    return node->GetInputWeightAt(uint32_t(port));
}

// Empties the ports on both sides but keeps their number and weights, so a consumer's other inputs
// do not shift to new indices.
void DetachPlayableFromGraph(Playable* node)
{
    NoteGraphEdit();
    PlayableConnections& connections = node->Connections();
    for (uint32_t i = 0; i < connections.inputs.count; ++i)
    {
        Playable* input = connections.inputs[i].playable;
        if (IsNode(input))
            ClearOutputsNaming(input, node);
        connections.inputs[i].playable = nullptr;
    }
    bool bound = false;
    for (uint32_t i = 0; i < connections.outputs.count; ++i)
    {
        Playable* output = connections.outputs[i].playable;
        // Noted before the slot is emptied, as the marker is the only sign here that a player is
        // bound to this node.
        bound = bound || output == kPlayablePlayerMarker;
        if (IsNode(output))
        {
            PlayablePortArray& inputs = output->Connections().inputs;
            for (uint32_t j = 0; j < inputs.count; ++j)
                if (inputs[j].playable == node)
                    inputs[j].playable = nullptr;
        }
        connections.outputs[i].playable = nullptr;
    }
    // The director is told once, after all links are cut, even if several outputs held the marker.
    if (bound)
        if (DirectorManager* manager = GetDirectorManagerPtr())
            manager->ForgetRoot(node);
}

// --- Walk

namespace
{
// The two standard visitors are called directly; any other through the pointer.
struct PrepareVisit
{
    static constexpr bool kTracksGraph = true;
    static void Call(PlayableWalk& walk, Playable* node, Playable*, float) { node->PrepareFrame(*walk.frame); }
};
// Nobody reads a process walk's hash or thread-safety: neither is kept.
struct ProcessVisit
{
    static constexpr bool kTracksGraph = false;
    static void Call(PlayableWalk& walk, Playable* node, Playable*, float) { node->ProcessFrame(*walk.frame, walk.playerData); }
};
struct PointerVisit
{
    static constexpr bool kTracksGraph = true;
    static void Call(PlayableWalk& walk, Playable* node, Playable* parent, float weight) { walk.callback(walk, node, parent, weight); }
};

// Visits node, then recurses into its inputs. The visitor is a template parameter, so a walk that
// tracks nothing pays for neither hash nor thread check. The recursion relies on the graph having
// no cycle.
template<class Visitor>
void VisitNode(PlayableWalk& walk, Playable* node, Playable* parent, float weight)
{
    // Checked before the weight, so a node reached only through followPlaying counts although it
    // gets no callback.
    if (Visitor::kTracksGraph && walk.threadSafe && !node->IsThreadSafe())
        walk.threadSafe = false;
    // A playing input of weight 0 can be entered, but its product is 0 and so is that of
    // everything below it: that subtree is walked without callbacks.
    if (weight > 0.0f)
        Visitor::Call(walk, node, parent, weight);
    // Fetched after the call, so inputs the node connects while preparing are walked in the same
    // visit.
    const PlayablePortArray& inputs = node->Connections().inputs;
    // Each input is an allocation of its own, last touched a frame ago: ask
    // for all of them before the first visit waits for its own.
    for (uint32_t i = 0; i < inputs.count; ++i)
        __builtin_prefetch(inputs[i].playable);
    for (uint32_t i = 0; i < inputs.count; ++i)
    {
        // And the next input's connections with its first input ports (they
        // follow the record), while this input's tree is visited.
        if (i + 1 < inputs.count)
            if (const Playable* next = inputs[i + 1].playable; IsNode(next))
            {
                // Taking the record's address reads the next node, hence the IsNode test above.
                // The second prefetch covers the following 64-byte line.
                const char* record = reinterpret_cast<const char*>(&next->Connections());
                __builtin_prefetch(record);
                __builtin_prefetch(record + 64);
            }
        const PlayablePort port = inputs[i];
        if (Visitor::kTracksGraph)
        {
            const uint64_t identity = uint64_t(reinterpret_cast<uintptr_t>(port.playable));
            // The rotation depends on the port, so the same node in ports 0 and 1 gives rotations
            // of 1 and 2 instead of two equal terms that XOR would cancel. Zero-weight inputs are
            // folded in too; an empty port contributes 0.
            walk.hash ^= std::rotl(identity * 0x106689d45497fdb5ull, int((i + 1) % 64));
        }
        if (port.playable == nullptr)
            continue;
        // Weights multiply down the path: an input of 0.5 below a node reached with 0.5 is visited
        // with 0.25.
        if (port.weight > 0.0f || (walk.followPlaying && port.playable->GetPlayState() == kPlayStatePlaying))
            VisitNode<Visitor>(walk, port.playable, node, port.weight * weight);
    }
}
} // namespace

// Needs a non-null root and callback, and a frame for the two standard visitors. Results of an
// earlier run are reset, so a walk can be reused; after a process walk hash and threadSafe hold
// just these starting values.
void PlayableWalk::Run(Playable* root)
{
    hash = 0;
    threadSafe = true;
    if (callback == &PlayablePrepareCallback)
        VisitNode<PrepareVisit>(*this, root, nullptr, 1.0f);
    else if (callback == &PlayableProcessCallback)
        VisitNode<ProcessVisit>(*this, root, nullptr, 1.0f);
    else
        VisitNode<PointerVisit>(*this, root, nullptr, 1.0f);
}

// Run recognises this function by its address and calls PrepareVisit instead, so the two bodies
// must stay the same; the process pair below works alike.
void PlayablePrepareCallback(PlayableWalk& walk, Playable* node, Playable*, float)
{
    node->PrepareFrame(*walk.frame);
}

void PlayableProcessCallback(PlayableWalk& walk, Playable* node, Playable*, float)
{
    node->ProcessFrame(*walk.frame, walk.playerData);
}
