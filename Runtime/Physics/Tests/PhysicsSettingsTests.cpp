/*
 * Checks how stored physics settings pass between a byte stream and the manager: which values are
 * clamped, renamed, refused or kept, and that written settings read back unchanged. Most tests
 * fill a fixture with just the fields they want stored, and its one Transfer method both describes
 * the type tree and writes the bytes, so the two agree. The bytes collect in a block cache and are
 * read into the manager by the type-checked reader, which is given that tree. Results are then
 * checked on the manager, in the captured log, or in the scene and kit material once
 * InitializeAfterLoad has run.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/CacheInterfaces.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

namespace
{
// A writer cache over one growing byte vector.
class VectorWriteCache : public CacheWriterBase
{
public:
    // Bytes and GetLength go by this size, so both report nothing until it has been called.
    bool FinishWriting(uint64_t size) override
    {
        m_Size = size;
        return true;
    }
    // Blocks are made on demand up to the index asked for. Each is a separate allocation, so
    // growing the vector moves only the owning pointers and addresses already handed out stay
    // valid.
    void LockBlock(int32_t index, uint8_t** begin, uint8_t** end) override
    {
        while (m_Blocks.size() <= size_t(index))
            m_Blocks.push_back(std::make_unique<uint8_t[]>(kBlock));
        *begin = m_Blocks[size_t(index)].get();
        *end = *begin + kBlock;
    }
    // Nothing to flush or release: a block lives as long as the cache.
    void UnlockBlock(int32_t) override {}
    uint64_t GetBlockSize() const override { return kBlock; }
    core_string GetPath() const override { return core_string("physics settings"); }
    uint64_t GetLength() const override { return m_Size; }
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes(m_Size);
        // Byte 70000, for example, is byte 4464 of block 1, since a block holds 65536.
        for (uint64_t i = 0; i < m_Size; ++i)
            bytes[i] = m_Blocks[i / kBlock][i % kBlock];
        return bytes;
    }

private:
    static constexpr uint64_t kBlock = 1 << 16;
    std::vector<std::unique_ptr<uint8_t[]>> m_Blocks;
    uint64_t m_Size = 0;
};

// The stored settings of an older or hand-made file: only the fields named.
struct SettingsFixture
{
    int version = 2;
    bool withSolver = false;
    int32_t solver = 6;
    // Null leaves the field out of both the tree and the bytes. A name stores it under that
    // spelling, which lets a test pick an old or a new one.
    const char* triggersName = nullptr;
    bool triggers = true;
    const char* bounceName = nullptr;
    float bounce = 2;
    bool withOffset = false;
    float offset = 0.01f;
    bool withMatrix = false;
    std::vector<uint32_t> matrix;

    // Runs once for the type tree and once for the data. The conditions must give the same answer
    // both times, so the fixture must not change in between, or the tree would describe other
    // bytes than those written.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        if (bounceName != nullptr)
            transfer.Transfer(bounce, bounceName);
        if (withOffset)
            transfer.Transfer(offset, "m_DefaultContactOffset");
        if (withSolver)
            transfer.Transfer(solver, "m_SolverIterationCount");
        if (triggersName != nullptr)
        {
            transfer.Transfer(triggers, triggersName);
            // The bool takes one byte; the padding brings the matrix that may follow back to a
            // four-byte boundary.
            transfer.Align();
        }
        if (withMatrix)
        {
            dynamic_array<uint32_t> rows(matrix.begin(), matrix.end());
            transfer.Transfer(rows, "m_LayerCollisionMatrix");
        }
    }
};

class PhysicsSettingsTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        MakeManager();
    }
    // Writes the fixture with its type tree and reads it into the manager
    // with the type-checked reader.
    void Load(SettingsFixture& fixture)
    {
        TypeTree tree;
        {
            TypeTreeTransfer transfer(tree, kNoTransferOptions);
            // The root carries the type name of the manager that will read the tree, not that of
            // the fixture.
            transfer.BeginField("Base", "PhysicsManager", nullptr, kNoFieldFlags);
            fixture.Transfer(transfer);
            transfer.EndField();
        }
        VectorWriteCache cache;
        {
            // The writer has its own scope and is ended before the bytes are collected, because
            // the size is needed by then.
            WriteTransfer transfer(kNoTransferOptions);
            transfer.Begin(cache);
            fixture.Transfer(transfer);
            transfer.End();
        }
        const std::vector<uint8_t> bytes = cache.Bytes();
        MemoryCacherReadContiguous reader(bytes.data(), int32_t(bytes.size()), 256);
        SafeReadTransfer transfer(kNoTransferOptions);
        transfer.Begin(reader, tree, 0, bytes.size());
        manager->TransferSafeRead(transfer);
        transfer.End();
    }
};

TEST_F(PhysicsSettingsTest, SolverIterationsAreClampedOnRead)
{
    // Pairs of stored and expected value. The accepted range is 1 to 100: both ends pass
    // unchanged, -5 becomes 1 and 500 becomes 100.
    const int32_t cases[][2] = {{0, 1}, {-5, 1}, {1, 1}, {50, 50}, {100, 100}, {500, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c[0]);
        SettingsFixture fixture;
        fixture.withSolver = true;
        fixture.solver = c[0];
        Load(fixture);
        EXPECT_EQ(c[1], manager->m_SolverIterationCount);
    }
}

TEST_F(PhysicsSettingsTest, QueriesHitTriggersIsReadUnderTheNameOfItsVersion)
{
    struct Case
    {
        int version;
        const char* name;
        bool stored;
        bool expected;
    };
    // The old name counts only in version 1. In version 2 a stored false under the old name is
    // passed over and the manager keeps its true.
    const Case cases[] = {
        {1, "m_RaycastsHitTriggers", false, false},
        {2, "m_RaycastsHitTriggers", false, true},
        {2, "m_QueriesHitTriggers", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.name);
        // Set before each load, so a false afterwards can only have come from the stored value.
        manager->m_QueriesHitTriggers = true;
        SettingsFixture fixture;
        fixture.version = c.version;
        fixture.triggersName = c.name;
        fixture.triggers = c.stored;
        Load(fixture);
        EXPECT_EQ(c.expected, manager->m_QueriesHitTriggers);
    }
}

TEST_F(PhysicsSettingsTest, TheMisspeltBounceThresholdReachesTheScene)
{
    SettingsFixture fixture;
    fixture.bounceName = "m_BounceTreshold";
    fixture.bounce = 3;
    Load(fixture);
    EXPECT_FLOAT_EQ(3.0f, manager->m_BounceThreshold);
    // Loading changes only the manager's field; this call carries it to the scene. The 3 differs
    // from the scene's start-up threshold of 2, so the check below can't pass by chance.
    manager->InitializeAfterLoad(kAwakeDefault);
    EXPECT_FLOAT_EQ(3.0f, GetPhysicsScene()->getDesc().bounceThresholdVelocity);
}

TEST_F(PhysicsSettingsTest, AContactOffsetOfZeroIsRefusedAndTheOldOneKept)
{
    SettingsFixture fixture;
    fixture.withOffset = true;
    fixture.offset = 0.0f;
    Load(fixture);
    EXPECT_EQ(1u, log.Count("The default contact offset must be greater than zero"));
    EXPECT_FLOAT_EQ(0.01f, manager->GetDefaultContactOffset());
    // The refusal leaves the setter working: a value above zero is still taken afterwards.
    manager->SetDefaultContactOffset(0.05f);
    EXPECT_FLOAT_EQ(0.05f, manager->GetDefaultContactOffset());
}

TEST_F(PhysicsSettingsTest, LayersOutsideTheMatrixAreAnErrorAndNotIgnored)
{
    // One number too high in second place and one too low in first place. Each is answered with
    // false and logs its own error, hence the count of two.
    EXPECT_FALSE(manager->GetIgnoreLayerCollision(3, 32));
    EXPECT_FALSE(manager->GetIgnoreLayerCollision(-1, 0));
    EXPECT_EQ(2u, log.Count("layer numbers must be between 0 and 31"));
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            ASSERT_FALSE(manager->GetIgnoreLayerCollision(i, j)) << i << " " << j;
}

TEST_F(PhysicsSettingsTest, WithoutADefaultMaterialKitMaterialZeroGetsThePlainFriction)
{
    kit::Material* material = GetKitDefaultMaterial();
    // Values unlike the expected ones, so the checks show that InitializeAfterLoad overwrites all
    // three. The fixture stores no fields, so no default material is set.
    material->setStaticFriction(1.0f);
    material->setDynamicFriction(1.0f);
    material->setRestitution(0.5f);
    SettingsFixture fixture;
    Load(fixture);
    manager->InitializeAfterLoad(kAwakeDefault);
    EXPECT_FLOAT_EQ(0.6f, material->getStaticFriction());
    EXPECT_FLOAT_EQ(0.6f, material->getDynamicFriction());
    EXPECT_FLOAT_EQ(0.0f, material->getRestitution());
}

TEST_F(PhysicsSettingsTest, ResetKeepsClearedMatrixBitsAndTheNonResetSettings)
{
    // A cleared bit means the pair is ignored. Only row 8 changes here; row 9 keeps its bit 8, so
    // the same pair asked the other way round still collides.
    manager->m_LayerCollisionMatrix[8] &= ~(1u << 9);
    manager->m_SleepThreshold = 0.2f;
    manager->m_Gravity = Vector3f(1, 2, 3);
    manager->m_SolverIterationCount = 40;
    manager->ResetToDefaults();
    EXPECT_TRUE(manager->GetIgnoreLayerCollision(8, 9));
    EXPECT_FALSE(manager->GetIgnoreLayerCollision(9, 8)) << "the matrix is not made symmetric";
    EXPECT_FLOAT_EQ(0.2f, manager->GetSleepThreshold());
    EXPECT_FLOAT_EQ(-9.81f, manager->m_Gravity.y);
    EXPECT_EQ(6, manager->m_SolverIterationCount);
}

TEST_F(PhysicsSettingsTest, AShortStoredMatrixCollidesOnTheMissingRowsAndALongOneKeepsItsExtras)
{
    SettingsFixture fixture;
    fixture.withMatrix = true;
    fixture.matrix.assign(8, 0u); // rows 0-7 collide with nothing
    Load(fixture);
    ASSERT_EQ(32u, manager->GetLayerCollisionMatrix().size());
    EXPECT_TRUE(manager->GetIgnoreLayerCollision(3, 20));
    // The row goes first because the lookup uses the first layer's row. Asked as (5, row), it
    // would meet the stored zeros of row 5 and report the pair as ignored.
    for (int row = 8; row < 32; ++row)
        EXPECT_FALSE(manager->GetIgnoreLayerCollision(row, 5)) << row;

    fixture.matrix.assign(40, 0xFFFFFFFFu);
    fixture.matrix[35] = 7;
    Load(fixture);
    ASSERT_EQ(40u, manager->GetLayerCollisionMatrix().size());
    // Row 35 lies beyond the layers GetIgnoreLayerCollision accepts, so it is looked up in the
    // matrix itself.
    EXPECT_EQ(7u, manager->GetLayerCollisionMatrix()[35]);
}

TEST_F(PhysicsSettingsTest, TheWrittenSettingsReadBackThroughEveryReader)
{
    // A field lost on the way would leave the copy at its own default. The -20 and 12, for
    // instance, differ from the reset values -9.81 and 6.
    manager->m_Gravity = Vector3f(0, -20, 1);
    manager->m_BounceThreshold = 4;
    manager->m_SleepThreshold = 0.3f;
    manager->SetDefaultContactOffset(0.07f);
    manager->m_SolverIterationCount = 12;
    manager->m_QueriesHitTriggers = false;
    manager->m_EnableAdaptiveForce = true;
    // 0x0F sets bits 0 to 3, so layer 4 collides with layers 0 to 3 and ignores the rest: 5 is
    // ignored and 3 is not.
    manager->m_LayerCollisionMatrix[4] = 0x0F;

    TypeTree tree;
    {
        TypeTreeTransfer transfer(tree, kNoTransferOptions);
        manager->TransferTypeTree(transfer);
    }
    VectorWriteCache cache;
    {
        WriteTransfer transfer(kNoTransferOptions);
        transfer.Begin(cache);
        manager->TransferWrite(transfer);
        transfer.End();
    }
    // The sum expected below comes to 176 bytes: 36 for the first three groups, 12 for the next
    // three and 128 for the matrix.
    const std::vector<uint8_t> bytes = cache.Bytes();
    // 3 floats, PPtr (4 + 8), 3 floats, int, 2 bools + 2 padding, count, 32 words.
    EXPECT_EQ(size_t(12 + 12 + 12 + 4 + 4 + 4 + 32 * 4), bytes.size());

    // The native reader gets only the bytes and relies on their order, while the type-checked one
    // also gets the tree. Each pass fills a new object, so values from the first can't hide a
    // failure of the second.
    for (int reader = 0; reader < 2; ++reader)
    {
        SCOPED_TRACE(reader == 0 ? "native" : "type-checked");
        PhysicsManager* copy =
            static_cast<PhysicsManager*>(ProduceObject(kClassPhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
        MemoryCacherReadContiguous source(bytes.data(), int32_t(bytes.size()), 256);
        if (reader == 0)
        {
            ReadTransfer transfer(kNoTransferOptions);
            transfer.Begin(source, 0, bytes.size());
            copy->TransferRead(transfer);
            transfer.End();
        }
        else
        {
            SafeReadTransfer transfer(kNoTransferOptions);
            transfer.Begin(source, tree, 0, bytes.size());
            copy->TransferSafeRead(transfer);
            transfer.End();
        }
        EXPECT_FLOAT_EQ(-20.0f, copy->m_Gravity.y);
        EXPECT_FLOAT_EQ(1.0f, copy->m_Gravity.z);
        EXPECT_FLOAT_EQ(4.0f, copy->m_BounceThreshold);
        EXPECT_FLOAT_EQ(0.3f, copy->GetSleepThreshold());
        EXPECT_FLOAT_EQ(0.07f, copy->GetDefaultContactOffset());
        EXPECT_EQ(12, copy->m_SolverIterationCount);
        EXPECT_FALSE(copy->m_QueriesHitTriggers);
        EXPECT_TRUE(copy->m_EnableAdaptiveForce);
        EXPECT_TRUE(copy->GetIgnoreLayerCollision(4, 5));
        EXPECT_FALSE(copy->GetIgnoreLayerCollision(4, 3));
        // The checks above are all EXPECT, which carry on after a failure, so the copy is deleted
        // either way.
        DeleteObject(copy);
    }
}
} // namespace
