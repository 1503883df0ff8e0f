#pragma once
// A {pointer, tag} pair updated as one 128-bit unit (cmpxchg16b; the build
// passes -mcx16). The tag changes with every successful update of a stack or
// queue, so a compare-and-swap against a stale pair fails even when the
// pointer came back (ABA). The job system also reads the tag as a version.
#include <atomic>
#include <cstdint>

struct alignas(16) AtomicPair
{
    void* pointer = nullptr;
    uint64_t tag = 0;
};
static_assert(sizeof(AtomicPair) == 16, "AtomicPair must be one 16-byte unit");

// Stack and queue heads get a cache line each, so that threads hammering
// one do not slow down another one allocated next to it.
enum { kAtomicHeadAlignment = 64 };

// Every record on an AtomicStack starts with its link; records are recycled,
// never freed while other threads may still hold a stale pointer to them,
// so the link is always read and written atomically.
struct AtomicNode
{
    std::atomic<AtomicNode*> next{nullptr};
};

inline AtomicNode* AtomicNodeGetNext(const AtomicNode* node)
{
    return node->next.load(std::memory_order_acquire);
}

inline void AtomicNodeSetNext(AtomicNode* node, AtomicNode* next)
{
    node->next.store(next, std::memory_order_release);
}

// The processor's yield hint for spin loops.
inline void SpinWaitHint()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

namespace AtomicPairDetail
{
typedef unsigned __int128 __attribute__((may_alias)) Bits;

inline Bits Pack(const void* pointer, uint64_t tag)
{
    return ((Bits)tag << 64) | (Bits)(uintptr_t)pointer;
}

inline void* UnpackPointer(Bits bits)
{
    return (void*)(uintptr_t)(uint64_t)bits;
}

inline uint64_t UnpackTag(Bits bits)
{
    return (uint64_t)(bits >> 64);
}

inline Bits* AsBits(AtomicPair* pair)
{
    return reinterpret_cast<Bits*>(pair);
}

// One 128-bit compare-and-swap (full barrier); answers the value found.
// The only builtin left here: std::atomic of a 16-byte type goes through
// libatomic, which may take a lock, whereas this compiles to one inline
// lock cmpxchg16b (-mcx16). The pair stays a plain struct so that its halves
// can also be read on their own (std::atomic_ref below).
inline Bits CompareSwap(AtomicPair* pair, Bits expected, Bits desired)
{
    return __sync_val_compare_and_swap(AsBits(pair), expected, desired);
}
}

// One half, read atomically on its own. The thread sanitizer tracks
// synchronisation per address and size, so its builds read the whole pair,
// the unit every update writes.
inline void* AtomicPairLoadPointer(const AtomicPair* pair)
{
#if defined(VELMO_THREAD_SANITIZER)
    return AtomicPairDetail::UnpackPointer(AtomicPairDetail::CompareSwap(const_cast<AtomicPair*>(pair), 0, 0));
#else
    return std::atomic_ref<void*>(const_cast<AtomicPair*>(pair)->pointer).load(std::memory_order_acquire);
#endif
}

inline uint64_t AtomicPairLoadTag(const AtomicPair* pair)
{
#if defined(VELMO_THREAD_SANITIZER)
    return AtomicPairDetail::UnpackTag(AtomicPairDetail::CompareSwap(const_cast<AtomicPair*>(pair), 0, 0));
#else
    return std::atomic_ref<uint64_t>(const_cast<AtomicPair*>(pair)->tag).load(std::memory_order_acquire);
#endif
}

// Consistent 128-bit read (acquire and release: a compare-and-swap of 0 by 0).
inline void AtomicPairLoad(const AtomicPair* pair, void*& pointer, uint64_t& tag)
{
    using namespace AtomicPairDetail;
    Bits bits = CompareSwap(const_cast<AtomicPair*>(pair), 0, 0);
    pointer = UnpackPointer(bits);
    tag = UnpackTag(bits);
}


inline void AtomicPairStore(AtomicPair* pair, void* pointer, uint64_t tag)
{
    using namespace AtomicPairDetail;
    Bits desired = Pack(pointer, tag);
    Bits seen = Pack(AtomicPairLoadPointer(pair), AtomicPairLoadTag(pair));
    for (;;)
    {
        Bits found = CompareSwap(pair, seen, desired);
        if (found == seen)
            return;
        seen = found;
    }
}

// Replaces {pointer, tag} by {expected.., new..} only when it held exactly
// the expected pair; true on success.
inline bool AtomicPairCompareExchange(AtomicPair* pair, void* expectedPointer, uint64_t expectedTag,
                                      void* newPointer, uint64_t newTag)
{
    using namespace AtomicPairDetail;
    Bits expected = Pack(expectedPointer, expectedTag);
    return CompareSwap(pair, expected, Pack(newPointer, newTag)) == expected;
}

// Replaces the pair by {null, newTag}; answers the old pointer.
inline void* AtomicPairExchangeClear(AtomicPair* pair, uint64_t newTag)
{
    using namespace AtomicPairDetail;
    Bits desired = Pack(nullptr, newTag);
    Bits seen = Pack(AtomicPairLoadPointer(pair), AtomicPairLoadTag(pair));
    for (;;)
    {
        Bits found = CompareSwap(pair, seen, desired);
        if (found == seen)
            return UnpackPointer(seen);
        seen = found;
    }
}

// While the tag equals expectedTag: writes the current pointer into *linkSlot,
// then swaps in newPointer (tag unchanged). False as soon as the tag differs.
inline bool AtomicPairLinkIfTag(AtomicPair* pair, void* newPointer, AtomicNode* linkSlot, uint64_t expectedTag)
{
    using namespace AtomicPairDetail;
    void* current = AtomicPairLoadPointer(pair);
    for (;;)
    {
        AtomicNodeSetNext(linkSlot, static_cast<AtomicNode*>(current));
        Bits expected = Pack(current, expectedTag);
        Bits found = CompareSwap(pair, expected, Pack(newPointer, expectedTag));
        if (found == expected)
            return true;
        if (UnpackTag(found) != expectedTag)
            return false;
        current = UnpackPointer(found);
    }
}

// {expectedPointer, expectedTag} becomes {null, expectedTag + 1}; answers the
// expected pointer on success, null when the pair differed.
inline void* AtomicPairTryTake(AtomicPair* pair, void* expectedPointer, uint64_t expectedTag)
{
    return AtomicPairCompareExchange(pair, expectedPointer, expectedTag, nullptr, expectedTag + 1) ? expectedPointer
                                                                                                  : nullptr;
}
