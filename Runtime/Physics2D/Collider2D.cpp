/*
 * Keeps a collider's Box2D fixtures on the right body and rebuilds them when what they were made
 * from changes. Registration, transform messages and outside callers can all lead to
 * RecreateShapes, which wakes the neighbours, destroys the old fixtures and lets the concrete
 * class build new ones. That class takes body and matrix from ComputeShapeToBodyMatrix, adds
 * fixtures through CreateShape and records the outcome with StoreBuildState, the record
 * TransformChanged compares against. All fixtures of one collider must sit on the same body, since
 * the code asks only the first one for it.
 */
#include "Runtime/Physics2D/Collider2D.h"

#include <cmath>

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DComponents.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DWorld.h"

namespace
{
// The angle about z of a rotation: 2·atan2(z, w) of the quaternion with a
// non-negative w.
float TwistAboutZ(Quaternionf q)
{
    // A quaternion and its negative are the same rotation, but not the same angle here. For z = w
    // = -0.7071 the flip gives 90 degrees; without it the result would be -270.
    if (q.w < 0.0f)
        q = -q;
    return 2.0f * std::atan2(q.z, q.w);
}

Matrix4x4f RotationAboutZ(float angle)
{
    Matrix4x4f m;
    m.SetIdentity();
    const float c = std::cos(angle), s = std::sin(angle);
    m.Get(0, 0) = c;
    m.Get(0, 1) = -s;
    m.Get(1, 0) = s;
    m.Get(1, 1) = c;
    return m;
}

// Treats leftOut as if it were not there, so a search moves on to the next ancestor. With needBody
// set, a component whose Box2D body does not exist yet is passed over as well.
Rigidbody2D* ActiveBodyComponent(GameObject& gameObject, Rigidbody2D* leftOut, bool needBody)
{
    Rigidbody2D* body = static_cast<Rigidbody2D*>(gameObject.FindComponentExactClassID(kClassRigidbody2D));
    if (body == nullptr || body == leftOut || !gameObject.IsActiveInHierarchy())
        return nullptr;
    if (needBody && body->m_Body == nullptr)
        return nullptr;
    return body;
}

void HandleTransformChanged(Object* receiver, int, MessageData& data)
{
    static_cast<Collider2D*>(receiver)->TransformChanged(data.intValue);
}

void HandleLayersChanged(Object* receiver, int, MessageData&)
{
    static_cast<Collider2D*>(receiver)->RefilterShapes();
}
}

Collider2D::Collider2D(MemoryLabel label)
    : Behaviour(label)
{
    m_CachedShapeToBody.SetIdentity();
}

Collider2D::~Collider2D()
{
    // Fixtures and contact records must not outlive the collider they name.
    DestroyShapes(false);
}

Collider2D* GetCollider2DOfFixture(const b2Fixture* fixture)
{
    return fixture != nullptr ? reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer) : nullptr;
}

b2Body* Collider2D::GetFirstShapeBody() const
{
    return m_Shapes.empty() ? nullptr : m_Shapes[0]->GetBody();
}

Rigidbody2D* Collider2D::FindAttachedRigidbody(bool searchHierarchy) const
{
    // A non-static body settles the answer without a look at the hierarchy. Without shapes, or on
    // a static body, the search below decides.
    if (b2Body* body = GetFirstShapeBody(); body != nullptr && body->GetType() != b2_staticBody)
        return GetRigidbody2DOfBody(body);
    if (!searchHierarchy)
        return nullptr;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return nullptr;
    for (Transform* transform = gameObject->GetTransformComponent(); transform != nullptr; transform = transform->GetParent())
    {
        if (GameObject* owner = transform->GetGameObjectPtr())
            if (Component* body = owner->FindComponentExactClassID(kClassRigidbody2D))
                return static_cast<Rigidbody2D*>(body);
    }
    return nullptr;
}

Rigidbody2D* FindRigidbody2DInParents(GameObject& gameObject, Rigidbody2D* leftOut)
{
    for (Transform* transform = gameObject.GetTransformComponent(); transform != nullptr; transform = transform->GetParent())
    {
        // A component without a Box2D body still counts here, unlike in ComputeShapeToBodyMatrix,
        // which needs a body to put fixtures on.
        if (GameObject* owner = transform->GetGameObjectPtr())
            if (Rigidbody2D* body = ActiveBodyComponent(*owner, leftOut, false))
                return body;
    }
    return nullptr;
}

Effector2D* IsEffectorComponent(Component* component)
{
    return ObjectCast<Effector2D>(component);
}

b2Body* Collider2D::ComputeShapeToBodyMatrix(Rigidbody2D* leftOut, Matrix4x4f& outMatrix) const
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    if (transform == nullptr)
    {
        outMatrix.SetIdentity();
        return GetGroundBody();
    }
    const Matrix4x4f local = transform->GetLocalToWorldMatrix();
    if (Rigidbody2D* own = ActiveBodyComponent(*gameObject, leftOut, true))
    {
        (void)own;
        // The body carries the position and the twist; the collider keeps
        // the rest (tilt, scale).
        outMatrix = RotationAboutZ(-TwistAboutZ(transform->GetRotation())) * local;
        return own->m_Body;
    }
    for (Transform* parent = transform->GetParent(); parent != nullptr; parent = parent->GetParent())
    {
        GameObject* owner = parent->GetGameObjectPtr();
        if (owner == nullptr)
            continue;
        if (Rigidbody2D* body = ActiveBodyComponent(*owner, leftOut, true))
        {
            // A Box2D body has only a position and an angle, so the parent's scale and tilt are
            // left out of this frame and stay in the resulting matrix. With an unrotated parent at
            // x = 10 and scale 2, a child at local x = 3 is at world 16 and ends up at 6 in body
            // space.
            Matrix4x4f bodyToWorld = RotationAboutZ(TwistAboutZ(parent->GetRotation()));
            bodyToWorld.SetPosition(parent->GetPosition());
            Matrix4x4f worldToBody;
            InvertAffineMatrix4x4(bodyToWorld, worldToBody);
            outMatrix = worldToBody * local;
            return body->m_Body;
        }
    }
    // No usable rigid body was found: the shapes go on the ground body in world coordinates.
    outMatrix = local;
    return GetGroundBody();
}

b2Fixture* Collider2D::CreateShape(b2Body* body, b2FixtureDef& def)
{
    if (body == nullptr)
        return nullptr;
    // Overwrites any user data in def, because GetCollider2DOfFixture casts this value back to the
    // collider. Box2D refuses new fixtures during a step, so call this between steps.
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    b2Fixture* fixture = body->CreateFixture(&def);
    m_Shapes.push_back(fixture);
    return fixture;
}

void Collider2D::StoreBuildState(const Matrix4x4f& shapeToBody, b2Body* body)
{
    m_CachedShapeToBody = shapeToBody;
    // TransformChanged derives the scale in the same way, with 1 when there is no rigid body.
    // Change both together, or unchanged transforms would look changed.
    Rigidbody2D* rigidbody = body != nullptr && body != GetGroundBody() ? GetRigidbody2DOfBody(body) : nullptr;
    Transform* bodyTransform = rigidbody != nullptr && rigidbody->GetGameObjectPtr() != nullptr
                                   ? rigidbody->GetGameObject().GetTransformComponent()
                                   : nullptr;
    m_CachedBodyScale = bodyTransform != nullptr ? bodyTransform->GetLocalScale() : Vector3f(1.0f, 1.0f, 1.0f);
}

void Collider2D::DestroyShapes(bool reportExits)
{
    if (!m_Shapes.empty())
    {
        // The listener must hear of the removal while the fixtures and their contacts still exist.
        if (CollisionListener2D* listener = GetCollisionListener2D())
            listener->MarkColliderRemoved(this, reportExits ? kContactRemoved : kContactNone);
        // The fixtures died with the world when it is already gone.
        b2Body* body = GetBox2DWorld() != nullptr ? m_Shapes[0]->GetBody() : nullptr;
        if (body != nullptr)
        {
            // The library resets the mass once per destroyed fixture; the
            // body's own reset follows so the constraint joints are rebuilt.
            for (b2Fixture* fixture : m_Shapes)
                body->DestroyFixture(fixture);
            if (body->GetType() != b2_staticBody)
            {
                if (Rigidbody2D* rigidbody = GetRigidbody2DOfBody(body))
                    rigidbody->ResetMassData();
                else
                    body->ResetMassData();
            }
        }
    }
    // An empty list makes a second call harmless, as when the destructor runs after
    // UnregisterFromManagers.
    m_Shapes.clear();
    m_Shapes.shrink_to_fit();
    m_CachedShapeToBody.SetIdentity();
}

void Collider2D::WakeTouchingBodies()
{
    b2Body* body = GetFirstShapeBody();
    if (body == nullptr)
        return;
    CollisionListener2D* listener = GetCollisionListener2D();
    // The list belongs to the body, so contacts of other colliders on it wake their bodies too.
    // Box2D also lists pairs whose bounds merely overlap. Contacts the listener marked as disabled
    // wake nobody.
    for (b2ContactEdge* edge = body->GetContactList(); edge != nullptr; edge = edge->next)
    {
        if (listener != nullptr && listener->IsContactDisabledMarked(edge->contact))
            continue;
        edge->contact->GetFixtureA()->GetBody()->SetAwake(true);
        edge->contact->GetFixtureB()->GetBody()->SetAwake(true);
    }
}

void Collider2D::RecreateShapes(bool reportExits, Rigidbody2D* leftOut)
{
    // Has to come before the fixtures are destroyed, because their contacts go with them and the
    // neighbours could no longer be found. A box resting on this collider might then stay asleep
    // in mid-air.
    WakeTouchingBodies();
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActiveInHierarchy())
    {
        DestroyShapes(false);
        return;
    }
    // Exits are reported only while the collider stays enabled; a disabled one loses its shapes
    // silently.
    DestroyShapes(reportExits && GetEnabled());
    if (GetEnabled() && GetBox2DWorld() != nullptr)
        CreateShapes(leftOut);
}

void Collider2D::RegisterWithManagers()
{
    RecreateShapes(true, nullptr);
}

void Collider2D::UnregisterFromManagers()
{
    // A disabled or deactivated collider reports no exit.
    DestroyShapes(false);
}

void Collider2D::TransformChanged(int changeMask)
{
    Physics2DManager* manager = GetPhysics2DManager();
    if (!IsRegistered() || manager == nullptr || !manager->GetColliderTransformMessages())
        return;
    if ((changeMask & kParentChanged) != 0)
    {
        // After a change of parent, a different rigid body means the fixtures are on the wrong
        // body and must move. Ground counts as null on both sides, so moving between two parents
        // without a rigid body does not rebuild here.
        b2Body* body = GetFirstShapeBody();
        Rigidbody2D* current = body != nullptr && body->GetType() != b2_staticBody ? GetRigidbody2DOfBody(body) : nullptr;
        GameObject* gameObject = GetGameObjectPtr();
        Rigidbody2D* found = gameObject != nullptr ? FindRigidbody2DInParents(*gameObject, nullptr) : nullptr;
        if (current != found)
        {
            RecreateShapes(true, nullptr);
            return;
        }
    }
    Matrix4x4f matrix;
    b2Body* body = ComputeShapeToBodyMatrix(nullptr, matrix);
    Rigidbody2D* rigidbody = body != GetGroundBody() ? GetRigidbody2DOfBody(body) : nullptr;
    Transform* bodyTransform = rigidbody != nullptr && rigidbody->GetGameObjectPtr() != nullptr
                                   ? rigidbody->GetGameObject().GetTransformComponent()
                                   : nullptr;
    const Vector3f scale = bodyTransform != nullptr ? bodyTransform->GetLocalScale() : Vector3f(1.0f, 1.0f, 1.0f);
    const Vector3f scaleChange = scale - m_CachedBodyScale;
    // Compares squared lengths, so a scale change up to 1e-5 counts as none. The body's scale is
    // checked apart from the matrix, which can hide it: doubling the body's scale while halving
    // the child's scale and offset leaves the matrix equal.
    if (Dot(scaleChange, scaleChange) <= 1e-5f * 1e-5f && CompareApproximately(matrix, m_CachedShapeToBody, 1e-5f))
        return;
    if ((changeMask & (kScaleChanged | kPositionChanged | kRotationChanged)) != 0)
        RecreateShapes(true, nullptr);
}

void Collider2D::RefilterShapes()
{
    // Box2D checks the pairs again in its next step; waking the body lets it respond to the new
    // set of contacts.
    for (b2Fixture* fixture : m_Shapes)
        fixture->Refilter();
    if (b2Body* body = GetFirstShapeBody())
        body->SetAwake(true);
}

bool Collider2D::ContainsPoint(const Vector2f& point) const
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActiveInHierarchy())
        return false;
    // One hit is enough, and a collider without shapes contains nothing. Box2D's edge and chain
    // shapes have no inside and never match.
    for (b2Fixture* fixture : m_Shapes)
        if (fixture->TestPoint(b2Vec2(point.x, point.y)))
            return true;
    return false;
}

void Collider2D::OnDidAddComponent(Object* receiver, int, MessageData& data)
{
    Collider2D& self = *static_cast<Collider2D*>(receiver);
    // The effector is remembered from the message, so GetEffector needs no component search. An
    // effector added later replaces the earlier one; other components change nothing.
    if (Effector2D* effector = IsEffectorComponent(ObjectCast<Component>(data.object)))
        self.m_Effector = effector;
}

void Collider2D::OnDidRemoveComponent(Object* receiver, int, MessageData& data)
{
    Collider2D& self = *static_cast<Collider2D*>(receiver);
    if (self.m_Effector != nullptr && IsEffectorComponent(ObjectCast<Component>(data.object)) != nullptr)
        self.m_Effector = nullptr;
}

template<class TransferFunction>
void Collider2D::Transfer(TransferFunction& transfer)
{
    // Fixtures and the cached build state are not transferred; RecreateShapes makes them again.
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Collider2D)

void RegisterCollider2DMessageHandlers()
{
    // The parameter kind must match the field a handler reads: the transform handler uses
    // intValue, the component handlers use object.
    RegisterMessageHandler(kClassCollider2D, kOnTransformChanged, &HandleTransformChanged, kMessageParamInt);
    RegisterMessageHandler(kClassCollider2D, kOnLayersChanged, &HandleLayersChanged);
    RegisterMessageHandler(kClassCollider2D, kOnDidAddComponent, &Collider2D::OnDidAddComponent, kClassComponent);
    RegisterMessageHandler(kClassCollider2D, kOnDidRemoveComponent, &Collider2D::OnDidRemoveComponent, kClassComponent);
}

void RegisterCollider2DClassCallbacks()
{
    RegisterClassCallbacks(Collider2D::kClassID, &RegisterObjectClass<Collider2D>, &RegisterCollider2DMessageHandlers, nullptr,
                           nullptr);
}
