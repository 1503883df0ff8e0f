/*
 * Exercises the lock-free stack, queue, tagged pair and node pool, first from one thread, where
 * exact order and tags can be asserted, then with threads that race over a limited set of nodes.
 * The containers link the caller's nodes in place, so a node must outlive its stay in a container.
 * A dequeue answers the queue's previous dummy with the item's payload copied into it, and the
 * node that brought the item becomes the new dummy. The stress tests therefore count items and
 * nodes after joining their threads instead of expecting particular nodes.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/NodePool.h"

namespace
{
// Adds an id to the bare link node. Pop answers an AtomicNode, and the cast back to TestNode holds
// because the stacks that are cast this way receive nothing else.
struct TestNode : AtomicNode
{
    int id = 0;
};

class AtomicStackTest : public testing::Test
{
protected:
    void SetUp() override { stack = CreateAtomicStack(); }
    void TearDown() override { DestroyAtomicStack(stack); }

    // Answers -1 for an empty stack, so no test may use -1 as an id.
    int PopId()
    {
        AtomicNode* node = stack->Pop();
        return node != nullptr ? static_cast<TestNode*>(node)->id : -1;
    }

    AtomicStack* stack = nullptr;
    // Members of the fixture, so they are still alive when TearDown destroys the stack.
    TestNode a, b, c;
};
}

TEST_F(AtomicStackTest, PopsInReverseOrderOfPushes)
{
    a.id = 1, b.id = 2, c.id = 3;
    EXPECT_TRUE(stack->IsEmpty());
    stack->Push(&a);
    stack->Push(&b);
    stack->Push(&c);
    EXPECT_FALSE(stack->IsEmpty());
    EXPECT_EQ(3, PopId());
    EXPECT_EQ(2, PopId());
    EXPECT_EQ(1, PopId());
    EXPECT_EQ(-1, PopId());
    EXPECT_TRUE(stack->IsEmpty());
}

TEST_F(AtomicStackTest, PopAllTakesTheWholeChainAndAlwaysAdvancesTheTag)
{
    uint64_t tag = stack->GetTag();
    EXPECT_EQ(nullptr, stack->PopAll());
    // The tag moves even though nothing was taken, so a tag read before the call no longer matches
    // after it.
    EXPECT_EQ(tag + 1, stack->GetTag());

    stack->Push(&a);
    stack->Push(&b);
    stack->Push(&c);
    AtomicNode* chain = stack->PopAll();
    // The chain starts at the node pushed last and runs c, b, a.
    ASSERT_EQ(&c, chain);
    ASSERT_EQ(&b, AtomicNodeGetNext(chain));
    ASSERT_EQ(&a, AtomicNodeGetNext(&b));
    EXPECT_EQ(nullptr, AtomicNodeGetNext(&a));
    EXPECT_TRUE(stack->IsEmpty());
}

TEST_F(AtomicStackTest, PushAllKeepsTheChainOrder)
{
    a.id = 1, b.id = 2, c.id = 3;
    // This local dies before TearDown runs, so the test has to pop it again; the fourth pop does.
    TestNode below;
    below.id = 9;
    stack->Push(&below);
    AtomicNodeSetNext(&a, &b);
    AtomicNodeSetNext(&b, &c);
    // Takes the first and last node of a chain the caller has linked. The pop of 9 after 3 shows
    // that the last node was joined to the old top.
    stack->PushAll(&a, &c);
    EXPECT_EQ(1, PopId());
    EXPECT_EQ(2, PopId());
    EXPECT_EQ(3, PopId());
    EXPECT_EQ(9, PopId());
}

TEST(AtomicQueue, DequeueAnswersTheOldDummyCarryingThePayload)
{
    AtomicQueue* queue = CreateAtomicQueue();
    AtomicQueueNode a, b;
    a.payload[0] = 0xA, a.payload[1] = 1, a.payload[2] = 2;
    b.payload[0] = 0xB;
    EXPECT_TRUE(queue->IsEmpty());
    queue->Enqueue(&a);
    queue->Enqueue(&b);
    EXPECT_FALSE(queue->IsEmpty());

    // With D as the initial dummy the queue is D, a, b. This call answers D carrying a's payload
    // and leaves a as dummy; the next answers a carrying b's payload.
    AtomicQueueNode* first = queue->Dequeue();
    ASSERT_NE(nullptr, first);
    EXPECT_NE(&a, first);
    EXPECT_NE(&b, first);
    EXPECT_EQ(0xAu, first->payload[0]);
    EXPECT_EQ(1u, first->payload[1]);
    EXPECT_EQ(2u, first->payload[2]);

    AtomicQueueNode* second = queue->Dequeue();
    EXPECT_EQ(&a, second);
    EXPECT_EQ(0xBu, second->payload[0]);
    EXPECT_EQ(nullptr, queue->Dequeue());
    EXPECT_TRUE(queue->IsEmpty());

    // b is the dummy now; the queue keeps it, the caller owns the rest.
    queue->Enqueue(first);
    // Enqueuing the heap node behind b makes this dequeue hand b back, so the local b is out of
    // the queue before it is destroyed.
    EXPECT_EQ(&b, queue->Dequeue());
    DestroyAtomicQueue(queue); // frees `first`, the final dummy
}

TEST(AtomicQueue, EnqueueAllAppendsAChainInOrder)
{
    AtomicQueue* queue = CreateAtomicQueue();
    AtomicQueueNode nodes[4];
    for (int i = 0; i < 4; ++i)
        nodes[i].payload[0] = (uint64_t)i;
    // One node goes in alone, so the chain below is appended to a queue that already holds an
    // item.
    queue->Enqueue(&nodes[0]);
    AtomicNodeSetNext(&nodes[1], &nodes[2]);
    AtomicNodeSetNext(&nodes[2], &nodes[3]);
    queue->EnqueueAll(&nodes[1], &nodes[3]);
    for (uint64_t i = 0; i < 4; ++i)
    {
        AtomicQueueNode* node = queue->Dequeue();
        ASSERT_NE(nullptr, node);
        // Payloads run in order although the nodes lag by one: 0 arrives in the initial dummy, 1
        // in nodes[0], 2 in nodes[1].
        EXPECT_EQ(i, node->payload[0]);
    }
    EXPECT_EQ(nullptr, queue->Dequeue());
    // The last enqueued node is the dummy; the initial dummy was handed out
    // by the first dequeue and is gone from the queue.
    AtomicQueueNode spare;
    queue->Enqueue(&spare);
    EXPECT_EQ(&nodes[3], queue->Dequeue());
    DestroyAtomicQueue(queue);
}

TEST(AtomicPair, OperationsFollowTheTag)
{
    AtomicPair pair;
    TestNode chainHead, newHead;

    AtomicPairStore(&pair, &chainHead, 6);
    void* pointer;
    uint64_t tag;
    AtomicPairLoad(&pair, pointer, tag);
    EXPECT_EQ(&chainHead, pointer);
    EXPECT_EQ(6u, tag);

    // A stale tag is refused and the pair stays as it was.
    EXPECT_EQ(nullptr, AtomicPairTryTake(&pair, &chainHead, 4));
    EXPECT_EQ(&chainHead, AtomicPairLoadPointer(&pair));
    EXPECT_EQ(6u, AtomicPairLoadTag(&pair));
    // With the matching tag the node is answered, the pair is left with null, and the tag goes
    // from 6 to 7.
    EXPECT_EQ(&chainHead, AtomicPairTryTake(&pair, &chainHead, 6));
    EXPECT_EQ(nullptr, AtomicPairLoadPointer(&pair));
    EXPECT_EQ(7u, AtomicPairLoadTag(&pair));

    // Linking writes the current pointer into the link slot first.
    AtomicPairStore(&pair, &chainHead, 7);
    EXPECT_FALSE(AtomicPairLinkIfTag(&pair, &newHead, &newHead, 8));
    EXPECT_EQ(&chainHead, AtomicPairLoadPointer(&pair));
    EXPECT_TRUE(AtomicPairLinkIfTag(&pair, &newHead, &newHead, 7));
    EXPECT_EQ(&newHead, AtomicPairLoadPointer(&pair));
    EXPECT_EQ(&chainHead, AtomicNodeGetNext(&newHead));
    // A link leaves the tag at 7; of the conditional operations tried here, the take is the one
    // that advances it.
    EXPECT_EQ(7u, AtomicPairLoadTag(&pair));

    // The new tag is the one passed in: 9 follows 7 directly.
    EXPECT_EQ(&newHead, AtomicPairExchangeClear(&pair, 9));
    EXPECT_EQ(nullptr, AtomicPairLoadPointer(&pair));
    EXPECT_EQ(9u, AtomicPairLoadTag(&pair));
}

// Threads pop and push the same few nodes as fast as they can: without the
// tag a pop could install a stale link (ABA) and lose or duplicate nodes.
TEST(AtomicStackStress, RecycledNodesAreNeitherLostNorDuplicated)
{
    // Four threads hold up to two nodes each, which can be all eight, so the stack keeps running
    // empty and the same nodes come straight back.
    const int kNodes = 8;
    const int kThreads = 4;
    const int kRounds = 100000;
    AtomicStack* stack = CreateAtomicStack();
    std::vector<TestNode> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i)
    {
        nodes[i].id = i;
        stack->Push(&nodes[i]);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([stack] {
            AtomicNode* held[2];
            for (int round = 0; round < kRounds; ++round)
            {
                int count = 0;
                for (int k = 0; k < 2; ++k)
                    if (AtomicNode* node = stack->Pop())
                        held[count++] = node;
                // Pushing in reverse restores the order: A then B popped, B then A pushed. A is on
                // top again while the chain below may have changed, which is the case the tag must
                // detect.
                for (int k = count - 1; k >= 0; --k)
                    stack->Push(held[k]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int> seen(kNodes, 0);
    int total = 0;
    while (AtomicNode* node = stack->Pop())
    {
        // Pops 1 to 8 pass and a ninth ends the test; with a cycle in the chain this loop would
        // not end by itself.
        ASSERT_LT(++total, kNodes + 1) << "the chain grew or has a cycle";
        ++seen[static_cast<TestNode*>(node)->id];
    }
    // A count of 0 means a lost node, 2 or more a duplicated one.
    for (int i = 0; i < kNodes; ++i)
        EXPECT_EQ(1, seen[i]) << "node " << i;
    DestroyAtomicStack(stack);
}

// N producers, M consumers; dequeued nodes go back through a shared free
// stack to the producers, so nodes are recycled while other threads race.
TEST(AtomicQueueStress, ProducersAndConsumersLoseAndDuplicateNothing)
{
    const int kProducers = 3;
    const int kConsumers = 3;
    const int kPerProducer = 40000;
    AtomicQueue* queue = CreateAtomicQueue();
    AtomicStack* freeNodes = CreateAtomicStack();
    // 120,000 items pass through 4096 nodes, so a node is used about 29 times on average.
    const int kPoolSize = 4096;
    std::vector<AtomicQueueNode> pool(kPoolSize);
    for (AtomicQueueNode& node : pool)
        freeNodes->Push(&node);

    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> consumed{0};
    std::atomic<int> orderErrors{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
    {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
            {
                AtomicNode* node;
                // The nodes may all be in the queue or in consumers' hands; the producer then
                // waits until one is returned.
                while ((node = freeNodes->Pop()) == nullptr)
                    std::this_thread::yield();
                AtomicQueueNode* queued = static_cast<AtomicQueueNode*>(node);
                AtomicQueueNodeSetPayload(queued, 0, (uint64_t)p);
                AtomicQueueNodeSetPayload(queued, 1, (uint64_t)i);
                // Ties the other two words together: producer 2, item 5 gives 2000006 + 5 =
                // 2000011. A payload mixed from two items fails the comparison.
                AtomicQueueNodeSetPayload(queued, 2, (uint64_t)(p * 1000003 + i));
                queue->Enqueue(queued);
            }
        });
    }
    const int total = kProducers * kPerProducer;
    for (int c = 0; c < kConsumers; ++c)
    {
        threads.emplace_back([&] {
            // A linearizable FIFO hands one consumer each producer's items in order.
            std::vector<int> lastFromProducer(kProducers, -1);
            // An empty queue does not end the loop, because producers may still be working. A lost
            // item that no duplicate makes up for leaves the count short, and the test then hangs
            // instead of failing.
            while (consumed.load() < total)
            {
                AtomicQueueNode* node = queue->Dequeue();
                if (node == nullptr)
                {
                    std::this_thread::yield();
                    continue;
                }
                int producer = (int)AtomicQueueNodeGetPayload(node, 0);
                int index = (int)AtomicQueueNodeGetPayload(node, 1);
                uint64_t check = AtomicQueueNodeGetPayload(node, 2);
                if (producer < 0 || producer >= kProducers || index < 0 || index >= kPerProducer ||
                    check != (uint64_t)(producer * 1000003 + index) || index <= lastFromProducer[producer])
                    orderErrors.fetch_add(1);
                else
                    lastFromProducer[producer] = index;
                // Repeats the range test because a damaged payload must not index outside seen,
                // while an item merely out of order still counts as delivered.
                if (producer >= 0 && producer < kProducers && index >= 0 && index < kPerProducer)
                    seen[producer * kPerProducer + index].fetch_add(1);
                consumed.fetch_add(1);
                freeNodes->Push(node);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(0, orderErrors.load());
    int missing = 0, duplicated = 0;
    for (std::atomic<int>& count : seen)
    {
        missing += count.load() == 0;
        duplicated += count.load() > 1;
    }
    EXPECT_EQ(0, missing);
    EXPECT_EQ(0, duplicated);
    EXPECT_EQ(nullptr, queue->Dequeue());

    // Every node is back: on the free stack, or the queue's dummy. The
    // initial (heap) dummy went to a consumer and replaced one pool node.
    AtomicQueueNode* heapDummy = nullptr;
    int freeCount = 0;
    while (AtomicNode* node = freeNodes->Pop())
    {
        ++freeCount;
        AtomicQueueNode* queued = static_cast<AtomicQueueNode*>(node);
        if (queued < pool.data() || queued >= pool.data() + kPoolSize)
            heapDummy = queued;
    }
    // The pool's 4096 nodes and the heap dummy make 4097, of which the queue keeps one.
    EXPECT_EQ(kPoolSize, freeCount);
    ASSERT_NE(nullptr, heapDummy);
    DestroyAtomicStack(freeNodes);
    // Make the heap node the dummy again, so destroying frees it, not a pool node.
    queue->Enqueue(heapDummy);
    AtomicQueueNode* poolDummy = queue->Dequeue();
    EXPECT_TRUE(poolDummy >= pool.data() && poolDummy < pool.data() + kPoolSize);
    DestroyAtomicQueue(queue);
}

TEST(NodePool, ServesItsInitialNodesWithoutAllocating)
{
    BaseAllocator* heap = GetMemoryManager().GetFallbackAllocator();
    std::vector<AtomicNode*> nodes;
    // Reserved ahead, so that push_back allocates nothing between the two counts.
    nodes.reserve(9);
    NodePool pool(8, kMemThread);
    // Taken after construction, so it already includes the eight nodes and the stack head.
    int before = heap->GetNumberOfAllocations();
    for (int i = 0; i < 8; ++i)
        nodes.push_back(pool.Allocate());
    EXPECT_EQ(heap->GetNumberOfAllocations(), before);
    nodes.push_back(pool.Allocate());
    EXPECT_EQ(heap->GetNumberOfAllocations(), before + 1);
    for (AtomicNode* node : nodes)
    {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(uintptr_t(node) % 16, 0u);
    }
    for (AtomicNode* node : nodes)
        pool.GetFreeStack()->Push(node);
    // The stack is last in, first out, so the node returned last comes back first.
    EXPECT_EQ(pool.Allocate(), nodes.back()); // returned nodes are reused
    pool.GetFreeStack()->Push(nodes.back());
    pool.Destroy(); // the nine nodes and the stack head
    // One node was added after the count and ten blocks are freed: before + 1 - 10.
    EXPECT_EQ(heap->GetNumberOfAllocations(), before - 9);
    EXPECT_EQ(std::set<AtomicNode*>(nodes.begin(), nodes.end()).size(), 9u);
}
