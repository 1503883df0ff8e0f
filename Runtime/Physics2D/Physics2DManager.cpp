/*
 * Runs the fixed 2D step and carries its results to the transforms, then smooths them between
 * steps. A step saves the old poses, advances the Box2D world, applies pending velocities, writes
 * the poses of awake bodies, breaks overloaded joints and reports contacts, in that order.
 * UpdatePoses later blends or extrapolates from the poses the step left in each body's pose
 * record. The same object answers ray and particle casts, and the create and destroy functions
 * publish it to the other modules and withdraw it.
 */
#include "Runtime/Physics2D/Physics2DManager.h"

#include <algorithm>
#include <cmath>

#include <box2d/b2_body.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DBindings.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Settings/TimeManager.h"

namespace
{
// The one instance, from CreatePhysics2DManager to DestroyPhysics2DManager. The particle query is
// a plain function without an object, so it reaches the manager through this.
Physics2DManager* s_Manager = nullptr;

bool IsFinite(float value)
{
    return std::isfinite(value);
}

float TwistAboutZ(const Quaternionf& q)
{
    // A turn about z stores the sine and cosine of half its angle in z and w, hence the factor 2:
    // z = w = 0.7071 gives 2 * pi/4 = pi/2.
    return 2.0f * std::atan2(q.z, q.w);
}

Quaternionf RotationAboutZ(float angle)
{
    return Quaternionf(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
}

// The present rotation with its twist about z replaced by angle.
Quaternionf WithTwist(Quaternionf present, float angle)
{
    // A rotation about z alone is all twist: the result is the new twist.
    if (present.x == 0.0f && present.y == 0.0f)
        return RotationAboutZ(angle);
    // q and -q are the same rotation. With w not negative the measured twist stays within -pi to
    // pi.
    if (present.w < 0.0f)
        present = -present;
    // Multiplying a z rotation from the left adds to the twist and keeps the tilt: with a present
    // twist of 0.5 and a target of 0.8, the body is turned by 0.3.
    return RotationAboutZ(angle - TwistAboutZ(present)) * present;
}

Transform* TransformOf(Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
}
}

Physics2DManager::Physics2DManager() = default;

Physics2DManager::~Physics2DManager()
{
    // The nodes live inside the components, so clearing frees nothing. It resets their links, and
    // a component destroyed later finds its node already out of the list.
    for (auto& list : m_BodyLists)
        list.Clear();
    m_FixedStepComponents.Clear();
    m_Joints.Clear();
    m_InterpolatedBodies.Clear();
}

void Physics2DManager::AddRigidbody(Rigidbody2D& body, int listIndex)
{
    // Out-of-range indices are clamped rather than refused: -1 goes to list 0, 64 to list 63.
    if (listIndex < 0)
        listIndex = 0;
    if (listIndex >= kBodyListCount)
        listIndex = kBodyListCount - 1;
    // PushBack unlinks the node first, so adding a body again moves it instead of listing it
    // twice.
    m_BodyLists[listIndex].PushBack(body.m_BodyNode);
    m_RebuildInterpolated = 1;
}

void Physics2DManager::StepSimulation()
{
    const TimeManager* time = GetTimeManagerPtr();
    StepSimulationWith(time != nullptr ? time->GetFixedDeltaTime() : 0.02f);
}

void Physics2DManager::StepSimulationWith(float dt)
{
    b2World* world = GetBox2DWorld();
    if (world == nullptr)
        return;
    // 1. Fixed-step components. The next node is read first: a component may
    // unlink itself.
    for (auto* node = m_FixedStepComponents.First(); node != m_FixedStepComponents.End();)
    {
        auto* next = node->next;
        if (node->owner->m_Rigidbody != nullptr)
            node->owner->FixedStep(dt);
        node = next;
    }
    // 2. Remember the pose interpolation starts from.
    for (auto* node = m_InterpolatedBodies.First(); node != m_InterpolatedBodies.End(); node = node->next)
    {
        PoseRecord2D& pose = *node->owner;
        Rigidbody2D& body = *pose.owner;
        if (body.m_Body == nullptr || !body.m_Body->IsEnabled())
            continue;
        if (body.m_Interpolate != kInterpolateNone)
        {
            // currentPosition still holds what the last step wrote, so this copy has to come
            // before the world step and the pose writing. For a body that has fallen asleep both
            // poses become equal.
            pose.previousPosition = pose.currentPosition;
            pose.previousRotation = pose.currentRotation;
            pose.hasPreviousPose = 1;
        }
        else
            pose.hasPreviousPose = 0;
    }
    // 3. The world step.
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    world->Step(dt, settings != nullptr ? settings->GetEffectiveVelocityIterations() : 8,
                settings != nullptr ? settings->GetEffectivePositionIterations() : 3);
    // 4-7. Poses back to the transforms, without rebuilding colliders.
    SetColliderTransformMessages(false);
    // The list is emptied here and filled again in the walk below, which visits all bodies anyway.
    // PushFront leaves it in reverse order of the walk.
    if (m_RebuildInterpolated)
        m_InterpolatedBodies.Clear();
    for (auto& list : m_BodyLists)
    {
        for (auto* node = list.First(); node != list.End();)
        {
            auto* next = node->next;
            Rigidbody2D& body = *node->owner;
            if (body.m_Body != nullptr && body.m_Body->IsEnabled())
            {
                // Comes before the awake test: a pending velocity other than zero wakes the body,
                // so its pose is written in this same pass. The velocity itself moves the body
                // only from the next world step on.
                ApplyPendingVelocities(body);
                if (m_RebuildInterpolated && body.m_Interpolate != kInterpolateNone)
                    m_InterpolatedBodies.PushFront(body.m_Pose.link);
                // A sleeping body has not moved, so its transform is left alone.
                if (body.m_Body->IsAwake())
                    WriteBodyPose(body);
            }
            node = next;
        }
    }
    m_RebuildInterpolated = 0;
    // Switched back on before joints break and messages go out, so that transforms moved by
    // message receivers reach the colliders again.
    SetColliderTransformMessages(true);
    // 8. Joints over their limits.
    BreakJoints(dt);
    // 9. Messages, with immediate destruction refused.
    const int saved = IsImmediateDestructionDisallowed();
    // The value found on entry is put back afterwards, so a caller that had already refused
    // destruction keeps its refusal.
    SetImmediateDestructionDisallowed(1);
    if (CollisionListener2D* listener = GetCollisionListener2D())
        listener->ReportContacts();
    SetImmediateDestructionDisallowed(saved);
}

void Physics2DManager::ApplyPendingVelocities(Rigidbody2D& rigidbody)
{
    b2Body* body = rigidbody.m_Body;
    PoseRecord2D& pose = rigidbody.m_Pose;
    if (pose.linearVelocityPending)
    {
        // Cleared whatever the body type: on a static body the request is dropped, not kept for a
        // later change of type.
        pose.linearVelocityPending = 0;
        if (body->GetType() != b2_staticBody)
        {
            const Vector2f v = pose.pendingLinearVelocity;
            // A zero velocity is still set below but does not wake a sleeping body.
            if (SqrMagnitude(v) > 0.0f)
                body->SetAwake(true);
            body->SetLinearVelocity(b2Vec2(v.x, v.y));
        }
        // Drag reaches the body here, together with a pending velocity.
        body->SetLinearDamping(rigidbody.m_LinearDrag);
    }
    if (pose.angularVelocityPending)
    {
        pose.angularVelocityPending = 0;
        // A body with fixed rotation drops the request as a static one does.
        if (body->GetType() != b2_staticBody && !body->IsFixedRotation())
        {
            const float w = pose.pendingAngularVelocity;
            if (w * w > 0.0f)
                body->SetAwake(true);
            body->SetAngularVelocity(w);
        }
        body->SetAngularDamping(rigidbody.m_AngularDrag);
    }
}

void Physics2DManager::WriteBodyPose(Rigidbody2D& rigidbody)
{
    b2Body* body = rigidbody.m_Body;
    b2Vec2 position = body->GetPosition();
    float angle = body->GetAngle();
    // One NaN or infinite component is enough to reset the whole pose.
    if (!IsFinite(position.x) || !IsFinite(position.y) || !IsFinite(angle))
    {
        // A blown-up body restarts at the origin, at rest.
        body->SetTransform(b2Vec2(0.0f, 0.0f), 0.0f);
        if (body->GetType() != b2_staticBody)
            body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        if (!body->IsFixedRotation())
            body->SetAngularVelocity(0.0f);
        dynamic_array<Joint2D*, kMemTempAlloc> joints;
        // Recreating a joint changes the body's edge list, so the joints are collected first and
        // rebuilt in a second loop. Joints without user data, such as those UpdateConstraints
        // makes, are skipped.
        for (b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next)
            if (Joint2D* joint = reinterpret_cast<Joint2D*>(edge->joint->GetUserData().pointer))
                joints.push_back(joint);
        for (Joint2D* joint : joints)
            joint->RecreateJoint();
        // Read again so that the transform gets the reset pose, not the values that failed the
        // test.
        position = body->GetPosition();
        angle = body->GetAngle();
    }
    Transform* transform = TransformOf(rigidbody);
    if (transform == nullptr)
        return;
    Vector3f worldPosition;
    Quaternionf worldRotation;
    transform->GetPositionAndRotation(worldPosition, worldRotation);
    // The simulation has no depth, so z stays the transform's own: a body at (3, 4) under a
    // transform with z = 7 is written as (3, 4, 7).
    const Vector3f newPosition(position.x, position.y, worldPosition.z);
    const Quaternionf newRotation = WithTwist(worldRotation, angle);
    PoseRecord2D& pose = rigidbody.m_Pose;
    // Raised around the write so that the manager's own move can be told from one made by other
    // code.
    pose.writing = 1;
    transform->SetPositionAndRotation(newPosition, newRotation);
    // The current pose is the simulated one and is set only here. The last written pose also
    // changes in UpdatePoses, so the two differ between steps.
    pose.currentPosition = pose.lastWrittenPosition = newPosition;
    pose.currentRotation = pose.lastWrittenRotation = newRotation;
    pose.writing = 0;
}

void Physics2DManager::BreakJoints(float dt)
{
    for (auto* node = m_Joints.First(); node != m_Joints.End();)
    {
        auto* next = node->next;
        Joint2D& joint = *node->owner;
        node = next;
        bool breaks = false;
        // An infinite limit skips the reaction query. The comparison is strict: with a limit of
        // 10, a reaction of 10 holds and 10.5 breaks.
        if (joint.m_BreakForce != INFINITY)
            breaks = Magnitude(joint.GetReactionForce(dt)) > joint.m_BreakForce;
        // The magnitude: a strong torque in either direction breaks the joint.
        if (!breaks && joint.m_BreakTorque != INFINITY)
            breaks = std::fabs(joint.GetReactionTorque(dt)) > joint.m_BreakTorque;
        if (!breaks)
            continue;
        // The message can run code that destroys the joint. After sending, the joint is therefore
        // looked up by this ID and the old reference is not used again.
        const InstanceID id = joint.GetInstanceID();
        SetImmediateDestructionDisallowed(1);
        if (GameObject* gameObject = joint.GetGameObjectPtr())
        {
            MessageData data = MessageData::FromObject(&joint, kClassJoint2D);
            gameObject->SendEngineMessage(kOnJointBreak2D, data);
        }
        SetImmediateDestructionDisallowed(0);
        Joint2D* still = ObjectCast<Joint2D>(FindObjectInMap(id));
        // Destroyed only if the lookup still finds a joint on a game object.
        if (still != nullptr && still->GetGameObjectPtr() != nullptr)
            DestroyObjectChecked(still);
    }
}

void Physics2DManager::UpdatePoses()
{
    if (m_InterpolatedBodies.IsEmpty())
        return;
    const TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return;
    SetColliderTransformMessages(false);
    // Time since the last fixed step. At time 1.03 with fixed time 1.02 and a fixed delta of 0.02,
    // elapsed is 0.01 and t is 0.5.
    const float elapsed = static_cast<float>(time->GetCurTime()) - static_cast<float>(time->GetFixedTime());
    const float fixedDelta = time->GetFixedDeltaTime();
    // Without a positive fixed delta, t is 1 and interpolation shows the current pose. The cap at
    // 1 affects interpolation only; extrapolation uses elapsed as it is.
    float t = fixedDelta > 0.0f ? elapsed / fixedDelta : 1.0f;
    if (t > 1.0f)
        t = 1.0f;
    for (auto* node = m_InterpolatedBodies.First(); node != m_InterpolatedBodies.End(); node = node->next)
    {
        PoseRecord2D& pose = *node->owner;
        Rigidbody2D& rigidbody = *pose.owner;
        b2Body* body = rigidbody.m_Body;
        // hasPreviousPose is set at the start of a step, so a body that has just joined the list
        // waits for the next step before it is smoothed. Sleeping bodies keep the pose last
        // written.
        if (body == nullptr || !body->IsEnabled() || rigidbody.m_Interpolate == kInterpolateNone || !pose.hasPreviousPose ||
            !body->IsAwake())
            continue;
        Vector3f position;
        Quaternionf rotation;
        if (rigidbody.m_Interpolate == kExtrapolate)
        {
            // The getter prefers a pending velocity, so a change made since the step shows at
            // once. From x = 2 at velocity 3, an elapsed time of 0.01 gives 2.03.
            const Vector2f velocity = rigidbody.GetLinearVelocity();
            position = Vector3f(pose.currentPosition.x + elapsed * velocity.x, pose.currentPosition.y + elapsed * velocity.y, 0.0f);
            const float angle = rigidbody.GetAngularVelocity() * elapsed;
            // A turn this small is skipped and the stored rotation is used unchanged.
            rotation = std::fabs(angle) > 1e-6f ? RotationAboutZ(angle) * pose.currentRotation : pose.currentRotation;
        }
        else if (rigidbody.m_Interpolate == kInterpolate)
        {
            // A current time behind the fixed time makes t negative; the body then stays at the
            // previous pose instead of running backwards past it.
            const float s = t < 0.0f ? 0.0f : t;
            // The shown pose trails the simulation by up to one step: from x = 1 to x = 2 with s =
            // 0.5 it is 1.5.
            position = pose.previousPosition + (pose.currentPosition - pose.previousPosition) * s;
            rotation = QuaternionSlerp(pose.previousRotation, pose.currentRotation, s);
        }
        else
            continue;
        Transform* transform = TransformOf(rigidbody);
        if (transform == nullptr)
            continue;
        // Depth comes from the live transform, so a z changed between steps is kept.
        position.z = transform->GetPosition().z;
        pose.writing = 1;
        transform->SetPositionAndRotation(position, rotation);
        // The current pose must stay untouched here, or the next step would start interpolating
        // from a smoothed pose instead of the simulated one.
        pose.lastWrittenPosition = position;
        pose.lastWrittenRotation = rotation;
        pose.writing = 0;
    }
    SetColliderTransformMessages(true);
}

namespace
{
// World collision of particle systems against 2D colliders: one circle cast
// per particle ray; the hit point is the circle's centre at contact. The
// collision jobs of several systems may ask at once: one at a time.
NonRecursiveMutex s_ParticleCastLock;

int IntersectParticles2D(const ParticleRay* rays, int count, ParticleRayHit* hits, uint32_t layerMask, int)
{
    // Without a manager the answer is -1, which differs from 0 for no hits.
    Physics2DManager* manager = s_Manager;
    if (manager == nullptr)
        return -1;
    dynamic_array<ParticleCollisionInput2D, kMemTempAlloc> inputs(static_cast<size_t>(count));
    dynamic_array<ParticleCollisionOutput2D, kMemTempAlloc> outputs(static_cast<size_t>(count));
    // Hits come back packed, so entry i of the result need not belong to ray i. The index copied
    // here tells which particle was hit.
    for (int i = 0; i < count; ++i)
        inputs[size_t(i)] = ParticleCollisionInput2D{rays[i].index, rays[i].start, rays[i].end, rays[i].radius};
    int n = 0;
    {
        // Only the cast is under the lock; the input and output arrays belong to this call alone.
        NonRecursiveMutex::AutoLock lock(s_ParticleCastLock);
        // Each ray gives at most one hit, so count outputs are enough; count - 1 as the last index
        // allows them all.
        n = manager->CollideParticles(inputs.data(), count, outputs.data(), count, int(layerMask), count - 1);
    }
    for (int i = 0; i < n; ++i)
    {
        const ParticleCollisionOutput2D& out = outputs[size_t(i)];
        hits[i] = ParticleRayHit{out.particleIndex, out.position, out.normal, out.colliderInstanceID, out.bodyInstanceID};
    }
    return n;
}
} // namespace

void CreatePhysics2DManager()
{
    if (s_Manager != nullptr)
        return;
    s_Manager = VELMO_NEW(Physics2DManager, kMemPhysics2D)();
    // From here the object is reachable through the module slot, the particle query and the world.
    // DestroyPhysics2DManager has to undo all three.
    SetIPhysics2D(s_Manager);
    GetParticleCollisionQueries().intersect2D = &IntersectParticles2D;
    if (Physics2DWorld* world = GetPhysics2DWorld())
        world->module = s_Manager;
}

void DestroyPhysics2DManager()
{
    if (s_Manager == nullptr)
        return;
    // The world's pointer is cleared only if it still names this manager. All of the published
    // pointers go before the object is deleted.
    if (Physics2DWorld* world = GetPhysics2DWorld(); world != nullptr && world->module == s_Manager)
        world->module = nullptr;
    SetIPhysics2D(nullptr);
    GetParticleCollisionQueries().intersect2D = nullptr;
    VELMO_DELETE(s_Manager, kMemPhysics2D);
    s_Manager = nullptr;
}

void RegisterPhysics2DClasses()
{
    RegisterPhysics2DSettingsClassCallbacks();
    RegisterCollider2DClassCallbacks();
    RegisterPhysics2DBindings();
}

bool Physics2DManager::IntersectRay(const Ray& ray, float distance, int layerMask, RaycastHit2D& outHit)
{
    RaycastHits2D hits;
    // On a miss outHit is left as the caller passed it.
    if (IntersectRayAll(ray, layerMask, hits, distance) == 0)
        return false;
    outHit = hits[0];
    return true;
}

GameObject* Physics2DManager::GetHitGameObject(const RaycastHit2D& hit)
{
    if (hit.collider == nullptr)
        return nullptr;
    // A collider attached to a body reports the body's game object, which may differ from the
    // collider's own.
    if (Rigidbody2D* body = hit.collider->FindAttachedRigidbody(false))
        return body->GetGameObjectPtr();
    return hit.collider->GetGameObjectPtr();
}

GameObject* Physics2DManager::IntersectRayGameObject(const Ray& ray, float distance, int layerMask)
{
    RaycastHit2D hit = {};
    return IntersectRay(ray, distance, layerMask, hit) ? GetHitGameObject(hit) : nullptr;
}

int Physics2DManager::CollideParticles(const ParticleCollisionInput2D* inputs, int inputCount, ParticleCollisionOutput2D* outputs,
                                       int outputCount, int layerMask, int lastIndex)
{
    // Nothing is written past the last index or the output's end.
    const int capacity = std::min(lastIndex + 1, outputCount);
    // The capacity is the smaller bound: a last index of 4 allows five entries, but an output of 3
    // limits it to 3.
    if (inputs == nullptr || outputs == nullptr || capacity <= 0)
        return 0;
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    const float slop = settings != nullptr ? settings->GetEffectiveMinPenetration() : 0.01f;
    int written = 0;
    for (int i = 0; i < inputCount; ++i)
    {
        const ParticleCollisionInput2D& input = inputs[i];
        const Vector2f start(input.start.x, input.start.y);
        const Vector2f delta = Vector2f(input.end.x, input.end.y) - start;
        RaycastHit2D hit;
        // The circle travels exactly from start to end, as delta gives the direction and its
        // length the distance. The infinite bounds leave depth unrestricted.
        if (CircleCast2D(start, delta, layerMask, &hit, 1, input.radius, Magnitude(delta), -INFINITY, INFINITY) == 0)
            continue;
        ParticleCollisionOutput2D& output = outputs[written];
        output.particleIndex = input.particleIndex;
        // The centre is moved off the surface along the normal: a centroid of (1, 2) with normal
        // (0, 1) and slop 0.01 gives (1, 2.01). Depth is taken from the ray's end.
        output.position = Vector3f(hit.centroid.x + slop * hit.normal.x, hit.centroid.y + slop * hit.normal.y, input.end.z);
        output.normal = Vector3f(hit.normal.x, hit.normal.y, 0.0f);
        output.colliderInstanceID = hit.collider->GetInstanceID();
        Rigidbody2D* body = hit.collider->FindAttachedRigidbody(false);
        // Without a body both IDs are the collider's.
        output.bodyInstanceID = body != nullptr ? body->GetInstanceID() : hit.collider->GetInstanceID();
        // Once the output is full the remaining inputs are not cast.
        if (++written == capacity)
            return written;
    }
    return written;
}
