#pragma once
// Cloth: particles joined by the edges of a triangle mesh (the fabric),
// stepped with their scene by a small position-based solver: Verlet
// integration, distance constraints per phase, tethers to fixed particles,
// motion and separation spheres, and collision spheres and capsules.
// Particle positions are in the cloth's own frame (its global pose).
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace kit
{
struct ClothParticle
{
    Vec3 pos;
    float invWeight = 1; // 0: fixed
};

struct ClothFabricDesc
{
    const ClothParticle* particles = nullptr;
    uint32_t nbParticles = 0;
    const uint32_t* triangles = nullptr; // three indices each
    uint32_t nbTriangles = 0;
    Vec3 gravityDirection{0, -1, 0}; // orders the tethers; unused otherwise
};

class ClothFabric : public KitObject
{
public:
    void release();
    uint32_t getNbParticles() const;
    uint32_t getNbStretchEdges() const;
    struct Data;
    Data* data() const { return m_Data; }
    void acquire() { ++m_References; }

private:
    friend class Physics;
    ClothFabric() = default;
    ~ClothFabric();
    Data* m_Data = nullptr;
    uint32_t m_References = 1;
};

enum class ClothPhase : int
{
    Vertical = 0,
    Horizontal = 1,
    Bending = 2,
    Shearing = 3,
};

struct ClothStretchConfig
{
    float stiffness = 1;
};

struct ClothTetherConfig
{
    float stiffness = 0; // 0: off
    float stretchLimit = 1;
};

struct ClothSphere
{
    Vec3 pos;
    float radius = 0;
};

enum ClothFlag : uint32_t
{
    kClothSweptContact = 1,
};

class Cloth : public KitObject
{
public:
    void release(); // removes it from its scene
    Scene* getScene() const { return m_Scene; }
    uint32_t getNbParticles() const;
    const ClothParticle* getParticles() const;
    // Current and optional previous positions (null: at rest).
    void setParticles(const ClothParticle* current, const ClothParticle* previous);

    Transform getGlobalPose() const { return m_Pose; }
    void setGlobalPose(const Transform& pose); // teleports: no inertia
    void setTargetPose(const Transform& pose); // reached over the next step, with inertia
    void clearInertia();

    // One sphere per particle in the cloth frame; null removes them.
    void setMotionConstraints(const ClothSphere* constraints);
    bool hasMotionConstraints() const;
    const ClothSphere* getMotionConstraints() const;
    void setSeparationConstraints(const ClothSphere* constraints);
    bool hasSeparationConstraints() const;

    // Up to 32 spheres and capsules between pairs of them, in the cloth frame.
    void setCollisionSpheres(const ClothSphere* spheres, uint32_t count);
    void addCollisionCapsule(uint32_t first, uint32_t second);
    uint32_t getNbCollisionSpheres() const;
    uint32_t getNbCollisionCapsules() const;

    void setStretchConfig(ClothPhase phase, const ClothStretchConfig& config);
    ClothStretchConfig getStretchConfig(ClothPhase phase) const;
    void setTetherConfig(const ClothTetherConfig& config);
    ClothTetherConfig getTetherConfig() const;

    void setClothFlag(ClothFlag flag, bool value);
    void setActorFlag(ActorFlag flag, bool value); // kActorDisableGravity
    uint8_t getActorFlags() const;
    void setDampingCoefficient(const Vec3& d);       // each within [0, 1]
    void setLinearInertiaScale(const Vec3& s);       // each within [0, 1]
    void setAngularInertiaScale(const Vec3& s);      // each within [0, 1]
    void setFrictionCoefficient(float f);            // [0, 1]
    void setCollisionMassScale(float s);             // >= 0
    void setSolverFrequency(float iterationsPerSecond); // > 0
    float getSolverFrequency() const;
    void setSleepLinearVelocity(float v);            // >= 0
    bool isSleeping() const;
    // Virtual particles: four indices each (three particles and a weight
    // table entry); weights are barycentric triples. Count 0 removes them.
    void setVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount, const Vec3* weights);
    uint32_t getNbVirtualParticles() const;

    Bounds3 getWorldBounds(float inflation = 1.01f) const;
    void* userData = nullptr;

    struct Data;

private:
    friend class Physics;
    friend class Scene;
    friend void ClothRemoveAll(struct SceneImpl&);
    friend void ClothStepAll(struct SceneImpl&, float);
    void step(const Vec3& gravity, float dt);
    Cloth() = default;
    ~Cloth();
    Data* m_Data = nullptr;
    Scene* m_Scene = nullptr;
    Transform m_Pose;
};
} // namespace kit
