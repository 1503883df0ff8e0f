#pragma once
// Shared set-up of the object-model tests: fresh process-wide state per test,
// the engine's class table, and small probe classes.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Serialize/SerializeTypes.h"

// The engine's classes (ID, base, name, abstract) as the class registry must
// know them; this module's own classes are registered with their factories.
void RegisterEngineClassTable();

class ObjectModelTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// A concrete named asset.
class TestAsset : public NamedObject
{
    VELMO_OBJECT_CLASS(TestAsset, NamedObject, 311, false);

    explicit TestAsset(MemoryLabel label) : NamedObject(label) {}
    const ConstantString& GetNameString() const { return m_Name; }
};

template<class TransferFunction>
void TestAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// A concrete object whose clean-up can be observed.
class TestProbe : public EditorExtension
{
    VELMO_OBJECT_CLASS(TestProbe, EditorExtension, 310, false);

    explicit TestProbe(MemoryLabel label) : EditorExtension(label) {}
    ~TestProbe() override;

    void CleanupBeforeDestroy() override;

    std::function<void(TestProbe*)> onCleanup;
    static int s_Destructed;

    int32_t m_Value = 0;
    PPtr<TestAsset> m_Reference;
    ImmediatePtr<TestAsset> m_Immediate;
};

template<class TransferFunction>
void TestProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Value);
    TRANSFER(m_Reference);
    TRANSFER(m_Immediate);
}

// Registers the probe classes (and their bases) and builds the matrix.
void RegisterProbeClasses();
