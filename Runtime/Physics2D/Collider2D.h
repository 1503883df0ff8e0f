#pragma once
// Collider2D (class 53): the abstract base of every 2D collider. Its shapes
// live as Box2D fixtures on one body: the body of a 2D rigid body on its own
// game object or an ancestor, else the world's static ground body. Every
// fixture carries the collider as its user data. The base keeps the shapes in
// step with the transform, the layers, enabling and activation, and keeps the
// contact listener informed before fixtures disappear; the concrete classes
// build the fixtures. Main thread only.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics2D/Physics2DTypes.h"

class b2Body;
class b2Fixture;
struct b2FixtureDef;
class Effector2D;
class Rigidbody2D;

class Collider2D : public Behaviour
{
    VELMO_OBJECT_CLASS(Collider2D, Behaviour, kClassCollider2D, true);

    explicit Collider2D(MemoryLabel label);
    ~Collider2D() override;

    // With search false only the body the shapes sit on counts (a static body
    // gives null); with search true the class-50 component of the game object
    // or its nearest ancestor that has one, active or not.
    Rigidbody2D* FindAttachedRigidbody(bool searchHierarchy) const;
    // The body of the first shape, or null without shapes.
    b2Body* GetFirstShapeBody() const;
    // True when a shape contains the point at its body's transform (false on a
    // missing or inactive game object).
    bool ContainsPoint(const Vector2f& point) const;
    // Destroys and, while enabled and active, creates the shapes again.
    void RecreateShapes(bool reportExits, Rigidbody2D* leftOut);
    void DestroyShapes(bool reportExits);
    // The body the shapes belong on and the matrix from the collider's space
    // into that body's space.
    b2Body* ComputeShapeToBodyMatrix(Rigidbody2D* leftOut, Matrix4x4f& outMatrix) const;

    void TransformChanged(int changeMask);
    void RefilterShapes();
    void WakeTouchingBodies();

    bool IsUsedByEffector() const { return m_UsedByEffector != 0; }
    Effector2D* GetEffector() const { return m_Effector; }
    const dynamic_array<b2Fixture*, kMemPhysics2D>& GetShapes() const { return m_Shapes; }

    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    uint8_t m_UsedByEffector = 0;

protected:
    // Builds the fixtures on the body ComputeShapeToBodyMatrix chooses,
    // through CreateShape; leftOut is a rigid body to leave out of the search.
    virtual void CreateShapes(Rigidbody2D* leftOut) = 0;
    // Adds one fixture made from def to body, owned by this collider.
    b2Fixture* CreateShape(b2Body* body, b2FixtureDef& def);
    // What the shapes were built from, compared on transform changes.
    void StoreBuildState(const Matrix4x4f& shapeToBody, b2Body* body);

private:
    friend void RegisterCollider2DMessageHandlers();
    static void OnDidAddComponent(Object* receiver, int, MessageData& data);
    static void OnDidRemoveComponent(Object* receiver, int, MessageData& data);

    dynamic_array<b2Fixture*, kMemPhysics2D> m_Shapes;
    Matrix4x4f m_CachedShapeToBody;
    Vector3f m_CachedBodyScale = Vector3f(1.0f, 1.0f, 1.0f);
    Effector2D* m_Effector = nullptr;
};

// The class-50 component of the game object, else of the nearest ancestor,
// that is not leftOut and whose game object is active; null when none is.
Rigidbody2D* FindRigidbody2DInParents(GameObject& gameObject, Rigidbody2D* leftOut);
// The component when it derives from class 248, else null.
Effector2D* IsEffectorComponent(Component* component);
// The collider a fixture carries, or null.
Collider2D* GetCollider2DOfFixture(const b2Fixture* fixture);

// Class 53's registration; its post-initialisation registers the handlers
// of the transform, layer and component messages.
void RegisterCollider2DClassCallbacks();
void RegisterCollider2DMessageHandlers();
