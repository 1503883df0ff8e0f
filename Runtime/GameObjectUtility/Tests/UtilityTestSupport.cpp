/*
 * Backs the test classes with shared records of probe destructions and logged problems, and gives
 * the fake script host its class lookups. The fixture resets the probe record around each test,
 * while a LoggedObjects instance owns the log list for its lifetime.
 */
#include "Runtime/GameObjectUtility/Tests/UtilityTestSupport.h"

#include <pthread.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
ProbeRecord gProbes;
std::vector<std::pair<std::string, int>> gLogged;

// Keeps errors and warnings and drops other log types, so ordinary messages don't disturb the
// expected entries.
void RecordLog(const char* message, LogHookString&, LogHookString&, int, LogHookString&, int&, int mode, int instanceID)
{
    if (LogModeToLogType(mode) == kLogTypeError || LogModeToLogType(mode) == kLogTypeWarning)
        gLogged.emplace_back(message, instanceID);
}
}

ProbeRecord& Probes()
{
    return gProbes;
}

Probe::~Probe()
{
    // Runs on the batch-delete thread when it is started: touch nothing shared
    // but the record, which the test reads only after the thread was joined.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    gProbes.events.push_back("free");
    gProbes.destructorThreads.push_back(name);
}

std::function<void(Probe&)> Probe::s_OnWillDestroy;

void Probe::WillDestroyComponent()
{
    // The base class goes first, so the test callback sees a probe whose own base handling is
    // done.
    Super::WillDestroyComponent();
    if (s_OnWillDestroy)
        s_OnWillDestroy(*this);
}

template<class TransferFunction>
void Probe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

ReferenceHolder::ReferenceHolder(MemoryLabel label)
    : Component(label)
{
}

template<class TransferFunction>
void ReferenceHolder::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(ownGameObject);
    TRANSFER(sibling);
    TRANSFER(child);
    TRANSFER(outside);
    TRANSFER(asset);
    TRANSFER(payload);
}

template<class TransferFunction>
void TestAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(self);
    TRANSFER(other);
    TRANSFER(value);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Probe)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(ReferenceHolder)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestAsset)

LoggedObjects::LoggedObjects()
{
    gLogged.clear();
    SetLogMessageHook(&RecordLog);
}

LoggedObjects::~LoggedObjects()
{
    // Unhooked before clearing, so no later message lands in the list. Two instances can't
    // overlap, because they share one hook and one list.
    SetLogMessageHook(nullptr);
    gLogged.clear();
}

const std::vector<std::pair<std::string, int>>& LoggedObjects::Entries() const
{
    return gLogged;
}

bool FakeScripts::ClassIsSubclassOf(ScriptingClass* klass, ScriptingClass* parent)
{
    // The walk starts at klass itself, so a class counts as its own subclass. A null klass gives
    // false.
    for (FakeScriptClass* walk = AsFake(klass); walk != nullptr; walk = walk->parent)
    {
        if (walk == AsFake(parent))
            return true;
    }
    return false;
}

ScriptingClass* FakeScripts::GetBehaviourClass(Component& behaviour)
{
    auto found = bound.find(behaviour.GetInstanceID());
    return found != bound.end() ? AsClass(found->second) : nullptr;
}

void UtilityTest::SetUp()
{
    BehaviourTest::SetUp();
    RegisterObjectClass<Probe>();
    RegisterObjectClass<ReferenceHolder>();
    RegisterObjectClass<TestAsset>();
    // The test classes must be registered before this call, so that it covers them too.
    InitializeAllClasses();
    gProbes = ProbeRecord();
    Probe::s_OnWillDestroy = nullptr;
}

void UtilityTest::TearDown()
{
    Probe::s_OnWillDestroy = nullptr;
    // The thread is stopped before the record is reset, because probe destructors write to it from
    // there. The last reset follows the base tear-down, which may still free probes.
    StopBatchDeleteThread();
    BehaviourTest::TearDown();
    gProbes = ProbeRecord();
}
