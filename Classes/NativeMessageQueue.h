#pragma once
// Messages from native code to scripts: a game object name, a method name and
// one value, queued from any thread and delivered on the main thread once per
// frame, in arrival order, to the script behaviours of the named object.
// The script side is reached through ScriptMessageReceiver.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"

// A counted, zero-terminated text with an owned block (none when empty).
class MessageString
{
public:
    MessageString() = default;
    explicit MessageString(const char* text); // null or "" gives the empty text
    MessageString(const MessageString& other);
    MessageString& operator=(const MessageString& other);
    ~MessageString();

    uint32_t Length() const { return m_Length; }
    const char* Bytes() const { return m_Bytes != nullptr ? m_Bytes : ""; }
    bool HasBlock() const { return m_Bytes != nullptr; }

private:
    void Assign(const char* bytes, uint32_t length);
    uint32_t m_Length = 0;
    char* m_Bytes = nullptr;
};

struct MessageValue;

// A deep-copied array of values; fresh elements have kind 1 (no value).
class MessageValueArray
{
public:
    MessageValueArray() = default;
    explicit MessageValueArray(int32_t count);
    MessageValueArray(const MessageValueArray& other);
    MessageValueArray& operator=(const MessageValueArray& other);
    ~MessageValueArray();

    int32_t Count() const { return m_Count; }
    MessageValue& operator[](int32_t index);
    const MessageValue& operator[](int32_t index) const;

private:
    void Release();
    int32_t m_Count = 0;
    MessageValue* m_Elements = nullptr;
};

enum MessageValueKind : int32_t
{
    kMessageValueNone = 1,
    kMessageValueInt = 2,
    kMessageValueFloat = 3,
    kMessageValueString = 4,
    kMessageValueArray = 5,
};

struct MessageValue
{
    int32_t kind = kMessageValueNone;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    MessageString text;
    MessageValueArray array;
};

inline MessageValue& MessageValueArray::operator[](int32_t index)
{
    return m_Elements[index];
}
inline const MessageValue& MessageValueArray::operator[](int32_t index) const
{
    return m_Elements[index];
}

struct NativeMessage
{
    MessageString objectName;
    MessageString methodName;
    MessageValue value;
};

// The script side of the delivery. The script runtime bridge implements it;
// tests use a recording one. Script objects are opaque pointers.
class ScriptMessageReceiver
{
public:
    virtual ~ScriptMessageReceiver();
    // The active game object at the path; null when none (an empty path finds none).
    virtual void* FindActiveGameObjectByPath(const char* path) = 0;
    virtual void* NewInt32(int32_t value) = 0;
    virtual void* NewSingle(float value) = 0;
    virtual void* NewString(const char* bytes, uint32_t length) = 0;
    virtual void* NewObjectArray(int32_t count) = 0;
    virtual void SetArrayElement(void* array, int32_t index, void* element) = 0;
    // True when at least one behaviour received the message.
    virtual bool SendScriptMessage(void* gameObject, const char* methodName, void* argument) = 0;
    // A cached script method without arguments, by its qualified name
    // ("Display.FireDisplaysUpdated"); nothing when the script side lacks it.
    virtual void CallCachedScriptMethod(const char*) {}
    // Hands the native displays in use, in screen order, to the script
    // method Display.RecreateDisplayList as an IntPtr array.
    virtual void RecreateDisplayList(void* const*, int32_t) {}
};

// The receiver the player delivers to; null: one that finds no game object.
void SetScriptMessageReceiver(ScriptMessageReceiver* receiver);
ScriptMessageReceiver& GetScriptMessageReceiver();

class NativeMessageQueue
{
public:
    // Appends deep copies of `count` messages, in order. Any thread.
    void Push(int count, const NativeMessage* messages);
    size_t Count();

private:
    friend void DeliverQueuedSendMessages(NativeMessageQueue& queue, ScriptMessageReceiver& receiver);
    Mutex m_Mutex; // recursive: a receiver may queue during delivery
    dynamic_array<NativeMessage> m_Messages;
};

// Made on first use (exactly once, even when first calls race); never destroyed.
NativeMessageQueue& GetNativeMessageQueue();

// Queues (object, method, text). Null names read as empty; the text must not be null.
void QueueNativeSendMessage(const char* objectName, const char* methodName, const char* message);

// Delivers every queued message, those queued by receivers during the pass
// included, then empties the queue. Main thread, once per frame.
void DeliverQueuedSendMessages(NativeMessageQueue& queue, ScriptMessageReceiver& receiver);

// A new script object for the value; null for kind 1, unknown kinds and
// values nested deeper than ten levels.
void* ConvertMessageValue(const MessageValue& value, ScriptMessageReceiver& receiver);
