#pragma once
// The parallel introsort every record sort of the render loops uses: an
// unstable in-place sort of plain records that hands the smaller part of a
// partition to a worker job while job slots remain (at most four per sort),
// and finishes with one joining job on the caller's fence. Wait for that
// fence before reading the records; the records and the comparator must live
// until then.
//
// Ties come out in no particular order. Ranges of 31 records or fewer are
// finished by insertion sort, ranges whose depth budget runs out by heap sort.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Jobs/Jobs.h"

enum
{
    kIntroSortMaxJobs = 4,
    kIntroSortInsertionLimit = 31,  // ranges this long or shorter: insertion sort
    kIntroSortNintherThreshold = 64, // default: ranges longer than this take the ninther
};

// clamp(floor(log2(count)) - 5, 0, 4): 64 records allow one job, 512 four.
inline int GetIntroSortJobLimit(size_t count)
{
    int log2 = -1;
    for (size_t value = count; value != 0; value >>= 1)
        ++log2;
    return std::max(0, std::min(int(kIntroSortMaxJobs), log2 - 5));
}

// What a finished sort reports (filled before the fence reads as done).
struct IntroSortStats
{
    int jobLimit = 0;
    int jobsScheduled = 0;
};

namespace IntroSortDetail
{
template<class T, class Less>
struct SortState;

template<class T, class Less>
struct SortJob
{
    SortState<T, Less>* state;
    T* first;
    T* last;
    size_t depth;
};

template<class T, class Less>
struct SortState
{
    Less less;
    size_t nintherThreshold;
    int jobLimit;
    std::atomic<int> slotCounter{-1};
    std::atomic<bool> slotWritten[kIntroSortMaxJobs] = {};
    JobFence slotFences[kIntroSortMaxJobs];
    SortJob<T, Less> slotJobs[kIntroSortMaxJobs];
    IntroSortStats* stats;

    SortState(const Less& comparator, size_t threshold, int limit, IntroSortStats* out)
        : less(comparator), nintherThreshold(threshold), jobLimit(limit), stats(out)
    {
    }
};

template<class T, class Less>
void MedianToFront(T* a, T* b, T* c, Less& less)
{
    // Orders the three so *b holds the median.
    if (less(*b, *a))
        std::swap(*a, *b);
    if (less(*c, *b))
    {
        std::swap(*b, *c);
        if (less(*b, *a))
            std::swap(*a, *b);
    }
}

template<class T, class Less>
void InsertionSort(T* first, T* last, Less& less)
{
    for (T* i = first + 1; i < last; ++i)
    {
        T value = std::move(*i);
        T* j = i;
        for (; j > first && less(value, *(j - 1)); --j)
            *j = std::move(*(j - 1));
        *j = std::move(value);
    }
}

// Moves the pivot to *first and partitions; returns the pivot's final place.
template<class T, class Less>
T* Partition(T* first, T* last, size_t nintherThreshold, Less& less)
{
    const size_t count = size_t(last - first);
    T* mid = first + count / 2;
    if (count > nintherThreshold)
    {
        const size_t eighth = count / 8;
        MedianToFront(first, first + eighth, first + 2 * eighth, less);
        MedianToFront(mid - eighth, mid, mid + eighth, less);
        MedianToFront(last - 1 - 2 * eighth, last - 1 - eighth, last - 1, less);
        MedianToFront(first + eighth, mid, last - 1 - eighth, less);
    }
    else
        MedianToFront(first, mid, last - 1, less);
    std::swap(*first, *mid);

    T* i = first;
    T* j = last;
    for (;;)
    {
        do
            ++i;
        while (i < last && less(*i, *first));
        do
            --j;
        while (less(*first, *j));
        if (i >= j)
            break;
        std::swap(*i, *j);
    }
    std::swap(*first, *j);
    return j;
}

template<class T, class Less>
void SortRange(SortState<T, Less>& state, T* first, T* last, size_t depth);

template<class T, class Less>
void RunSortJob(void* userData)
{
    SortJob<T, Less>& job = *static_cast<SortJob<T, Less>*>(userData);
    SortRange(*job.state, job.first, job.last, job.depth);
}

// Hands [first, last) to a free job slot; false when none is left.
template<class T, class Less>
bool TryScheduleJob(SortState<T, Less>& state, T* first, T* last, size_t depth)
{
    const int slot = state.slotCounter.fetch_add(1) + 1;
    if (slot >= state.jobLimit)
    {
        state.slotCounter.store(state.jobLimit);
        return false;
    }
    state.slotJobs[slot] = SortJob<T, Less>{&state, first, last, depth};
    ScheduleJob(state.slotFences[slot], &RunSortJob<T, Less>, &state.slotJobs[slot]);
    state.slotWritten[slot].store(true, std::memory_order_release);
    return true;
}

template<class T, class Less>
void SortRange(SortState<T, Less>& state, T* first, T* last, size_t depth)
{
    while (size_t(last - first) > kIntroSortInsertionLimit)
    {
        if (depth == 0)
        {
            std::make_heap(first, last, state.less);
            std::sort_heap(first, last, state.less);
            return;
        }
        depth = depth / 4 + depth / 2;
        T* pivot = Partition(first, last, state.nintherThreshold, state.less);
        const size_t left = size_t(pivot - first);
        const size_t right = size_t(last - (pivot + 1));
        if (left < right)
        {
            if (left <= kIntroSortInsertionLimit || !TryScheduleJob(state, first, pivot, depth))
                SortRange(state, first, pivot, depth);
            first = pivot + 1;
        }
        else
        {
            if (right < kIntroSortInsertionLimit + 1 || !TryScheduleJob(state, pivot + 1, last, depth))
                SortRange(state, pivot + 1, last, depth);
            last = pivot;
        }
    }
    InsertionSort(first, last, state.less);
}

// Waits for every claimed slot (jobs may claim more while it waits), then
// frees the state.
template<class T, class Less>
void JoinSortJobs(void* userData)
{
    SortState<T, Less>* state = static_cast<SortState<T, Less>*>(userData);
    int scheduled = 0;
    for (int slot = 0; slot < std::min(state->slotCounter.load() + 1, state->jobLimit); ++slot)
    {
        while (!state->slotWritten[slot].load(std::memory_order_acquire))
        {
        }
        SyncFence(state->slotFences[slot]);
        ++scheduled;
    }
    if (state->stats != nullptr)
    {
        state->stats->jobLimit = state->jobLimit;
        state->stats->jobsScheduled = scheduled;
    }
    VELMO_DELETE(state, kMemTempJobAlloc);
}
}

// Sorts [records, records + count) by less; fence names the joining job.
// nintherThreshold: ranges longer than it take the median of three medians.
// joinMode: how the joining job is scheduled. kJobModeMainThread suits a
// main-thread caller that waits for the fence itself: the join then runs in
// that wait instead of waking a worker only to block it on the slot fences.
// Only a fence the main thread waits for may be scheduled so.
template<class T, class Less>
void ParallelIntroSort(JobFence& fence, T* records, size_t count, const Less& less,
                       size_t nintherThreshold = kIntroSortNintherThreshold, IntroSortStats* stats = nullptr,
                       int joinMode = kJobModeQueued)
{
    using namespace IntroSortDetail;
    typedef SortState<T, Less> State;
    State* state = VELMO_NEW(State, kMemTempJobAlloc)(less, nintherThreshold, GetIntroSortJobLimit(count), stats);
    SortRange(*state, records, records + count, count);
    ScheduleJob(fence, &JoinSortJobs<T, Less>, state, joinMode);
}
