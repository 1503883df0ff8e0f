#pragma once
// The script side of the plug-in's tests: records each delivered message as
// "<object>.<method> <text argument>".
#include <string>
#include <vector>

#include "Classes/NativeMessageQueue.h"

class RecordingReceiver : public ScriptMessageReceiver
{
public:
    std::vector<std::string> messages;
    void* FindActiveGameObjectByPath(const char* path) override { return const_cast<char*>(path); }
    void* NewInt32(int32_t) override { return nullptr; }
    void* NewSingle(float) override { return nullptr; }
    void* NewString(const char* bytes, uint32_t length) override
    {
        m_Last.assign(bytes, length);
        return &m_Last;
    }
    void* NewObjectArray(int32_t) override { return nullptr; }
    void SetArrayElement(void*, int32_t, void*) override {}
    bool SendScriptMessage(void* gameObject, const char* methodName, void* argument) override
    {
        messages.push_back(std::string(static_cast<const char*>(gameObject)) + "." + methodName + " " +
                           (argument != nullptr ? *static_cast<std::string*>(argument) : ""));
        return true;
    }

private:
    std::string m_Last;
};

// The messages queued so far, delivered to a recording receiver.
inline std::vector<std::string> DeliverQueuedToRecorder()
{
    RecordingReceiver receiver;
    DeliverQueuedSendMessages(GetNativeMessageQueue(), receiver);
    return receiver.messages;
}
