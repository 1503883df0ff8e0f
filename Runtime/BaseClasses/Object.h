#pragma once
// Object: the root of every engine object. Kept light on purpose: almost
// every engine file includes it.
//
// Objects are produced only by the class registry (ProduceObject) and die only
// through the deletion routine (DeleteObject and friends in
// InstanceIDMap.h); never construct or delete one directly.
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/Serialize/TransferFunctionsFwd.h"

struct EventCallbackNode;

// Header word layout.
enum : uint32_t
{
    kObjectLabelMask = 0xFFFu,         // bits 0-11: memory label
    kObjectHideFlagsShift = 14,        // bits 14-19: hide flags
    kObjectHideFlagsMask = 0x3Fu << 14,
    kObjectPersistentBit = 1u << 20,   // bit 20: belongs to a serialized file
    kObjectClassIDShift = 21,          // bits 21-31: class ID
    kObjectClassIDMask = 0x7FFu << 21,
};

class Object
{
public:
    // Static class information the registration helpers read.
    static constexpr ClassID kClassID = kClassObject;
    static constexpr bool kIsAbstract = true;
    static const char* GetClassStringStatic() { return "Object"; }

    explicit Object(MemoryLabel label);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Called during deletion after the object left the instance-ID map and
    // before its destructor.
    virtual void CleanupBeforeDestroy() {}
    // Main-thread initialisation after creation, loading, creation from code
    // or activation.
    virtual void InitializeAfterLoad(AwakeFromLoadMode mode) { (void)mode; }
    // Right after the object's data was read, possibly on the loading thread.
    virtual void InitializeAfterLoadThreaded() {}
    virtual void CheckConsistency() {}
    virtual void ResetToDefaults() {}
    virtual void Reset() {}
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char* name) { (void)name; }
    virtual bool ClassTrait() const { return false; }
    // Stores flags & 0x3F in the hide-flag bits; nothing else changes.
    virtual void SetHideFlags(int flags);
    // Bytes of the object's own data, for statistics.
    virtual int GetMemoryByteSize() const { return 0; }
    // Every registered class returns its own ID. Read only when the object is
    // registered; everywhere else the header's class bits are used.
    virtual ClassID GetClassIDVirtual() const { return kClassObject; }
    // With a wrapper: keeps it alive through a script handle. With null:
    // detaches the current wrapper (clears its native pointer, frees the handle).
    virtual void SetScriptObject(ScriptingObject* scriptObject);
    // The six transfer back ends. Each class runs one field-visiting body
    // (Transfer) through all of them; Object itself visits nothing.
    virtual void TransferWrite(WriteTransfer& transfer);
    virtual void TransferRead(ReadTransfer& transfer);
    virtual void TransferRemap(RemapTransfer& transfer);
    virtual void TransferTypeTree(TypeTreeTransfer& transfer);
    virtual void TransferReadSwapped(ReadSwappedTransfer& transfer);
    virtual void TransferSafeRead(SafeReadTransfer& transfer);

    // Header accessors.
    MemoryLabel GetMemoryLabel() const { return static_cast<MemoryLabel>(m_Header & kObjectLabelMask); }
    ClassID GetClassID() const { return static_cast<ClassID>(m_Header >> kObjectClassIDShift); }
    bool IsPersistent() const { return (m_Header & kObjectPersistentBit) != 0; }
    void SetIsPersistent(bool persistent);
    int GetHideFlags() const { return static_cast<int>((m_Header & kObjectHideFlagsMask) >> kObjectHideFlagsShift); }
    uint32_t GetHeaderWord() const { return m_Header; }
    InstanceID GetInstanceID() const { return m_InstanceID; }
    // Registered name of the header's class, "" when unknown.
    const char* GetClassName() const;

    ScriptingObject* GetScriptObject() const { return m_ScriptObject; }
    uint32_t GetScriptHandle() const { return static_cast<uint32_t>(m_ScriptHandle); }

    // Per-object event callbacks. Nodes come from a fixed-size pool.
    static void AddEventCallback(Object* object, ObjectEventCallback callback, void* userData);
    static void RemoveEventCallback(Object* object, ObjectEventCallback callback, void* userData);
    static bool HasEventCallback(const Object* object, ObjectEventCallback callback, void* userData);
    // Front to back (latest first); a callback may remove its own node.
    static void InvokeEventCallbacks(Object* object, int eventKind);

    // Gives the object the next run-time ID and registers it, under the
    // object-map lock. Returns the object.
    static Object* AssignRuntimeInstanceID(Object* object);

    // Used by the registry and the persistence layer while producing objects.
    void SetInstanceIDInternal(InstanceID id) { m_InstanceID = id; }
    void SetClassIDInternal(ClassID classID);

    // Object transfers no fields.
    template<class TransferFunction>
    void Transfer(TransferFunction&) {}

private:
    friend void PrepareObjectForDeletion(Object* object);
    void ReleaseEventCallbacks();

    InstanceID m_InstanceID;
    uint32_t m_Header;
    EventCallbackNode* m_EventList;
    uint64_t m_ScriptHandle; // 32-bit handle value in a 64-bit field
    ScriptingObject* m_ScriptObject;
};

// Declares a registered Object subclass: its class ID, base, name, abstract
// flag, the class-ID query and the six transfer operations around its
// Transfer body (declared last; the use site's semicolon ends it). Define the
// body as a template and the operations with VELMO_IMPLEMENT_OBJECT_TRANSFERS
// (ObjectTransfer.h) in the class's .cpp; register it with
// RegisterObjectClass<T> (ObjectRegistration.h).
#define VELMO_OBJECT_CLASS(ClassName, BaseName, ID, Abstract)                   \
public:                                                                        \
    typedef BaseName Super;                                                    \
    static constexpr ClassID kClassID = ID;                                    \
    static constexpr bool kIsAbstract = Abstract;                              \
    static const char* GetClassStringStatic() { return #ClassName; }           \
    ClassID GetClassIDVirtual() const override { return kClassID; }            \
    void TransferWrite(WriteTransfer& transfer) override;                      \
    void TransferRead(ReadTransfer& transfer) override;                        \
    void TransferRemap(RemapTransfer& transfer) override;                      \
    void TransferTypeTree(TypeTreeTransfer& transfer) override;                \
    void TransferReadSwapped(ReadSwappedTransfer& transfer) override;          \
    void TransferSafeRead(SafeReadTransfer& transfer) override;                \
    template<class TransferFunction>                                           \
    void Transfer(TransferFunction& transfer)

// Script-host services the object core calls. Filled in by the script host;
// every hook may stay null while no script runtime exists.
struct ObjectScriptingHooks
{
    // Returns a handle that keeps the wrapper alive.
    uint32_t (*createHandle)(ScriptingObject* scriptObject);
    void (*freeHandle)(uint32_t handle);
    // Clears the native object pointer cached in the wrapper.
    void (*clearCachedPtr)(ScriptingObject* scriptObject);
    // Writes the instance ID cached in the wrapper.
    void (*setInstanceID)(ScriptingObject* scriptObject, InstanceID id);
};

VELMO_SERVICE_RECORD(ObjectScriptingHooks,
                     VELMO_SLOT(ObjectScriptingHooks, createHandle, kSlotScripts),
                     VELMO_SLOT(ObjectScriptingHooks, freeHandle, kSlotScripts),
                     VELMO_SLOT(ObjectScriptingHooks, clearCachedPtr, kSlotScripts),
                     VELMO_SLOT(ObjectScriptingHooks, setInstanceID, kSlotScripts));
void SetObjectScriptingHooks(const ObjectScriptingHooks& hooks);
const ObjectScriptingHooks& GetObjectScriptingHooks();

// Typed cast on the header class: the object when it is a T, else null.
template<class T>
inline T* ObjectCast(Object* object)
{
    return object != nullptr && IsDerivedFrom(object->GetClassID(), T::kClassID) ? static_cast<T*>(object) : nullptr;
}
template<class T>
inline const T* ObjectCast(const Object* object)
{
    return object != nullptr && IsDerivedFrom(object->GetClassID(), T::kClassID) ? static_cast<const T*>(object) : nullptr;
}
