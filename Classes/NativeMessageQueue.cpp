/*
 * Carries messages from native threads to script objects. Senders copy their texts into the shared
 * queue under its mutex; the delivery pass then looks up each object, converts the value to a
 * script object and sends it through the receiver. The strings and arrays own their blocks and
 * copy deeply, so a queued message depends on nothing the sender keeps. While no receiver is set,
 * a fallback that finds no object takes its place.
 */
#include "Classes/NativeMessageQueue.h"

#include <cstring>
#include <new>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
const MemoryLabel kLabel = kMemString;

// Finds no object, so a delivery with it reports each message as not found, drops it and never
// gets to the conversions.
class NoScriptReceiver final : public ScriptMessageReceiver
{
public:
    void* FindActiveGameObjectByPath(const char*) override { return nullptr; }
    void* NewInt32(int32_t) override { return nullptr; }
    void* NewSingle(float) override { return nullptr; }
    void* NewString(const char*, uint32_t) override { return nullptr; }
    void* NewObjectArray(int32_t) override { return nullptr; }
    void SetArrayElement(void*, int32_t, void*) override {}
    bool SendScriptMessage(void*, const char*, void*) override { return false; }
};

NoScriptReceiver gNoScriptReceiver;
ScriptMessageReceiver* gReceiver = nullptr;

void Free(void* block)
{
    if (block != nullptr)
        FreeWithLabel(block, kLabel);
}

// Main thread only, like the conversion itself.
int gConversionDepth = 0;
}

// --- MessageString

MessageString::MessageString(const char* text)
{
    if (text != nullptr)
        Assign(text, uint32_t(std::strlen(text)));
}

MessageString::MessageString(const MessageString& other)
{
    Assign(other.m_Bytes, other.m_Length);
}

MessageString& MessageString::operator=(const MessageString& other)
{
    if (this != &other)
    {
        // The members are reset before Assign because Assign returns early for an empty source,
        // and m_Bytes would then still point at the freed block.
        Free(m_Bytes);
        m_Bytes = nullptr;
        m_Length = 0;
        Assign(other.m_Bytes, other.m_Length);
    }
    return *this;
}

MessageString::~MessageString()
{
    Free(m_Bytes);
}

// Overwrites m_Bytes without freeing it, so the object must be empty on entry. The block has one
// byte more than the length for the terminator: 4 bytes for a text of 3.
void MessageString::Assign(const char* bytes, uint32_t length)
{
    if (bytes == nullptr || length == 0)
        return;
    m_Bytes = static_cast<char*>(VELMO_MALLOC(kLabel, size_t(length) + 1));
    std::memcpy(m_Bytes, bytes, length);
    m_Bytes[length] = '\0';
    m_Length = length;
}

// --- MessageValueArray

MessageValueArray::MessageValueArray(int32_t count)
{
    if (count <= 0)
        return;
    // Raw memory, so the elements are constructed in place before any assignment or destructor
    // runs on them.
    m_Elements = static_cast<MessageValue*>(VELMO_MALLOC(kLabel, sizeof(MessageValue) * size_t(count)));
    for (int32_t i = 0; i < count; ++i)
        new (&m_Elements[i]) MessageValue();
    m_Count = count;
}

MessageValueArray::MessageValueArray(const MessageValueArray& other) : MessageValueArray(other.m_Count)
{
    for (int32_t i = 0; i < m_Count; ++i)
        m_Elements[i] = other.m_Elements[i];
}

MessageValueArray& MessageValueArray::operator=(const MessageValueArray& other)
{
    if (this != &other)
    {
        // Copied before Release because other may sit inside one of this array's own elements. The
        // copy's block is then taken over, and the copy is emptied so that its destructor does not
        // free it.
        MessageValueArray copy(other);
        Release();
        m_Count = copy.m_Count;
        m_Elements = copy.m_Elements;
        copy.m_Count = 0;
        copy.m_Elements = nullptr;
    }
    return *this;
}

MessageValueArray::~MessageValueArray()
{
    Release();
}

void MessageValueArray::Release()
{
    for (int32_t i = 0; i < m_Count; ++i)
        m_Elements[i].~MessageValue();
    Free(m_Elements);
    m_Elements = nullptr;
    m_Count = 0;
}

// --- Receiver

ScriptMessageReceiver::~ScriptMessageReceiver() = default;

void SetScriptMessageReceiver(ScriptMessageReceiver* receiver)
{
    gReceiver = receiver;
}

ScriptMessageReceiver& GetScriptMessageReceiver()
{
    return gReceiver != nullptr ? *gReceiver : gNoScriptReceiver;
}

// --- Queue

void NativeMessageQueue::Push(int count, const NativeMessage* messages)
{
    // One lock for the whole batch keeps its messages together when several threads push.
    Mutex::AutoLock lock(m_Mutex);
    for (int i = 0; i < count; ++i)
        m_Messages.push_back(messages[i]);
}

size_t NativeMessageQueue::Count()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Messages.size();
}

NativeMessageQueue& GetNativeMessageQueue()
{
    // A function-local static is made exactly once even when first calls race.
    static NativeMessageQueue* queue = new NativeMessageQueue();
    return *queue;
}

void QueueNativeSendMessage(const char* objectName, const char* methodName, const char* message)
{
    NativeMessage entry;
    entry.objectName = MessageString(objectName);
    entry.methodName = MessageString(methodName);
    entry.value.kind = kMessageValueString;
    entry.value.intValue = -1;
    entry.value.floatValue = -1.0f;
    entry.value.text = MessageString(message);
    GetNativeMessageQueue().Push(1, &entry);
}

void DeliverQueuedSendMessages(NativeMessageQueue& queue, ScriptMessageReceiver& receiver)
{
    // Held for the whole pass: a push from another thread waits until the list has been emptied,
    // and so joins the next pass instead of being lost in the clearing.
    Mutex::AutoLock lock(queue.m_Mutex);
    // By index, reading the size after each message: a receiver's queueing
    // (same thread, recursive lock) joins this pass and may move the list.
    for (size_t i = 0; i < queue.m_Messages.size(); ++i)
    {
        // Copies, because a receiver that queues may move the list while these names are still
        // needed for the log.
        const MessageString objectName = queue.m_Messages[i].objectName;
        const MessageString methodName = queue.m_Messages[i].methodName;
        void* gameObject = objectName.Length() != 0 ? receiver.FindActiveGameObjectByPath(objectName.Bytes()) : nullptr;
        if (gameObject == nullptr)
        {
            PrintfConsole("SendMessage: object %s not found!\n", objectName.Bytes());
            continue;
        }
        void* argument = ConvertMessageValue(queue.m_Messages[i].value, receiver);
        if (!receiver.SendScriptMessage(gameObject, methodName.Bytes(), argument))
            PrintfConsole("SendMessage: object %s does not have receiver for function %s!\n", objectName.Bytes(),
                          methodName.Bytes());
    }
    // Never kept for a later frame, never retried.
    while (!queue.m_Messages.empty())
        queue.m_Messages.pop_back();
}

void* ConvertMessageValue(const MessageValue& value, ScriptMessageReceiver& receiver)
{
    // Declared ahead of the limit test so that every return, the refused one included, gives its
    // level back. The outermost value runs at depth 1; ten arrays inside each other convert, and
    // the elements of the tenth, at depth 11, become null.
    struct DepthScope
    {
        DepthScope() { ++gConversionDepth; }
        ~DepthScope() { --gConversionDepth; }
    } scope;
    if (gConversionDepth > 10)
        return nullptr;
    switch (value.kind)
    {
        case kMessageValueInt:
            return receiver.NewInt32(value.intValue);
        case kMessageValueFloat:
            return receiver.NewSingle(value.floatValue);
        case kMessageValueString:
            return receiver.NewString(value.text.Bytes(), value.text.Length());
        case kMessageValueArray:
        {
            // Elements keep their index: an int 7 followed by a value of kind 1 gives an array of
            // two, the second set to null.
            void* array = receiver.NewObjectArray(value.array.Count());
            for (int32_t i = 0; i < value.array.Count(); ++i)
                receiver.SetArrayElement(array, i, ConvertMessageValue(value.array[i], receiver));
            return array;
        }
        default:
            return nullptr;
    }
}
