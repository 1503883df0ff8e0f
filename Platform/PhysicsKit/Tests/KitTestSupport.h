#pragma once
// Shared set-up of the kit tests: a counting allocator, a recording error
// callback, dispatchers and a scene fixture with an event recorder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCooking.h"

namespace kittest
{
class CountingAllocator : public kit::AllocatorCallback
{
public:
    void* allocate(size_t size, const char*, const char*, int) override
    {
        ++allocations;
        return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void deallocate(void* ptr) override
    {
        ++deallocations;
        std::free(ptr);
    }
    std::atomic<long> allocations{0}, deallocations{0};
};

class RecordingErrors : public kit::ErrorCallback
{
public:
    struct Entry
    {
        uint32_t code;
        std::string message;
    };
    void reportError(uint32_t code, const char* message, const char*, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({code, message});
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.clear();
    }
    std::mutex mutex;
    std::vector<Entry> entries;
};

// Runs each task at once on the submitting thread.
class InlineDispatcher : public kit::CpuDispatcher
{
public:
    void submitTask(kit::BaseTask& task) override
    {
        ++submitted;
        task.run();
        task.release();
    }
    uint32_t getWorkerCount() const override { return 0; }
    int submitted = 0;
};

// The completion task the engine hands to simulate: run sets done.
class DoneTask : public kit::LightCpuTask
{
public:
    void run() override {}
    // The dispatcher's last touch of a task is release(), so completion is
    // signalled there: a waiter that saw it done may destroy the task.
    void release() override
    {
        kit::LightCpuTask::release();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        condition.notify_all();
    }
    const char* getName() const override { return "Completion Task"; }
    // Read under the lock, so the releasing thread is out of the task when
    // this returns true.
    bool isDone()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }
    // Blocks for a while or until done.
    void waitBriefly()
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait_for(lock, std::chrono::milliseconds(5), [this] { return finished; });
    }

private:
    bool finished = false;
    std::mutex mutex;
    std::condition_variable condition;
};

struct TriggerEvent
{
    kit::Shape* trigger;
    kit::Shape* other;
    uint32_t status;
    uint8_t flags;
};

struct ContactEvent
{
    kit::Shape* shapes[2];
    uint16_t events;
    uint16_t flags;
    uint16_t headerFlags;
    std::vector<kit::ContactPairPoint> points;
};

class EventRecorder : public kit::SimulationEventCallback
{
public:
    void onConstraintBreak(kit::ConstraintInfo*, uint32_t) override {}
    void onWake(kit::Actor**, uint32_t) override {}
    void onSleep(kit::Actor**, uint32_t) override {}
    void onContact(const kit::ContactPairHeader& header, const kit::ContactPair* pairs, uint32_t count) override;
    void onTrigger(kit::TriggerPair* pairs, uint32_t count) override;
    int countTriggers(uint32_t status) const;
    int countContacts(uint16_t event) const;
    std::vector<TriggerEvent> triggers;
    std::vector<ContactEvent> contacts;
};

class KitFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the scene; tests may change desc first through configure.
    virtual void configure(kit::SceneDesc&) {}

    void step(float dt = 0.02f, int count = 1);
    kit::RigidDynamic* addDynamic(const kit::Geometry& g, const kit::Vec3& position, uint8_t flags = 11);
    kit::RigidStatic* addStatic(const kit::Geometry& g, const kit::Vec3& position, uint8_t flags = 11);
    kit::Shape* firstShape(kit::RigidActor* actor);

    CountingAllocator allocator;
    RecordingErrors errors;
    InlineDispatcher dispatcher;
    EventRecorder events;
    kit::Foundation* foundation = nullptr;
    kit::Physics* physics = nullptr;
    kit::Material* material = nullptr;
    kit::Scene* scene = nullptr;
    std::vector<kit::RigidActor*> actors;
};
} // namespace kittest
