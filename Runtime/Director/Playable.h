#pragma once
// Playables: the nodes of a directed graph of data sources and blenders. Each
// node has weighted input ports naming the nodes it reads and output ports
// naming the nodes (or the player) that read it. Connection records are
// pooled by capacity class so steady-state connecting allocates nothing.
// Graph edits are main-thread only; nodes may be queued for adding and
// release from any thread (see DirectorManager).
#include <atomic>
#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Threads/AtomicPair.h"

class Playable;

// The reserved output value meaning "bound to a player": never a live node.
Playable* const kPlayablePlayerMarker = reinterpret_cast<Playable*>(uintptr_t(1));

enum PlayState : int32_t
{
    kPlayStatePaused = 0,
    kPlayStatePlaying = 1,
};

// What a binding hands its graph each frame. The script boundary sees these
// four 8-byte words in this order.
struct FrameData
{
    int32_t updateId = 0;
    int32_t padding0 = 0;
    double time = 0.0;
    double lastTime = 0.0;
    float timeScale = 1.0f;
    int32_t padding1 = 0;
};
static_assert(sizeof(FrameData) == 32, "FrameData crosses to scripts as four 8-byte words");

struct PlayablePort
{
    float weight = 0.0f;
    Playable* playable = nullptr;
};

// A fixed-capacity array of ports inside a pooled record; a class-4 record
// doubles its arrays in place.
struct PlayablePortArray
{
    PlayablePort* ports = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    PlayablePort& operator[](uint32_t i) { return ports[i]; }
    const PlayablePort& operator[](uint32_t i) const { return ports[i]; }
};

struct PlayableConnections
{
    AtomicNode link; // the pool's free stack
    PlayablePortArray inputs;
    PlayablePortArray outputs;
    uint32_t sizeClass = 0; // arrays hold 4 << sizeClass ports
};

enum { kPlayableConnectionClassCount = 5 };

// Process-wide pool of connection records, one lock-free free stack per
// capacity class.
namespace PlayableConnectionPool
{
PlayableConnections* Take(uint32_t sizeClass);
void GiveBack(PlayableConnections* record);
// A record with room for one more input: the next class with the ports
// copied (the old one given back), or a class-4 record grown in place.
PlayableConnections* Grow(PlayableConnections* record);
// When a record was created since the last refill: per class in use, as many
// spare records again as were created. Main thread, once a frame.
void Refill();
// Frees every record on the free stacks (the engine's clean-up).
void Purge();
int CreatedCount(uint32_t sizeClass);
} // namespace PlayableConnectionPool

class Playable
{
public:
    // A native node without script object.
    Playable();
    // The node of a script playable; looks its class's callbacks up and
    // queues the node for the live list.
    explicit Playable(ScriptingObject* scriptObject);
    // A node with a new script object of the class (no constructor runs),
    // held by a strong handle until the node is released.
    explicit Playable(ScriptingClass* scriptClass);
    virtual ~Playable();

    // True when the prepare pass of a graph of such nodes may run in a job.
    virtual bool IsThreadSafe() const { return m_ScriptCallbacksIndex == -1; }
    virtual void PrepareFrame(const FrameData& frame);
    virtual void SetTime(double time);
    virtual double GetTime() const { return 0.0; }
    virtual void SetPlayState(int32_t state);
    virtual int32_t GetPlayState() const { return m_PlayState; }
    enum ForwardedOperation
    {
        kForwardSetTime,
        kForwardSetPlayState,
    };
    // Calls the operation on every non-empty input, nothing else.
    virtual void ForwardToInputs(int operation, double value);
    virtual void ProcessFrame(const FrameData& frame, ScriptingObject* customData);
    virtual void ReleaseScriptHandle();
    virtual bool SetInputConnection(Playable* playable, int port);
    virtual bool SetOutputConnection(Playable* playable, int port);

    ScriptingObject* GetScriptObject() const { return m_ScriptObject.load(std::memory_order_acquire); }
    // The script side lets go (release or finalizer, any thread): no script
    // method is called on this node afterwards.
    void DetachScriptObject() { m_ScriptObject.store(nullptr, std::memory_order_release); }

    PlayableConnections& Connections() { return *m_Connections; }
    const PlayableConnections& Connections() const { return *m_Connections; }
    uint32_t GetInputCount() const { return m_Connections->inputs.count; }
    uint32_t GetOutputCount() const { return m_Connections->outputs.count; }
    Playable* GetInput(uint32_t port) const { return m_Connections->inputs[port].playable; }
    Playable* GetOutput(uint32_t port) const { return m_Connections->outputs[port].playable; }
    float GetInputWeightAt(uint32_t port) const { return m_Connections->inputs[port].weight; }

    int16_t GetScriptCallbacksIndex() const { return m_ScriptCallbacksIndex; }
    void SetScriptCallbacksIndex(int16_t index) { m_ScriptCallbacksIndex = index; }

    // Gives back the record and takes a fresh class-0 one with one output.
    void ResetConnections(bool keepOutputs);

    // Queue links of the director's add and release stacks.
    struct QueueLink : AtomicNode
    {
        Playable* owner = nullptr;
    };
    QueueLink addLink;
    QueueLink releaseLink;

protected:
    // 0 before the lookup; resolved on first use.
    void ResolveScriptCallbacks();
    // method: a PlayableScriptMethod; false when the class lacks it.
    bool InvokeScript(int method, const FrameData* frame, ScriptingObject* customData, double value);

    std::atomic<ScriptingObject*> m_ScriptObject{nullptr};
    PlayableConnections* m_Connections = nullptr;
    int32_t m_PlayState = kPlayStatePlaying;
    int16_t m_ScriptCallbacksIndex = -1;
    uint32_t m_ScriptHandle = 0;
};

// Connects source's output to target's input: the target's input first, then
// the source's output; when the second step fails the first is undone.
// A null source only sets the target's input; a marker or null target only
// sets the source's output.
bool ConnectPlayables(Playable* source, Playable* target, int sourceOutputPort, int targetInputPort);
// Empties one input port (its weight stays) and the output of the node it named.
void DisconnectInput(Playable* node, int port);
// Disconnects every input; the outputs stay.
void ClearPlayableInputs(Playable* node);
// False (nothing changed) for a port outside 0..inputs-1 or a weight that is
// negative or not a number.
inline bool SetInputWeight(Playable* node, int port, float weight)
{
    // !(weight >= 0) also refuses NaN, which would poison every product of a walk.
    if (node == nullptr || port < 0 || uint32_t(port) >= node->GetInputCount() || !(weight >= 0.0f))
        return false;
    node->Connections().inputs[uint32_t(port)].weight = weight;
    return true;
}
// -1 outside 0..inputs-1.
float GetInputWeight(const Playable* node, int port);
// Cuts every link to and from the node (before it is destroyed).
void DetachPlayableFromGraph(Playable* node);

// Graph walk: the callback runs for every node reached with a positive
// weight; the hash folds in the identities of every input port visited.
struct PlayableWalk
{
    typedef void (*Callback)(PlayableWalk& walk, Playable* node, Playable* parent, float weight);
    Callback callback = nullptr;
    bool threadSafe = true;
    bool followPlaying = false;
    uint64_t hash = 0;
    const FrameData* frame = nullptr;
    ScriptingObject* playerData = nullptr;
    int outputPort = 0;

    void Run(Playable* root);
};

// The two standard visitors.
void PlayablePrepareCallback(PlayableWalk& walk, Playable* node, Playable* parent, float weight);
void PlayableProcessCallback(PlayableWalk& walk, Playable* node, Playable* parent, float weight);

// The graph generation: changes with every edit of any node's inputs (a port
// connected, emptied, added or dropped, a record replaced, a node destroyed),
// never with a weight. What caches a graph's shape keeps the generation it
// saw and builds again once it differs. Any thread may read it (inline: read
// at every planned evaluation; only NoteGraphEdit writes it).
extern std::atomic<uint64_t> g_PlayableGraphGeneration;
inline uint64_t PlayableGraphGeneration()
{
    return g_PlayableGraphGeneration.load(std::memory_order_relaxed);
}

// Next value of the process-wide unique-id counter (first id 1).
int32_t GeneratePlayableUniqueId();
