#include "Runtime/Player/Tests/PlayerTestSupport.h"

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/TimeManager.h"

void PlayerTest::SetUp()
{
    InitializeObjectModelStatics();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    GetPlayerLoopCallbacks() = PlayerLoopCallbacks{};
    GetPlayerServices() = PlayerServices{};

    m_TimeManager = static_cast<TimeManager*>(ProduceObject(kClassTimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(m_TimeManager, nullptr);
    SetManagerInContext(kTimeManagerSlot, m_TimeManager);
}

void PlayerTest::TearDown()
{
    GetPlayerLoopCallbacks() = PlayerLoopCallbacks{};
    GetPlayerServices() = PlayerServices{};
    SetGlobalManagersLoaded(false);
    dynamic_array<Object*> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    for (Object* object : remaining)
        DeleteObject(object);
    CleanupAllClasses();
    CleanupObjectModelStatics();
}
