/*
 * Answers the kit's questions about character controllers: whether two of them block each other,
 * and what a moving controller has touched. Both answers start from a controller's userData, which
 * leads to the owning component and its game object. The two objects behind the getters are shared
 * by the whole process, so hits of different controllers land in one list, in the order they
 * arrive, and stay until it is cleared.
 */
#include "Runtime/Physics/CharacterControllerCallbacks.h"

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/KitMath.h"
#include "Runtime/Physics/PhysicsFilter.h"
#include "Runtime/Physics/PhysicsManager.h"

namespace
{
ControllerFilterCallback s_ControllerFilter;
ControllerHitReport s_ControllerHits;

GameObject* OwnerGameObject(const kit::Controller& controller)
{
    // The cast from void* is unchecked, so whoever fills userData must store a Component pointer
    // there, or null.
    const Component* owner = static_cast<const Component*>(controller.userData);
    return owner != nullptr ? owner->GetGameObjectPtr() : nullptr;
}

bool FirstShapeQueryData(const kit::Controller& controller, kit::FilterData& out)
{
    const kit::RigidDynamic* actor = controller.getActor();
    kit::Shape* shape = nullptr;
    if (actor == nullptr || actor->getShapes(&shape, 1) == 0 || shape == nullptr)
        return false;
    out = shape->getQueryFilterData();
    return true;
}
} // namespace

bool ControllerFilterCallback::filter(const kit::Controller& a, const kit::Controller& b)
{
    const PhysicsManager* manager = GetPhysicsManager();
    GameObject* objectA = OwnerGameObject(a);
    GameObject* objectB = OwnerGameObject(b);
    if (manager != nullptr && objectA != nullptr && objectB != nullptr)
    {
        const uint32_t row = manager->GetLayerCollisionMatrix()[objectA->GetLayer() & 31];
        // Bit n of a row stands for layer n: for layers 8 and 10, bit 10 of row 8 is tested.
        // Masking with 31 keeps both the row index and the shift in range.
        if ((row & (1u << (objectB->GetLayer() & 31))) == 0)
            return false;
    }
    kit::FilterData dataA, dataB;
    // A controller without an actor or shape has no filter data to object with, so the pair
    // blocks.
    if (!FirstShapeQueryData(a, dataA) || !FirstShapeQueryData(b, dataB))
        return true;
    if (manager != nullptr && manager->GetIgnoreLayerCollision(int(dataA.word0 & 0xFF), int(dataB.word0 & 0xFF)))
        return false;
    return !CollidersIgnoreEachOther(dataA, dataB);
}

void ControllerHitReport::onShapeHit(const kit::ControllerShapeHit& hit)
{
    Record(hit, GetColliderOfShape(hit.shape));
}

void ControllerHitReport::onControllerHit(const kit::ControllersHit& hit)
{
    Record(hit, hit.other != nullptr ? hit.other->userData : nullptr);
}

void ControllerHitReport::Record(const kit::ControllerHit& hit, void* other)
{
    GameObject* gameObject = hit.controller != nullptr ? OwnerGameObject(*hit.controller) : nullptr;
    // Objects that do not handle the message get no record, which keeps the list from filling with
    // hits nobody wants.
    if (gameObject == nullptr || !gameObject->WillHandleMessage(kOnControllerColliderHit))
        return;
    ControllerColliderHitRecord& record = m_Hits.emplace_back();
    record.other = other;
    record.point = Vector3f(float(hit.worldPos.x), float(hit.worldPos.y), float(hit.worldPos.z));
    record.normal = FromKit(hit.worldNormal);
    record.moveDirection = FromKit(hit.dir);
    record.moveLength = hit.length;
}

ControllerFilterCallback& GetControllerFilterCallback() { return s_ControllerFilter; }
ControllerHitReport& GetControllerHitReport() { return s_ControllerHits; }
