// Reading 10,000 mixed small objects from a serialized file in memory, with
// the native reader and with the type-checked reader, against a memcpy of the
// same object bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

// A transform-like record: numbers only.
class BenchPose : public EditorExtension
{
    VELMO_OBJECT_CLASS(BenchPose, EditorExtension, 313, false);
    explicit BenchPose(MemoryLabel label) : EditorExtension(label) {}
    float m_Position[3] = {};
    float m_Rotation[4] = {};
    int32_t m_Layer = 0;
    PPtr<Object> m_Parent;
};
template<class TransferFunction>
void BenchPose::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Position[0], "x");
    transfer.Transfer(m_Position[1], "y");
    transfer.Transfer(m_Position[2], "z");
    transfer.Transfer(m_Rotation[0], "qx");
    transfer.Transfer(m_Rotation[1], "qy");
    transfer.Transfer(m_Rotation[2], "qz");
    transfer.Transfer(m_Rotation[3], "qw");
    TRANSFER(m_Layer);
    TRANSFER(m_Parent);
}
VELMO_IMPLEMENT_OBJECT_TRANSFERS(BenchPose)

// A named asset with a short text and a few numbers.
class BenchNamed : public EditorExtension
{
    VELMO_OBJECT_CLASS(BenchNamed, EditorExtension, 314, false);
    explicit BenchNamed(MemoryLabel label) : EditorExtension(label) {}
    core_string m_Name;
    dynamic_array<float> m_Weights;
    bool m_Enabled = false;
    uint8_t m_Kind = 0;
};
template<class TransferFunction>
void BenchNamed::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Name);
    TRANSFER(m_Weights);
    TRANSFER(m_Enabled);
    TRANSFER(m_Kind);
    transfer.Align();
}
VELMO_IMPLEMENT_OBJECT_TRANSFERS(BenchNamed)

// A list holder: strings and references.
class BenchList : public EditorExtension
{
    VELMO_OBJECT_CLASS(BenchList, EditorExtension, 315, false);
    explicit BenchList(MemoryLabel label) : EditorExtension(label) {}
    dynamic_array<core_string> m_Tags;
    dynamic_array<PPtr<Object>> m_Items;
};
template<class TransferFunction>
void BenchList::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Tags);
    TRANSFER(m_Items);
}
VELMO_IMPLEMENT_OBJECT_TRANSFERS(BenchList)

namespace
{
constexpr int kObjectCount = 10000;

struct BenchData
{
    dynamic_array<uint8_t, kMemSerialization> nativeFile;
    dynamic_array<uint8_t, kMemSerialization> changedLayoutFile;
    std::vector<Object*> targets;
    std::vector<uint8_t> objectBytes; // the objects' data, back to back
};

Object* Produce(ClassID classID)
{
    return ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
}

BenchData& Data()
{
    static BenchData* data = [] {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterClassCallbacks(BenchPose::kClassID, &RegisterObjectClass<BenchPose>, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(BenchNamed::kClassID, &RegisterObjectClass<BenchNamed>, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(BenchList::kClassID, &RegisterObjectClass<BenchList>, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        RegisterAllConversions();

        BenchData* d = new BenchData();
        SerializedFileWriter writer(15);
        std::vector<Object*> sources;
        for (int i = 0; i < kObjectCount; ++i)
        {
            Object* object = nullptr;
            switch (i % 3)
            {
                case 0:
                {
                    BenchPose* pose = static_cast<BenchPose*>(Produce(BenchPose::kClassID));
                    pose->m_Position[0] = float(i);
                    pose->m_Rotation[3] = 1;
                    pose->m_Layer = i % 32;
                    object = pose;
                    break;
                }
                case 1:
                {
                    BenchNamed* named = static_cast<BenchNamed*>(Produce(BenchNamed::kClassID));
                    named->m_Name = "object " + std::to_string(i);
                    named->m_Weights = {0.25f, 0.5f, 0.25f};
                    named->m_Enabled = true;
                    object = named;
                    break;
                }
                default:
                {
                    BenchList* list = static_cast<BenchList*>(Produce(BenchList::kClassID));
                    list->m_Tags = {"a", "tag", "list"};
                    list->m_Items.resize(4);
                    object = list;
                    break;
                }
            }
            writer.AddObject(i + 1, *object, kNoTransferOptions);
            sources.push_back(object);
        }
        writer.WriteToMemory(d->nativeFile);

        // The same objects with one type's stored tree one version off: read by name.
        SerializedFileWriter changed(15);
        for (int i = 0; i < kObjectCount; ++i)
            changed.AddObject(i + 1, *sources[i], kNoTransferOptions);
        for (ClassID classID : {BenchPose::kClassID, BenchNamed::kClassID, BenchList::kClassID})
        {
            RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
            CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(
                d->nativeFile.data(), int32_t(d->nativeFile.size()), kSerializedFileCacheBlockSize);
            file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions);
            TypeTree tree = *file->GetTypes().at(classID).tree;
            tree.NodeAt(0).m_Version = 2;
            changed.AddType(classID, &tree);
        }
        changed.WriteToMemory(d->changedLayoutFile);

        for (Object* object : sources)
        {
            d->targets.push_back(Produce(object->GetClassID()));
            DeleteObject(object);
        }

        RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
        CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(
            d->nativeFile.data(), int32_t(d->nativeFile.size()), kSerializedFileCacheBlockSize);
        file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions);
        for (const SerializedObjectInfo& info : file->GetObjects())
            d->objectBytes.insert(d->objectBytes.end(), d->nativeFile.begin() + info.byteStart,
                                  d->nativeFile.begin() + info.byteStart + info.byteSize);
        return d;
    }();
    return *data;
}

void ReadAll(benchmark::State& state, const dynamic_array<uint8_t, kMemSerialization>& bytes, bool expectTypeTree)
{
    BenchData& d = Data();
    for (auto _ : state)
    {
        RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
        CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(
            bytes.data(), int32_t(bytes.size()), kSerializedFileCacheBlockSize);
        if (file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions) != kSerializedFileSuccess)
        {
            state.SkipWithError("the file did not open");
            return;
        }
        for (int i = 0; i < kObjectCount; ++i)
        {
            bool usedTypeTree = false;
            file->ReadObject(i + 1, true, nullptr, &usedTypeTree, *d.targets[i]);
            if (usedTypeTree != expectTypeTree)
                state.SkipWithError("unexpected reader");
        }
        file.Reset();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.objectBytes.size()));
    state.counters["objects"] = kObjectCount;
}
}

static void BM_ReadObjectsNative(benchmark::State& state)
{
    ReadAll(state, Data().nativeFile, false);
}
BENCHMARK(BM_ReadObjectsNative)->Unit(benchmark::kMillisecond);

static void BM_ReadObjectsTypeChecked(benchmark::State& state)
{
    ReadAll(state, Data().changedLayoutFile, true);
}
BENCHMARK(BM_ReadObjectsTypeChecked)->Unit(benchmark::kMillisecond);

// The peer: copying the same object bytes.
static void BM_MemcpyBaseline(benchmark::State& state)
{
    const std::vector<uint8_t>& source = Data().objectBytes;
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);
