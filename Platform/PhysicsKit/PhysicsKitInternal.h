#pragma once
// Private to the kit: the Bullet objects behind scenes, actors and shapes.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCooking.h"

namespace kit
{
// Raw memory through the foundation's allocator (16-byte aligned).
void* KitAlloc(size_t size, const char* typeName);
void KitFree(void* ptr);

template <class T, class... Args>
T* KitNew(Args&&... args)
{
    void* memory = KitAlloc(sizeof(T), "kit object");
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void KitDelete(T* object)
{
    if (object)
    {
        object->~T();
        KitFree(object);
    }
}

// Standard containers inside the kit allocate through the foundation too.
template <class T>
struct KitStlAllocator
{
    typedef T value_type;
    KitStlAllocator() = default;
    template <class U>
    KitStlAllocator(const KitStlAllocator<U>&) {}
    T* allocate(size_t n)
    {
        void* p = KitAlloc(n * sizeof(T), "kit array");
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { KitFree(p); }
    template <class U>
    bool operator==(const KitStlAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const KitStlAllocator<U>&) const { return false; }
};

template <class T>
using KitVector = std::vector<T, KitStlAllocator<T>>;

#define KIT_ERROR(code, ...) ::kit::ReportError(code, __FILE__, __LINE__, __VA_ARGS__)

// ---- Conversions ---------------------------------------------------------

inline btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline btQuaternion ToBt(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline btTransform ToBt(const Transform& t) { return btTransform(ToBt(t.q), ToBt(t.p)); }
inline Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline Quat FromBt(const btQuaternion& q) { return Quat(q.x(), q.y(), q.z(), q.w()); }
inline Transform FromBt(const btTransform& t) { return Transform(FromBt(t.getOrigin()), FromBt(t.getRotation())); }

bool IsValidGeometry(const Geometry& g);

// ---- Meshes --------------------------------------------------------------

struct ConvexMesh::Data
{
    KitVector<Vec3> vertices;
    KitVector<uint32_t> triangles; // hull faces, three indices each, outward winding
};

struct TriangleMesh::Data
{
    KitVector<Vec3> vertices;
    KitVector<int32_t> indices;
    KitVector<uint32_t> remap;
    bool sixteenBit = false;
    btTriangleIndexVertexArray* arrays = nullptr;
    btBvhTriangleMeshShape* shape = nullptr;
};

struct HeightField::Data
{
    uint32_t rows = 0, columns = 0;
    KitVector<HeightFieldSample> samples;
    KitVector<float> btHeights; // samples by Bullet's order (columns outer)
    int16_t minHeight = 0, maxHeight = 0;
};

// ---- Bullet objects of actors and shapes ---------------------------------

// What a Bullet collision object stands for: an actor's simulated body
// (shape null) or one trigger or query-only shape moved with its actor.
struct ObjectLink
{
    ActorBody* body = nullptr;
    Shape* shape = nullptr;
};

struct ShapeImpl
{
    btCollisionShape* bt = nullptr;       // the geometry in Bullet
    btCollisionShape* holder = nullptr;   // compound wrapper giving a height field its corner origin
    btCollisionObject* object = nullptr;  // own object for trigger and query-only shapes
    ObjectLink link;
    int childIndex = -1; // in the actor's compound, -1 when not there
};

struct ActorBody
{
    RigidActor* actor = nullptr;
    bool dynamic = false;
    btCollisionObject* object = nullptr; // a btRigidBody for dynamic actors
    btCompoundShape* compound = nullptr; // when the simulated shapes need one
    btEmptyShape* empty = nullptr;
    ObjectLink link;
    KitVector<Shape*> shapes;
    KitVector<Shape*> simShapes; // in compound child order
    Transform cmassLocal;
    float mass = 1;
    Vec3 inertia{1, 1, 1};
    uint8_t bodyFlags = 0;
    bool hasTarget = false;
    Transform target;
    float linearDamping = 0, angularDamping = 0.05f;
    float maxAngularVelocity = 7;
    float sleepThreshold = 0.005f;
    uint32_t positionIters = 4, velocityIters = 1;
    Vec3 pendingForce, pendingTorque; // Force/Acceleration modes, applied at the step
    uint32_t sceneIndex = 0;          // position in the scene's actor list
    float sleepTimer = 0;

    btRigidBody* rigid() const { return dynamic ? static_cast<btRigidBody*>(object) : nullptr; }
    Transform globalPose() const;
    void setGlobalPose(const Transform& pose);
    // Rebuilds the simulated shape set and the Bullet shape of the body.
    void rebuildShapes();
    void applyMassProps();
    void syncShapeObjects();
    void updateFlags();
};

// Builds the Bullet shape of a geometry (no scale beyond the geometry's).
btCollisionShape* CreateBtShape(const Geometry& g, btCollisionShape*& holder);
void DestroyBtShape(btCollisionShape* shape, btCollisionShape* holder);

// ---- Scenes --------------------------------------------------------------

struct PairKey
{
    const Shape* a;
    const Shape* b;
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
};

struct PairKeyHash
{
    size_t operator()(const PairKey& k) const
    {
        size_t h = reinterpret_cast<size_t>(k.a) * 0x9E3779B97F4A7C15ull;
        return h ^ (reinterpret_cast<size_t>(k.b) + (h >> 17));
    }
};

struct PairState
{
    RigidActor* actors[2] = {nullptr, nullptr};
    uint16_t pairFlags = 0;
    bool trigger = false; // shape a is the trigger
    uint32_t seenStep = 0;
};

// One shape pair that the narrow phase met this step.
struct StepContact
{
    Shape* shapes[2];                 // a trigger pair has its trigger first
    btCollisionAlgorithm* algorithm;  // owns the pair's manifolds this step
    uint16_t pairFlags;
    bool trigger;
    uint32_t firstSnapshot;           // points of a pair that reports without solving
    int snapshotCount;                // -1: none taken
};

struct HeaderRecord
{
    ContactPairHeader header;
    uint32_t firstPair = 0, pairCount = 0;
};

class KitDispatcher;

class StepTask final : public LightCpuTask
{
public:
    void run() override;
    void release() override;
    const char* getName() const override { return "kit.simulate"; }
    SceneImpl* scene = nullptr;
};

struct SceneImpl
{
    Scene* owner = nullptr;
    SceneDesc desc{TolerancesScale()};
    btDefaultCollisionConfiguration* configuration = nullptr;
    KitDispatcher* dispatcher = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btOverlapFilterCallback* overlapFilter = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    btDiscreteDynamicsWorld* world = nullptr;
    TaskManager* taskManager = nullptr;
    StepTask stepTask;
    SimulationEventCallback* callback = nullptr;

    KitVector<RigidActor*> actors;
    uint32_t staticCount = 0, dynamicCount = 0;
    KitVector<Cloth*> cloths;

    // Step state: written by the step task, read after it has finished.
    bool simulating = false;
    float dt = 0;
    uint32_t stepIndex = 0;
    std::mutex stepMutex;
    std::condition_variable stepCondition;
    bool stepDone = true;

    std::unordered_map<PairKey, PairState, PairKeyHash, std::equal_to<PairKey>,
                       KitStlAllocator<std::pair<const PairKey, PairState>>>
        touching;
    KitVector<StepContact> stepContacts;
    KitVector<ContactPairPoint> snapshots;
    KitVector<RaycastHit> queryTouches; // scratch of scene queries (main thread)

    // Buffered events, delivered by fetchResults.
    KitVector<TriggerPair> triggerEvents;
    KitVector<HeaderRecord> headers;
    KitVector<ContactPair> contactPairs;
    KitVector<ContactPairPoint> contactPoints;
    KitVector<KitObject*> graveyard; // released shapes and actors named by buffered events
    KitVector<void (*)(KitObject*)> graveyardDeleters;

    void runStep();
    void beforeStep();
    void collectEvents();
    void deliverEvents();
    void forgetShape(Shape* shape, bool removed, bool actorRemoved = false);
    void addBody(ActorBody& body);
    void removeBody(ActorBody& body);
    void addShapeObject(Shape& shape);
    void removeShapeObject(Shape& shape);
    void refreshBodyShape(ActorBody& body);
    void buryLater(KitObject* object, void (*deleter)(KitObject*));
    void freeGraveyard();
};

// Bullet broad-phase groups: simulated bodies meet each other; shape objects
// meet simulated bodies only through the filter callback's rules.
uint16_t FilterAttributes(const Shape& shape);
uint16_t RunFilterShader(SceneImpl& scene, const Shape& a, const Shape& b, uint16_t& pairFlags);

// Global registry of the physics object.
struct Registry
{
    KitVector<Material*> materials;
    KitVector<Scene*> scenes;
};

void ClothStepAll(SceneImpl& scene, float dt);
void ClothRemoveAll(SceneImpl& scene);
} // namespace kit
