// Mesh drawing against plain device calls in the same run:
// - 10,000 mesh renderers turned into render nodes (AddAsRenderNode), their
//   records into buffer sets (SetupMeshBuffers) and drawn (DrawBuffers) on the
//   recording device, against 10,000 DrawBuffers calls with one prebuilt set
//   (target: at most 2x); the records' set-up and draw alone, and the floor of
//   copying each renderer's node bytes beside the prebuilt draws, are measured too;
// - a 60,000-vertex mesh upload on Mesa's OpenGL ES (CreateMeshBuffers),
//   against glBufferData of the same bytes (reported).
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/SceneRootList.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLESFactory.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

// From the recording device's support code (its header needs the device headers).
void RegisterFakeGfxDeviceFactory(int renderer);
void FillFakeGraphicsCapabilities(GraphicsCapabilities& caps, int level, int major, int minor);
void ClearFakeGfxDeviceCalls(GfxDevice& device);

namespace
{
// Both devices are created under this one number, so UseDevice registers a factory, creates the
// device and unregisters the factory again before the other device can take its turn.
const int kRenderer = 11; // OpenGL ES 3
const int kNodes = 10000;
const uint32_t kUploadVertices = 60000;

// One object plays both scene services and scene. The SceneRecord pointer is just this object's
// address used as a token: GetRootList ignores it and returns the single list, so nothing may read
// it as a real SceneRecord.
struct RootScene : TransformSceneServices
{
    TransformRootList roots;
    SceneRecord* GetActiveOrLoadingScene() override { return reinterpret_cast<SceneRecord*>(this); }
    SceneRecord* GetLoadingOrActiveScene() override { return reinterpret_cast<SceneRecord*>(this); }
    TransformRootList* GetRootList(SceneRecord*) override { return &roots; }
};

void StartObjectModel()
{
    // Every benchmark calls this first, but the set-up runs once per process. Registration of the
    // classes comes before InitializeAllClasses, and the message tables are built last, when
    // classes and messages are both in place.
    static bool started = false;
    if (started)
        return;
    started = true;
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterTransformClassCallbacks();
    RegisterMeshesClassCallbacks();
    RegisterRendererClassCallbacks();
    RegisterMeshComponentClassCallbacks();
    InitializeAllClasses();
    InitializeMessageRegistry();
    PostInitializeAllClasses();
    BuildMessageHandlerTables();
    // Static because the transform code is handed its address and goes on using it after this
    // function returns.
    static RootScene scene;
    SetTransformSceneServices(&scene);
}

GfxDevice& UseDevice(bool gles)
{
    // Each device is created on its first use and then kept, so a switch between rows costs only
    // the capability copy and the cache clearing below.
    static GfxDevice* fake = nullptr;
    static GfxDevice* real = nullptr;
    // Capabilities are process-wide: each device gets back its own when the
    // benchmarks switch between them (the OpenGL ES buffers read them).
    static GraphicsCapabilities fakeCaps, realCaps;
    // These are references to the static slots, so the assignments after creation are what later
    // calls find.
    GfxDevice*& device = gles ? real : fake;
    GraphicsCapabilities& caps = gles ? realCaps : fakeCaps;
    if (device == nullptr)
    {
        // Clears what the other device may have left in the process-wide capabilities before this
        // one fills in its own.
        ResetGraphicsCapabilities();
        if (gles)
        {
            SetGLESDisplaySize(64, 64);
            RegisterGfxDeviceGLESFactories();
        }
        else
        {
            RegisterFakeGfxDeviceFactory(kRenderer);
            FillFakeGraphicsCapabilities(GetGraphicsCapabilities(), 3, 3, 1);
        }
        if (gles)
        {
            static GfxHostServices services = {};
            services.getSelectedRenderingAPI = [] { return 0; };
            SetGfxHostServices(&services);
        }
        device = CreateGfxDeviceForRenderer(kRenderer, 0);
        // The device exists now. Removing its factory leaves the number free for the other
        // device's registration.
        UnregisterGfxDeviceFactory(kRenderer);
        // The snapshot is taken after creation, so it also holds whatever the device wrote to the
        // capabilities while starting.
        caps = GetGraphicsCapabilities();
    }
    else
        GetGraphicsCapabilities() = caps;
    // This has to run before SetMainThreadGfxDevice, since it compares against the device still in
    // place. The first call has none and skips the clearing, as does a repeated call for the same
    // device.
    if (HasMainThreadGfxDevice() && &GraphicsDeviceForMainThread() != device)
        ClearMeshVertexDeclarationCaches(); // they belong to the other device
    SetMainThreadGfxDevice(device);
    return *device;
}

Mesh* NewCube()
{
    // Each call makes a separate mesh, so the copy-floor and prebuilt rows draw their own cube,
    // equal in geometry to the one all the renderers share.
    Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    BuildCubeMesh(*mesh);
    mesh->InitializeAfterLoad(AwakeFromLoadMode(0));
    return mesh;
}

std::vector<Renderer*>& Renderers()
{
    // Filled on the first call and shared by the rows that need renderers. The object model must
    // be started before, because CreateGameObject looks up its components by class name.
    static std::vector<Renderer*> renderers;
    if (renderers.empty())
    {
        Mesh* cube = NewCube();
        for (int i = 0; i < kNodes; ++i)
        {
            GameObject* gameObject = CreateGameObject("cube", "Transform", "MeshFilter", "MeshRenderer", nullptr);
            // The components are found by class ID, not by position, and each cast relies on that
            // exact match. The transform matches neither test and is passed over.
            for (int c = 0; c < gameObject->GetComponentCount(); ++c)
            {
                if (gameObject->GetComponentClassIDAtIndex(c) == kClassMeshFilter)
                    static_cast<MeshFilter*>(gameObject->GetComponentPtrAtIndex(c))->SetSharedMesh(cube);
                if (gameObject->GetComponentClassIDAtIndex(c) == kClassMeshRenderer)
                    renderers.push_back(static_cast<Renderer*>(gameObject->GetComponentPtrAtIndex(c)));
            }
        }
    }
    return renderers;
}

// The same channels are asked for in all the drawing rows, so the buffer sets they compare are
// alike.
const uint32_t kReadChannels = ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::Normal);

void BM_MeshNodes_Engine(benchmark::State& state)
{
    StartObjectModel();
    GfxDevice& device = UseDevice(false);
    std::vector<Renderer*>& renderers = Renderers();
    RenderNodeQueue queue;
    for (auto _ : state)
    {
        for (Renderer* renderer : renderers)
        {
            // The returned index is the node's place in the queue, and the record is read back
            // through it straight away.
            const int index = renderer->AddAsRenderNode(queue, -1, -1, 0);
            MeshBuffers set;
            const MeshRenderingRecord& record = GetMeshNodeRecord(queue, uint32_t(index));
            // A false result means there is no set to draw, so the renderer is skipped.
            if (SetupMeshBuffers(record, kReadChannels, set, false))
            {
                const MeshDrawRange range = GetSubMeshDrawRange(record.meshData->m_SubMeshes[0], false);
                DrawMeshBuffers(set, &range, 1, nullptr);
            }
        }
        // Cleaning up is inside the timed part on purpose: it belongs to the cost of a node, and
        // it empties the queue before the next iteration adds its 10,000.
        queue.Cleanup();
        // The recording device keeps the calls it gets. They are dropped each iteration, off the
        // clock, so that they don't pile up over 20 iterations of 10,000 draws.
        state.PauseTiming();
        ClearFakeGfxDeviceCalls(device);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// The records' share alone: nodes added once, every iteration sets up and
// draws all of them.
void BM_MeshNodes_SetupAndDrawOnly(benchmark::State& state)
{
    StartObjectModel();
    GfxDevice& device = UseDevice(false);
    RenderNodeQueue queue;
    // The nodes are added before the loop and stay in the queue for all iterations, so neither
    // this nor the final Cleanup is timed.
    for (Renderer* renderer : Renderers())
        renderer->AddAsRenderNode(queue, -1, -1, 0);
    for (auto _ : state)
    {
        for (uint32_t index = 0; index < uint32_t(queue.GetNodeCount()); ++index)
        {
            MeshBuffers set;
            const MeshRenderingRecord& record = GetMeshNodeRecord(queue, index);
            if (SetupMeshBuffers(record, kReadChannels, set, false))
            {
                const MeshDrawRange range = GetSubMeshDrawRange(record.meshData->m_SubMeshes[0], false);
                DrawMeshBuffers(set, &range, 1, nullptr);
            }
        }
        state.PauseTiming();
        ClearFakeGfxDeviceCalls(device);
        state.ResumeTiming();
    }
    queue.Cleanup();
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// Diagnostic: the least any node path handed one renderer per call does.
// Each renderer's first node-sized bytes are copied into a node (a node's
// fields come from there), the prebuilt set is drawn, and each node is read
// once more as a clean-up would; no materials, meshes or references.
void BM_MeshNodes_NodeCopyFloor(benchmark::State& state)
{
    StartObjectModel();
    GfxDevice& device = UseDevice(false);
    std::vector<Renderer*>& renderers = Renderers();
    Mesh* cube = NewCube();
    MeshBuffers set;
    cube->GetMeshBuffers(set, kReadChannels);
    const MeshDrawRange range = cube->GetSubMeshForDrawing(0, false);
    // Plain bytes stand in for a node, so no RenderNode is constructed or destroyed and only the
    // copy is paid for.
    struct alignas(16) NodeBytes
    {
        uint8_t bytes[sizeof(RenderNode)];
    };
    std::vector<NodeBytes> nodes(renderers.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            // The cast comes first so that the copy starts at the BaseRenderer part, wherever that
            // lies within the Renderer.
            std::memcpy(nodes[i].bytes, static_cast<const BaseRenderer*>(renderers[i]), sizeof(RenderNode));
            DrawMeshBuffers(set, &range, 1, nullptr);
        }
        // Adding up one byte per node forces a read of each, and DoNotOptimize keeps the compiler
        // from dropping the loop. The sum is at most 10,000 * 255 = 2,550,000, well within 32
        // bits.
        uint32_t seen = 0;
        for (const NodeBytes& node : nodes)
            seen += node.bytes[0];
        benchmark::DoNotOptimize(seen);
        state.PauseTiming();
        ClearFakeGfxDeviceCalls(device);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// This is the plain side of the 2x target: the set and the range are made once, before the loop,
// and each timed call is a draw and nothing more.
void BM_MeshNodes_PrebuiltSet(benchmark::State& state)
{
    StartObjectModel();
    GfxDevice& device = UseDevice(false);
    Mesh* cube = NewCube();
    MeshBuffers set;
    cube->GetMeshBuffers(set, kReadChannels);
    const MeshDrawRange range = cube->GetSubMeshForDrawing(0, false);
    for (auto _ : state)
    {
        for (int i = 0; i < kNodes; ++i)
            DrawMeshBuffers(set, &range, 1, nullptr);
        state.PauseTiming();
        ClearFakeGfxDeviceCalls(device);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

Mesh* UploadMesh()
{
    // Both upload rows share this mesh, so they send the same vertex contents.
    static Mesh* mesh = nullptr;
    if (mesh == nullptr)
    {
        mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        std::vector<Vector3f> positions(kUploadVertices), normals(kUploadVertices, Vector3f(0, 0, 1));
        // Lays the vertices out as a grid 300 wide and 60,000 / 300 = 200 high; vertex 301, for
        // example, lands at (1, 1, 0).
        for (uint32_t i = 0; i < kUploadVertices; ++i)
            positions[i] = Vector3f(float(i % 300), float(i / 300), 0);
        mesh->SetVertices(positions.data(), kUploadVertices);
        mesh->SetNormals(normals.data(), kUploadVertices);
    }
    return mesh;
}

void BM_Upload60k_Mesh(benchmark::State& state)
{
    StartObjectModel();
    UseDevice(true);
    Mesh* mesh = UploadMesh();
    // The first creation is left out of the timing, so the loop measures uploads for a mesh that
    // already has its buffers.
    mesh->CreateMeshBuffers();
    for (auto _ : state)
    {
        // Marking a channel dirty gives CreateMeshBuffers something to upload; without it, a
        // repeated call could find the buffers up to date.
        mesh->SetChannelsDirty(ChannelBit(ShaderChannel::Normal), false);
        mesh->CreateMeshBuffers();
    }
    // Waits for outstanding GL work so that it can't run on into the next row. The loop has ended
    // by then, so the wait isn't in the result.
    glFinish();
    state.SetBytesProcessed(state.iterations() * int64_t(mesh->GetVertexData().GetDataSize()));
}

void BM_Upload60k_glBufferData(benchmark::State& state)
{
    StartObjectModel();
    UseDevice(true);
    Mesh* mesh = UploadMesh();
    const uint8_t* bytes = mesh->GetVertexData().GetDataPtr();
    // The size is one stride of stream 0 per vertex: a stride of 24 bytes, for example, would give
    // 1,440,000.
    const GLsizeiptr size = GLsizeiptr(mesh->GetVertexData().GetStream(0).stride) * kUploadVertices;
    // The device caches its buffer bindings: put back what it had bound.
    GLint previous = 0;
    glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &previous);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    // Allocates the storage once before timing, to match the mesh row's untimed first creation.
    glBufferData(GL_COPY_WRITE_BUFFER, size, bytes, GL_STATIC_DRAW);
    for (auto _ : state)
        glBufferData(GL_COPY_WRITE_BUFFER, size, bytes, GL_STATIC_DRAW);
    glFinish();
    // The old binding is restored before the delete, because deleting a buffer that is still bound
    // sets the binding to 0 behind the device's back.
    glBindBuffer(GL_COPY_WRITE_BUFFER, GLuint(previous));
    glDeleteBuffers(1, &buffer);
    state.SetBytesProcessed(state.iterations() * int64_t(size));
}
} // namespace

// The iteration count is fixed because the library picks counts by timed work alone, while the
// paused clearing of recorded calls takes real time too.
BENCHMARK(BM_MeshNodes_Engine)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_MeshNodes_SetupAndDrawOnly)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_MeshNodes_NodeCopyFloor)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_MeshNodes_PrebuiltSet)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Upload60k_Mesh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Upload60k_glBufferData)->Unit(benchmark::kMicrosecond);
