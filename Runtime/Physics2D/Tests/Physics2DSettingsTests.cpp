// The 2D settings: defaults, stored layouts (current and version 1), what
// loading pushes into the world and the solver record, the layer matrix
// test and the working values of nonsense stored values.
#include <cmath>
#include <limits>
#include <vector>

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

namespace
{
typedef dynamic_array<uint8_t, kMemSerialization> FileBytes;

// The fields of a version-1 record: the query switches under their former
// names.
struct Version1Settings
{
    Vector2f gravity = Vector2f(0.0f, -9.81f);
    int32_t velocityIterations = 0;
    int32_t positionIterations = 3;
    bool raycastsHitTriggers = true;
    bool raycastsStartInColliders = false;
    bool deleteStopsCallbacks = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(gravity, "m_Gravity");
        transfer.Transfer(velocityIterations, "m_VelocityIterations");
        transfer.Transfer(positionIterations, "m_PositionIterations");
        transfer.Transfer(raycastsHitTriggers, "m_RaycastsHitTriggers");
        transfer.Transfer(raycastsStartInColliders, "m_RaycastsStartInColliders");
        transfer.Transfer(deleteStopsCallbacks, "m_DeleteStopsCallbacks");
        transfer.Align();
    }
};

class Physics2DSettingsTest : public Physics2DTest
{
protected:
    FileBytes WriteFile(Object& object)
    {
        SerializedFileWriter writer(kCurrentSerializedFileVersion, false);
        writer.SetTypeTreesEnabled(true);
        writer.AddObject(1, object, kNoTransferOptions);
        FileBytes bytes;
        EXPECT_TRUE(writer.WriteToMemory(bytes));
        return bytes;
    }

    FileBytes WriteVersion1(Version1Settings& old)
    {
        TypeTree tree;
        {
            TypeTreeTransfer transfer(tree, kNoTransferOptions);
            transfer.BeginField("Base", "Physics2DSettings", nullptr, kNoFieldFlags);
            old.Transfer(transfer);
            transfer.EndField();
        }
        BlockMemoryCacheWriter cache(kMemTempAlloc);
        WriteTransfer transfer(kNoTransferOptions);
        transfer.Begin(cache);
        old.Transfer(transfer);
        transfer.End();
        std::vector<uint8_t> data(static_cast<size_t>(cache.GetLength()));
        cache.CopyTo(data.data());
        SerializedFileWriter writer;
        writer.AddType(kClassPhysics2DSettings, &tree);
        writer.AddObjectData(1, kClassPhysics2DSettings, kClassPhysics2DSettings, data.data(), static_cast<uint32_t>(data.size()));
        FileBytes bytes;
        writer.WriteToMemory(bytes);
        return bytes;
    }

    // Reads path ID 1 into a fresh settings object and wakes it as the loader does.
    Physics2DSettings* Load(const FileBytes& bytes)
    {
        auto* read = static_cast<Physics2DSettings*>(ProduceObject(kClassPhysics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
        RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
        CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(
            bytes.data(), static_cast<int32_t>(bytes.size()), 7168);
        EXPECT_EQ(file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions), kSerializedFileSuccess);
        bool usedTypeTree = false;
        const TypeTree* stored = nullptr;
        file->ReadObject(1, false, &stored, &usedTypeTree, *read);
        read->InitializeAfterLoad(kAwakeFromLoad);
        return read;
    }
};

TEST_F(Physics2DSettingsTest, ANewObjectHasAnEmptyMatrixAndResetFillsIt)
{
    auto* fresh = static_cast<Physics2DSettings*>(ProduceObject(kClassPhysics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_TRUE(fresh->m_LayerCollisionMatrix.empty());
    fresh->m_LayerCollisionMatrix.assign(40, 0u);
    fresh->ResetToDefaults();
    ASSERT_EQ(fresh->m_LayerCollisionMatrix.size(), 32u);
    for (uint32_t row : fresh->m_LayerCollisionMatrix)
        EXPECT_EQ(row, 0xFFFFFFFFu);
    DeleteObject(fresh);
}

TEST_F(Physics2DSettingsTest, StoredValuesComeBackUnclampedAndReachTheSolverRecord)
{
    m_Settings->m_VelocityIterations = 0;
    m_Settings->m_MaxRotationSpeed = 360.0f;
    m_Settings->m_MaxTranslationSpeed = 3.0f;
    m_Settings->m_Gravity = Vector2f(0.5f, -2.0f);
    m_Settings->m_QueriesStartInColliders = false;
    m_Settings->m_LayerCollisionMatrix[3] = 0x5u;
    Physics2DSettings* read = Load(WriteFile(*m_Settings));
    EXPECT_EQ(read->m_VelocityIterations, 0);
    EXPECT_FALSE(read->m_QueriesStartInColliders);
    EXPECT_EQ(read->m_LayerCollisionMatrix[3], 0x5u);
    EXPECT_FLOAT_EQ(GetBox2DWorld()->GetGravity().x, 0.5f);
    EXPECT_FLOAT_EQ(GetBox2DWorld()->GetGravity().y, -2.0f);
    const Physics2DSolverValues& solver = GetPhysics2DSolverValues();
    EXPECT_FLOAT_EQ(solver.maxRotation, 6.2831855f);
    EXPECT_FLOAT_EQ(solver.maxRotationSquared, 6.2831855f * 6.2831855f);
    EXPECT_FLOAT_EQ(solver.maxTranslationSquared, 9.0f);
    // The step still solves with at least one iteration.
    EXPECT_EQ(read->GetEffectiveVelocityIterations(), 1);
    DeleteObject(read);
}

TEST_F(Physics2DSettingsTest, Version1FilesReadTheQuerySwitchesUnderTheirFormerNames)
{
    Version1Settings old;
    Physics2DSettings* read = Load(WriteVersion1(old));
    EXPECT_FALSE(read->m_QueriesStartInColliders);
    EXPECT_TRUE(read->m_QueriesHitTriggers);
    EXPECT_TRUE(read->m_ChangeStopsCallbacks) << "the callback switch's former name";
    EXPECT_EQ(read->m_VelocityIterations, 0);
    DeleteObject(read);
}

TEST_F(Physics2DSettingsTest, LoadingGravityWakesSleepingBodiesUnlessItIsZero)
{
    struct Case
    {
        Vector2f gravity;
        float gravityScale;
        bool wakes;
    } cases[] = {{Vector2f(0.0f, 0.0f), 1.0f, false}, {Vector2f(0.0f, -20.0f), 1.0f, true}, {Vector2f(0.0f, -20.0f), 0.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gravity.y);
        GameObject* box = MakeObject("Box", 0.0f, 0.0f);
        TestRigidbody2D* body = AddBody(*box, b2_dynamicBody);
        body->m_Body->SetGravityScale(c.gravityScale);
        body->m_Body->SetAwake(false);
        m_Settings->m_Gravity = c.gravity;
        m_Settings->InitializeAfterLoad(kAwakeFromLoad);
        EXPECT_EQ(body->m_Body->IsAwake(), c.wakes);
        DestroyGameObjectHierarchy(*box);
    }
}

TEST_F(Physics2DSettingsTest, LayerNumbersOutsideTheMatrixLogAndAreNotIgnored)
{
    m_Settings->m_LayerCollisionMatrix[2] &= ~(1u << 5);
    struct Case
    {
        int a, b;
        bool ignored, logs;
    } cases[] = {{2, 5, true, false}, {5, 2, false, false}, {-1, 0, false, true}, {0, 32, false, true}, {31, 31, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << "," << c.b);
        LogCapture log;
        EXPECT_EQ(GetIgnoreLayerCollision2D(*m_Settings, c.a, c.b), c.ignored);
        EXPECT_EQ(log.CountMessage("Failed GetIgnoreLayerCollision : layer numbers must be between 0 and 31"), c.logs ? 1u : 0u);
    }
}

TEST_F(Physics2DSettingsTest, CheckConsistencyBringsEveryValueIntoItsRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m_Settings->m_VelocityIterations = -4;
    m_Settings->m_PositionIterations = 0;
    m_Settings->m_MinPenetrationForPenalty = 5.0f;
    m_Settings->m_VelocityThreshold = -1.0f;
    m_Settings->m_TimeToSleep = 1e9f;
    m_Settings->m_BaumgarteScale = nan;
    m_Settings->CheckConsistency();
    EXPECT_EQ(m_Settings->m_VelocityIterations, 1);
    EXPECT_EQ(m_Settings->m_PositionIterations, 1);
    EXPECT_FLOAT_EQ(m_Settings->m_MinPenetrationForPenalty, 1.0f);
    EXPECT_FLOAT_EQ(m_Settings->m_VelocityThreshold, 0.0001f);
    EXPECT_FLOAT_EQ(m_Settings->m_TimeToSleep, 1000000.0f);
    EXPECT_TRUE(std::isfinite(m_Settings->m_BaumgarteScale));
}

// Stored nonsense stays in the fields but never reaches the world.
TEST_F(Physics2DSettingsTest, NonFiniteStoredValuesStayStoredButWorkFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m_Settings->m_Gravity = Vector2f(nan, -INFINITY);
    m_Settings->m_VelocityThreshold = nan;
    m_Settings->m_MinPenetrationForPenalty = -3.0f;
    m_Settings->m_PositionIterations = -2;
    m_Settings->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_TRUE(std::isnan(m_Settings->m_Gravity.x));
    EXPECT_TRUE(std::isfinite(GetBox2DWorld()->GetGravity().x));
    EXPECT_TRUE(std::isfinite(GetBox2DWorld()->GetGravity().y));
    EXPECT_LT(GetBox2DWorld()->GetGravity().y, 0.0f);
    EXPECT_TRUE(std::isfinite(m_Settings->GetEffectiveVelocityThreshold()));
    EXPECT_FLOAT_EQ(m_Settings->GetEffectiveMinPenetration(), 0.0001f);
    EXPECT_EQ(m_Settings->GetEffectivePositionIterations(), 1);
    // A dynamic body steps to finite poses.
    GameObject* ball = MakeObject("Ball", 0.0f, 5.0f);
    AddBody(*ball, b2_dynamicBody);
    AddCircle(*ball, 0.5f);
    Step();
    EXPECT_TRUE(std::isfinite(ball->GetTransformComponent()->GetPosition().y));
}
}
