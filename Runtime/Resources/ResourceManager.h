#pragma once
// The resource manager (class 147, manager-context slot 12): the assets of
// the project's resources folders by lower-case path, and what each needs
// loaded before it is handed out. Loaded with the global managers. Main
// thread only.
#include <functional>
#include <map>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"

// One asset and the assets it needs.
struct ResourceManagerDependency
{
    PPtr<Object> m_Object;
    dynamic_array<PPtr<Object>, kMemResource> m_Dependencies;

    static const char* GetTypeString() { return "ResourceManager_Dependency"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Object);
        TRANSFER(m_Dependencies);
    }
};

class ResourceManager : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(ResourceManager, GlobalGameManager, kClassResourceManager, false);

    // Equal keys keep their insertion order.
    typedef std::multimap<core_string, PPtr<Object>, std::less<core_string>,
                          stl_allocator<std::pair<const core_string, PPtr<Object>>, kMemResource>>
        Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;
    typedef dynamic_array<ResourceManagerDependency, kMemResource> Dependencies;

    explicit ResourceManager(MemoryLabel label) : GlobalGameManager(label) {}
    bool ClassTrait() const override { return true; }

    // Entries whose key equals the path with A-Z lowered (other bytes as
    // they are); empty when there is none.
    Range GetPathRange(const char* path) const;
    // Loads what the asset needs: first every script anywhere in its
    // dependency tree, then everything else. Each asset is visited once per
    // pass, so cycles end.
    void PreloadDependencies(InstanceID id);

    Container& GetContainer() { return m_Container; }
    Dependencies& GetDependentAssets() { return m_DependentAssets; }
    // Sorts the dependencies by their asset's instance ID (reading does it).
    void SortDependentAssets();

private:
    template<class Visited>
    void LoadDependencies(InstanceID id, Visited& visited, bool scriptsOnly);

    Container m_Container;
    Dependencies m_DependentAssets;
};

ResourceManager* GetResourceManagerPtr(); // null while none is loaded

// The first object of the path's entries that match accepts, after its
// dependencies were preloaded; entries whose object cannot be loaded are
// skipped. match answers the object to give (or one of its components),
// or null to go on. Null when nothing matches.
Object* FindResourceByPath(const char* path, Object* (*match)(Object& candidate, void* userData), void* userData);

// Registers the class (run before InitializeAllClasses).
void RegisterResourcesClassCallbacks();
