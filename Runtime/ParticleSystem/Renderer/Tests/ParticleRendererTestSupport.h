/*
 * Lets a test put particles in place by hand and follow them to the device without running a
 * simulation. A test makes a system and a camera, adds particles, calls Prepare to fire the
 * after-culling callback that schedules geometry, then Draw to queue the renderers as nodes and
 * render them. SetUp installs the recorder as the main thread's device, so both steps end up
 * there, and TearDown puts the camera fixture's device back. Geometry is reused within a frame, so
 * a test that needs it built again for the same view calls NextFrame first.
 */
#pragma once
// Particle systems with their renderers before a camera, on a recording
// device that also notes every batch of geometry jobs it is asked to
// schedule: the camera fixture (800 x 600 screen) with the mesh, renderer
// and particle classes.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Renderer/ParticleSystemRenderer.h"

// One scheduled batch: its topology and, per entry, stride and counts.
struct ScheduledEntry
{
    // A job that fills only vertices has indexCount 0 and one that fills only indices has
    // vertexCount 0: the index list for three quads is noted as {1, 0, 18}.
    uint32_t stride, vertexCount, indexCount;
};
struct ScheduledBatch
{
    int topology;
    std::vector<ScheduledEntry> entries;
};

class ParticleRecordingDevice : public FakeGfxDevice
{
public:
    // Copies the numbers out of the jobs before the base class gets the array, so the record does
    // not depend on what scheduling does to it. The base call is still needed, as it does the
    // scheduling that a later draw relies on.
    void ScheduleDynamicVBOGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count, int primitiveType,
                                        DynamicVBOChunkHandle* chunk) override
    {
        ScheduledBatch batch{primitiveType, {}};
        for (int i = 0; i < count; ++i)
            batch.entries.push_back({jobs[i].vertexStride, jobs[i].vertexCount, jobs[i].indexCount});
        batches.push_back(batch);
        FakeGfxDevice::ScheduleDynamicVBOGeometryJobs(function, jobs, count, primitiveType, chunk);
    }
    // Grows over the whole test, and NextFrame does not clear it. Tests therefore compare running
    // totals or clear it themselves.
    std::vector<ScheduledBatch> batches;
};

class ParticleRendererTest : public CameraTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        RegisterMeshesClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterParticleSystemClassCallbacks();
        RegisterParticleSystemRendererClassCallbacks();
    }
    void SetUp() override
    {
        CameraTest::SetUp();
        recorder.SetGenericDynamicVBO(true);
        SetMainThreadGfxDevice(&recorder);
        // Starts the test on a new frame number, so chunks from an earlier test in the same
        // process do not count as current.
        AdvanceDynamicVBOFrameCounter();
    }
    // The job frame is ended and the particle jobs are waited for while the recorder is still the
    // device. It must be replaced before the fixture goes, because it is a member and dies with
    // it.
    void TearDown() override
    {
        recorder.EndGeometryJobFrame();
        ParticleSystem::SyncJobs();
        SetMainThreadGfxDevice(&m_Device->Get());
        CameraTest::TearDown();
    }

    // The next frame: earlier chunks become stale.
    void NextFrame()
    {
        recorder.EndGeometryJobFrame();
        AdvanceDynamicVBOFrameCounter();
    }

    // A system that emits nothing by itself; its renderer comes with it.
    ParticleSystem* MakeSystem(const Vector3f& at = Vector3f(0, 0, 0))
    {
        GameObject* gameObject = CreateGameObject("Particles", "Transform", "ParticleSystem", nullptr);
        gameObject->GetTransformComponent()->SetPosition(at);
        auto* system = static_cast<ParticleSystem*>(gameObject->FindComponentExactClassID(kClassParticleSystem));
        // With emission off, the particle count is exactly what AddParticle put there.
        system->GetEmissionModule().enabled = false;
        return system;
    }
    static ParticleSystemRenderer* RendererOf(ParticleSystem* system)
    {
        return static_cast<ParticleSystemRenderer*>(
            system->GetGameObjectPtr()->FindComponentExactClassID(kClassParticleSystemRenderer));
    }
    // Grows the storage by one and fills the new slot. The returned index holds only until the
    // storage is reordered, which preparing a renderer with a sort mode does. The age is in
    // percent of the lifetime, so 50 is halfway.
    static size_t AddParticle(ParticleSystem& system, const Vector3f& position, float size = 1.0f, float age = 0.0f,
                              uint32_t color = 0xFFFFFFFFu, const Vector3f& velocity = Vector3f(0, 0, 0))
    {
        ParticleSystemParticles& ps = system.GetParticles();
        const size_t i = ps.GetParticleCount();
        ps.Resize(i + 1);
        ps.position[i] = position;
        ps.velocity[i] = velocity;
        ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        ps.rotation[i] = 0.0f;
        if (ps.usesAxisOfRotation)
            ps.axisOfRotation[i] = Vector3f(0, 1, 0);
        ps.size[i] = size;
        ps.color[i] = color;
        // Seeds differ between particles but repeat from run to run: 1, 7920, 15839 and so on.
        ps.randomSeed[i] = uint32_t(i * 7919 + 1);
        ps.relativeAge[i] = age;
        ps.invStartLifetime[i] = 1.0f;
        return i;
    }
    // Camera at z = -distance looking along +z; orthographic of size 1 or a
    // 60-degree perspective; aspect 1.
    Camera* MakeLookingCamera(bool orthographic = true, float distance = 5.0f)
    {
        Camera* camera = MakeCamera("Camera");
        // Two cameras made with the same arguments have the same view, which the tests of geometry
        // reuse depend on.
        camera->GetGameObjectPtr()->GetTransformComponent()->SetPosition(Vector3f(0, 0, -distance));
        camera->SetOrthographic(orthographic);
        camera->SetOrthographicSize(1.0f);
        camera->SetAspect(1.0f);
        return camera;
    }
    // The cameras' after-culling list of renderer type 8 for the renderers.
    static void Prepare(std::vector<ParticleSystemRenderer*> renderers, Camera& camera)
    {
        // A vector of derived pointers cannot be passed as an array of base pointers, so the list
        // is copied with each pointer converted.
        std::vector<BaseRenderer*> list(renderers.begin(), renderers.end());
        GetGlobalEventCallbacks().visibleRenderers[kRendererTypeParticleSystem].Invoke(list.data(), int(list.size()),
                                                                                       camera);
    }
    // Draws the renderers as one run of nodes.
    static void Draw(std::vector<ParticleSystemRenderer*> renderers, const ChannelAssigns& channels)
    {
        RenderNodeQueue queue;
        std::vector<uint32_t> nodes;
        for (ParticleSystemRenderer* renderer : renderers)
            nodes.push_back(uint32_t(renderer->AddAsRenderNode(queue, -1, -1, 0)));
        // The first renderer draws for the whole run, so the list must not be empty.
        renderers[0]->RenderMultiple(queue, nodes.data(), int(nodes.size()), channels);
        queue.Cleanup();
    }
    static const ChannelAssigns& AllChannels()
    {
        // Built on the first call and then shared; each of the eight channels is assigned to the
        // target of the same number.
        static ChannelAssigns channels = [] {
            ChannelAssigns c;
            for (int i = 0; i < 8; ++i)
                c.Add(i, i);
            return c;
        }();
        return channels;
    }

    ParticleRecordingDevice recorder;
};
