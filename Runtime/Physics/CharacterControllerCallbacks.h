#pragma once
// The character-controller callbacks the controller manager's controllers
// ask: whether two controllers block each other, and the hits a moving
// controller collects for "OnControllerColliderHit". No component of this
// engine makes a controller, so the kit never calls them in the player.
// Main thread, inside a controller's move.
#include <vector>

#include "Platform/PhysicsKit/PhysicsKitVehicles.h"
#include "Runtime/Math/Vector3.h"

struct ControllerColliderHitRecord
{
    // The collider behind a shape hit, or the other controller's owner.
    void* other = nullptr;
    Vector3f point{0.0f, 0.0f, 0.0f};
    Vector3f normal{0.0f, 0.0f, 0.0f};
    Vector3f moveDirection{0.0f, 0.0f, 0.0f};
    float moveLength = 0.0f;
};

class ControllerFilterCallback : public kit::ControllerFilterCallback
{
public:
    // False when the layer matrix separates the owners' layers, when the
    // layers of the first shapes' query data are ignored or when one
    // collider ignores the other.
    bool filter(const kit::Controller& a, const kit::Controller& b) override;
};

class ControllerHitReport : public kit::UserControllerHitReport
{
public:
    void onShapeHit(const kit::ControllerShapeHit& hit) override;
    void onControllerHit(const kit::ControllersHit& hit) override;
    void onObstacleHit(const kit::ControllerObstacleHit&) override {}

    // Nothing reads the records yet (no controller component); whoever
    // delivers them empties the list.
    const std::vector<ControllerColliderHitRecord>& GetHits() const { return m_Hits; }
    void ClearHits() { m_Hits.clear(); }

private:
    void Record(const kit::ControllerHit& hit, void* other);
    std::vector<ControllerColliderHitRecord> m_Hits;
};

// The process-wide pair.
ControllerFilterCallback& GetControllerFilterCallback();
ControllerHitReport& GetControllerHitReport();
