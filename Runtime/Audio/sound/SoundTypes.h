#pragma once
// Pieces shared by the sound manager and the channels: intrusive list links,
// the tagged user data given to the kit, the main-thread guard, and the probe
// through which tests watch the kit calls the sound layer makes.
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Base/MainThreadCheck.h"

// A link in a circular intrusive list. A head is a link without owner; an
// unlinked link points at itself.
template<class T>
class SoundListNode
{
public:
    explicit SoundListNode(T* owner = nullptr) : m_Owner(owner) {}
    ~SoundListNode() { Unlink(); }
    SoundListNode(const SoundListNode&) = delete;
    SoundListNode& operator=(const SoundListNode&) = delete;

    bool IsInList() const { return m_Next != this; }
    bool IsEmptyList() const { return m_Next == this; }
    void Unlink()
    {
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = this;
    }
    // Moves node to the back of the list this link heads.
    void PushBack(SoundListNode& node)
    {
        node.Unlink();
        node.m_Prev = m_Prev;
        node.m_Next = this;
        m_Prev->m_Next = &node;
        m_Prev = &node;
    }
    SoundListNode* Next() const { return m_Next; }
    SoundListNode* First() const { return m_Next; }
    T* Owner() const { return m_Owner; }

private:
    SoundListNode* m_Prev = this;
    SoundListNode* m_Next = this;
    T* m_Owner;
};

uint32_t SoundUserDataTagOf(const char* typeName);

// What the kit carries as user data of a sound or a channel. A reader takes
// the owner only when the tag is the one of the type it expects.
template<class T>
struct SoundUserDataGeneric
{
    explicit SoundUserDataGeneric(T* owner) : tag(Tag()), owner(owner), typeName(T::kUserDataTypeName) {}
    static uint32_t Tag()
    {
        static const uint32_t tag = SoundUserDataTagOf(T::kUserDataTypeName);
        return tag;
    }
    static T* OwnerOf(void* userData)
    {
        const SoundUserDataGeneric* data = static_cast<const SoundUserDataGeneric*>(userData);
        return data != nullptr && data->tag == Tag() ? data->owner : nullptr;
    }

    uint32_t tag;
    T* owner;
    const char* typeName;
};

// Logs "Function %s may only be called from main thread!" and aborts.
[[noreturn]] void AbortOffMainThread(const char* signature);

// Aborts (above) on any thread but the main one. Every channel setter asks,
// so the test is inline and only the failure is a call.
inline void CheckMainThread(const char* signature)
{
    if (!IsMainThreadInline()) [[unlikely]]
        AbortOffMainThread(signature);
}

// Watches the kit calls of the sound layer; installed by tests, null otherwise.
class SoundKitProbe
{
public:
    virtual ~SoundKitProbe() = default;
    // A call on a kit channel (or "playSound"), with up to three arguments.
    virtual void OnCall(const char* call, float a, float b, float c) = 0;
    // Answered instead of the kit's playSound when not OK (the kit is not asked).
    virtual AudioKit::Result OnPlaySound() { return AudioKit::OK; }
};

extern SoundKitProbe* g_SoundKitProbe;
inline void SetSoundKitProbe(SoundKitProbe* probe)
{
    g_SoundKitProbe = probe;
}
inline void ProbeKitCall(const char* call, float a = 0.0f, float b = 0.0f, float c = 0.0f)
{
    if (g_SoundKitProbe != nullptr) [[unlikely]]
        g_SoundKitProbe->OnCall(call, a, b, c);
}
