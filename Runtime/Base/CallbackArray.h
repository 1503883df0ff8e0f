#pragma once
// A fixed list of at most kMaxCallback function pointers, called in
// registration order. Registering never allocates, so lists can live in static
// storage and be filled from static initialisers. No lock: lists are written on
// the main thread at start-up and shutdown.
#include <cstdint>

#include "Runtime/Base/BaseLog.h"

inline void ReportCallbackRegistrationFailed()
{
    BaseLogMessage("Callback registration failed. Increase kMaxCallback.", "", __LINE__, kLogModeError | kLogModeFatal);
}

template<typename Signature>
class CallbackArray;

template<typename... Args>
class CallbackArray<void(Args...)>
{
public:
    typedef void (*FunctionType)(Args...);
    enum : uint32_t { kMaxCallback = 64 };

    constexpr CallbackArray() = default;

    // Appends the function; the same function may be registered twice and is
    // then called twice. A full list logs an error and stays unchanged.
    void Register(FunctionType function)
    {
        if (m_NumRegistered >= kMaxCallback)
        {
            ReportCallbackRegistrationFailed();
            return;
        }
        m_Callbacks[m_NumRegistered++] = function;
    }

    // Removes the first occurrence; later entries keep their order.
    void Unregister(FunctionType function)
    {
        for (uint32_t i = 0; i < m_NumRegistered; ++i)
        {
            if (m_Callbacks[i] != function)
                continue;
            for (uint32_t j = i + 1; j < m_NumRegistered; ++j)
                m_Callbacks[j - 1] = m_Callbacks[j];
            m_Callbacks[--m_NumRegistered] = nullptr;
            return;
        }
    }

    bool IsRegistered(FunctionType function) const
    {
        for (uint32_t i = 0; i < m_NumRegistered; ++i)
            if (m_Callbacks[i] == function)
                return true;
        return false;
    }

    // Calls every entry in order. The count is re-read after every call, so a
    // callback that unregisters itself or registers another is tolerated.
    void Invoke(Args... args) const
    {
        for (uint32_t i = 0; i < m_NumRegistered; ++i)
            m_Callbacks[i](args...);
    }

    uint32_t GetNumRegistered() const { return m_NumRegistered; }
    void Clear()
    {
        for (uint32_t i = 0; i < kMaxCallback; ++i)
            m_Callbacks[i] = nullptr;
        m_NumRegistered = 0;
    }

private:
    FunctionType m_Callbacks[kMaxCallback] = {};
    uint32_t m_NumRegistered = 0;
};
