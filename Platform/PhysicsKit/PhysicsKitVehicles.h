#pragma once
// The character-controller manager and the vehicle bookkeeping of the kit.
//
// Controllers: the manager holds none (no controller can be created); the
// filter and hit-report interfaces are what an engine implements for them.
// Vehicles: per-wheel simulation data, suspension raycasts through a batch
// query and the per-wheel contact results; no drive model moves the body.
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace kit
{
// ---- Character controllers ---------------------------------------------------

class Controller;

struct ControllerHit
{
    Controller* controller = nullptr;
    ExtendedVec3 worldPos;
    Vec3 worldNormal;
    Vec3 dir;
    float length = 0;
};

struct ControllerShapeHit : ControllerHit
{
    Shape* shape = nullptr;
    RigidActor* actor = nullptr;
    uint32_t triangleIndex = 0xFFFFFFFFu;
};

struct ControllersHit : ControllerHit
{
    Controller* other = nullptr;
};

struct ControllerObstacleHit : ControllerHit
{
    const void* userData = nullptr;
};

class UserControllerHitReport
{
public:
    virtual ~UserControllerHitReport() = default;
    virtual void onShapeHit(const ControllerShapeHit& hit) = 0;
    virtual void onControllerHit(const ControllersHit& hit) = 0;
    virtual void onObstacleHit(const ControllerObstacleHit& hit) = 0;
};

class ControllerFilterCallback
{
public:
    virtual ~ControllerFilterCallback() = default;
    virtual bool filter(const Controller& a, const Controller& b) = 0; // true: they collide
};

// A character controller: its engine owner and the kinematic actor that
// carries its shape. The manager makes none; tests set both by hand.
class Controller
{
public:
    RigidDynamic* getActor() const { return actor; }
    void* userData = nullptr;
    RigidDynamic* actor = nullptr;
};

class ControllerManager : public KitObject
{
public:
    void release();
    Scene& getScene() const { return *m_Scene; }

private:
    friend ControllerManager* CreateControllerManager(Scene&);
    explicit ControllerManager(Scene& scene) : m_Scene(&scene) {}
    ~ControllerManager() = default;
    Scene* m_Scene;
};

ControllerManager* CreateControllerManager(Scene& scene);

// ---- Vehicles ----------------------------------------------------------------------

bool InitVehicleSDK(Physics& physics, void* serializationRegistry = nullptr);
void CloseVehicleSDK(void* serializationRegistry = nullptr);

struct VehicleSuspensionData
{
    float springStrength = 0;
    float springDamperRate = 0;
    float maxCompression = 0.3f;
    float maxDroop = 0.1f;
    float sprungMass = 0;
};

struct VehicleWheelData
{
    float radius = 0.5f;
};

class VehicleWheelsSimData : public KitObject
{
public:
    static VehicleWheelsSimData* allocate(uint32_t nbWheels); // 1..20 wheels
    void free();
    uint32_t getNbWheels() const { return m_Count; }

    // Each setter and getter reports a wheel index past the count.
    void setSuspensionData(uint32_t wheel, const VehicleSuspensionData& d);
    VehicleSuspensionData getSuspensionData(uint32_t wheel) const;
    void setWheelData(uint32_t wheel, const VehicleWheelData& d);
    VehicleWheelData getWheelData(uint32_t wheel) const;
    void setSuspTravelDirection(uint32_t wheel, const Vec3& unitDir);
    Vec3 getSuspTravelDirection(uint32_t wheel) const;
    void setWheelCentreOffset(uint32_t wheel, const Vec3& offset);
    Vec3 getWheelCentreOffset(uint32_t wheel) const;
    void setSuspForceAppPointOffset(uint32_t wheel, const Vec3& offset);
    Vec3 getSuspForceAppPointOffset(uint32_t wheel) const;
    void setTireForceAppPointOffset(uint32_t wheel, const Vec3& offset);
    Vec3 getTireForceAppPointOffset(uint32_t wheel) const;
    void setSceneQueryFilterData(uint32_t wheel, const FilterData& d);
    FilterData getSceneQueryFilterData(uint32_t wheel) const;
    void disableWheel(uint32_t wheel);
    bool getIsWheelDisabled(uint32_t wheel) const;

    struct Wheel
    {
        VehicleSuspensionData suspension;
        VehicleWheelData wheel;
        Vec3 travelDirection{0, -1, 0};
        Vec3 centreOffset, suspForcePoint, tireForcePoint;
        FilterData queryFilter;
        bool disabled = false;
    };

private:
    VehicleWheelsSimData() = default;
    ~VehicleWheelsSimData() = default;
    bool check(uint32_t wheel, const char* what) const;
    Wheel* m_Wheels = nullptr;
    uint32_t m_Count = 0;
};

struct WheelQueryResult
{
    Shape* tireContactShape = nullptr;
    RigidActor* tireContactActor = nullptr;
    Vec3 tireContactPoint;
    Vec3 tireContactNormal;
    Vec3 suspLineStart, suspLineDir;
    float suspLineLength = 0;
    float suspJounce = 0; // compression: > 0 when the wheel is pushed up
    bool isInAir = true;
};

struct VehicleWheelQueryResult
{
    WheelQueryResult* wheelQueryResults = nullptr;
    uint32_t nbWheelQueryResults = 0;
};

// A wheeled vehicle over a dynamic actor. The simulation data is copied.
class VehicleWheels : public KitObject
{
public:
    static VehicleWheels* create(RigidDynamic& actor, const VehicleWheelsSimData& simData);
    void free();
    RigidDynamic* getRigidDynamicActor() const { return m_Actor; }
    VehicleWheelsSimData& simData() { return *m_Sim; }
    const VehicleWheelsSimData& simData() const { return *m_Sim; }
    uint32_t getNbWheels() const { return m_Sim->getNbWheels(); }

private:
    friend void VehicleSuspensionRaycasts(BatchQuery*, uint32_t, VehicleWheels**, uint32_t, RaycastQueryResult*,
                                          const bool*);
    friend void VehicleUpdates(float, const Vec3&, const class VehicleDrivableSurfaceToTireFrictionPairs&, uint32_t,
                               VehicleWheels**, VehicleWheelQueryResult*, void*);
    VehicleWheels() = default;
    ~VehicleWheels() = default;
    RigidDynamic* m_Actor = nullptr;
    VehicleWheelsSimData* m_Sim = nullptr;
    const RaycastQueryResult* m_Raycasts = nullptr; // per wheel, from the last suspension raycasts
};

struct VehicleDrivableSurfaceType
{
    uint32_t type = 0;
};

class VehicleDrivableSurfaceToTireFrictionPairs : public KitObject
{
public:
    static VehicleDrivableSurfaceToTireFrictionPairs* allocate(uint32_t maxTireTypes, uint32_t maxSurfaceTypes);
    void setup(uint32_t nbTireTypes, uint32_t nbSurfaceTypes, const Material** drivableSurfaceMaterials,
               const VehicleDrivableSurfaceType* surfaceTypes);
    void release();

private:
    VehicleDrivableSurfaceToTireFrictionPairs() = default;
    ~VehicleDrivableSurfaceToTireFrictionPairs() = default;
    uint32_t m_MaxTires = 0, m_MaxSurfaces = 0, m_Tires = 0, m_Surfaces = 0;
    float* m_Friction = nullptr;
    const Material** m_Materials = nullptr;
    VehicleDrivableSurfaceType* m_Types = nullptr;
};

// One ray per enabled wheel along its travel direction, from the top of its
// travel, through the batch query; nbSceneQueryResults must cover them.
void VehicleSuspensionRaycasts(BatchQuery* batchQuery, uint32_t nbVehicles, VehicleWheels** vehicles,
                               uint32_t nbSceneQueryResults, RaycastQueryResult* sceneQueryResults,
                               const bool* vehiclesToRaycast = nullptr);
// Turns the last raycasts into per-wheel contact results (no drive forces).
void VehicleUpdates(float dt, const Vec3& gravity, const VehicleDrivableSurfaceToTireFrictionPairs& friction,
                    uint32_t nbVehicles, VehicleWheels** vehicles, VehicleWheelQueryResult* wheelQueryResults,
                    void* concurrentUpdates = nullptr);
// Masses per wheel that hold the body level: they sum to totalMass and
// balance about the centre of mass in the plane across gravityDirection
// (0 X, 1 Y, 2 Z), nearest to equal shares. False on invalid input.
bool VehicleComputeSprungMasses(uint32_t nbSprungMasses, const Vec3* sprungMassCoordinates, const Vec3& centreOfMass,
                                float totalMass, uint32_t gravityDirection, float* sprungMasses);
} // namespace kit
