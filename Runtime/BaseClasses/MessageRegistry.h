#pragma once
// The engine-message registry: message indices, per-class handler tables with
// inheritance, and the message x class bit matrix that decides receivers
// before any handler table is touched.
//
// Start-up order: InitializeMessageRegistry (after InitializeAllClasses)
// assigns the indices; class post-init callbacks register handlers;
// BuildMessageHandlerTables (start-up with graphics) inherits and builds the
// matrix. Afterwards read-only. Main thread only; no locks.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/EngineMessage.h"

typedef void (*MessageHandler)(Object* receiver, int messageIndex, MessageData& data);
typedef bool (*MessageWillHandleQuery)(Object* receiver, int messageIndex, MessageData& data);

struct ClassMessageTable
{
    dynamic_array<MessageHandler, kMemNewDelete> handlers;       // by message index
    dynamic_array<int32_t, kMemNewDelete> parameterKinds;         // kind each handler was registered with
    MessageHandler catchAll = nullptr;                            // script behaviours only
    MessageWillHandleQuery willHandle = nullptr;                  // used only with a catch-all

    MessageHandler GetHandler(int index) const
    {
        return static_cast<size_t>(index) < handlers.size() ? handlers[index] : nullptr;
    }
};

class MessageRegistry
{
public:
    MessageRegistry();

    // Gives every record without kMessageDontIndex an index in byte order of
    // the names and writes it into the records; the others get -1.
    // Conflicting duplicate names are reported; the first record wins.
    void AssignIndices(EngineMessage* const* records, int count);

    // Handler registration into the temporary tables (start-up).
    void RegisterHandler(ClassID classID, const EngineMessage& message, MessageHandler handler, int32_t parameterKind);
    void RegisterCatchAll(ClassID classID, MessageHandler catchAll, MessageWillHandleQuery willHandle);
    // Inherits handlers down the class tree and builds the matrix.
    void BuildTables();

    int GetMessageCount() const { return static_cast<int>(m_Entries.size()); }
    int GetClassCount() const { return m_ClassCount; }
    const EngineMessage& GetMessageEntry(int index) const { return m_Entries[index]; }
    const char* GetMessageName(int index) const { return m_Entries[index].name; }
    int32_t GetParameterClassID(int index) const { return m_Entries[index].parameterClass; }
    // Index of a message name, -1 when unknown.
    int FindMessageIndex(const char* name) const;

    // The matrix bit: the class handles the message (directly, inherited or
    // through a catch-all).
    bool HandlesMessage(ClassID classID, int messageIndex) const
    {
        if (static_cast<uint32_t>(classID) >= static_cast<uint32_t>(m_ClassCount) ||
            static_cast<uint32_t>(messageIndex) >= m_Entries.size())
            return false;
        const uint32_t bit = static_cast<uint32_t>(messageIndex) * static_cast<uint32_t>(m_ClassCount) + static_cast<uint32_t>(classID);
        return (m_Matrix[bit >> 5] >> (bit & 31)) & 1u;
    }
    const ClassMessageTable* GetClassTable(ClassID classID) const;

private:
    void GrowTemporaryTables(ClassID classID);

    dynamic_array<EngineMessage, kMemNewDelete> m_Entries;
    struct NameLess
    {
        bool operator()(const char* a, const char* b) const;
    };
    core_map<const char*, int, kMemNewDelete, NameLess> m_NameToIndex;
    int m_ClassCount = 0;
    ClassID m_HighestComponentClassID = -1;
    dynamic_array<ClassMessageTable, kMemNewDelete> m_Tables;
    dynamic_array<ClassMessageTable, kMemNewDelete> m_TemporaryTables;
    dynamic_array<uint32_t, kMemPermanent> m_Matrix;
};

// The process-wide registry.
MessageRegistry& GetMessageRegistry();
// Creates the registry and assigns indices to the engine's messages.
void InitializeMessageRegistry();
void BuildMessageHandlerTables();
void DestroyMessageRegistry();

void RegisterMessageHandler(ClassID classID, const EngineMessage& message, MessageHandler handler, int32_t parameterKind = 0);
void RegisterCatchAllMessageHandler(ClassID classID, MessageHandler catchAll, MessageWillHandleQuery willHandle);

// Calls the handler of classID (or its catch-all) for the receiver when the
// class handles the message; returns whether it was called. Game objects
// deliver through this with each component list entry's class ID.
bool DispatchEngineMessage(Object* receiver, ClassID classID, const EngineMessage& message, MessageData& data);
// Delivery to one object, tested with its own header class.
bool SendEngineMessageToComponent(Object* receiver, const EngineMessage& message, MessageData& data);
// Whether the class handles the message for this receiver: a handler answers
// true, a catch-all asks its will-handle query.
bool ClassWillHandleMessage(Object* receiver, ClassID classID, const EngineMessage& message);

// A handler calling a member function taking the message data.
template<class T, void (T::*Method)(MessageData&)>
void MemberMessageHandler(Object* receiver, int, MessageData& data)
{
    (static_cast<T*>(receiver)->*Method)(data);
}
// A handler calling a member function without parameters.
template<class T, void (T::*Method)()>
void MemberMessageHandlerNoData(Object* receiver, int, MessageData&)
{
    (static_cast<T*>(receiver)->*Method)();
}
