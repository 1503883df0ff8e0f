#pragma once
// The physics kit: a foundation (allocator and error callbacks), one physics
// object (materials, actors, meshes, scenes), scenes stepped with simulate
// and fetchResults, rigid actors with exclusive shapes, scene queries,
// cooking into streams, and the small controller, vehicle and cloth parts.
//
// Rules of use:
// - One foundation and one physics object at a time; create them first and
//   release every other kit object before them.
// - Invalid input (non-finite values, negative masses, indices past a count,
//   calls during a simulation that would change it) is reported through the
//   error callback and not applied: the call returns without effect (null,
//   false or 0 where it answers something).
// - Between simulate and fetchResults only queries of other scenes and the
//   getters of actors and shapes may be called.
// - Objects are released with release(); shapes belong to their actor and go
//   with it or with detachShape.
#include "Platform/PhysicsKit/PhysicsKitTypes.h"

namespace kit
{
class Foundation;
class Physics;
class Material;
class RigidStatic;
class RigidDynamic;
class Cooking;
class BatchQuery;
class Cloth;
class ClothFabric;
struct SceneImpl;
struct ActorBody;
struct ShapeImpl;

// Every kit object is allocated through the foundation's allocator.
class KitObject
{
public:
    static void* operator new(size_t size);
    static void operator delete(void* ptr);

protected:
    KitObject() = default;
    ~KitObject() = default;
};

// ---- Foundation and physics ----------------------------------------------

class Foundation : public KitObject
{
public:
    void release();
    // Codes outside the mask are not passed on.
    void setErrorLevel(uint32_t mask) { m_ErrorMask = mask; }
    uint32_t getErrorLevel() const { return m_ErrorMask; }
    AllocatorCallback& getAllocator() const { return *m_Allocator; }

private:
    friend Foundation* CreateFoundation(uint32_t, AllocatorCallback&, ErrorCallback&);
    friend void ReportError(uint32_t, const char*, int, const char*, ...);
    Foundation() = default;
    ~Foundation() = default;
    AllocatorCallback* m_Allocator = nullptr;
    ErrorCallback* m_ErrorCallback = nullptr;
    uint32_t m_ErrorMask = kErrorMaskAll;
};

// Null (and nothing made) on a version mismatch or when a foundation exists.
Foundation* CreateFoundation(uint32_t version, AllocatorCallback& allocator, ErrorCallback& errors);
Foundation* GetFoundation();
// Reports through the foundation's error callback when the code is in its level.
void ReportError(uint32_t code, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

struct TolerancesScale
{
    float length = 1, mass = 1000, speed = 10;
};

struct SceneDesc
{
    explicit SceneDesc(const TolerancesScale& scale);
    bool isValid() const;

    Vec3 gravity;
    SimulationEventCallback* simulationEventCallback = nullptr;
    SimulationFilterShader filterShader = nullptr;
    const void* filterShaderData = nullptr;
    uint32_t filterShaderDataSize = 0;
    CpuDispatcher* cpuDispatcher = nullptr;
    uint32_t flags = 0; // SceneFlag
    uint32_t broadPhaseType = 0;
    uint32_t frictionType = 0;
    float meshContactMargin;
    float contactCorrelationDistance;
    float bounceThresholdVelocity;
    float frictionOffsetThreshold;
    uint32_t staticStructure = 1, dynamicStructure = 1;
    uint32_t dynamicTreeRebuildRateHint = 100;
    uint32_t solverBatchSize = 128;
    uint32_t nbContactDataBlocks = 0, maxNbContactDataBlocks = 65536;
    uint32_t contactReportStreamBufferSize = 8192;
    uint32_t ccdMaxPasses = 1;
    float wakeCounterResetValue = 0.4f;
    void* userData = nullptr;
};

class Physics : public KitObject
{
public:
    void release();
    const TolerancesScale& getTolerancesScale() const { return m_Scale; }

    // Optional modules: kept as flags; this kit offers height fields and
    // cloth whether they are registered or not.
    void registerArticulations() { m_Modules |= 1; }
    void registerHeightFields() { m_Modules |= 2; }
    void registerCloth() { m_Modules |= 4; }
    void registerParticles() { m_Modules |= 8; }
    uint32_t getRegisteredModules() const { return m_Modules; }

    Scene* createScene(const SceneDesc& desc);

    // Friction values >= 0, restitution within [0, 1].
    Material* createMaterial(float staticFriction, float dynamicFriction, float restitution);
    // Copies up to size materials starting at startIndex (in creation order).
    uint32_t getMaterials(Material** buffer, uint32_t size, uint32_t startIndex = 0) const;

    RigidStatic* createRigidStatic(const Transform& pose);
    RigidDynamic* createRigidDynamic(const Transform& pose);

    // From cooked bytes (Cooking); null when the bytes are refused.
    ConvexMesh* createConvexMesh(class InputStream& stream);
    TriangleMesh* createTriangleMesh(class InputStream& stream);
    HeightField* createHeightField(class InputStream& stream);
    HeightField* createHeightField(const struct HeightFieldDesc& desc);

    ClothFabric* createClothFabric(const struct ClothFabricDesc& desc);
    Cloth* createCloth(const Transform& pose, ClothFabric& fabric, const struct ClothParticle* particles,
                       uint32_t flags);

private:
    friend Physics* CreatePhysics(uint32_t, Foundation&, const TolerancesScale&, bool);
    friend class Material;
    friend class Scene;
    Physics() = default;
    ~Physics() = default;
    TolerancesScale m_Scale;
    uint32_t m_Modules = 0;
    struct Registry* m_Registry = nullptr;
};

Physics* CreatePhysics(uint32_t version, Foundation& foundation, const TolerancesScale& scale,
                       bool trackOutstandingAllocations = false);
Physics* GetPhysics();
// Extensions: nothing to set up in this kit beyond the physics object.
bool InitExtensions(Physics& physics);
void CloseExtensions();

enum class CombineMode : int
{
    Average = 0,
    Min = 1,
    Multiply = 2,
    Max = 3,
};

class Material : public KitObject
{
public:
    void release();
    void setStaticFriction(float f);
    void setDynamicFriction(float f);
    void setRestitution(float r);
    float getStaticFriction() const { return m_StaticFriction; }
    float getDynamicFriction() const { return m_DynamicFriction; }
    float getRestitution() const { return m_Restitution; }
    CombineMode getFrictionCombineMode() const { return m_FrictionCombine; }
    CombineMode getRestitutionCombineMode() const { return m_RestitutionCombine; }
    void* userData = nullptr;

private:
    friend class Physics;
    friend class Shape;
    friend struct Registry;
    Material() = default;
    ~Material() = default;
    float m_StaticFriction = 0, m_DynamicFriction = 0, m_Restitution = 0;
    CombineMode m_FrictionCombine = CombineMode::Average;
    CombineMode m_RestitutionCombine = CombineMode::Average;
    uint32_t m_References = 1; // the creator's, plus one per shape using it
};

// ---- Tasks ---------------------------------------------------------------

// Hands a scene's tasks to its CPU dispatcher.
class TaskManager : public KitObject
{
public:
    explicit TaskManager(CpuDispatcher* dispatcher) : m_Dispatcher(dispatcher) {}
    void submit(BaseTask& task);

private:
    CpuDispatcher* m_Dispatcher;
};

// ---- Scenes --------------------------------------------------------------

class Scene : public KitObject
{
public:
    void release();
    const SceneDesc& getDesc() const;

    // Not while simulating. An actor belongs to at most one scene.
    void addActor(Actor& actor);
    void removeActor(Actor& actor, bool wakeOnLostTouch = true);
    uint32_t getNbActors(uint32_t actorTypes) const;

    void setGravity(const Vec3& g);
    Vec3 getGravity() const;
    void setSimulationEventCallback(SimulationEventCallback* callback, uint32_t client = 0);
    SimulationEventCallback* getSimulationEventCallback(uint32_t client = 0) const;
    void setBounceThresholdVelocity(float v);
    TaskManager* getTaskManager() const;

    // One step of exactly dt, run as a kit task through the dispatcher. The
    // completion task (may be null) gains a reference that the step releases
    // when it has finished. False (nothing started) while a step runs or
    // for dt <= 0 or non-finite.
    bool simulate(float dt, LightCpuTask* completionTask = nullptr, void* scratch = nullptr, uint32_t scratchSize = 0,
                  bool controlSimulation = true);
    // Blocks (block true) until the step has finished, then delivers the
    // buffered events to the simulation event callback on this thread.
    // True when results were fetched or no step was pending.
    bool fetchResults(bool block = false, uint32_t* errorState = nullptr);

    // Rays need a unit direction and distance > 0 (the largest float stands
    // for no limit). True when the callback holds a hit.
    bool raycast(const Vec3& origin, const Vec3& unitDir, float distance, RaycastCallback& hits,
                 uint16_t hitFlags = kHitDefault, const QueryFilterData& filterData = QueryFilterData(),
                 QueryFilterCallback* filterCall = nullptr, const void* cache = nullptr) const;
    // Shapes overlapping the geometry at the pose (sphere, box, capsule, convex).
    bool overlap(const Geometry& geometry, const Transform& pose, OverlapCallback& hits,
                 const QueryFilterData& filterData = QueryFilterData(), QueryFilterCallback* filterCall = nullptr) const;

    BatchQuery* createBatchQuery(const struct BatchQueryDesc& desc);

    void addCloth(Cloth& cloth);
    void removeCloth(Cloth& cloth);
    uint32_t getNbCloths() const;
    uint32_t getCloths(Cloth** buffer, uint32_t size) const;

    void* userData = nullptr;
    SceneImpl* impl() const { return m_Impl; }

private:
    friend class Physics;
    Scene() = default;
    ~Scene() = default;
    SceneImpl* m_Impl = nullptr;
};

// ---- Actors --------------------------------------------------------------

class Actor : public KitObject
{
public:
    virtual void release() = 0;
    virtual ConcreteType getConcreteType() const = 0;
    Scene* getScene() const { return m_Scene; }
    void setActorFlag(ActorFlag flag, bool value);
    uint8_t getActorFlags() const { return m_ActorFlags; }
    void* userData = nullptr;

protected:
    Actor() = default;
    virtual ~Actor() = default;
    friend class Scene;
    friend struct SceneImpl;
    Scene* m_Scene = nullptr;
    uint8_t m_ActorFlags = kActorVisualization;
};

class RigidActor : public Actor
{
public:
    Transform getGlobalPose() const;
    void setGlobalPose(const Transform& pose, bool autowake = true);

    // An exclusive shape on this actor; null on invalid geometry or materials.
    Shape* createShape(const Geometry& geometry, Material* const* materials, uint16_t materialCount,
                       uint8_t shapeFlags = kShapeSimulation | kShapeSceneQuery | kShapeVisualization);
    // Detaches and releases the shape.
    void detachShape(Shape& shape, bool wakeOnLostTouch = true);
    uint32_t getNbShapes() const;
    uint32_t getShapes(Shape** buffer, uint32_t size, uint32_t startIndex = 0) const;

    ActorBody* body() const { return m_Body; }

protected:
    RigidActor() = default;
    ~RigidActor() override;
    void releaseShapes();
    friend struct SceneImpl;
    friend class Shape;
    ActorBody* m_Body = nullptr;
};

class RigidStatic final : public RigidActor
{
public:
    void release() override;
    ConcreteType getConcreteType() const override { return ConcreteType::RigidStatic; }

private:
    friend class Physics;
    RigidStatic() = default;
    ~RigidStatic() override = default;
};

class RigidDynamic final : public RigidActor
{
public:
    void release() override;
    ConcreteType getConcreteType() const override { return ConcreteType::RigidDynamic; }

    // The centre-of-mass frame relative to the actor (position = centre of
    // mass, rotation = principal axes of the inertia tensor).
    void setCMassLocalPose(const Transform& pose);
    Transform getCMassLocalPose() const;
    // 0 is infinite mass: the body stays dynamic but nothing moves it.
    void setMass(float mass);
    float getMass() const;
    // Principal moments; a 0 component locks rotation about that axis.
    void setMassSpaceInertiaTensor(const Vec3& inertia);
    Vec3 getMassSpaceInertiaTensor() const;

    Vec3 getLinearVelocity() const;
    void setLinearVelocity(const Vec3& v, bool autowake = true);
    Vec3 getAngularVelocity() const;
    void setAngularVelocity(const Vec3& w, bool autowake = true);
    void addForce(const Vec3& force, ForceMode mode = ForceMode::Force, bool autowake = true);
    void addTorque(const Vec3& torque, ForceMode mode = ForceMode::Force, bool autowake = true);

    void setRigidBodyFlag(RigidBodyFlag flag, bool value);
    uint8_t getRigidBodyFlags() const;

    // Kinematic bodies only: the pose reached at the end of the next step.
    void setKinematicTarget(const Transform& target);
    bool getKinematicTarget(Transform& target) const;

    void setLinearDamping(float d);
    float getLinearDamping() const;
    void setAngularDamping(float d);
    float getAngularDamping() const;

    bool isSleeping() const;
    void wakeUp();
    void putToSleep();
    // Mass-normalised kinetic energy below which the body may sleep.
    void setSleepThreshold(float threshold);
    float getSleepThreshold() const;
    void setSolverIterationCounts(uint32_t positionIters, uint32_t velocityIters = 1);
    void getSolverIterationCounts(uint32_t& positionIters, uint32_t& velocityIters) const;

private:
    friend class Physics;
    RigidDynamic() = default;
    ~RigidDynamic() override = default;
};

struct RigidBodyExt
{
    // Mass and inertia from the shapes (uniform density), scaled to mass.
    // massLocalPose null: the centre of mass is computed; otherwise it is
    // the given point. Triangle meshes and height fields add nothing.
    static bool setMassAndUpdateInertia(RigidDynamic& body, float mass, const Vec3* massLocalPose = nullptr,
                                        bool includeNonSimShapes = false);
};

// ---- Shapes --------------------------------------------------------------

class Shape : public KitObject
{
public:
    RigidActor* getActor() const { return m_Actor; }
    GeometryType getGeometryType() const { return m_Geometry.getType(); }
    GeometryHolder getGeometry() const { return m_Geometry; }
    bool getSphereGeometry(SphereGeometry& g) const;
    bool getBoxGeometry(BoxGeometry& g) const;
    bool getCapsuleGeometry(CapsuleGeometry& g) const;
    bool getConvexMeshGeometry(ConvexMeshGeometry& g) const;
    bool getTriangleMeshGeometry(TriangleMeshGeometry& g) const;
    bool getHeightFieldGeometry(HeightFieldGeometry& g) const;
    // Same geometry type only.
    void setGeometry(const Geometry& g);

    Transform getLocalPose() const { return m_LocalPose; }
    void setLocalPose(const Transform& pose);

    void setMaterials(Material* const* materials, uint16_t count);
    uint32_t getMaterials(Material** buffer, uint32_t size) const;

    uint8_t getFlags() const { return m_Flags; }
    void setFlags(uint8_t flags);

    FilterData getSimulationFilterData() const { return m_SimFilter; }
    void setSimulationFilterData(const FilterData& d) { m_SimFilter = d; }
    FilterData getQueryFilterData() const { return m_QueryFilter; }
    void setQueryFilterData(const FilterData& d) { m_QueryFilter = d; }

    // Contact offset > rest offset; contacts start within the sum of the
    // two shapes' contact offsets.
    void setContactOffset(float offset);
    float getContactOffset() const { return m_ContactOffset; }
    void setRestOffset(float offset);

    void* userData = nullptr;
    ShapeImpl* impl() const { return m_Impl; }

private:
    friend class RigidActor;
    friend struct SceneImpl;
    friend struct ActorBody;
    Shape() = default;
    ~Shape();
    RigidActor* m_Actor = nullptr;
    GeometryHolder m_Geometry;
    Transform m_LocalPose;
    Material* m_Materials[4] = {};
    uint16_t m_MaterialCount = 0;
    uint8_t m_Flags = 0;
    FilterData m_SimFilter, m_QueryFilter;
    float m_ContactOffset = 0.02f, m_RestOffset = 0;
    ShapeImpl* m_Impl = nullptr;
};

// ---- Geometry queries ----------------------------------------------------

struct GeometryQuery
{
    // Up to maxHits hits (this kit reports the nearest one) of a ray against
    // one geometry. A ray starting inside a solid answers distance 0 with
    // the normal against the ray.
    static uint32_t raycast(const Vec3& origin, const Vec3& unitDir, const Geometry& geometry, const Transform& pose,
                            float maxDist, uint16_t hitFlags, uint32_t maxHits, RaycastHit* hits, bool anyHit = false);
    static bool overlap(const Geometry& g0, const Transform& pose0, const Geometry& g1, const Transform& pose1);
    static Bounds3 getWorldBounds(const Geometry& geometry, const Transform& pose, float inflation = 1.01f);
};

// ---- Batch queries ------------------------------------------------------

enum class BatchQueryStatus : uint8_t
{
    Pending = 0,
    Success = 1,
    Overflow = 2,
};

struct RaycastQueryResult
{
    RaycastHit block;
    RaycastHit* touches = nullptr;
    uint32_t nbTouches = 0;
    void* userData = nullptr;
    BatchQueryStatus queryStatus = BatchQueryStatus::Pending;
    bool hasBlock = false;
    uint16_t pad = 0;
};

typedef QueryHitType (*BatchQueryPreFilterShader)(FilterData queryFilterData, FilterData objectFilterData,
                                                   const void* constantBlock, uint32_t constantBlockSize,
                                                   uint16_t& hitFlags);
typedef QueryHitType (*BatchQueryPostFilterShader)(FilterData queryFilterData, FilterData objectFilterData,
                                                    const void* constantBlock, uint32_t constantBlockSize,
                                                    const RaycastHit& hit);

struct BatchQueryDesc
{
    BatchQueryDesc(uint32_t maxRaycasts, uint32_t maxSweeps, uint32_t maxOverlaps)
        : maxRaycastsPerExecute(maxRaycasts), maxSweepsPerExecute(maxSweeps), maxOverlapsPerExecute(maxOverlaps)
    {
    }
    bool isValid() const;
    void* filterShaderData = nullptr;
    uint32_t filterShaderDataSize = 0;
    BatchQueryPreFilterShader preFilterShader = nullptr;
    BatchQueryPostFilterShader postFilterShader = nullptr;
    RaycastQueryResult* raycastResultBuffer = nullptr;
    RaycastHit* raycastTouchBuffer = nullptr;
    uint32_t raycastTouchBufferSize = 0;
    uint32_t maxRaycastsPerExecute, maxSweepsPerExecute, maxOverlapsPerExecute;
};

// Raycasts queued and run together into the description's buffers.
class BatchQuery : public KitObject
{
public:
    void release();
    void raycast(const Vec3& origin, const Vec3& unitDir, float distance, uint16_t maxTouchHits = 0,
                 uint16_t hitFlags = kHitDefault, const QueryFilterData& filterData = QueryFilterData(),
                 void* userData = nullptr);
    void execute();
    const BatchQueryDesc& getDesc() const { return m_Desc; }

private:
    friend class Scene;
    BatchQuery(Scene& scene, const BatchQueryDesc& desc);
    ~BatchQuery();
    struct Pending;
    Scene* m_Scene;
    BatchQueryDesc m_Desc;
    Pending* m_Pending = nullptr;
    uint32_t m_PendingCount = 0;
};
} // namespace kit
