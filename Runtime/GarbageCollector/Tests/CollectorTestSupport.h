#pragma once
// Shared set-up of the collection tests: the object model with game objects
// and transforms, and small classes standing in for a texture (a leaf), a
// material (references a shader and textures), a renderer (a component that
// references materials) and an asset bundle. Every stand-in records when it
// leaves the instance-ID map ("prepare") and when its memory is freed
// ("free").
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/Component.h"

std::vector<std::string>& DeletionEvents();
// "preparex256 freex256 ..." : runs of equal events.
std::string CompactEvents();
// The object records "prepare" when it leaves the map.
void WatchDeletion(Object& object);

class CollectorTexture : public NamedObject
{
    VELMO_OBJECT_CLASS(CollectorTexture, NamedObject, kClassTexture2D, false);
    explicit CollectorTexture(MemoryLabel label);
    ~CollectorTexture() override;
};

class CollectorMaterial : public NamedObject
{
    VELMO_OBJECT_CLASS(CollectorMaterial, NamedObject, kClassMaterial, false);
    explicit CollectorMaterial(MemoryLabel label);
    ~CollectorMaterial() override;
    PPtr<Object> m_Shader;
    dynamic_array<PPtr<Object>> m_Textures;
};

class CollectorRenderer : public Component
{
    VELMO_OBJECT_CLASS(CollectorRenderer, Component, kClassMeshRenderer, false);
    explicit CollectorRenderer(MemoryLabel label);
    ~CollectorRenderer() override;
    dynamic_array<PPtr<Object>> m_Materials;
};

class CollectorBundle : public NamedObject
{
    VELMO_OBJECT_CLASS(CollectorBundle, NamedObject, kClassAssetBundle, false);
    explicit CollectorBundle(MemoryLabel label);
    ~CollectorBundle() override;
    dynamic_array<PPtr<Object>> m_Contents;
};

// A script behaviour as the collection sees one: a component of class 114.
class CollectorScriptBehaviour : public Component
{
    VELMO_OBJECT_CLASS(CollectorScriptBehaviour, Component, kClassScriptBehaviour, false);
    explicit CollectorScriptBehaviour(MemoryLabel label);
    ~CollectorScriptBehaviour() override;
    PPtr<Object> m_Script;
};

class CollectorTest : public testing::Test
{
public:
    void SetUp() override;
    void TearDown() override;

    template<class T>
    T* Make(const char* name)
    {
        T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        object->SetName(name);
        return object;
    }
    // Deletes every object left, components first.
    void DeleteAllObjects();
    // An active scene game object with a transform and a renderer.
    CollectorRenderer* MakeSceneRenderer(const char* name);
    bool Alive(InstanceID id) const;
    // Names of the live stand-ins, sorted.
    std::vector<std::string> LiveNames() const;
};
