/*
 * Simulates the mesh of a skinned mesh renderer as kit cloth and writes the result back over the
 * skinned vertices. Create builds particles, fabric and collision shapes from the mesh. In each
 * frame UpdateFromSkinning hands the kit the skinned pose as constraints and remembers the
 * buffers, the scene then steps, and ReadBack writes into those same buffers. Mesh vertices and
 * particles are different index spaces, joined by m_VertexRemap. Cloths share one lazily made
 * scene, separate from the main physics scene. Setters store their value first and pass it on only
 * while a kit cloth exists, so they work before Create too.
 */
#include "Runtime/Physics/Cloth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCloth.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/KitMath.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PrimitiveColliders.h"

namespace
{
// Marks "no limit" and is compared for exact equality, so it must never be scaled or added to
// before the test.
constexpr float kUnconstrained = std::numeric_limits<float>::max();

// The value within [0, 1], logged when outside.
float CheckUnit(float value)
{
    if (value < 0.0f)
    {
        ErrorString("value must be greater than or equal to 0");
        return 0.0f;
    }
    if (value > 1.0f)
    {
        ErrorString("value must be smaller than or equal to 1");
        return 1.0f;
    }
    return value;
}

// Has no upper bound, unlike CheckUnit.
float CheckNonNegative(float value)
{
    if (value < 0.0f)
    {
        ErrorString("value must be greater than or equal to 0");
        return 0.0f;
    }
    return value;
}

// Reads element index from interleaved data: with a stride of 24, index 3 starts at byte 72. Both
// factors are widened first so that the product is not computed in 32 bits.
const Vector3f& At(const uint8_t* base, int stride, uint32_t index)
{
    return *reinterpret_cast<const Vector3f*>(base + size_t(index) * size_t(stride));
}

Vector3f& WritableAt(const uint8_t* base, int stride, uint32_t index)
{
    // The skinned data is the renderer's; the read-back writes into it.
    return *reinterpret_cast<Vector3f*>(const_cast<uint8_t*>(base) + size_t(index) * size_t(stride));
}

// Leaves the scale out, since a kit pose holds only position and rotation. Lengths that depend on
// scale must be multiplied in separately, as UpdateFromSkinning does with MeanScale.
kit::Transform RootPose(const Transform& root)
{
    return kit::Transform(ToKit(root.GetPosition()), ToKit(root.GetRotation()));
}

// A sphere has a single radius, so a non-uniform scale is averaged: (1, 2, 3) gives 2.
float MeanScale(const Transform& root)
{
    const Vector3f s = root.GetLossyScale();
    return (s.x + s.y + s.z) / 3.0f;
}

kit::Scene* s_ClothScene = nullptr;
} // namespace

kit::Scene* PeekClothScene()
{
    return s_ClothScene;
}

kit::Scene* GetClothScene()
{
    if (s_ClothScene != nullptr)
        return s_ClothScene;
    kit::Physics* physics = GetPhysicsSDK();
    kit::Scene* main = GetPhysicsScene();
    if (physics == nullptr || main == nullptr)
        return nullptr;
    // Starting from the main scene's description carries over the settings that are not replaced
    // below. The filter shader and event callback are replaced so that cloth does not run through
    // the main scene's filtering and event handling.
    kit::SceneDesc desc = main->getDesc();
    desc.gravity = kit::Vec3(0, 0, 0);
    desc.filterShader = &kit::DefaultSimulationFilterShader;
    desc.filterShaderData = nullptr;
    desc.filterShaderDataSize = 0;
    desc.simulationEventCallback = nullptr;
    desc.flags = 0;
    s_ClothScene = physics->createScene(desc);
    // The description asks for zero gravity, so the manager's value is set here; without a manager
    // the scene keeps zero.
    if (s_ClothScene != nullptr)
        if (const PhysicsManager* manager = GetPhysicsManager())
            s_ClothScene->setGravity(ToKit(manager->m_Gravity));
    return s_ClothScene;
}

void ReleaseClothScene()
{
    if (s_ClothScene == nullptr)
        return;
    // Cloths still in the scene let go of their kit cloths first, so none
    // keeps a pointer into the released scene.
    const uint32_t count = s_ClothScene->getNbCloths();
    // The cloths are copied out first because each release below takes a cloth out of the scene,
    // which would disturb a walk over the scene's own list.
    dynamic_array<kit::Cloth*, kMemTempAlloc> cloths(count);
    const uint32_t listed = s_ClothScene->getCloths(cloths.data(), count);
    for (uint32_t i = 0; i < listed; ++i)
    {
        // Going through the owner also clears its m_KitCloth, so its destructor does not release
        // the same kit cloth again.
        if (Cloth* owner = static_cast<Cloth*>(cloths[i]->userData))
            owner->Release();
        else
            cloths[i]->release();
    }
    s_ClothScene->release();
    s_ClothScene = nullptr;
}

// Only binds the owner, which must outlive this object; there is no kit cloth until Create
// succeeds.
Cloth::Cloth(Component& owner)
    : m_Owner(owner)
    , m_Bounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0))
{
}

Cloth::~Cloth()
{
    Release();
}

// Looks the renderer up on each call instead of keeping a pointer that could outlive it. The exact
// class match is what makes the static_cast valid.
SkinnedMeshRenderer* Cloth::FindRenderer() const
{
    GameObject* gameObject = m_Owner.GetGameObjectPtr();
    return gameObject != nullptr
               ? static_cast<SkinnedMeshRenderer*>(gameObject->FindComponentExactClassID(kClassSkinnedMeshRenderer))
               : nullptr;
}

// Can be called repeatedly. The parameters, coefficients, triangles and mesh identity stay, so a
// later Create can build on them.
void Cloth::Release()
{
    if (m_KitCloth != nullptr)
    {
        // The kit cloth leaves its scene as it goes; an empty cloth scene is
        // released at the next cloth step.
        m_KitCloth->release();
        m_KitCloth = nullptr;
    }
    m_ParticlePositions.clear();
    m_ParticleNormals.clear();
    // With these null, ReadBack does nothing until UpdateFromSkinning supplies buffers again.
    m_SkinnedPositions = nullptr;
    m_SkinnedNormals = nullptr;
}

void Cloth::ComputeParticleNormals()
{
    m_ParticleNormals.assign(m_ParticlePositions.size(), Vector3f(0, 0, 0));
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
        const uint16_t a = m_Triangles[t], b = m_Triangles[t + 1], c = m_Triangles[t + 2];
        // The cross product is left unnormalised, so its length, twice the triangle's area, acts
        // as the weight: a right triangle with legs of 2 adds a vector of length 4, one with legs
        // of 1 adds length 1.
        const Vector3f n = Cross(m_ParticlePositions[b] - m_ParticlePositions[a], m_ParticlePositions[c] - m_ParticlePositions[a]);
        m_ParticleNormals[a] += n;
        m_ParticleNormals[b] += n;
        m_ParticleNormals[c] += n;
    }
    for (Vector3f& n : m_ParticleNormals)
    {
        const float length = Magnitude(n);
        // Particles in no triangle, or whose contributions cancel out, get a zero normal instead
        // of a division by almost zero.
        n = length > 1e-5f ? n / length : Vector3f(0, 0, 0);
    }
}

// Starts by releasing the previous kit cloth, so whichever early return is taken, m_KitCloth is
// null and the other methods treat the cloth as not made.
void Cloth::Create()
{
    Release();
    SkinnedMeshRenderer* renderer = FindRenderer();
    if (renderer == nullptr)
    {
        ErrorStringObject("Cannot initialize Cloth: Missing SkinnedMeshRenderer component", m_Owner.GetInstanceID());
        return;
    }
    Mesh* mesh = renderer->GetMesh();
    if (mesh == nullptr)
        return;
    Transform* root = renderer->GetActualRootBone();
    if (root == nullptr)
        return;
    m_RootPosition = root->GetPosition();
    if (mesh->GetInstanceID() != m_Mesh || mesh->GetVertexCount() != m_MeshVertexCount)
        m_Coefficients.clear();
    // Recorded before the steps that can still fail, so UpdateFromSkinning does not retry a failed
    // build on every call while the mesh stays the same.
    m_Mesh = mesh->GetInstanceID();
    m_MeshVertexCount = mesh->GetVertexCount();

    CollisionVertices vertices;
    CollisionIndices indices;
    CollisionRemap remap;
    if (!ExtractCollisionMeshData(*mesh, vertices, indices, remap))
    {
        ErrorString("Cannot initialize Cloth: Unable to extract collision mesh");
        return;
    }
    // Degenerate triangles go: the last one takes their place.
    size_t count = indices.size() - indices.size() % 3;
    for (size_t t = 0; t < count;)
    {
        if (indices[t] == indices[t + 1] || indices[t + 1] == indices[t + 2] || indices[t] == indices[t + 2])
        {
            // t stays where it is because the triangle moved in has not been tested yet. With nine
            // indices and a degenerate triangle at 3, count drops to 6, indices 6 to 8 move to 3
            // to 5, and position 3 is tested again.
            count -= 3;
            std::copy(indices.begin() + count, indices.begin() + count + 3, indices.begin() + t);
            continue;
        }
        t += 3;
    }
    m_ParticlePositions.assign(vertices.begin(), vertices.end());
    m_Triangles.assign(indices.begin(), indices.begin() + count);
    // Gives the particle index for each mesh vertex; several vertices may share one particle.
    m_VertexRemap.assign(remap.begin(), remap.end());
    ComputeParticleNormals();

    kit::Scene* scene = GetClothScene();
    if (scene == nullptr)
        return;
    const kit::Vec3 gravity = scene->getGravity();
    m_Coefficients.resize(m_ParticlePositions.size());
    m_FabricHasFixedParticles = false;

    std::vector<kit::ClothParticle> particles(m_ParticlePositions.size());
    size_t fixed = 0;
    for (size_t i = 0; i < particles.size(); ++i)
    {
        particles[i].pos = ToKit(m_ParticlePositions[i]);
        // An inverse weight of 0 means infinite mass, so a particle with maxDistance 0 or less is
        // pinned. This is decided here only: later changes to maxDistance resize the motion sphere
        // but do not pin or free the particle.
        particles[i].invWeight = m_Coefficients[i].maxDistance > 0.0f ? 1.0f : 0.0f;
        if (particles[i].invWeight == 0.0f)
        {
            m_FabricHasFixedParticles = true;
            ++fixed;
        }
    }
    // Also true when there are no particles at all, so an empty mesh stops here too.
    if (fixed == particles.size())
    {
        WarningStringObject("All cloth particles are fixed so the Cloth component is not initialized",
                            m_Owner.GetInstanceID());
        return;
    }

    std::vector<uint32_t> triangles(m_Triangles.begin(), m_Triangles.end());
    kit::ClothFabricDesc fabricDesc;
    fabricDesc.particles = particles.data();
    fabricDesc.nbParticles = uint32_t(particles.size());
    fabricDesc.triangles = triangles.data();
    fabricDesc.nbTriangles = uint32_t(triangles.size() / 3);
    // The particles are in the root's space, so the gravity direction is brought there as well.
    // The kit uses it to tell vertical from horizontal fabric edges, and with zero gravity
    // straight down stands in, which avoids dividing by zero.
    Vector3f down = root->InverseTransformDirection(FromKit(gravity));
    const float length = Magnitude(down);
    fabricDesc.gravityDirection = length > 0.0f ? ToKit(down / length) : kit::Vec3(0, -1, 0);
    kit::ClothFabric* fabric = GetPhysicsSDK()->createClothFabric(fabricDesc);
    if (fabric == nullptr)
    {
        ErrorString("Cannot initialize Cloth: Could not create PhysX PxClothFabric");
        return;
    }
    m_KitCloth = GetPhysicsSDK()->createCloth(kit::Transform(), *fabric, particles.data(), 0);
    // Gives up the creation reference before the null test, so the fabric is not leaked when the
    // cloth fails; a cloth that was made keeps its own reference.
    fabric->release();
    if (m_KitCloth == nullptr)
        return;
    SetUpCollisionShapes();
    // Set before the cloth enters the scene, because ReleaseClothScene finds the owner through it.
    m_KitCloth->userData = this;
    scene->addCloth(*m_KitCloth);
    StoreBounds();
    // Comes last because the setters need the kit cloth, and the tether and virtual particle
    // settings also need the fixed-particle flag and the triangles found above.
    ApplyParameters();
}

void Cloth::StoreBounds()
{
    if (m_KitCloth == nullptr)
        return;
    const kit::Bounds3 b = m_KitCloth->getWorldBounds(1.0f);
    const Vector3f lo = FromKit(b.minimum), hi = FromKit(b.maximum);
    // Turns corners into centre and half size: (0, 0, 0) and (2, 4, 6) become centre (1, 2, 3) and
    // extent (1, 2, 3).
    m_Bounds = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

// Collects each collider once and expresses capsules as index pairs into that list. The pairs (A,
// B) and (B, C) give the spheres A, B, C and the capsule indices 0, 1, 1, 2. Needs a kit cloth, so
// Create calls it only after making one.
void Cloth::SetUpCollisionShapes()
{
    m_UniqueSpheres.clear();
    m_CapsulePairs.clear();
    auto indexOf = [this](SphereCollider* collider) {
        auto at = std::find(m_UniqueSpheres.begin(), m_UniqueSpheres.end(), collider);
        if (at != m_UniqueSpheres.end())
            return uint32_t(at - m_UniqueSpheres.begin());
        m_UniqueSpheres.push_back(collider);
        return uint32_t(m_UniqueSpheres.size() - 1);
    };
    for (const ClothSphereColliderPair& pair : m_SphereColliders)
    {
        // An ID that resolves to nothing or to another type becomes null; the pair then adds just
        // its other sphere, if that one is live.
        SphereCollider* first = dynamic_cast<SphereCollider*>(DereferenceInstanceID(pair.first));
        SphereCollider* second = dynamic_cast<SphereCollider*>(DereferenceInstanceID(pair.second));
        uint32_t a = 0, b = 0;
        if (first != nullptr)
            a = indexOf(first);
        if (second != nullptr)
            b = indexOf(second);
        if (first != nullptr && second != nullptr && first != second)
        {
            m_CapsulePairs.push_back(a);
            m_CapsulePairs.push_back(b);
        }
    }
    // No capsule collider class exists, so no capsule collider adds spheres.
    UpdateCollisionSpheres();
    // Runs after the spheres are uploaded, since capsules refer to them by index.
    for (size_t i = 0; i + 1 < m_CapsulePairs.size(); i += 2)
        m_KitCloth->addCollisionCapsule(m_CapsulePairs[i], m_CapsulePairs[i + 1]);
}

void Cloth::UpdateCollisionSpheres()
{
    if (m_KitCloth == nullptr)
        return;
    SkinnedMeshRenderer* renderer = FindRenderer();
    Transform* root = renderer != nullptr ? renderer->GetActualRootBone() : nullptr;
    if (root == nullptr)
        return;
    // The kit cloth's pose has no scale, so the scale-free matrix is the matching one, and world
    // radii can be used unchanged.
    const Matrix4x4f toRoot = root->GetWorldToLocalMatrixNoScale();
    std::vector<kit::ClothSphere> spheres;
    spheres.reserve(m_UniqueSpheres.size());
    // Keeps the order of m_UniqueSpheres, because the capsules already given to the kit hold
    // indices into it.
    for (SphereCollider* collider : m_UniqueSpheres)
    {
        kit::ClothSphere sphere;
        sphere.pos = ToKit(toRoot.MultiplyPoint3(collider->GetWorldCenter()));
        sphere.radius = collider->GetWorldRadius();
        spheres.push_back(sphere);
    }
    m_KitCloth->setCollisionSpheres(spheres.empty() ? nullptr : spheres.data(), uint32_t(spheres.size()));
}

// Runs before the scene steps. The skinned data and the particles are exchanged without any
// transform, so the positions must be in the root's unscaled space, the one RootPose describes.
void Cloth::UpdateFromSkinning(const Vector3f* positions, const Vector3f* normals, int stride)
{
    SkinnedMeshRenderer* renderer = FindRenderer();
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    // A swapped or resized mesh invalidates the remap and particles, so the cloth is rebuilt. A
    // missing mesh takes this path too, which releases the old cloth.
    if (mesh == nullptr || mesh->GetInstanceID() != m_Mesh || mesh->GetVertexCount() != m_MeshVertexCount)
        Create();
    // Past this line mesh is not null: without one, Create has just left m_KitCloth null.
    if (m_KitCloth == nullptr || positions == nullptr || stride <= 0)
        return;
    renderer = FindRenderer();
    Transform* root = renderer != nullptr ? renderer->GetActualRootBone() : nullptr;
    if (root == nullptr)
        return;
    const uint8_t* skinned = reinterpret_cast<const uint8_t*>(positions);
    const uint8_t* skinnedNormals = reinterpret_cast<const uint8_t*>(normals);
    // The smaller count keeps the loops inside both the vertex data and the remap.
    const uint32_t vertexCount = std::min<uint32_t>(m_MeshVertexCount, uint32_t(m_VertexRemap.size()));
    const size_t particleCount = m_KitCloth->getNbParticles();

    // A target pose is reached over the next step, so the root's movement acts on the cloth as
    // inertia.
    m_KitCloth->setTargetPose(RootPose(*root));
    // Snaps the cloth to the skinned pose on a requested reset, and on every call outside play.
    if (m_ResetPending || !IsGamePlaying())
    {
        m_ResetPending = false;
        // Works on a copy of the current particles so that only positions change and pinned
        // particles keep their zero inverse weight.
        std::vector<kit::ClothParticle> particles(m_KitCloth->getParticles(), m_KitCloth->getParticles() + particleCount);
        for (uint32_t v = 0; v < vertexCount; ++v)
            particles[m_VertexRemap[v]].pos = ToKit(At(skinned, stride, v));
        m_KitCloth->setParticles(particles.data(), nullptr);
        // Places the cloth at once rather than over the step, and clearing the inertia afterwards
        // keeps the jump from flinging the particles.
        m_KitCloth->setGlobalPose(RootPose(*root));
        m_KitCloth->clearInertia();
    }

    const float s = MeanScale(*root);
    std::vector<kit::ClothSphere> motion(particleCount);
    bool constrained = false;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const uint32_t p = m_VertexRemap[v];
        const float maxDistance = m_Coefficients[p].maxDistance;
        motion[p].pos = ToKit(At(skinned, stride, v));
        // Each particle may move within this sphere around its skinned position: maxDistance 0.1
        // at scale 2 gives a radius of 0.2. The sentinel bypasses the multiplication, which would
        // change it. Where vertices share a particle, the last one sets the sphere.
        motion[p].radius = maxDistance == kUnconstrained ? kUnconstrained : maxDistance * s;
        constrained = constrained || maxDistance != kUnconstrained;
    }
    // With no limited particle the constraints would only cost time. A simulation weight other
    // than 1 still needs them, because ReadBack blends towards the centres of these spheres.
    if (constrained || m_SimulationWeight != 1.0f)
        m_KitCloth->setMotionConstraints(motion.data());
    else if (m_KitCloth->hasMotionConstraints())
        m_KitCloth->setMotionConstraints(nullptr);

    // Separation spheres are offset along the normals, so without normals the constraints are left
    // as they are.
    if (skinnedNormals != nullptr)
    {
        const Vector3f extents = mesh->GetBounds().m_Extent;
        const float meshExtent = Magnitude(extents);
        std::vector<kit::ClothSphere> separation(particleCount);
        bool finite = false;
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const uint32_t p = m_VertexRemap[v];
            const ClothCoefficient& c = m_Coefficients[p];
            // The mesh extent caps the radius; for an unlimited maxDistance the doubling overflows
            // to infinity and the cap is what remains.
            const float d = std::min(meshExtent, 2.0f * c.maxDistance);
            const float r = c.collisionSphereDistance == kUnconstrained ? kUnconstrained : c.collisionSphereDistance + d;
            if (r == kUnconstrained)
            {
                separation[p].pos = ToKit(At(skinned, stride, v));
                separation[p].radius = d;
                continue;
            }
            finite = true;
            // Puts the sphere behind the surface, and the kit keeps the particle outside it. At
            // scale 1, with maxDistance 0.1, collisionSphereDistance 0.05 and a large mesh, d is
            // 0.2 and r is 0.25, so the sphere's front lies 0.05 behind the skinned position.
            separation[p].pos = ToKit(At(skinned, stride, v) - At(skinnedNormals, stride, v) * r);
            separation[p].radius = s * d;
        }
        if (finite)
            m_KitCloth->setSeparationConstraints(separation.data());
        else if (m_KitCloth->hasSeparationConstraints())
            m_KitCloth->setSeparationConstraints(nullptr);
    }

    // Only the pointers are kept, so the caller's buffers must stay alive and in place until
    // ReadBack has written to them.
    m_SkinnedPositions = skinned;
    m_SkinnedNormals = skinnedNormals;
    m_SkinnedStride = stride;
    // Colliders and root may have moved since the last frame, so the spheres are placed anew; the
    // capsules follow through their indices.
    UpdateCollisionSpheres();
}

// Runs after the scene has stepped, on the buffers given to the last UpdateFromSkinning.
void Cloth::ReadBack()
{
    if (m_KitCloth == nullptr || m_SkinnedPositions == nullptr)
        return;
    const uint32_t particleCount = m_KitCloth->getNbParticles();
    const kit::ClothParticle* particles = m_KitCloth->getParticles();
    const kit::ClothSphere* constraints =
        m_SimulationWeight != 1.0f && m_KitCloth->hasMotionConstraints() ? m_KitCloth->getMotionConstraints() : nullptr;
    m_ParticlePositions.resize(particleCount);
    for (uint32_t p = 0; p < particleCount; ++p)
    {
        const Vector3f simulated = FromKit(particles[p].pos);
        // A weight of 1 is pure simulation and 0 the skinned pose. At 0.25, a simulated 2 and a
        // skinned 4 give 0.5 + 3 = 3.5.
        m_ParticlePositions[p] = constraints != nullptr
                                     ? simulated * m_SimulationWeight + FromKit(constraints[p].pos) * (1.0f - m_SimulationWeight)
                                     : simulated;
    }
    const uint32_t vertexCount = std::min<uint32_t>(m_MeshVertexCount, uint32_t(m_VertexRemap.size()));
    // Vertices that share a particle receive the same position, so the surface does not open along
    // their seams.
    for (uint32_t v = 0; v < vertexCount; ++v)
        WritableAt(m_SkinnedPositions, m_SkinnedStride, v) = m_ParticlePositions[m_VertexRemap[v]];
    if (m_SkinnedNormals != nullptr)
    {
        // Must follow the loop over the particles, since the normals are computed from the blended
        // positions.
        ComputeParticleNormals();
        for (uint32_t v = 0; v < vertexCount; ++v)
            WritableAt(m_SkinnedNormals, m_SkinnedStride, v) = m_ParticleNormals[m_VertexRemap[v]];
    }
    StoreBounds();
}

// --- Parameters

void Cloth::ApplyParameters()
{
    // Each call passes a stored value back through its own setter, which checks it again and, now
    // that a kit cloth exists, hands it to the kit.
    SetBendingStiffness(m_BendingStiffness);
    SetStretchingStiffness(m_StretchingStiffness);
    SetUseTethers(m_UseTethers);
    SetUseGravity(m_UseGravity);
    SetDamping(m_Damping);
    SetInertiaScale(m_InertiaScale);
    SetFriction(m_Friction);
    SetCollisionMassScale(m_CollisionMassScale);
    SetUseContinuousCollision(m_UseContinuousCollision);
    SetUseVirtualParticles(m_UseVirtualParticles);
    SetSolverFrequency(m_SolverFrequency);
    SetSleepThreshold(m_SleepThreshold);
}

void Cloth::SetBendingStiffness(float value)
{
    m_BendingStiffness = CheckUnit(value);
    if (m_KitCloth == nullptr)
        return;
    // Reads the current configuration first so that only the stiffness changes; the stretching and
    // tether setters do the same.
    kit::ClothStretchConfig config = m_KitCloth->getStretchConfig(kit::ClothPhase::Bending);
    config.stiffness = m_BendingStiffness;
    m_KitCloth->setStretchConfig(kit::ClothPhase::Bending, config);
}

void Cloth::SetStretchingStiffness(float value)
{
    if (value <= 0.0f)
    {
        ErrorString("value must be greater than 0");
        value = 0.0f;
    }
    else if (value > 1.0f)
    {
        ErrorString("value must be smaller than or equal to 1");
        value = 1.0f;
    }
    m_StretchingStiffness = value;
    if (m_KitCloth == nullptr)
        return;
    // The kit takes no zero stiffness: a stored 0 reaches it as the least positive value.
    const float stiffness = std::max(value, std::numeric_limits<float>::min());
    for (kit::ClothPhase phase : {kit::ClothPhase::Vertical, kit::ClothPhase::Horizontal})
    {
        kit::ClothStretchConfig config = m_KitCloth->getStretchConfig(phase);
        config.stiffness = stiffness;
        m_KitCloth->setStretchConfig(phase, config);
    }
}

void Cloth::SetUseTethers(bool value)
{
    m_UseTethers = value;
    if (m_KitCloth == nullptr)
        return;
    kit::ClothTetherConfig config = m_KitCloth->getTetherConfig();
    // Tethers tie free particles to fixed ones, so they are switched on only if Create found a
    // fixed particle. The wish itself stays in m_UseTethers.
    config.stiffness = value && m_FabricHasFixedParticles ? 1.0f : 0.0f;
    // A limit of 1 lets a tether reach its rest length and no further.
    config.stretchLimit = 1.0f;
    m_KitCloth->setTetherConfig(config);
}

void Cloth::SetUseGravity(bool value)
{
    m_UseGravity = value;
    // The kit's flag disables gravity, hence the negation.
    if (m_KitCloth != nullptr)
        m_KitCloth->setActorFlag(kit::kActorDisableGravity, !value);
}

void Cloth::SetDamping(float value)
{
    m_Damping = CheckUnit(value);
    if (m_KitCloth != nullptr)
        m_KitCloth->setDampingCoefficient(kit::Vec3(m_Damping, m_Damping, m_Damping));
}

void Cloth::SetInertiaScale(float value)
{
    // Stored without a range check; the same factor serves all axes of both linear and angular
    // motion.
    m_InertiaScale = value;
    if (m_KitCloth == nullptr)
        return;
    m_KitCloth->setLinearInertiaScale(kit::Vec3(value, value, value));
    m_KitCloth->setAngularInertiaScale(kit::Vec3(value, value, value));
}

void Cloth::SetFriction(float value)
{
    m_Friction = CheckUnit(value);
    if (m_KitCloth != nullptr)
        m_KitCloth->setFrictionCoefficient(m_Friction);
}

void Cloth::SetCollisionMassScale(float value)
{
    m_CollisionMassScale = CheckNonNegative(value);
    if (m_KitCloth != nullptr)
        m_KitCloth->setCollisionMassScale(m_CollisionMassScale);
}

void Cloth::SetUseContinuousCollision(bool value)
{
    m_UseContinuousCollision = value;
    if (m_KitCloth != nullptr)
        m_KitCloth->setClothFlag(kit::kClothSweptContact, value);
}

void Cloth::SetUseVirtualParticles(bool value)
{
    m_UseVirtualParticles = value;
    if (m_KitCloth == nullptr)
        return;
    if (!value)
    {
        // Zero counts remove the virtual particles set earlier.
        m_KitCloth->setVirtualParticles(0, nullptr, 0, nullptr);
        return;
    }
    const uint32_t triangles = uint32_t(m_Triangles.size() / 3);
    std::vector<uint32_t> indices;
    indices.reserve(size_t(triangles) * 4);
    for (uint32_t t = 0; t < triangles; ++t)
    {
        // The kit expects four numbers per virtual particle: three particle indices and an index
        // into the weight table. The table has a single entry, so the last is 0, and the triangle
        // 4, 7, 9 becomes 4, 7, 9, 0.
        indices.push_back(m_Triangles[3 * t]);
        indices.push_back(m_Triangles[3 * t + 1]);
        indices.push_back(m_Triangles[3 * t + 2]);
        indices.push_back(0);
    }
    // Equal weights put the virtual particle at the triangle's centroid: corners (0, 0), (3, 0)
    // and (0, 3) give (1, 1).
    const kit::Vec3 third(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
    m_KitCloth->setVirtualParticles(triangles, indices.data(), 1, &third);
}

void Cloth::SetSolverFrequency(uint32_t value)
{
    if (value == 0)
    {
        ErrorString("value must be greater than or equal to 1");
        value = 1;
    }
    m_SolverFrequency = value;
    // The frequency counts solver iterations per second, not per step: 300 with 60 steps a second
    // means about 5 in each.
    if (m_KitCloth != nullptr)
        m_KitCloth->setSolverFrequency(float(value));
}

void Cloth::SetSleepThreshold(float value)
{
    m_SleepThreshold = CheckNonNegative(value);
    // Cloth moving slower than this speed may fall asleep, so a larger value lets it come to rest
    // sooner.
    if (m_KitCloth != nullptr)
        m_KitCloth->setSleepLinearVelocity(m_SleepThreshold);
}
