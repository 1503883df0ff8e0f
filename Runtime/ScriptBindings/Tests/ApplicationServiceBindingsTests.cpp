// The screen, asynchronous-operation and bundle-request bodies over test
// doubles, called through the registry.
#include <gtest/gtest.h>

#include "Runtime/ScriptBindings/Tests/ScriptBindingsTestSupport.h"
#include "Runtime/AssetBundles/AssetBundleRequest.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// A request double whose answers are plain public fields: a test sets m_Done to steer a body and
// reads m_Priority and m_Allow to see what a body passed on. SetPriority stores whatever it is
// given, so any clamping seen in a test was done by the binding.
class ApplicationServiceTestRequest : public AssetBundleRequest
{
public:
    ApplicationServiceTestRequest() : AssetBundleRequest(kMemResource) {}
    bool IsDone() const override { return m_Done; }
    float GetProgress() const override { return 0.5f; }
    int GetPriority() const override { return m_Priority; }
    void SetPriority(int priority) override { m_Priority = priority; }
    bool GetAllowSceneActivation() const override { return m_Allow; }
    void SetAllowSceneActivation(bool allow) override { m_Allow = allow; }
    void GetLoadedAssets(dynamic_array<Object*>& out) const override { out.clear(); }

    bool m_Done = false;
    int m_Priority = 7;
    bool m_Allow = true;
};

TEST(AsyncOperationBindings, NegativePriorityLogsAndBecomesZero)
{
    auto* setPriority = Body<void(ScriptingObject*, int32_t)>("VelmoEngine.AsyncOperation::set_priority");
    auto* getPriority = Body<int32_t(ScriptingObject*)>("VelmoEngine.AsyncOperation::get_priority");
    auto* setAllow = Body<void(ScriptingObject*, ScriptingBool)>("VelmoEngine.AsyncOperation::set_allowSceneActivation");
    auto* isDone = Body<ScriptingBool(ScriptingObject*)>("VelmoEngine.AsyncOperation::get_isDone");
    // The construction reference belongs to the test and is dropped by the release at the end.
    ApplicationServiceTestRequest* operation = new ApplicationServiceTestRequest;
    FakeHandleObject handle(operation);
    {
        // The capture lives in its own scope, so the count covers this one call.
        LogCapture log;
        // The stored priority starts at 7, so reading 0 below shows that -5 was replaced and
        // written, not merely rejected.
        setPriority(handle.Get(), -5);
        EXPECT_EQ(log.CountMessage("Priority can't be set to negative value"), 1u);
    }
    EXPECT_EQ(getPriority(handle.Get()), 0);
    setPriority(handle.Get(), 3);
    EXPECT_EQ(operation->m_Priority, 3);
    setAllow(handle.Get(), 0);
    EXPECT_FALSE(operation->m_Allow);
    EXPECT_EQ(isDone(handle.Get()), 0);
    operation->m_Done = true;
    EXPECT_EQ(isDone(handle.Get()), 1);
    ReleaseAsyncOperation(operation);
}

TEST(AsyncOperationBindings, DestroyReleasesOnceAndSkipsAZeroHandle)
{
    auto* destroy = Body<void(ScriptingObject*)>("VelmoEngine.AsyncOperation::InternalDestroy");
    ApplicationServiceTestRequest* operation = new ApplicationServiceTestRequest;
    // The count goes from 1 to 2 here; destroy gives back one, which leaves the test's own
    // reference to check afterwards.
    RetainAsyncOperation(operation); // the script handle's reference
    FakeHandleObject handle(operation);
    destroy(handle.Get());
    // The cleared record is what makes the second destroy below harmless: without it the count
    // would fall to 0 while the test still uses the operation.
    EXPECT_EQ(handle.Record(), nullptr);
    EXPECT_EQ(operation->GetReferenceCount(), 1);
    destroy(handle.Get()); // a second finaliser pass finds nothing
    EXPECT_EQ(operation->GetReferenceCount(), 1);
    ReleaseAsyncOperation(operation);

    // A script-made operation: its handle was never filled (raising here
    // would end the process from the finaliser thread).
    FakeHandleObject scriptMade(nullptr);
    destroy(scriptMade.Get());
    EXPECT_EQ(scriptMade.Record(), nullptr);
}

// Holds only while the test process has no screen manager; each getter must then answer its
// neutral value.
TEST(ScreenBindings, NoScreenManagerAnswersZero)
{
    EXPECT_EQ(Body<int32_t()>("VelmoEngine.Screen::get_width")(), 0);
    EXPECT_EQ(Body<int32_t()>("VelmoEngine.Screen::get_orientation")(), 0);
    EXPECT_EQ(Body<float()>("VelmoEngine.Screen::get_dpi")(), 0.0f);
}
}
