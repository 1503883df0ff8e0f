#pragma once
// Plain values of the physics kit: maths records, flag values, filter data,
// geometries, hits and the callback interfaces the engine implements. The
// numbers of the flags are the kit's own and are what the engine stores in
// filter words and compares against; they do not change.
#include <cstddef>
#include <cstdint>

namespace kit
{
class Actor;
class RigidActor;
class Shape;
class ConvexMesh;
class TriangleMesh;
class HeightField;
class Scene;
class TaskManager;

// ---- Maths --------------------------------------------------------------

struct Vec3
{
    float x = 0, y = 0, z = 0;
    Vec3() = default;
    constexpr Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

struct Quat
{
    float x = 0, y = 0, z = 0, w = 1;
    Quat() = default;
    constexpr Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
};

// A rigid pose: rotation q then translation p.
struct Transform
{
    Quat q;
    Vec3 p;
    Transform() = default;
    explicit Transform(const Vec3& position) : p(position) {}
    Transform(const Vec3& position, const Quat& rotation) : q(rotation), p(position) {}
};

struct Bounds3
{
    Vec3 minimum, maximum;
};

// Double-precision position the character-controller reports carry.
struct ExtendedVec3
{
    double x = 0, y = 0, z = 0;
};

// True when every component is finite; a pose also needs a unit rotation
// (within 1e-3 of length 1).
bool IsFinite(const Vec3& v);
bool IsFinite(float f);
bool IsValidPose(const Transform& t);

// ---- Errors and versions -------------------------------------------------

constexpr uint32_t kKitVersion = 0x03030100;

// Error codes, one bit each, so a foundation's error level is a mask.
enum ErrorCode : uint32_t
{
    kErrorNone = 0,
    kErrorDebugInfo = 1,
    kErrorDebugWarning = 2,
    kErrorInvalidParameter = 4,
    kErrorInvalidOperation = 8,
    kErrorOutOfMemory = 16,
    kErrorInternal = 32,
    kErrorAbort = 64,
    kErrorPerfWarning = 128,
    kErrorMaskAll = 0xFFFFFFFFu,
};

// ---- Flags ---------------------------------------------------------------

enum ShapeFlag : uint8_t
{
    kShapeSimulation = 1,
    kShapeSceneQuery = 2,
    kShapeTrigger = 4,
    kShapeVisualization = 8,
};

enum ActorFlag : uint8_t
{
    kActorVisualization = 1,
    kActorDisableGravity = 2,
    kActorSendSleepNotifies = 4,
    kActorDisableSimulation = 8,
};

enum RigidBodyFlag : uint8_t
{
    kRigidBodyKinematic = 1,
    kRigidBodyKinematicTargetForQueries = 2,
    kRigidBodyEnableCCD = 4,
};

enum class ForceMode : int
{
    Force = 0,          // mass × length / time², applied over the next step
    Impulse = 1,        // mass × length / time, applied at once
    VelocityChange = 2, // length / time, mass ignored
    Acceleration = 3,   // length / time², mass ignored
};

enum class ConcreteType : int
{
    Undefined = 0,
    RigidDynamic = 5,
    RigidStatic = 6,
};

// Scene flags of a scene description.
enum SceneFlag : uint32_t
{
    kSceneEnableActiveTransforms = 1,
    kSceneEnableCCD = 4,
    kSceneAdaptiveForce = 16,
};

// Actor kinds for counting and listing a scene's actors.
enum ActorTypeFlag : uint32_t
{
    kActorTypeRigidStatic = 1,
    kActorTypeRigidDynamic = 2,
};

// ---- Filtering -----------------------------------------------------------

struct FilterData
{
    uint32_t word0 = 0, word1 = 0, word2 = 0, word3 = 0;
    FilterData() = default;
    constexpr FilterData(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) : word0(w0), word1(w1), word2(w2), word3(w3) {}
};

// Attributes the filter shader receives for each object of a pair.
enum FilterObjectAttribute : uint32_t
{
    kFilterObjectRigidStatic = 0,
    kFilterObjectRigidDynamic = 1,
    kFilterObjectKinematic = 0x10,
    kFilterObjectTrigger = 0x20,
};

// Answers of the filter shader.
enum FilterFlag : uint16_t
{
    kFilterDefault = 0,
    kFilterKill = 1,     // drop the pair and never ask again while it overlaps
    kFilterSuppress = 2, // drop the pair for now
    kFilterCallback = 4,
};

// Pair flags the filter shader writes.
enum PairFlag : uint16_t
{
    kPairSolveContact = 1,
    kPairModifyContacts = 2,
    kPairNotifyTouchFound = 4,
    kPairNotifyTouchPersists = 8,
    kPairNotifyTouchLost = 16,
    kPairNotifyContactPoints = 512,
    kPairDetectDiscreteContact = 1024,
    kPairDetectCCDContact = 2048,
    kPairContactDefault = kPairSolveContact | kPairDetectDiscreteContact,
    kPairTriggerDefault = kPairNotifyTouchFound | kPairNotifyTouchLost,
};

typedef uint16_t (*SimulationFilterShader)(uint32_t attributes0, FilterData filterData0, uint32_t attributes1,
                                           FilterData filterData1, uint16_t& pairFlags, const void* constantBlock,
                                           uint32_t constantBlockSize);

// The kit's own shader: every pair touches with the contact (or trigger)
// default flags.
uint16_t DefaultSimulationFilterShader(uint32_t attributes0, FilterData filterData0, uint32_t attributes1,
                                       FilterData filterData1, uint16_t& pairFlags, const void* constantBlock,
                                       uint32_t constantBlockSize);

// ---- Geometry ------------------------------------------------------------

enum class GeometryType : int
{
    Sphere = 0,
    Plane = 1, // not offered
    Capsule = 2,
    Box = 3,
    ConvexMesh = 4,
    TriangleMesh = 5,
    HeightField = 6,
    Invalid = -1,
};

struct Geometry
{
    GeometryType type = GeometryType::Invalid;

protected:
    explicit Geometry(GeometryType t) : type(t) {}
};

struct SphereGeometry : Geometry
{
    float radius = 0;
    SphereGeometry() : Geometry(GeometryType::Sphere) {}
    explicit SphereGeometry(float r) : Geometry(GeometryType::Sphere), radius(r) {}
};

struct BoxGeometry : Geometry
{
    Vec3 halfExtents;
    BoxGeometry() : Geometry(GeometryType::Box) {}
    explicit BoxGeometry(const Vec3& h) : Geometry(GeometryType::Box), halfExtents(h) {}
    BoxGeometry(float hx, float hy, float hz) : Geometry(GeometryType::Box), halfExtents(hx, hy, hz) {}
};

// A capsule along its local X axis: the cylinder runs from -halfHeight to
// +halfHeight, capped by hemispheres of the radius.
struct CapsuleGeometry : Geometry
{
    float radius = 0, halfHeight = 0;
    CapsuleGeometry() : Geometry(GeometryType::Capsule) {}
    CapsuleGeometry(float r, float h) : Geometry(GeometryType::Capsule), radius(r), halfHeight(h) {}
};

// Only per-axis scale is honoured; the rotation must be the identity.
struct MeshScale
{
    Vec3 scale{1, 1, 1};
    Quat rotation;
};

struct ConvexMeshGeometry : Geometry
{
    MeshScale scale;
    ConvexMesh* convexMesh = nullptr;
    ConvexMeshGeometry() : Geometry(GeometryType::ConvexMesh) {}
    explicit ConvexMeshGeometry(ConvexMesh* mesh, const MeshScale& s = MeshScale())
        : Geometry(GeometryType::ConvexMesh), scale(s), convexMesh(mesh)
    {
    }
};

struct TriangleMeshGeometry : Geometry
{
    MeshScale scale;
    uint8_t meshFlags = 0;
    TriangleMesh* triangleMesh = nullptr;
    TriangleMeshGeometry() : Geometry(GeometryType::TriangleMesh) {}
    explicit TriangleMeshGeometry(TriangleMesh* mesh, const MeshScale& s = MeshScale())
        : Geometry(GeometryType::TriangleMesh), scale(s), triangleMesh(mesh)
    {
    }
};

// Rows run along X, columns along Z; heights are samples × heightScale.
struct HeightFieldGeometry : Geometry
{
    HeightField* heightField = nullptr;
    float heightScale = 1, rowScale = 1, columnScale = 1;
    uint8_t heightFieldFlags = 0;
    HeightFieldGeometry() : Geometry(GeometryType::HeightField) {}
    HeightFieldGeometry(HeightField* hf, float hs, float rs, float cs)
        : Geometry(GeometryType::HeightField), heightField(hf), heightScale(hs), rowScale(rs), columnScale(cs)
    {
    }
};

// Holds any one geometry by value.
class GeometryHolder
{
public:
    GeometryHolder() : m_Sphere() { m_Sphere.type = GeometryType::Invalid; }
    explicit GeometryHolder(const Geometry& g) { Store(g); }
    void Store(const Geometry& g);
    GeometryType getType() const { return any().type; }
    const Geometry& any() const { return m_Sphere; }
    const SphereGeometry& sphere() const { return m_Sphere; }
    const BoxGeometry& box() const { return m_Box; }
    const CapsuleGeometry& capsule() const { return m_Capsule; }
    const ConvexMeshGeometry& convexMesh() const { return m_Convex; }
    const TriangleMeshGeometry& triangleMesh() const { return m_Triangles; }
    const HeightFieldGeometry& heightField() const { return m_HeightField; }

private:
    union
    {
        SphereGeometry m_Sphere;
        BoxGeometry m_Box;
        CapsuleGeometry m_Capsule;
        ConvexMeshGeometry m_Convex;
        TriangleMeshGeometry m_Triangles;
        HeightFieldGeometry m_HeightField;
    };
};

// ---- Queries -------------------------------------------------------------

enum HitFlag : uint16_t
{
    kHitPosition = 1,
    kHitNormal = 2,
    kHitDistance = 4,
    kHitUV = 8,
    kHitDefault = kHitPosition | kHitNormal | kHitDistance,
};

enum QueryFlag : uint16_t
{
    kQueryStatic = 1,
    kQueryDynamic = 2,
    kQueryPreFilter = 4,
    kQueryPostFilter = 8,
    kQueryAnyHit = 16,
};

enum class QueryHitType : uint32_t
{
    None = 0,  // drop the shape or hit
    Touch = 1, // report the hit and go on
    Block = 2, // keep only the nearest such hit
};

struct QueryFilterData
{
    FilterData data;
    uint16_t flags = kQueryStatic | kQueryDynamic;
    QueryFilterData() = default;
    QueryFilterData(const FilterData& fd, uint16_t f) : data(fd), flags(f) {}
    explicit QueryFilterData(uint16_t f) : flags(f) {}
};

struct RaycastHit
{
    RigidActor* actor = nullptr;
    Shape* shape = nullptr;
    uint32_t faceIndex = 0xFFFFFFFFu; // kit triangle index for meshes, else all bits set
    uint16_t flags = 0;               // HitFlag bits of the valid fields
    Vec3 position;
    Vec3 normal;
    float distance = 3.4028235e38f;
    float u = 0, v = 0; // barycentric coordinates on the hit triangle
};

struct OverlapHit
{
    RigidActor* actor = nullptr;
    Shape* shape = nullptr;
    uint32_t faceIndex = 0xFFFFFFFFu;
};

// The engine's query filter. preFilter runs once per candidate shape (its
// answer for a shape holds for every hit on it); postFilter once per exact
// hit of a shape whose pre-filter answered non-None.
class QueryFilterCallback
{
public:
    virtual ~QueryFilterCallback() = default;
    virtual QueryHitType preFilter(const FilterData& queryFilterData, const Shape* shape, const RigidActor* actor,
                                   uint16_t& hitFlags) = 0;
    virtual QueryHitType postFilter(const FilterData& queryFilterData, const RaycastHit& hit) = 0;
};

// Hit collection of one query: the nearest blocking hit and a touch buffer.
// When the buffer fills the kit calls processTouches with it and refills it
// from the start; at the end it calls processTouches with what is left
// (only when non-empty) and then finalizeQuery.
template <class Hit>
class HitCallback
{
public:
    HitCallback(Hit* touchBuffer, uint32_t touchCapacity) : touches(touchBuffer), maxNbTouches(touchCapacity) {}
    virtual ~HitCallback() = default;
    virtual bool processTouches(const Hit* buffer, uint32_t count) = 0; // false stops the query
    virtual void finalizeQuery() {}
    bool hasAnyHits() const { return hasBlock || nbTouches > 0; }

    Hit block;
    bool hasBlock = false;
    Hit* touches;
    uint32_t maxNbTouches;
    uint32_t nbTouches = 0;
};

// A hit buffer that keeps the block hit and the touches that fit.
template <class Hit>
class HitBuffer : public HitCallback<Hit>
{
public:
    explicit HitBuffer(Hit* touchBuffer = nullptr, uint32_t touchCapacity = 0) : HitCallback<Hit>(touchBuffer, touchCapacity) {}
    bool processTouches(const Hit*, uint32_t) override { return false; }
};

typedef HitCallback<RaycastHit> RaycastCallback;
typedef HitCallback<OverlapHit> OverlapCallback;
typedef HitBuffer<RaycastHit> RaycastBuffer;
typedef HitBuffer<OverlapHit> OverlapBuffer;

// ---- Simulation events ---------------------------------------------------

enum TriggerPairFlag : uint8_t
{
    kTriggerRemovedShapeTrigger = 1,
    kTriggerRemovedShapeOther = 2,
};

enum ContactPairFlag : uint16_t
{
    kContactRemovedShape0 = 1,
    kContactRemovedShape1 = 2,
    kContactHasImpulses = 4,
};

enum ContactPairHeaderFlag : uint16_t
{
    kContactHeaderRemovedActor0 = 1,
    kContactHeaderRemovedActor1 = 2,
};

struct TriggerPair
{
    Shape* triggerShape = nullptr;
    RigidActor* triggerActor = nullptr;
    Shape* otherShape = nullptr;
    RigidActor* otherActor = nullptr;
    uint32_t status = 0; // kPairNotifyTouchFound or kPairNotifyTouchLost
    uint8_t flags = 0;   // TriggerPairFlag
};

struct ContactPairPoint
{
    Vec3 position;
    float separation = 0;
    Vec3 normal; // from the second shape towards the first
    uint32_t internalFaceIndex0 = 0xFFFFFFFFu;
    Vec3 impulse;
    uint32_t internalFaceIndex1 = 0xFFFFFFFFu;
};

struct ContactPairHeader
{
    RigidActor* actors[2] = {nullptr, nullptr};
    uint16_t flags = 0; // ContactPairHeaderFlag
};

struct ContactPair
{
    Shape* shapes[2] = {nullptr, nullptr};
    const ContactPairPoint* points = nullptr;
    uint32_t contactCount = 0; // 0 unless the pair asked for contact points
    uint16_t flags = 0;        // ContactPairFlag
    uint16_t events = 0;       // kPairNotifyTouchFound / Persists / Lost
    // Copies up to capacity points; answers the number copied.
    uint32_t extractContacts(ContactPairPoint* buffer, uint32_t capacity) const;
};

struct ConstraintInfo
{
    void* constraint = nullptr;
    void* externalReference = nullptr;
    uint32_t type = 0;
};

// Called inside Scene::fetchResults on the thread that fetches.
class SimulationEventCallback
{
public:
    virtual ~SimulationEventCallback() = default;
    virtual void onConstraintBreak(ConstraintInfo* constraints, uint32_t count) = 0;
    virtual void onWake(Actor** actors, uint32_t count) = 0;
    virtual void onSleep(Actor** actors, uint32_t count) = 0;
    virtual void onContact(const ContactPairHeader& header, const ContactPair* pairs, uint32_t count) = 0;
    virtual void onTrigger(TriggerPair* pairs, uint32_t count) = 0;
};

// ---- Platform callbacks --------------------------------------------------

// Every kit allocation goes here, the physics world's included. Answers
// 16-byte aligned memory. Called from any thread.
class AllocatorCallback
{
public:
    virtual ~AllocatorCallback() = default;
    virtual void* allocate(size_t size, const char* typeName, const char* file, int line) = 0;
    virtual void deallocate(void* ptr) = 0;
};

// Called from any thread.
class ErrorCallback
{
public:
    virtual ~ErrorCallback() = default;
    virtual void reportError(uint32_t code, const char* message, const char* file, int line) = 0;
};

// A unit of kit work. The dispatcher runs it (run) and then releases it
// (release), on any thread.
class BaseTask
{
public:
    virtual ~BaseTask() = default;
    virtual void run() = 0;
    virtual const char* getName() const = 0;
    virtual void release() = 0;
    TaskManager* getTaskManager() const { return m_TaskManager; }

protected:
    TaskManager* m_TaskManager = nullptr;
};

// The engine's thread pool seen from the kit.
class CpuDispatcher
{
public:
    virtual ~CpuDispatcher() = default;
    virtual void submitTask(BaseTask& task) = 0;
    virtual uint32_t getWorkerCount() const = 0;
};

// A reference-counted task: when the count drops to 0 it is handed to its
// task manager's dispatcher. Release removes one reference of the
// continuation, so a chain of tasks ends in the last one's continuation.
class LightCpuTask : public BaseTask
{
public:
    // Count := 1; continuation (may be null) gains a reference.
    void setContinuation(TaskManager& manager, LightCpuTask* continuation);
    void addReference();
    void removeReference();
    void release() override;

protected:
    LightCpuTask* m_Continuation = nullptr;
    int32_t m_RefCount = 0; // touched atomically
};
} // namespace kit
