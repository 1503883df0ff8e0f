/*
 * Keeps a fixed table of initialise and clean-up pairs, and builds single heap objects through it.
 * Registration appends a record; running the initialisers sorts the table in place, and the
 * clean-ups walk the same table backwards. Object holders take part by registering themselves as
 * the user data of two small adapter functions.
 */
#include "Runtime/Allocator/StaticInitCleanup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Constant initialisation makes the table ready before any dynamic initialiser in the program can
// register.
constinit StaticInitRegistry g_Registry;

void CopyName(char (&target)[StaticObjectHolderBase::kNameLength], const char* name)
{
    // strncpy writes no terminator when the name fills the space, hence the explicit one below: a
    // 40-character name keeps its first 31.
    std::strncpy(target, name != nullptr ? name : "", StaticObjectHolderBase::kNameLength - 1);
    target[StaticObjectHolderBase::kNameLength - 1] = '\0';
}

// The void pointer must come from a StaticObjectHolderBase pointer, as RegisterStaticObject passes
// it, for the cast back to be valid.
void CreateHeldObject(void* holder)
{
    static_cast<StaticObjectHolderBase*>(holder)->Create();
}

void DestroyHeldObject(void* holder)
{
    static_cast<StaticObjectHolderBase*>(holder)->Destroy();
}
} // namespace

void StaticInitRegistry::Register(StaticInitCleanupFunction initialize, StaticInitCleanupFunction cleanup, int order, void* userData)
{
    if (m_Count >= kCapacity)
    {
        // Runs while the program loads, possibly before logging exists.
        std::fprintf(stderr, "Too many static initializers registered (at most %d); raise the capacity.\n", int(kCapacity));
        std::fflush(stderr);
        std::abort();
    }
    m_Records[m_Count++] = StaticInitCleanupRegistration{order, userData, initialize, cleanup, false};
}

void StaticInitRegistry::RunInitializers()
{
    // Stable, so equal orders keep their registration order: 1, 0 (a), -1, 0 (b) runs as -1, a, b,
    // 1.
    std::stable_sort(m_Records, m_Records + m_Count,
                     [](const StaticInitCleanupRegistration& a, const StaticInitCleanupRegistration& b) { return a.order < b.order; });
    // Initialisers may register more: the count is read again each time.
    for (int i = 0; i < m_Count; ++i)
    {
        StaticInitCleanupRegistration& record = m_Records[i];
        // A done record is skipped, so a later call runs just what was added since.
        if (record.initialize == nullptr || record.done)
            continue;
        StaticInitCleanupFunction initialize = record.initialize;
        void* userData = record.userData;
        initialize(userData);
        m_Records[i].done = true;
    }
}

void StaticInitRegistry::RunCleanups()
{
    // Does not look at the done flag, so a clean-up must cope with an initialiser that never ran,
    // as Destroy does by returning when there is no object.
    for (int i = m_Count - 1; i >= 0; --i)
        if (m_Records[i].cleanup != nullptr)
            m_Records[i].cleanup(m_Records[i].userData);
}

StaticInitRegistry& GetStaticInitRegistry()
{
    return g_Registry;
}

void RegisterStaticInitCleanup(StaticInitCleanupFunction initialize, StaticInitCleanupFunction cleanup, int order, void* userData)
{
    g_Registry.Register(initialize, cleanup, order, userData);
}

void RunStaticInitializers()
{
    g_Registry.RunInitializers();
}

void RunStaticCleanups()
{
    g_Registry.RunCleanups();
}

void StaticObjectHolderBase::Create()
{
    if (m_Object != nullptr)
        return;
    void* memory = NewWithLabel(m_Size, m_Label, m_Alignment, "", __LINE__);
    if (memory == nullptr)
        return;
    // The pointer is published only after construction, so HasObject stays false while the
    // constructor runs.
    m_Construct(memory);
    m_Object = memory;
}

void StaticObjectHolderBase::Destroy()
{
    if (m_Object == nullptr)
        return;
    m_Destruct(m_Object);
    DeleteWithLabel(m_Object, m_Label);
    // Clearing the pointer makes a second Destroy harmless and lets Create build a new object.
    m_Object = nullptr;
}

void RegisterStaticObject(StaticObjectHolderBase& holder, const char* areaName, const char* objectName, int mode, int order)
{
    CopyName(holder.m_AreaName, areaName);
    CopyName(holder.m_ObjectName, objectName);
    if (mode == StaticObjectHolderBase::kCreateNow)
    {
        holder.Create();
        // The null initialiser keeps RunInitializers from touching an object that already exists.
        // The registry stores the holder's address, so the holder must outlive the clean-ups.
        RegisterStaticInitCleanup(nullptr, &DestroyHeldObject, order, &holder);
    }
    else
        RegisterStaticInitCleanup(&CreateHeldObject, &DestroyHeldObject, order, &holder);
}
