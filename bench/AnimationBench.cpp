// Animation clip data against peers in the same run (run with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true and
// compare the medians):
// - 10,000 blob arrays of 16-96 bytes from the chained allocator, released
//   at once, against glibc malloc and free of the same sizes (target: at
//   least 3x faster);
// - reading a clip of 200 compressed rotation curves of 60 keys against the
//   same clip stored uncompressed (target: at most 3x), with the floor rows:
//   the decode of the already-read records alone, and of the values alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
const int kArrays = 10000;
const int kCurves = 200;
const int kKeys = 60;

size_t ArraySize(int i)
{
    return 16 + size_t((i * 37) % 81);
}

void BM_BlobArrays_ChainedAllocator(benchmark::State& state)
{
    kinetra::memory::ChainedAllocator allocator;
    for (auto _ : state)
    {
        for (int i = 0; i < kArrays; ++i)
            benchmark::DoNotOptimize(allocator.Allocate(ArraySize(i), 4));
        allocator.Reset();
    }
}

void BM_BlobArrays_Malloc(benchmark::State& state)
{
    std::vector<void*> arrays(kArrays);
    for (auto _ : state)
    {
        for (int i = 0; i < kArrays; ++i)
        {
            arrays[size_t(i)] = std::malloc(ArraySize(i));
            benchmark::DoNotOptimize(arrays[size_t(i)]);
        }
        for (void* p : arrays)
            std::free(p);
    }
}

struct ObjectModel
{
    ObjectModel()
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterAnimationClassCallbacks();
        InitializeAllClasses();
    }
};

AnimationClip* NewClip()
{
    static ObjectModel model;
    return static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
}

std::vector<uint8_t> WriteClip(bool compressed)
{
    AnimationClip* clip = NewClip();
    clip->SetCompressed(compressed);
    for (int c = 0; c < kCurves; ++c)
    {
        QuaternionCurve curve;
        curve.m_Path = "Bone" + core_string(std::to_string(c).c_str());
        for (int k = 0; k < kKeys; ++k)
        {
            const float angle = 0.05f * float(k + c);
            KeyframeQuaternion key(float(k) / 30.0f, Quaternionf(0.0f, std::sin(angle), 0.0f, std::cos(angle)));
            key.inSlope = key.outSlope = Quaternionf(0.0f, std::cos(angle), 0.0f, -std::sin(angle));
            curve.m_Curve.m_Curve.push_back(key);
        }
        clip->GetRotationCurves().push_back(curve);
    }
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer transfer;
    transfer.Begin(cache);
    clip->TransferWrite(transfer);
    transfer.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    cache.CopyTo(bytes.data());
    DeleteObject(clip);
    return bytes;
}

void ReadClip(benchmark::State& state, bool compressed)
{
    const std::vector<uint8_t> bytes = WriteClip(compressed);
    AnimationClip* clip = NewClip();
    for (auto _ : state)
    {
        MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 64 * 1024);
        ReadTransfer transfer;
        transfer.Begin(cache, 0, bytes.size());
        clip->TransferRead(transfer);
        transfer.End();
        benchmark::DoNotOptimize(clip->GetRotationCurves().data());
    }
    state.counters["bytes"] = double(bytes.size());
    DeleteObject(clip);
}

void BM_ReadClip200x60_Compressed(benchmark::State& state)
{
    ReadClip(state, true);
}

void BM_ReadClip200x60_Uncompressed(benchmark::State& state)
{
    ReadClip(state, false);
}

// The floor of the compressed read: its curves' records already read, only
// decoded into keys (times, values and slopes), and of that only the
// quaternion values, the part with a square root per key.
std::vector<CompressedAnimationCurve> CompressedRecords()
{
    const std::vector<uint8_t> bytes = WriteClip(false);
    AnimationClip* clip = NewClip();
    MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 64 * 1024);
    ReadTransfer transfer;
    transfer.Begin(cache, 0, bytes.size());
    clip->TransferRead(transfer);
    transfer.End();
    std::vector<CompressedAnimationCurve> records(clip->GetRotationCurves().size());
    for (size_t i = 0; i < records.size(); ++i)
        records[i].CompressQuaternionCurve(clip->GetRotationCurves()[i]);
    DeleteObject(clip);
    return records;
}

void BM_DecodeCurves200x60_Floor(benchmark::State& state)
{
    const std::vector<CompressedAnimationCurve> records = CompressedRecords();
    std::vector<QuaternionCurve> curves(records.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < records.size(); ++i)
            records[i].DecompressQuaternionCurve(curves[i]);
        benchmark::DoNotOptimize(curves.data());
    }
}

void BM_DecodeQuaternions200x60_Floor(benchmark::State& state)
{
    const std::vector<CompressedAnimationCurve> records = CompressedRecords();
    std::vector<KeyframeQuaternion> keys(static_cast<size_t>(kKeys));
    for (auto _ : state)
    {
        for (const CompressedAnimationCurve& record : records)
            record.m_Values.UnpackQuaternions(&keys[0].value, sizeof(KeyframeQuaternion), 0, uint32_t(kKeys));
        benchmark::DoNotOptimize(keys.data());
    }
}
}

BENCHMARK(BM_BlobArrays_ChainedAllocator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlobArrays_Malloc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadClip200x60_Compressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadClip200x60_Uncompressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCurves200x60_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeQuaternions200x60_Floor)->Unit(benchmark::kMicrosecond);
