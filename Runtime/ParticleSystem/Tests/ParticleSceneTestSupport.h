/*
 * Brings the class system up before each test and takes it down afterwards, with a fake scene
 * installed as the active one in between. Class callbacks are registered first, then the classes
 * are initialised, then the messages; the handler tables are built last, once the subclass hook
 * has added its handlers. Teardown deletes the objects while their classes and the fake scene are
 * still there.
 */
#pragma once
// A fixture with the object model, game objects, transforms and the particle
// system class; subclasses register more classes or message handlers
// through the two hooks. Every object left is deleted after the test.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"

class ParticleSceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterMoreClasses();
        RegisterParticleSystemClassCallbacks();
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        RegisterMoreHandlers();
        BuildMessageHandlerTables();
        m_SceneServices.active = &m_Scene;
        SetTransformSceneServices(&m_SceneServices);
    }

    void TearDown() override
    {
        // Runs while the test's objects and the scene services are still in place, so a subclass
        // can still use both.
        BeforeObjectsDeleted();
        // The pointers are copied out first, because deleting an object inside ForEach could
        // change the map being walked.
        dynamic_array<Object*> remaining;
        if (InstanceIDMap* map = GetInstanceIDMap())
            map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
        for (Object* object : remaining)
            DeleteObject(object);
        SetTransformSceneServices(nullptr);
        DestroyMessageRegistry();
        CleanupAllClasses();
        CleanupObjectModelStatics();
    }

    virtual void RegisterMoreClasses() {}
    virtual void RegisterMoreHandlers() {}
    virtual void BeforeObjectsDeleted() {}

    static ParticleSystem* MakeParticleSystem(const char* name = "Emitter")
    {
        // The components are given by class name and the nullptr ends the list.
        GameObject* gameObject = CreateGameObject(name, "Transform", "ParticleSystem", nullptr);
        return static_cast<ParticleSystem*>(gameObject->FindComponentExactClassID(kClassParticleSystem));
    }

    FakeScene m_Scene;
    FakeSceneServices m_SceneServices;
};
