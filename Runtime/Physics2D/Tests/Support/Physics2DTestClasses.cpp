/*
 * Gives the 2D physics bases concrete classes that build real Box2D objects. CreateBody puts a
 * body into the world at the transform's pose; the collider builders then bake their size and pose
 * into a shape in that body's frame, attach it and refresh the mass. Colliders without a rigid
 * body of their own end up on the ground body, where no mass is updated. Teardown goes the other
 * way, fixtures and joints before the body. The registration at the end gives the class registry
 * the factories for these types.
 */
#include "Runtime/Physics2D/Tests/Support/Physics2DTestClasses.h"

#include <algorithm>
#include <cmath>

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_world.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DWorld.h"

namespace
{
// The shape-to-body matrix of a collider, with the body's own translation
// taken out when the body sits on the collider's game object.
b2Body* ShapeFrame(Collider2D& collider, Rigidbody2D* leftOut, Matrix4x4f& matrix)
{
    b2Body* body = collider.ComputeShapeToBodyMatrix(leftOut, matrix);
    // The ground body has no rigid body component behind it, so it is sorted out before the
    // lookup.
    Rigidbody2D* rigidbody = body != GetGroundBody() ? GetRigidbody2DOfBody(body) : nullptr;
    if (rigidbody != nullptr && rigidbody->GetGameObjectPtr() == collider.GetGameObjectPtr())
        matrix.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
    return body;
}

}

// If the world is already gone, the body's memory went with it, so the pointer is only cleared.
TestRigidbody2D::~TestRigidbody2D()
{
    if (m_Body != nullptr && GetBox2DWorld() != nullptr)
    {
        // Colliders on the body give up their fixtures before it goes.
        dynamic_array<Collider2D*> colliders;
        // Colliders are gathered first because destroying shapes unlinks fixtures from the list
        // being walked. A collider with several fixtures is listed once.
        for (b2Fixture* fixture = m_Body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
            if (Collider2D* collider = GetCollider2DOfFixture(fixture))
                if (std::find(colliders.begin(), colliders.end(), collider) == colliders.end())
                    colliders.push_back(collider);
        for (Collider2D* collider : colliders)
            collider->DestroyShapes(false);
        // Must precede DestroyBody, which frees the joints still attached to the body and would
        // leave joint components with dangling pointers.
        UpdateConstraints(*this, true);
        GetBox2DWorld()->DestroyBody(m_Body);
    }
    m_Body = nullptr;
}

void TestRigidbody2D::CreateBody(b2BodyType type)
{
    Transform* transform = GetGameObject().GetTransformComponent();
    const Vector3f position = transform->GetPosition();
    Quaternionf rotation = transform->GetRotation();
    // q and -q are the same rotation, but a negative w would double to an angle beyond half a
    // turn: z = 0.707, w = -0.707 gives 270 degrees, and after the flip -90.
    if (rotation.w < 0.0f)
        rotation = -rotation;
    b2BodyDef def;
    def.type = type;
    def.position.Set(position.x, position.y);
    // For a turn about z the quaternion holds the sine and cosine of half the angle, hence the
    // doubling: z = w = 0.707 gives 45, then 90 degrees.
    def.angle = 2.0f * std::atan2(rotation.z, rotation.w);
    // Leads from the Box2D body back to this component.
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    m_Body = GetBox2DWorld()->CreateBody(&def);
    GetPhysics2DManager()->AddRigidbody(*this, 0);
    ResetMassData();
}

void TestCircleCollider2D::CreateShapes(Rigidbody2D* leftOut)
{
    ++createCount;
    Matrix4x4f matrix;
    b2Body* body = ShapeFrame(*this, leftOut, matrix);
    const Vector3f centre = matrix.GetPosition();
    b2CircleShape circle;
    circle.m_p.Set(centre.x, centre.y);
    // Only the x axis scales the radius, since a Box2D circle can't be an ellipse: radius 0.5
    // under scale (2, 1) becomes 1.
    circle.m_radius = radius * Magnitude(matrix.GetAxisX());
    b2FixtureDef def;
    def.shape = &circle;
    def.density = 1.0f;
    def.isSensor = isTrigger;
    CreateShape(body, def);
    StoreBuildState(matrix, body);
    // The new fixture has density, so the body's mass and centre have to be worked out again.
    if (Rigidbody2D* rigidbody = GetRigidbody2DOfBody(body); rigidbody != nullptr && body != GetGroundBody())
        rigidbody->ResetMassData();
}

void TestBoxCollider2D::CreateShapes(Rigidbody2D* leftOut)
{
    ++createCount;
    Matrix4x4f matrix;
    b2Body* body = ShapeFrame(*this, leftOut, matrix);
    const float hx = size.x * 0.5f, hy = size.y * 0.5f;
    const Vector3f corners[4] = {Vector3f(-hx, -hy, 0.0f), Vector3f(hx, -hy, 0.0f), Vector3f(hx, hy, 0.0f), Vector3f(-hx, hy, 0.0f)};
    b2Vec2 points[4];
    for (int i = 0; i < 4; ++i)
    {
        // Rotation and scale go into the points themselves, because a Box2D shape has no scale.
        // b2PolygonShape::Set builds its own convex hull, so corners turned clockwise by a
        // negative scale still work; width and height must not be zero.
        const Vector3f p = matrix.MultiplyPoint3(corners[i]);
        points[i].Set(p.x, p.y);
    }
    b2PolygonShape box;
    box.Set(points, 4);
    b2FixtureDef def;
    def.shape = &box;
    def.density = 1.0f;
    def.isSensor = isTrigger;
    CreateShape(body, def);
    StoreBuildState(matrix, body);
    if (Rigidbody2D* rigidbody = GetRigidbody2DOfBody(body); rigidbody != nullptr && body != GetGroundBody())
        rigidbody->ResetMassData();
}

b2Joint* TestHingeJoint2D::CreateBox2DJoint()
{
    Rigidbody2D* rigidbody = static_cast<Rigidbody2D*>(GetGameObject().FindComponentExactClassID(kClassRigidbody2D));
    // Without a body there is nothing to weld, so the caller has to accept null.
    if (rigidbody == nullptr || rigidbody->m_Body == nullptr)
        return nullptr;
    b2WeldJointDef def;
    // Initialize takes the anchor in world space and derives the local anchors and the reference
    // angle from the current poses, so the body must already stand where it is to be held.
    def.Initialize(GetGroundBody(), rigidbody->m_Body, b2Vec2(anchor.x, anchor.y));
    return GetBox2DWorld()->CreateJoint(&def);
}

void RegisterPhysics2DTestClasses()
{
    // The abstract bases no module registers.
    RegisterClass(kClassJoint2D, kClassBehaviour, "Joint2D", sizeof(Joint2D), nullptr, true);
    // Abstract classes pass no factory and true as the last argument; the concrete ones below pass
    // a factory and false. Bases come before the classes that name them as parent.
    RegisterClass(kClassEffector2D, kClassBehaviour, "Effector2D", sizeof(Effector2D), nullptr, true);
    RegisterClass(kClassRigidbody2D, kClassComponent, "Rigidbody2D", sizeof(TestRigidbody2D), &ProduceObjectOfClass<TestRigidbody2D>, false);
    RegisterClass(kClassTestCircleCollider2D, kClassCollider2D, "CircleCollider2D", sizeof(TestCircleCollider2D),
                  &ProduceObjectOfClass<TestCircleCollider2D>, false);
    // The box is registered under the name PolygonCollider2D, so a lookup by name has to use that.
    RegisterClass(kClassTestBoxCollider2D, kClassCollider2D, "PolygonCollider2D", sizeof(TestBoxCollider2D),
                  &ProduceObjectOfClass<TestBoxCollider2D>, false);
    RegisterClass(kClassTestHingeJoint2D, kClassJoint2D, "HingeJoint2D", sizeof(TestHingeJoint2D),
                  &ProduceObjectOfClass<TestHingeJoint2D>, false);
}
