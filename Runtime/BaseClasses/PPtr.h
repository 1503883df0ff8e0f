#pragma once
// References between objects.
//
// PPtr<T> holds an InstanceID and looks the object up on every use, so it
// survives the unloading and reloading of a persistent object. ImmediatePtr<T>
// holds the object pointer itself, resolved while its owner is read; only the
// links a game object and its components need at once after loading use it.
//
// Stored form (type "PPtr<ClassName>"): m_FileID (int) then m_PathID (SInt64).
// In a serialized file they name a file and an object in it; in a memory
// stream m_FileID is the instance ID and m_PathID is 0.
#include "Runtime/BaseClasses/Object.h"

// The object for an ID: the instance-ID map first, then the persistence layer
// (positive IDs only). Null for 0. Main thread; takes no lock.
Object* DereferenceInstanceID(InstanceID id);
// Null for IDs of 0 or below (a run-time object that is gone stays gone);
// otherwise the persistence layer loads it, or null when it cannot.
Object* LoadPersistentObject(InstanceID id);
// For readers of immediate references: the main-thread dereference, or on
// the loading thread the persistence layer's threaded lookup.
Object* ResolveInstanceIDForRead(InstanceID id, bool onLoadingThread);

// "PPtr<" + className + ">", kept for the life of the process.
const char* MakePPtrTypeName(const char* className);

template<class T>
class PPtr
{
public:
    PPtr() = default;
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}
    static PPtr FromInstanceID(InstanceID id)
    {
        PPtr result;
        result.m_InstanceID = id;
        return result;
    }

    InstanceID GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(InstanceID id) { m_InstanceID = id; }
    bool IsNull() const { return m_InstanceID == 0; }

    // The referenced object whatever its class (loads it when needed).
    Object* GetObjectUnchecked() const { return DereferenceInstanceID(m_InstanceID); }
    // The referenced object when it is a T, else null.
    T* Get() const { return ObjectCast<T>(DereferenceInstanceID(m_InstanceID)); }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }
    bool operator!=(const PPtr& other) const { return m_InstanceID != other.m_InstanceID; }

    static const char* GetTypeString()
    {
        static const char* const name = MakePPtrTypeName(T::GetClassStringStatic());
        return name;
    }
    // Its body is the reference alone: readers may take it in one piece.
    static constexpr bool kSerializedAsReference = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(m_InstanceID);
    }

private:
    InstanceID m_InstanceID = 0;
};

template<class T>
class ImmediatePtr
{
public:
    ImmediatePtr() = default;
    ImmediatePtr(T* object) : m_Object(object) {}

    T* Get() const { return m_Object; }
    operator T*() const { return m_Object; }
    T* operator->() const { return m_Object; }
    InstanceID GetInstanceID() const { return m_Object != nullptr ? m_Object->GetInstanceID() : 0; }

    static const char* GetTypeString() { return PPtr<T>::GetTypeString(); }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    T* m_Object = nullptr;
};

// Reading resolves the stored ID at once (on the loading thread through the
// persistence layer); the remap back end re-resolves the new ID when it
// writes back.
template<class T>
template<class TransferFunction>
void ImmediatePtr<T>::Transfer(TransferFunction& transfer)
{
    InstanceID id = GetInstanceID();
    transfer.TransferPPtr(id);
    if constexpr (TransferFunction::IsReading())
    {
        const bool onLoadingThread = transfer.NeedsReferenceResolution() && (transfer.GetFlags() & ThreadedReadOption) != 0;
        m_Object = ObjectCast<T>(ResolveInstanceIDForRead(id, onLoadingThread));
    }
    else if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        if (transfer.IsWritingBack())
            m_Object = ObjectCast<T>(ResolveInstanceIDForRead(id, false));
    }
}

// File references of the file being read or written, through the
// serialization layer's resolver: 0 for path ID 0 or an unknown file index,
// and (0, 0) for ID 0 or an object of no file.
InstanceID FileReferenceToInstanceID(int32_t fileID, int64_t pathID);
void InstanceIDToFileReference(InstanceID id, int32_t* fileID, int64_t* pathID);
