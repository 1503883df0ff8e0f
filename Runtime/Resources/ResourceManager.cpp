#include "Runtime/Resources/ResourceManager.h"

#include <algorithm>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Utilities/StringUtilities.h"

template<class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Container);
    TRANSFER(m_DependentAssets);
    // Lookups bisect the list.
    if constexpr (TransferFunction::IsReading())
        SortDependentAssets();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ResourceManager)

namespace
{
typedef core_set<InstanceID, kMemTempAlloc> VisitedSet;

ClassID ClassOfReference(InstanceID id)
{
    if (Object* object = FindObjectInMap(id))
        return object->GetClassID();
    PersistentManager* persistent = GetPersistentManagerPtr();
    return persistent != nullptr ? persistent->GetStoredClassID(id) : static_cast<ClassID>(kNoClassID);
}
}

void ResourceManager::SortDependentAssets()
{
    std::stable_sort(m_DependentAssets.begin(), m_DependentAssets.end(),
                     [](const ResourceManagerDependency& a, const ResourceManagerDependency& b) {
                         return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID();
                     });
}

ResourceManager::Range ResourceManager::GetPathRange(const char* path) const
{
    core_string key(path != nullptr ? path : "");
    for (char& c : key)
        c = ToLowerASCII(c);
    return m_Container.equal_range(key);
}

template<class Visited>
void ResourceManager::LoadDependencies(InstanceID id, Visited& visited, bool scriptsOnly)
{
    if (visited.count(id) != 0)
        return;
    auto found = std::lower_bound(m_DependentAssets.begin(), m_DependentAssets.end(), id,
                                  [](const ResourceManagerDependency& entry, InstanceID key) {
                                      return entry.m_Object.GetInstanceID() < key;
                                  });
    if (found == m_DependentAssets.end() || found->m_Object.GetInstanceID() != id)
        return;
    visited.insert(id);
    // A copy: loading runs arbitrary after-load code, which must not be able
    // to pull the list from under the walk.
    dynamic_array<InstanceID, kMemTempAlloc> dependencies;
    for (const PPtr<Object>& dependency : found->m_Dependencies)
        dependencies.push_back(dependency.GetInstanceID());
    for (InstanceID dependency : dependencies)
    {
        if (!scriptsOnly || ClassOfReference(dependency) == kClassScriptAsset)
            DereferenceInstanceID(dependency);
        LoadDependencies(dependency, visited, scriptsOnly);
    }
}

void ResourceManager::PreloadDependencies(InstanceID id)
{
    {
        VisitedSet visited;
        LoadDependencies(id, visited, true);
    }
    VisitedSet visited;
    LoadDependencies(id, visited, false);
}

ResourceManager* GetResourceManagerPtr()
{
    return ObjectCast<ResourceManager>(GetManagerFromContext(kResourceManagerSlot));
}

Object* FindResourceByPath(const char* path, Object* (*match)(Object& candidate, void* userData), void* userData)
{
    ResourceManager* manager = GetResourceManagerPtr();
    if (manager == nullptr || match == nullptr)
        return nullptr;
    // Copied for the same reason as in LoadDependencies.
    dynamic_array<InstanceID, kMemTempAlloc> ids;
    const ResourceManager::Range range = manager->GetPathRange(path);
    for (auto entry = range.first; entry != range.second; ++entry)
        ids.push_back(entry->second.GetInstanceID());
    for (InstanceID id : ids)
    {
        Object* object = DereferenceInstanceID(id);
        if (object == nullptr)
            continue;
        manager->PreloadDependencies(id);
        if (Object* answer = match(*object, userData))
            return answer;
    }
    return nullptr;
}

void RegisterResourcesClassCallbacks()
{
    RegisterClassCallbacks(ResourceManager::kClassID, &RegisterObjectClass<ResourceManager>, nullptr, nullptr, nullptr);
}
