/*
 * Numbers the engine's messages, collects handlers per class and flattens inheritance, so that a
 * dispatch costs one bit test and an array lookup. Registration writes to temporary tables;
 * building copies ancestor handlers down, swaps the tables into use and sets a bit for each
 * message and class pair that is handled. Dispatch and query test that bit first and rely on it to
 * know that a table exists. Indices must therefore be assigned before handlers register, and
 * tables built after the last registration.
 */
#include "Runtime/BaseClasses/MessageRegistry.h"

#include <cstring>

#include "Runtime/Base/Assert.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
MessageRegistry* gMessageRegistry = nullptr;

// Two nulls count as equal and null differs from any text, which also keeps null away from strcmp.
bool SameText(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// Highest registered class ID deriving from baseClassID, -1 when none.
ClassID HighestDerivedClassID(ClassID baseClassID)
{
    dynamic_array<ClassID> derived;
    FindAllDerivedClasses(baseClassID, derived, false);
    // The last element is the highest ID only as long as FindAllDerivedClasses lists IDs in
    // ascending order.
    return derived.empty() ? -1 : derived.back();
}
}

// Compares the text, not the pointers, so definitions of one name held in different string
// literals meet in the same map entry.
bool MessageRegistry::NameLess::operator()(const char* a, const char* b) const
{
    return std::strcmp(a, b) < 0; // strcmp orders bytes as unsigned values
}

MessageRegistry::MessageRegistry()
{
}

void MessageRegistry::AssignIndices(EngineMessage* const* records, int count)
{
    core_map<const char*, EngineMessage*, kMemNewDelete, NameLess> byName;
    for (int i = 0; i < count; ++i)
    {
        EngineMessage* record = records[i];
        if ((record->options & kMessageDontIndex) != 0)
            continue;
        // emplace leaves an existing entry alone, so the first record stays and a later one is
        // only compared with it. Conflicts are logged and do not stop the numbering.
        auto inserted = byName.emplace(record->name, record);
        if (inserted.second)
            continue;
        const EngineMessage* first = inserted.first->second;
        core_string definitions = core_string("There are conflicting definitions of the message: ") + record->name +
                                  ". The parameter of one message has to be the same across all definitions of that message.";
        if (first->parameterClass != record->parameterClass)
            ErrorString(definitions.c_str());
        if (!SameText(first->scriptParameterType, record->scriptParameterType))
            ErrorString(definitions.c_str());
        if (first->options != record->options)
            ErrorString((core_string("There are conflicting options of the message: ") + record->name).c_str());
    }

    m_Entries.clear();
    m_NameToIndex.clear();
    // The map iterates in name order, so records named "B", "A", "C" give A index 0, B index 1 and
    // C index 2.
    for (const auto& entry : byName)
    {
        EngineMessage copy = *entry.second;
        copy.index = static_cast<int32_t>(m_Entries.size());
        m_NameToIndex.emplace(copy.name, copy.index);
        m_Entries.push_back(copy);
    }

    // A second pass over the records is needed because duplicates never entered byName: each of
    // them receives the index of its name here.
    for (int i = 0; i < count; ++i)
    {
        EngineMessage* record = records[i];
        // The option is tested before the name, since an unindexed record may share its name with
        // an indexed one and must still get -1.
        auto found = (record->options & kMessageDontIndex) != 0 ? m_NameToIndex.end() : m_NameToIndex.find(record->name);
        record->index = found != m_NameToIndex.end() ? found->second : -1;
    }
}

int MessageRegistry::FindMessageIndex(const char* name) const
{
    if (name == nullptr)
        return -1;
    auto found = m_NameToIndex.find(name);
    return found != m_NameToIndex.end() ? found->second : -1;
}

void MessageRegistry::GrowTemporaryTables(ClassID classID)
{
    // Every component class gets a table, so later lookups by a component's
    // class never fall off the end.
    if (m_HighestComponentClassID == -1)
        m_HighestComponentClassID = HighestDerivedClassID(kClassComponent);
    // Both callers have rejected negative class IDs, so highest is at least 0 here. A highest ID
    // of 200 needs 201 tables, since the ID is the position.
    const ClassID highest = classID > m_HighestComponentClassID ? classID : m_HighestComponentClassID;
    if (m_TemporaryTables.size() < static_cast<size_t>(highest) + 1)
        m_TemporaryTables.resize(static_cast<size_t>(highest) + 1);
}

void MessageRegistry::RegisterHandler(ClassID classID, const EngineMessage& message, MessageHandler handler, int32_t parameterKind)
{
    // A message without an index carries -1 and is refused, so AssignIndices has to come before
    // registration.
    VELMO_CHECK_OR_RETURN_VOID(message.index >= 0 && message.index < GetMessageCount() && classID >= 0 && classID < kClassIDLimit,
                               "RegisterMessageHandler: message %s cannot be registered for class %d", message.name, classID);
    GrowTemporaryTables(classID);
    ClassMessageTable& table = m_TemporaryTables[classID];
    // Both arrays grow together, so a position valid in handlers is also valid in parameterKinds.
    if (table.handlers.size() < m_Entries.size())
    {
        table.handlers.resize(m_Entries.size(), nullptr);
        table.parameterKinds.resize(m_Entries.size(), 0);
    }
    // Registering the same class and message again replaces the earlier handler.
    table.handlers[message.index] = handler;
    table.parameterKinds[message.index] = parameterKind;
}

void MessageRegistry::RegisterCatchAll(ClassID classID, MessageHandler catchAll, MessageWillHandleQuery willHandle)
{
    if (classID < 0 || classID >= kClassIDLimit)
        return;
    GrowTemporaryTables(classID);
    m_TemporaryTables[classID].catchAll = catchAll;
    m_TemporaryTables[classID].willHandle = willHandle;
}

void MessageRegistry::BuildTables()
{
    const size_t messageCount = m_Entries.size();
    const ClassID classCount = HighestDerivedClassID(kClassObject) + 1;
    m_TemporaryTables.resize(static_cast<size_t>(classCount));
    for (ClassMessageTable& table : m_TemporaryTables)
    {
        // Full-length arrays in every table let the loops below index by message without bounds
        // checks.
        table.handlers.resize(messageCount, nullptr);
        table.parameterKinds.resize(messageCount, 0);
    }

    // Inherit what a class lacks from its ancestors, nearest first.
    for (ClassID classID = 0; classID < classCount; ++classID)
    {
        if (LookupClassRecord(classID) == nullptr)
            continue;
        ClassMessageTable& table = m_TemporaryTables[classID];
        // The result does not depend on the order of class IDs: an ancestor already processed
        // offers what it inherited, and one not yet processed is followed by its own ancestors on
        // this walk. The walk ends at base ID 0, so nothing is taken from table 0.
        for (ClassID base = GetBaseClassID(classID); base != 0; base = GetBaseClassID(base))
        {
            if (base >= classCount)
                continue;
            const ClassMessageTable& baseTable = m_TemporaryTables[base];
            for (size_t j = 0; j < messageCount; ++j)
            {
                // A class's own handler wins over an inherited one. The parameter kind moves with
                // the handler, so the check further down judges the pair that was registered.
                if (table.handlers[j] == nullptr && baseTable.handlers[j] != nullptr)
                {
                    table.handlers[j] = baseTable.handlers[j];
                    table.parameterKinds[j] = baseTable.parameterKinds[j];
                }
            }
            // The catch-all and its query are taken as a pair; a class with its own catch-all does
            // not borrow an ancestor's query.
            if (table.catchAll == nullptr && baseTable.catchAll != nullptr)
            {
                table.catchAll = baseTable.catchAll;
                table.willHandle = baseTable.willHandle;
            }
        }
    }

    // The swap puts the new tables into use and the clear discards the former ones. Another build
    // would start only from handlers registered after this point.
    m_Tables.swap(m_TemporaryTables);
    m_TemporaryTables.clear();
    m_ClassCount = classCount;
    // Rounds up to whole 32-bit words: 3 messages and 50 classes need 150 bits, and (150 + 31) /
    // 32 gives 5 words.
    m_Matrix.assign((messageCount * static_cast<size_t>(classCount) + 31) / 32, 0u);

    for (ClassID classID = 0; classID < classCount; ++classID)
    {
        const ClassMessageTable& table = m_Tables[classID];
        for (size_t j = 0; j < messageCount; ++j)
        {
            bool handles;
            if (table.handlers[j] != nullptr)
            {
                const int32_t kind = table.parameterKinds[j];
                // Kind 0, the default at registration, is accepted for any message. On a mismatch
                // the handler stays in the table but its bit stays clear, so dispatch does not
                // call it, nor a catch-all in its place.
                handles = kind == 0 || kind == m_Entries[j].parameterClass;
                if (!handles)
                {
                    ErrorStringFormat("The message: %s in the class with classID: %d uses a parameter type that is different from the message's parameter type: %d != %d.",
                                      m_Entries[j].name, classID, kind, m_Entries[j].parameterClass);
                }
            }
            else
            {
                handles = table.catchAll != nullptr && (m_Entries[j].options & kMessageSendToScripts) != 0;
            }
            if (handles)
            {
                // Must match the formula in HandlesMessage. With 50 classes, message 2 and class 7
                // give bit 107, which is bit 11 of word 3.
                const size_t bit = j * static_cast<size_t>(classCount) + static_cast<size_t>(classID);
                m_Matrix[bit >> 5] |= 1u << (bit & 31);
            }
        }
    }
}

const ClassMessageTable* MessageRegistry::GetClassTable(ClassID classID) const
{
    // A negative class ID turns into a huge unsigned value, so this one comparison rejects both
    // ends of the range.
    return static_cast<size_t>(classID) < m_Tables.size() ? &m_Tables[classID] : nullptr;
}

MessageRegistry& GetMessageRegistry()
{
    if (gMessageRegistry == nullptr)
        gMessageRegistry = VELMO_NEW(MessageRegistry, kMemNewDelete)();
    return *gMessageRegistry;
}

void InitializeMessageRegistry()
{
    GetMessageRegistry().AssignIndices(GetEngineMessageList(), GetEngineMessageCount());
}

void BuildMessageHandlerTables()
{
    GetMessageRegistry().BuildTables();
}

void DestroyMessageRegistry()
{
    VELMO_DELETE(gMessageRegistry, kMemNewDelete);
    gMessageRegistry = nullptr;
}

void RegisterMessageHandler(ClassID classID, const EngineMessage& message, MessageHandler handler, int32_t parameterKind)
{
    GetMessageRegistry().RegisterHandler(classID, message, handler, parameterKind);
}

void RegisterCatchAllMessageHandler(ClassID classID, MessageHandler catchAll, MessageWillHandleQuery willHandle)
{
    GetMessageRegistry().RegisterCatchAll(classID, catchAll, willHandle);
}

bool DispatchEngineMessage(Object* receiver, ClassID classID, const EngineMessage& message, MessageData& data)
{
    // Reads the pointer directly instead of calling GetMessageRegistry, so a message sent before
    // creation or after destruction returns false and does not create a registry.
    if (gMessageRegistry == nullptr || !gMessageRegistry->HandlesMessage(classID, message.index))
        return false;
    const ClassMessageTable& table = *gMessageRegistry->GetClassTable(classID);
    MessageHandler handler = table.GetHandler(message.index);
    // A set bit without a handler can only come from a catch-all, so handler is not null at the
    // call below.
    if (handler == nullptr)
        handler = table.catchAll;
    handler(receiver, message.index, data);
    return true;
}

bool SendEngineMessageToComponent(Object* receiver, const EngineMessage& message, MessageData& data)
{
    if (receiver == nullptr)
        return false;
    return DispatchEngineMessage(receiver, receiver->GetClassID(), message, data);
}

bool ClassWillHandleMessage(Object* receiver, ClassID classID, const EngineMessage& message)
{
    if (gMessageRegistry == nullptr || !gMessageRegistry->HandlesMessage(classID, message.index))
        return false;
    const ClassMessageTable& table = *gMessageRegistry->GetClassTable(classID);
    if (table.GetHandler(message.index) != nullptr)
        return true;
    // Without a query the answer is false, even though DispatchEngineMessage would still call the
    // catch-all.
    if (table.catchAll != nullptr && table.willHandle != nullptr && (message.options & kMessageSendToScripts) != 0)
    {
        MessageData empty;
        return table.willHandle(receiver, message.index, empty);
    }
    return false;
}
