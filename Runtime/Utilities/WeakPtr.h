#pragma once
// Weak references: an owner allocates a WeakPtrData<T> pointing at itself and
// clears it when destroyed; holders keep the block alive (not the owner) and
// read null once the owner is gone. Reading the target is safe only on the
// thread that destroys the owner, or under the owner's own synchronisation.
#include "Runtime/Utilities/ThreadSharedObject.h"

class WeakPtrSharedData : public ThreadSharedObject
{
public:
    explicit WeakPtrSharedData(MemoryLabel label) : m_Label(label) {}
    MemoryLabel GetMemoryLabel() const { return m_Label; }
    // Drops one reference under the block's own label.
    void Release() { ThreadSharedObject::Release(this, m_Label); }

private:
    MemoryLabel m_Label;
};

template<typename T>
class WeakPtrData : public WeakPtrSharedData
{
public:
    WeakPtrData(T* target, MemoryLabel label) : WeakPtrSharedData(label), m_Target(target) {}
    T* GetTarget() const { return m_Target; }
    // Called by the owner at its destruction, before it releases its reference.
    void ClearTarget() { m_Target = nullptr; }

    static WeakPtrData* Create(T* target, MemoryLabel label) { return VELMO_NEW(WeakPtrData, label)(target, label); }

private:
    T* m_Target;
};

// A holder's reference: copies retain the block, destruction releases it.
template<typename T>
class WeakPtr
{
public:
    WeakPtr() = default;
    explicit WeakPtr(WeakPtrData<T>* data) : m_Data(data)
    {
        if (m_Data != nullptr)
            m_Data->Retain();
    }
    WeakPtr(const WeakPtr& other) : WeakPtr(other.m_Data) {}
    WeakPtr& operator=(const WeakPtr& other)
    {
        if (other.m_Data != nullptr)
            other.m_Data->Retain();
        Reset();
        m_Data = other.m_Data;
        return *this;
    }
    ~WeakPtr() { Reset(); }

    T* Get() const { return m_Data != nullptr ? m_Data->GetTarget() : nullptr; }
    void Reset()
    {
        if (m_Data != nullptr)
            m_Data->Release();
        m_Data = nullptr;
    }

private:
    WeakPtrData<T>* m_Data = nullptr;
};
