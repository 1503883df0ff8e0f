/*
 * Checks when a scene load may activate, what its flags answer, and what becomes of its scene
 * record when it is dropped early. The first two tests build the operation directly through the
 * fixture, which releases it at the end. The last one goes through the scene manager and the
 * preload queue, and so has to set up and remove the loading services itself.
 */
#include <gtest/gtest.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Scene/LoadSceneOperation.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/Scene/SceneRecord.h"
#include "Runtime/Utilities/Hash128.h"

namespace
{
class LoadSceneOperationTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        InitPersistentManager();
    }
    void TearDown() override
    {
        // Tests that never call Make get here with a null operation. The release comes before the
        // persistent manager is cleaned up.
        ReleaseAsyncOperation(m_Operation);
        CleanupPersistentManager();
        PlayerTest::TearDown();
    }
    // Overwrites m_Operation without releasing the one before, so a test that makes a second
    // operation must release the first itself.
    LoadSceneOperation& Make(int loadMode, bool mustCompleteNextFrame)
    {
        m_Operation = VELMO_NEW(LoadSceneOperation, kMemManager)(m_Record, "level0", loadMode, mustCompleteNextFrame, kMemManager);
        return *m_Operation;
    }

    SceneRecord m_Record;
    LoadSceneOperation* m_Operation = nullptr;
};

TEST_F(LoadSceneOperationTest, ActivationWaitsOneCallOnceTheLoadingThreadHasFinished)
{
    LoadSceneOperation& operation = Make(kSceneLoadReplace, false);
    // Not performed yet: the preload manager's state check holds it back.
    EXPECT_TRUE(operation.CanIntegrate(10));
    operation.SetState(PreloadManagerOperation::kPerformed);
    // The first call after the loading thread has finished answers false and the second true. The
    // third shows that the wait happens once and does not start over.
    EXPECT_FALSE(operation.CanIntegrate(10));
    EXPECT_TRUE(operation.CanIntegrate(10));
    EXPECT_TRUE(operation.CanIntegrate(10));
}

TEST_F(LoadSceneOperationTest, AnswersItsFlags)
{
    struct Case
    {
        int loadMode;
        bool mustCompleteNextFrame;
    };
    for (const Case& test : {Case{kSceneLoadFirstScene, true}, Case{kSceneLoadAdditive, false}})
    {
        // On the first pass there is nothing to release; on the second this drops the first case's
        // operation before Make replaces the pointer.
        ReleaseAsyncOperation(m_Operation);
        LoadSceneOperation& operation = Make(test.loadMode, test.mustCompleteNextFrame);
        EXPECT_EQ(operation.GetLoadMode(), test.loadMode);
        EXPECT_EQ(operation.MustCompleteNextFrame(), test.mustCompleteNextFrame);
        EXPECT_TRUE(operation.GetAllowSceneActivation());
        operation.SetAllowSceneActivation(false);
        EXPECT_FALSE(operation.GetAllowSceneActivation());
        EXPECT_FALSE(operation.IsDone());
        EXPECT_EQ(operation.GetProgress(), 0.0f);
    }
}

TEST_F(LoadSceneOperationTest, ALoadDestroyedBeforeActivationLeavesNoSceneRecord)
{
    CreateRuntimeSceneManager();
    SetSceneLoadingServices(&GetBuildSceneLoadingServices());
    RuntimeSceneManager& scenes = GetRuntimeSceneManager();
    // Later counts are compared with this one, so the test does not depend on how many scenes a
    // new manager holds.
    const int before = scenes.GetSceneCount();
    SceneRecord* record = nullptr;
    PreloadManagerOperation* operation =
        scenes.LoadScene("Scenes/Never", "level9", "", Hash128(), -1, kSceneLoadAdditive, false, &record);
    ASSERT_NE(operation, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->loadState, SceneRecord::kLoading);
    // The record joins the list as soon as the load is requested, before anything has been read.
    EXPECT_EQ(scenes.GetSceneCount(), before + 1);
    // No frame ran, so the loading thread never took it: stopping drops the
    // queue's reference, this the caller's, and the operation goes.
    StopPreloadManager();
    EXPECT_EQ(scenes.GetSceneCount(), before + 1) << "the caller still holds the load";
    // This was the last reference, so the operation is destroyed and takes its unfinished record
    // out of the manager.
    ReleaseAsyncOperation(operation);
    EXPECT_EQ(scenes.GetSceneCount(), before);
    for (int i = 0; i < scenes.GetSceneCount(); ++i)
        EXPECT_NE(scenes.GetSceneAt(i)->loadState, SceneRecord::kLoading);
    SetSceneLoadingServices(nullptr);
    DestroyRuntimeSceneManager();
}
}
