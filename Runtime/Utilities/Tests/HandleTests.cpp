#include "Runtime/Utilities/VersionedHandleTable.h"
#include "Runtime/Utilities/WeakPtr.h"

#include <gtest/gtest.h>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
TEST(VersionedHandleTableTest, AllocateFreeAndReuse)
{
    VersionedHandleTable table;
    EXPECT_EQ(0x01000001u, table.AllocateHandle());
    EXPECT_EQ(0x01000002u, table.AllocateHandle());
    EXPECT_TRUE(table.IsValid(0x01000001u));
    EXPECT_TRUE(table.IsValid(0x01000002u));
    EXPECT_FALSE(table.IsValid(0));
    EXPECT_FALSE(table.IsValid(0x00FFFFFFu)); // the reserved entry's word
    EXPECT_FALSE(table.IsValid(0x01000003u)); // past the end

    EXPECT_TRUE(table.FreeHandle(0x01000001u));
    EXPECT_FALSE(table.IsValid(0x01000001u));
    EXPECT_EQ(0x02000001u, table.AllocateHandle());
    EXPECT_FALSE(table.IsValid(0x01000001u));
    EXPECT_TRUE(table.IsValid(0x02000001u));
    EXPECT_EQ(3u, table.AllocateIndex()); // no free entry: the table grows
}

TEST(VersionedHandleTableTest, FreeAllReusesInReverseOrder)
{
    VersionedHandleTable table;
    const uint32_t h1 = table.AllocateHandle();
    const uint32_t h2 = table.AllocateHandle();
    const uint32_t h3 = table.AllocateHandle();
    EXPECT_TRUE(table.FreeHandle(h2));
    const uint32_t h2b = table.AllocateHandle(); // index 2, version 2
    table.FreeAll();
    for (uint32_t h : {h1, h2b, h3})
        EXPECT_FALSE(table.IsValid(h));
    EXPECT_EQ(0x02000003u, table.AllocateHandle());
    EXPECT_EQ(0x03000002u, table.AllocateHandle());
    EXPECT_EQ(0x02000001u, table.AllocateHandle());
    EXPECT_EQ(0x01000004u, table.AllocateHandle());
}

TEST(VersionedHandleTableTest, StaleAndDoubleFreesAreRefused)
{
    VersionedHandleTable table;
    const uint32_t a = table.AllocateHandle();
    const uint32_t b = table.AllocateHandle();
    ASSERT_TRUE(table.FreeHandle(a));
    {
        LogCapture capture;
        EXPECT_FALSE(table.FreeHandle(a));        // double free
        EXPECT_FALSE(table.FreeHandle(0));        // the null handle
        EXPECT_FALSE(table.FreeHandle(0x01000009u)); // never handed out
        EXPECT_FALSE(table.FreeIndex(1));         // already free
        EXPECT_FALSE(table.FreeIndex(0));
        EXPECT_EQ(5u, capture.GetCount());
        EXPECT_EQ(1u, capture.CountMessage("VersionedHandleTable::FreeHandle: handle 0x01000001 is not allocated"));
    }
    const uint32_t a2 = table.AllocateHandle();
    {
        LogCapture capture;
        EXPECT_FALSE(table.FreeHandle(a)); // stale: entry reused with a new version
        EXPECT_TRUE(table.IsValid(a2));
    }
    // The free list is intact: the next two allocations are distinct new entries.
    const uint32_t c = table.AllocateHandle();
    const uint32_t d = table.AllocateHandle();
    EXPECT_NE(c & 0xFFFFFF, d & 0xFFFFFF);
    for (uint32_t h : {a2, b, c, d})
        EXPECT_TRUE(table.IsValid(h));
    EXPECT_EQ(5u, table.GetEntryCount());
}

TEST(VersionedHandleTableTest, SlotIsRetiredBeforeItsVersionWraps)
{
    VersionedHandleTable table;
    const uint32_t first = table.AllocateHandle();
    uint32_t handle = first;
    for (int i = 1; i < 255; ++i)
    {
        ASSERT_TRUE(table.FreeHandle(handle));
        handle = table.AllocateHandle();
        ASSERT_EQ(1u, VersionedHandleTable::GetIndex(handle));
    }
    EXPECT_EQ(0xFFu, VersionedHandleTable::GetVersion(handle));
    ASSERT_TRUE(table.FreeHandle(handle));
    // Index 1 is retired: the old handles never become valid again.
    const uint32_t next = table.AllocateHandle();
    EXPECT_EQ(0x01000002u, next);
    EXPECT_FALSE(table.IsValid(first));
    EXPECT_FALSE(table.IsValid(handle));
    table.FreeAll();
    EXPECT_EQ(0x02000002u, table.AllocateHandle());
    EXPECT_EQ(0x01000003u, table.AllocateHandle());
}

struct Owner
{
    int value = 5;
    WeakPtrData<Owner>* weak = nullptr;
    Owner() { weak = WeakPtrData<Owner>::Create(this, kMemDefault); }
    ~Owner()
    {
        weak->ClearTarget();
        weak->Release();
    }
};

TEST(WeakPtrTest, HolderReadsNullAfterOwnerDestructionAndLastReleaseFrees)
{
    MemoryManager::ThreadInitialize(); // per-label allocators with statistics
    BaseAllocator* allocator = GetMemoryManager().GetAllocatorForLabel(kMemDefault);
    ASSERT_NE(nullptr, allocator);
    const int blocksBefore = allocator->GetNumberOfAllocations();

    Owner* owner = VELMO_NEW(Owner, kMemDefault)();
    WeakPtr<Owner> holder(owner->weak);
    WeakPtr<Owner> copy = holder;
    EXPECT_EQ(3, owner->weak->GetRefCount());
    EXPECT_EQ(5, holder.Get()->value);
    EXPECT_EQ(owner, copy.Get());
    EXPECT_EQ(blocksBefore + 2, allocator->GetNumberOfAllocations());

    WeakPtrSharedData* block = owner->weak;
    VELMO_DELETE(owner, kMemDefault);
    EXPECT_EQ(nullptr, holder.Get());
    EXPECT_EQ(nullptr, copy.Get());
    EXPECT_EQ(2, block->GetRefCount());
    EXPECT_EQ(kMemDefault, block->GetMemoryLabel());
    EXPECT_EQ(blocksBefore + 1, allocator->GetNumberOfAllocations()); // the block outlives its owner

    copy.Reset();
    EXPECT_EQ(1, block->GetRefCount());
    holder.Reset();
    EXPECT_EQ(blocksBefore, allocator->GetNumberOfAllocations());
}
}
