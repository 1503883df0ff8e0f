#pragma once
// The base of every particle module, and the records of the modules whose
// behaviour is built elsewhere: their members with the defaults a new system
// gets. The Initial, Emission and Shape modules have headers of their own.
#include "Runtime/Base/ServiceSlots.h"
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/CollisionCache.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/ParticleSystem/Modules/MinMaxCurve.h"
#include "Runtime/ParticleSystem/Modules/ParticleRandom.h"

class ParticleSystemParticles;

// (scale, offset) mapping speed range.x to 0 and range.y to 1.
Vector2f SpeedRangeToScaleOffset(const Vector2f& range);

class ParticleSystemModule
{
public:
    explicit ParticleSystemModule(bool onByDefault) : enabled(onByDefault) {}
    virtual ~ParticleSystemModule() {}

    bool GetEnabled() const { return enabled; }
    void SetEnabled(bool value) { enabled = value; }

    bool enabled;
};

// A module's name in serialized data, as a template argument.
template<std::size_t N>
struct ParticleModuleTypeName
{
    constexpr ParticleModuleTypeName(const char (&name)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = name[i];
    }
    char text[N];
};

// What every module shares: its serialized type name, whether a new system
// has it on, and whether its data may reference other objects.
template<ParticleModuleTypeName kTypeName, bool kOnByDefault = false, bool kReferencesObjects = false>
class ParticleModule : public ParticleSystemModule
{
public:
    ParticleModule() : ParticleSystemModule(kOnByDefault) {}
    static const char* GetTypeString() { return kTypeName.text; }
    static constexpr bool kMightContainPPtr = kReferencesObjects;
};

class SizeModule : public ParticleModule<"SizeModule">
{
public:
    // sizes[i] *= max(factor, 0) for the particles [from, to).
    void Apply(const ParticleSystemParticles& particles, float* sizes, size_t from, size_t to);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxCurve curve;
};

class SizeBySpeedModule : public ParticleModule<"SizeBySpeedModule">
{
public:
    SizeBySpeedModule() : range(0.0f, 1.0f) {}
    void Apply(const ParticleSystemParticles& particles, float* sizes, size_t from, size_t to);
    // Keeps the speed range at least 0.001 wide.
    void CheckConsistency();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxCurve curve;
    Vector2f range;
};

class Matrix4x4f;
struct ParticleSystemMainSettings;
struct ParticleSystemState;

// The velocity-pass modules run in the system's update job on its own
// particles; each picks its per-particle loop once per call.

class RotationModule : public ParticleModule<"RotationModule">
{
public:
    RotationModule() : separateAxes(false) {}
    // Adds the spin of particles [from, to) to their angular velocities.
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                ParticleSystemParticles& ps, size_t from, size_t to, float randomizeRotationDirection);
    // Adds to every particle's rotation the angle turned since its birth.
    void ApplyIntegrated(const ParticleSystemState& state, ParticleSystemParticles& ps, float randomizeRotationDirection);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve curve;
    bool separateAxes;
};

class RotationBySpeedModule : public ParticleModule<"RotationBySpeedModule">
{
public:
    RotationBySpeedModule() : separateAxes(false), range(0.0f, 1.0f) {}
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                ParticleSystemParticles& ps, size_t from, size_t to, float randomizeRotationDirection);
    // Keeps the speed range at least 0.001 wide.
    void CheckConsistency();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve curve;
    bool separateAxes;
    Vector2f range;
};

class ColorModule : public ParticleModule<"ColorModule">
{
public:
    // Modulates colors[from, to) by the gradient at each particle's age.
    void Apply(const ParticleSystemParticles& particles, uint32_t* colors, size_t from, size_t to);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxGradient gradient;
};

class ColorBySpeedModule : public ParticleModule<"ColorBySpeedModule">
{
public:
    ColorBySpeedModule() : range(0.0f, 1.0f) {}
    void Apply(const ParticleSystemParticles& particles, uint32_t* colors, size_t from, size_t to);
    void CheckConsistency();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxGradient gradient;
    Vector2f range;
};

// The sheet animation.
class UVModule : public ParticleModule<"UVModule">
{
public:
    UVModule()
        : tilesX(1), tilesY(1), animationType(0), rowIndex(0), cycles(1.0f), randomRow(true)
    {
    }
    // frames[i] for the particles [from, to): the place in the whole sheet, 0 to 1.
    void Apply(const ParticleSystemParticles& particles, float* frames, size_t from, size_t to);
    void CheckConsistency();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxCurve frameOverTime;
    int32_t tilesX;
    int32_t tilesY;
    int32_t animationType; // 0 whole sheet, 1 single row
    int32_t rowIndex;
    float cycles;
    bool randomRow;
};

class VelocityModule : public ParticleModule<"VelocityModule">
{
public:
    VelocityModule() : inWorldSpace(false) {}
    // Adds the module velocity of particles [from, to) to animatedVelocity.
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                ParticleSystemParticles& ps, size_t from, size_t to);
    // Adds every particle's displacement since birth to its position and its
    // present module velocity to animatedVelocity.
    void ApplyIntegrated(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                         ParticleSystemParticles& ps);
    // The displacements the module can cause within lifetime seconds.
    void GetBoundsContribution(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& worldToLocal, float lifetime) const;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve z;
    bool inWorldSpace;
};

class InheritVelocityModule : public ParticleModule<"InheritVelocityModule">
{
public:
    InheritVelocityModule() : m_Mode(0) {}
    // Adds the inherited share of the emitter velocity to animatedVelocity;
    // modes other than 0 act as 1.
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                ParticleSystemParticles& ps, size_t from, size_t to);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    int32_t m_Mode; // 0 at birth, 1 continuous
    MinMaxCurve m_Curve;
};

class ForceModule : public ParticleModule<"ForceModule">
{
public:
    ForceModule() : inWorldSpace(false), randomizePerFrame(false) {}
    // velocity += force * dt for particles [from, to).
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                ParticleSystemParticles& ps, size_t from, size_t to, float dt);
    // Adds the velocity and position change since birth to every particle.
    void ApplyIntegrated(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                         ParticleSystemParticles& ps);
    // True when ApplyIntegrated can stand for the steps.
    bool CanIntegrate() const;
    void GetBounds(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& worldToLocal, float lifetime) const;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve z;
    bool inWorldSpace;
    bool randomizePerFrame;
    XorShiftRandom random; // per-frame draws; never reseeded
};


class ExternalForcesModule : public ParticleModule<"ExternalForcesModule">
{
public:
    ExternalForcesModule() : multiplier(1.0f) {}
    // Main thread, before the job: room for one record per active zone.
    void AllocateWindRecords(ParticleSystemState& state);
    // At the start of the system's update: the zones' records.
    void PrepareWind(ParticleSystemState& state);
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                ParticleSystemParticles& ps, size_t from, size_t to, float dt);
    static void FreeWindRecords(ParticleSystemState& state);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    float multiplier;
};

class ClampVelocityModule : public ParticleModule<"ClampVelocityModule">
{
public:
    ClampVelocityModule() : inWorldSpace(false), separateAxis(false), dampen(1.0f) {}
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                ParticleSystemParticles& ps, size_t from, size_t to, float dt);
    void CheckConsistency();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve z;
    MinMaxCurve magnitude;
    bool inWorldSpace;
    bool separateAxis;
    float dampen; // [0, 1]
};

struct Plane;
// The plane mapped by an affine matrix and normalised again.
Plane TransformParticlePlane(const Plane& plane, const Matrix4x4f& m);

class CollisionModule : public ParticleModule<"CollisionModule", false, true>
{
public:
    enum { kPlaneCount = 6 };
    CollisionModule();
    int32_t type;          // 0 planes, 1 world
    int32_t collisionMode; // world: 0 3D colliders, 1 2D colliders
    InstanceID planes[kPlaneCount];
    MinMaxCurve m_Dampen;
    MinMaxCurve m_Bounce;
    MinMaxCurve m_EnergyLossOnCollision;
    float minKillSpeed;
    float radiusScale;
    uint32_t collidesWith; // layer mask
    int32_t maxCollisionShapes;
    int32_t quality; // 0 high, 1 medium, 2 low
    float voxelSize;
    bool collisionMessages;
    bool collidesWithDynamic;
    bool interiorCollisions;
    CollisionCache cache;
    XorShiftRandom random;

    // Reseeds random from the system's seed (or the automatic counter).
    void SeedRandom(uint32_t systemSeed);
    // Main thread, before the job: the planes of the live plane transforms
    // in world space (planes mode).
    void PreparePlanes(ParticleSystemState& state) const;
    // In the job: the planes into simulation space (planes mode, local simulation).
    void TransformPlanesToLocal(const ParticleSystemMainSettings& settings, ParticleSystemState& state) const;
    static void FreePlanes(ParticleSystemState& state);
    // Clamps the curves' constants (dampen and lifetime loss to [0, 1],
    // bounce to [0, 2]) and raises radiusScale to 0.01.
    void CheckConsistency();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class ParticleSystem;
class ParticleSystemParticles;

class SubModule : public ParticleModule<"SubModule", false, true>
{
public:
    enum { kSlotCount = 6, kMaxPerKind = 2 };
    enum Kind { kBirth = 0, kCollision = 1, kDeath = 2 };
    SubModule() : subEmitters{} {}
    // The live sub-emitters of a kind in slot order (0 to 2); main thread.
    int GetSubEmitters(int kind, ParticleSystem** out) const;
    int CountSubEmitters(int kind) const;
    // All live ones, birth then collision then death (out holds six).
    int GetAllSubEmitters(ParticleSystem** out) const;
    // The birth pass over particles [from, to) of the parent's storage ps,
    // just advanced by dt; runs in the parent's job.
    void UpdateBirth(ParticleSystem& parent, ParticleSystemParticles& ps, size_t from, size_t to, float dt) const;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Birth, birth 1, collision, collision 1, death, death 1.
    InstanceID subEmitters[kSlotCount];
};

enum ShapeType : int32_t
{
    kShapeSphereVolume = 0,
    kShapeSphereSurface = 1,
    kShapeHemisphereVolume = 2,
    kShapeHemisphereSurface = 3,
    kShapeConeBase = 4,
    kShapeBoxVolume = 5,
    kShapeMesh = 6,
    kShapeConeBaseEdge = 7,
    kShapeConeVolume = 8,
    kShapeConeVolumeEdge = 9,
    kShapeDisc = 10,
    kShapeDiscEdge = 11,
    kShapeLine = 12,
    kShapeMeshRenderer = 13,
    kShapeSkinnedMeshRenderer = 14,
};

struct ParticleSystemMainSettings;
struct ParticleSystemState;
class ParticleSystemParticles;
class Matrix4x4f;
class Mesh;
class SharedMeshData;
class Transform;
struct SkinMeshInfo;

enum MeshPlacement : int32_t
{
    kMeshPlacementVertex = 0,
    kMeshPlacementEdge = 1,
    kMeshPlacementTriangle = 2,
};

// One triangle a mesh shape samples: its submesh's colour (bytes r, g, b, a),
// its area and its three vertex indices.
struct ShapeTriangle
{
    uint32_t color;
    float area;
    uint16_t indices[3];
    uint16_t padding;
};
static_assert(sizeof(ShapeTriangle) == 16, "a sampled triangle is 16 bytes");

// The colour property "_Color" of a material, for the renderer shapes' tint;
// false when the ID names no material. Materials live above this module: the
// player fills the slot while the particles run (empty: shapes take no tint).
typedef bool (*ParticleMaterialColorFunction)(InstanceID material, ColorRGBAf& color);
struct ParticleMaterialServices
{
    ParticleMaterialColorFunction materialColor;
};
VELMO_SERVICE_RECORD(ParticleMaterialServices, VELMO_SLOT(ParticleMaterialServices, materialColor, kSlotOptional));
ParticleMaterialServices& GetParticleMaterialServices();

// Where particles are born and which way they start. Start runs in the
// system's update job (or on the main thread for scripted emission) and
// touches only this module, its generator and the given storage. The mesh
// bookkeeping (cached mesh, triangle table, mesh link) changes only on the
// main thread with the jobs finished.
class ShapeModule : public ParticleModule<"ShapeModule", true, true>
{
public:
    // Seeds random with the settings' seed, or the automatic counter for 0.
    void ResetSeed(const ParticleSystemMainSettings& settings);
    // Clamps the settings silently.
    void CheckConsistency();
    // Places the particles from index from to the end of ps and turns their
    // velocity into the shape's direction, keeping its length; M is the
    // emission matrix; setAxis allows writing axisOfRotation.
    void Start(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
               ParticleSystemParticles& ps, const Matrix4x4f& M, size_t from, bool setAxis);
    // The shape's part of the predicted bounds; S the shape scale, travel the
    // (lowest, highest) distance at start speed over a lifetime.
    void CalculateProceduralBounds(Vector3f& boundsMin, Vector3f& boundsMax, const Vector3f& S,
                                   const Vector2f& travel) const;

    // ---- Mesh shapes (main thread)
    bool IsMeshShape() const { return type == kShapeMesh || type == kShapeMeshRenderer || type == kShapeSkinnedMeshRenderer; }
    // Resolves the mesh of the shape, links the owner to it and rebuilds the table.
    void UpdateCachedMesh();
    void BuildTriangleTable();
    // Pins the mesh data for the update job; ReleaseMesh lets it go.
    void PrepareMesh(const Matrix4x4f& worldToLocal);
    void ReleaseMesh();
    // The mesh changed ("OnDidModifyMesh") or is going ("OnDidModifyMeshDelete").
    void OnMeshModified();
    void OnMeshDeleted();
    // Unlinks from the mesh and drops the cached state (the owner's clean-up).
    void DetachFromMesh();
    // The renderer's transform for the renderer shapes (the skinned one's
    // root bone), null for other types or when the reference does not resolve.
    Transform* GetRendererEmitterTransform() const;

    explicit ShapeModule(Object* ownerObject = nullptr)
        : type(kShapeConeBase), radius(1.0f), angle(25.0f), length(5.0f), boxX(1.0f),
          boxY(1.0f), boxZ(1.0f), arc(360.0f), placementMode(0), m_Mesh(0), m_MeshRenderer(0), m_SkinnedMeshRenderer(0),
          m_MeshMaterialIndex(0), m_MeshNormalOffset(0.0f), totalArea(0.0f), cachedMesh(nullptr),
          cachedBounds(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)), sharedMeshData(nullptr),
          meshUserNode(ownerObject), owner(ownerObject), randomDirection(false), m_UseMeshMaterialIndex(false),
          m_UseMeshColors(true)
    {
    }
    ~ShapeModule() override;
    ShapeModule(const ShapeModule&) = delete;
    ShapeModule& operator=(const ShapeModule&) = delete;

private:
    void StartOnMesh(const ParticleSystemState& state, ParticleSystemParticles& ps, const Matrix4x4f& M, size_t from,
                     bool setAxis);

public:
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t type; // ShapeType
    float radius;
    float angle; // degrees
    float length;
    float boxX, boxY, boxZ;
    float arc; // degrees
    int32_t placementMode;
    InstanceID m_Mesh;
    InstanceID m_MeshRenderer;
    InstanceID m_SkinnedMeshRenderer;
    int32_t m_MeshMaterialIndex;
    float m_MeshNormalOffset;
    float totalArea;
    Mesh* cachedMesh;
    AABB cachedBounds;
    SharedMeshData* sharedMeshData;
    // The skinned renderer's bone matrices into the system's space and its
    // influences, held like sharedMeshData; null: sampled unskinned.
    SkinMeshInfo* skinningRecord = nullptr;
    dynamic_array<ShapeTriangle, kMemParticles> triangleTable;
    MeshUserNode meshUserNode;
    Object* owner;
    XorShiftRandom random;
    bool randomDirection;
    bool m_UseMeshMaterialIndex;
    bool m_UseMeshColors;
};
