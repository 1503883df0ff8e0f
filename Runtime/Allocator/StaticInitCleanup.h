#pragma once
// Process-wide set-up of engine modules. While the program loads, a module
// registers an initialise and a clean-up function with an order number;
// the player runs every initialiser once, sorted by ascending order, and
// every clean-up in reverse at shutdown. The engine uses orders -1, 0, 1.
//
//     static int s_Registered = (RegisterStaticInitCleanup(&InitTable, &CleanupTable, 0), 0);
//
// Main thread only: registration during load, running before other engine
// threads exist or after they ended. No lock.
#include <cstddef>

#include "Runtime/Allocator/MemoryManager.h"

typedef void (*StaticInitCleanupFunction)(void* userData);

struct StaticInitCleanupRegistration
{
    int order = 0;
    void* userData = nullptr;
    StaticInitCleanupFunction initialize = nullptr; // may be null
    StaticInitCleanupFunction cleanup = nullptr;    // may be null
    bool done = false;                              // the initialiser has run
};

class StaticInitRegistry
{
public:
    enum { kCapacity = 350 };

    constexpr StaticInitRegistry() : m_Records(), m_Count(0) {}

    // A registration past kCapacity stops the process at once.
    void Register(StaticInitCleanupFunction initialize, StaticInitCleanupFunction cleanup, int order, void* userData);
    // Sorts by order and runs every initialiser not yet done, including
    // those that initialisers register meanwhile (after the others).
    void RunInitializers();
    // Every clean-up present, last record first. Done flags stay.
    void RunCleanups();

    int GetCount() const { return m_Count; }
    const StaticInitCleanupRegistration& GetRecord(int index) const { return m_Records[index]; }

private:
    StaticInitCleanupRegistration m_Records[kCapacity];
    int m_Count;
};

// The process-wide registry (constant-initialised, usable from any static
// initialiser).
StaticInitRegistry& GetStaticInitRegistry();

void RegisterStaticInitCleanup(StaticInitCleanupFunction initialize, StaticInitCleanupFunction cleanup, int order, void* userData = nullptr);

// Registers and answers value unchanged, to stand in a static variable's
// initialiser.
template<typename T>
T RegisterStaticInitCleanup(T value, StaticInitCleanupFunction initialize, StaticInitCleanupFunction cleanup, int order, void* userData = nullptr)
{
    RegisterStaticInitCleanup(initialize, cleanup, order, userData);
    return value;
}

void RunStaticInitializers();
void RunStaticCleanups();

// One process-wide heap object of a module, created through the registry
// and destroyed by its clean-up. Declare holders at namespace scope: they
// are constant-initialised, so registration order does not matter.
class StaticObjectHolderBase
{
public:
    enum { kNameLength = 32 };
    enum Mode
    {
        kCreateNow = 0,        // created while registering
        kCreateOnInitialize = 1, // created by the registry's initialisers
    };

    bool HasObject() const { return m_Object != nullptr; }
    const char* GetAreaName() const { return m_AreaName; }
    const char* GetObjectName() const { return m_ObjectName; }
    MemoryLabel GetLabel() const { return m_Label; }

    // Allocates under the holder's label and alignment and constructs the
    // object, when there is none yet.
    void Create();
    // Destroys the object, frees it under the label and clears the pointer.
    void Destroy();

protected:
    typedef void (*ConstructFunction)(void* memory);
    typedef void (*DestructFunction)(void* object);

    constexpr StaticObjectHolderBase(MemoryLabel label, size_t alignment, size_t size, ConstructFunction construct, DestructFunction destruct)
        : m_Label(label), m_Alignment(alignment), m_Size(size), m_Construct(construct), m_Destruct(destruct)
    {
    }

    void* m_Object = nullptr;

private:
    friend void RegisterStaticObject(StaticObjectHolderBase& holder, const char* areaName, const char* objectName, int mode, int order);

    MemoryLabel m_Label;
    size_t m_Alignment;
    size_t m_Size;
    ConstructFunction m_Construct;
    DestructFunction m_Destruct;
    char m_AreaName[kNameLength] = {};
    char m_ObjectName[kNameLength] = {};
};

template<typename T>
class StaticObjectHolder : public StaticObjectHolderBase
{
public:
    constexpr explicit StaticObjectHolder(MemoryLabel label, size_t alignment = alignof(T) > 16 ? alignof(T) : 16)
        : StaticObjectHolderBase(label, alignment, sizeof(T), &ConstructT, &DestructT)
    {
    }

    // Null while not created.
    T* Get() const { return static_cast<T*>(m_Object); }

private:
    static void ConstructT(void* memory) { new (memory) T(); }
    static void DestructT(void* object) { static_cast<T*>(object)->~T(); }
};

// Copies both names (cut to 31 characters); mode kCreateNow creates the
// object at once, kCreateOnInitialize registers an initialiser that does;
// either way a clean-up that destroys it is registered, with this order.
void RegisterStaticObject(StaticObjectHolderBase& holder, const char* areaName, const char* objectName, int mode, int order);
