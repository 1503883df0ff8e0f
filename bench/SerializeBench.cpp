// Reading 10,000 mixed small objects from a serialized file in memory: with
// the native reader on a file without type trees (nothing to check); from a
// file whose stored trees equal the running classes' trees (each class's tree
// compared once, then the native read); with the type-checked reader on files
// whose trees differ (each class's root one version off; one field renamed
// and one of another stored type in every class) and the type-checked
// reader's own calls on the version-off file without the file around them;
// and with a plain hand-written loop for this layout, against a memcpy of the
// same object bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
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
    dynamic_array<uint8_t, kMemSerialization> matchingTreesFile;
    dynamic_array<uint8_t, kMemSerialization> versionOffFile;
    dynamic_array<uint8_t, kMemSerialization> renamedAndConvertedFile;
    dynamic_array<uint8_t, kMemSerialization> noTreesFile;
    std::vector<Object*> targets;
    std::vector<uint8_t> objectBytes; // the objects' data, back to back
};

Object* Produce(ClassID classID)
{
    return ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
}

// The file over bytes in memory, opened as the reader opens one; null when
// it does not open.
RefPtr<SerializedFile> OpenInMemory(const dynamic_array<uint8_t, kMemSerialization>& bytes)
{
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(
        bytes.data(), int32_t(bytes.size()), kSerializedFileCacheBlockSize);
    if (file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions) != kSerializedFileSuccess)
        return nullptr;
    return file;
}

// The node of a top-level field of a class's tree.
int TopField(const TypeTree& tree, const char* name)
{
    for (int child = tree.FirstChild(0); child != TypeTree::kNone; child = tree.NextSibling(child))
    {
        if (std::strcmp(tree.FieldName(child), name) == 0)
            return child;
    }
    std::abort(); // the classes above no longer have that field
}

// The objects written again with each class's stored tree (read back from
// matchingTreesFile) changed by edit.
template<class Edit>
void WriteWithEditedTrees(const std::vector<Object*>& sources,
                          const dynamic_array<uint8_t, kMemSerialization>& matchingTreesFile,
                          dynamic_array<uint8_t, kMemSerialization>& out, Edit edit)
{
    SerializedFileWriter writer(15);
    for (size_t i = 0; i < sources.size(); ++i)
        writer.AddObject(LocalIdentifierInFileType(i + 1), *sources[i], kNoTransferOptions);
    for (ClassID classID : {BenchPose::kClassID, BenchNamed::kClassID, BenchList::kClassID})
    {
        RefPtr<SerializedFile> file = OpenInMemory(matchingTreesFile);
        TypeTree tree = *file->GetTypes().at(classID).tree;
        edit(classID, tree);
        writer.AddType(classID, &tree);
    }
    writer.WriteToMemory(out);
}

// Each stored tree of the file must equal the tree the running class gives,
// as the reader compares them, or the file is not one whose trees match.
void CheckStoredTreesMatch(const dynamic_array<uint8_t, kMemSerialization>& bytes, const std::vector<Object*>& sources)
{
    RefPtr<SerializedFile> file = OpenInMemory(bytes);
    for (size_t i = 0; i < 3; ++i)
    {
        const TypeTree* stored = file->GetTypes().at(sources[i]->GetClassID()).tree;
        TypeTree current(kMemTypeTree);
        GenerateTypeTree(*sources[i], current, kNoTransferOptions | LayoutCheckOption);
        if (stored == nullptr || !TypeTree::Equals(*stored, 0, current, 0))
            std::abort();
    }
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
        RegisterFieldRename("BenchPose", "posX", "x");
        RegisterFieldRename("BenchNamed", "m_IsEnabled", "m_Enabled");
        RegisterFieldRename("BenchList", "m_Labels", "m_Tags");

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
        writer.WriteToMemory(d->matchingTreesFile);
        CheckStoredTreesMatch(d->matchingTreesFile, sources);

        SerializedFileWriter noTrees(15);
        noTrees.SetTypeTreesEnabled(false);
        for (int i = 0; i < kObjectCount; ++i)
            noTrees.AddObject(i + 1, *sources[i], kNoTransferOptions);
        noTrees.WriteToMemory(d->noTreesFile);

        // The same objects with every class's stored root one version off:
        // the trees differ, so every object is read by name.
        WriteWithEditedTrees(sources, d->matchingTreesFile, d->versionOffFile, [](ClassID, TypeTree& tree) {
            tree.NodeAt(0).m_Version = 2;
        });
        // Each class with one field stored under a former name and one stored
        // as another type of the same size (the bytes stay valid): renames
        // and conversions on every object.
        WriteWithEditedTrees(sources, d->matchingTreesFile, d->renamedAndConvertedFile, [](ClassID classID, TypeTree& tree) {
            switch (classID)
            {
                case BenchPose::kClassID:
                    tree.SetFieldName(TopField(tree, "x"), "posX");
                    tree.SetTypeName(TopField(tree, "m_Layer"), "unsigned int");
                    break;
                case BenchNamed::kClassID:
                    tree.SetFieldName(TopField(tree, "m_Enabled"), "m_IsEnabled");
                    tree.SetTypeName(TopField(tree, "m_Kind"), "SInt8");
                    break;
                default:
                {
                    tree.SetFieldName(TopField(tree, "m_Tags"), "m_Labels");
                    const int items = tree.FirstChild(TopField(tree, "m_Items"));
                    tree.SetTypeName(tree.FirstChild(items), "unsigned int"); // the array's count
                    break;
                }
            }
        });

        for (Object* object : sources)
        {
            d->targets.push_back(Produce(object->GetClassID()));
            DeleteObject(object);
        }

        RefPtr<SerializedFile> file = OpenInMemory(d->matchingTreesFile);
        for (const SerializedObjectInfo& info : file->GetObjects())
            d->objectBytes.insert(d->objectBytes.end(), d->matchingTreesFile.begin() + info.byteStart,
                                  d->matchingTreesFile.begin() + info.byteStart + info.byteSize);
        return d;
    }();
    return *data;
}

void ReadAll(benchmark::State& state, const dynamic_array<uint8_t, kMemSerialization>& bytes, bool expectTypeTree)
{
    BenchData& d = Data();
    for (auto _ : state)
    {
        RefPtr<SerializedFile> file = OpenInMemory(bytes);
        if (!file)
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

// The native reader on a file written without type trees (nothing to check).
static void BM_ReadObjectsNative(benchmark::State& state)
{
    ReadAll(state, Data().noTreesFile, false);
}
BENCHMARK(BM_ReadObjectsNative)->Unit(benchmark::kMillisecond);

// A file with type trees that equal the running ones: each class's tree is
// compared at its first object, then every object takes the native read.
static void BM_ReadObjectsTypeTreesMatching(benchmark::State& state)
{
    ReadAll(state, Data().matchingTreesFile, false);
}
BENCHMARK(BM_ReadObjectsTypeTreesMatching)->Unit(benchmark::kMillisecond);

// Every class's stored root one version off: every object is read by name.
static void BM_ReadObjectsTypeCheckedVersionOff(benchmark::State& state)
{
    ReadAll(state, Data().versionOffFile, true);
}
BENCHMARK(BM_ReadObjectsTypeCheckedVersionOff)->Unit(benchmark::kMillisecond);

// The calls a type-checked read of each object needs, on the version-off
// file's bytes without the file around them: a type-checked transfer over the
// object's bytes with its class's stored tree and read plan, the object reset
// to its defaults and its fields read through the transfer.
static void BM_TypeCheckedTransferFloorVersionOff(benchmark::State& state)
{
    BenchData& d = Data();
    const dynamic_array<uint8_t, kMemSerialization>& bytes = d.versionOffFile;
    RefPtr<SerializedFile> file = OpenInMemory(bytes);
    if (!file)
    {
        state.SkipWithError("the file did not open");
        return;
    }
    MemoryCacherReadContiguous cacher(bytes.data(), int32_t(bytes.size()), kSerializedFileCacheBlockSize);
    const dynamic_array<SerializedObjectInfo, kMemSerialization>& infos = file->GetObjects();
    std::vector<const TypeTree*> trees;
    for (const SerializedObjectInfo& info : infos)
        trees.push_back(file->GetTypes().at(info.typeID).tree);
    SafeReadPlan plans[3];
    const TransferOptions options = kNoTransferOptions | ResolveReferencesOption | ThreadedReadOption;
    for (auto _ : state)
    {
        for (size_t i = 0; i < infos.size(); ++i)
        {
            Object& object = *d.targets[i];
            SafeReadTransfer transfer(options, object.GetMemoryLabel());
            transfer.Begin(cacher, *trees[i], infos[i].byteStart, infos[i].byteSize);
            transfer.SetPlan(&plans[i % 3]);
            object.ResetToDefaults();
            object.TransferSafeRead(transfer);
            transfer.End();
        }
        benchmark::ClobberMemory();
    }
    // The transfer must really have read the fields, or the floor times less work.
    for (int i = 0; i < kObjectCount; ++i)
    {
        const BenchPose* pose = dynamic_cast<const BenchPose*>(d.targets[size_t(i)]);
        if (pose != nullptr && (pose->m_Position[0] != float(i) || pose->m_Layer != i % 32))
        {
            state.SkipWithError("the transfer did not read the fields");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.objectBytes.size()));
    state.counters["objects"] = kObjectCount;
}
BENCHMARK(BM_TypeCheckedTransferFloorVersionOff)->Unit(benchmark::kMillisecond);

// Every object has a renamed field and a field of another stored type.
static void BM_ReadObjectsTypeCheckedRenameAndConversion(benchmark::State& state)
{
    // The renamed and converted fields must really be read, or the row times less work.
    BenchData& d = Data();
    for (Object* object : d.targets)
    {
        if (BenchPose* pose = dynamic_cast<BenchPose*>(object))
            pose->m_Position[0] = -1, pose->m_Layer = -1;
        else if (BenchNamed* named = dynamic_cast<BenchNamed*>(object))
            named->m_Enabled = false;
        else
            static_cast<BenchList*>(object)->m_Tags.clear();
    }
    ReadAll(state, d.renamedAndConvertedFile, true);
    for (int i = 0; i < kObjectCount; ++i)
    {
        Object* object = d.targets[i];
        bool read = true;
        if (BenchPose* pose = dynamic_cast<BenchPose*>(object))
            read = pose->m_Position[0] == float(i) && pose->m_Layer == i % 32;
        else if (BenchNamed* named = dynamic_cast<BenchNamed*>(object))
            read = named->m_Enabled;
        else
            read = static_cast<BenchList*>(object)->m_Tags.size() == 3;
        if (!read)
        {
            state.SkipWithError("a renamed or converted field was not read");
            return;
        }
    }
}
BENCHMARK(BM_ReadObjectsTypeCheckedRenameAndConversion)->Unit(benchmark::kMillisecond);

namespace
{
// The plain loop for this file's layout: each object's fields straight from
// its bytes (little-endian, strings and the named record padded to 4 bytes),
// references kept as their path IDs. The yardstick of the native read.
struct ByteCursor
{
    const uint8_t* start;
    const uint8_t* at;
    template<class T>
    T Read()
    {
        T value;
        std::memcpy(&value, at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    void Align() { at = start + ((at - start + 3) & ~ptrdiff_t(3)); }
    void ReadString(core_string& out)
    {
        const int32_t length = Read<int32_t>();
        out.assign(reinterpret_cast<const char*>(at), size_t(length));
        at += length;
        Align();
    }
    void ReadReference(PPtr<Object>& out)
    {
        Read<int32_t>(); // file ID
        out.SetInstanceID(InstanceID(Read<int64_t>()));
    }
};

void ReadByHand(const uint8_t* fileBytes, const SerializedObjectInfo& info, Object& target)
{
    ByteCursor in{fileBytes + info.byteStart, fileBytes + info.byteStart};
    switch (info.classID)
    {
        case BenchPose::kClassID:
        {
            BenchPose& pose = static_cast<BenchPose&>(target);
            for (float& value : pose.m_Position)
                value = in.Read<float>();
            for (float& value : pose.m_Rotation)
                value = in.Read<float>();
            pose.m_Layer = in.Read<int32_t>();
            in.ReadReference(pose.m_Parent);
            break;
        }
        case BenchNamed::kClassID:
        {
            BenchNamed& named = static_cast<BenchNamed&>(target);
            in.ReadString(named.m_Name);
            named.m_Weights.resize(size_t(in.Read<int32_t>()));
            for (float& weight : named.m_Weights)
                weight = in.Read<float>();
            named.m_Enabled = in.Read<uint8_t>() != 0;
            named.m_Kind = in.Read<uint8_t>();
            in.Align();
            break;
        }
        default:
        {
            BenchList& list = static_cast<BenchList&>(target);
            list.m_Tags.resize(size_t(in.Read<int32_t>()));
            for (core_string& tag : list.m_Tags)
                in.ReadString(tag);
            list.m_Items.resize(size_t(in.Read<int32_t>()));
            for (PPtr<Object>& item : list.m_Items)
                in.ReadReference(item);
            break;
        }
    }
    if (in.at - in.start != ptrdiff_t(info.byteSize))
        std::abort(); // the layout above no longer matches the classes
}

// The same objects read by both readers must agree, or the yardstick is wrong.
void CheckHandReaderAgrees(const dynamic_array<uint8_t, kMemSerialization>& bytes, const std::vector<Object*>& byHand)
{
    BenchData& d = Data();
    RefPtr<SerializedFile> file = OpenInMemory(bytes);
    for (int i = 0; i < kObjectCount; ++i)
    {
        file->ReadObject(i + 1, true, nullptr, nullptr, *d.targets[i]);
        if (BenchPose* a = dynamic_cast<BenchPose*>(d.targets[i]))
        {
            const BenchPose& b = static_cast<const BenchPose&>(*byHand[i]);
            if (std::memcmp(a->m_Position, b.m_Position, sizeof(a->m_Position)) != 0 || a->m_Layer != b.m_Layer)
                std::abort();
        }
        else if (BenchNamed* a = dynamic_cast<BenchNamed*>(d.targets[i]))
        {
            const BenchNamed& b = static_cast<const BenchNamed&>(*byHand[i]);
            if (a->m_Name != b.m_Name || a->m_Weights != b.m_Weights || a->m_Enabled != b.m_Enabled)
                std::abort();
        }
        else if (static_cast<BenchList*>(d.targets[i])->m_Tags != static_cast<const BenchList*>(byHand[i])->m_Tags)
            std::abort();
    }
}
}

// The native row's file opened the same way, then the plain loop over its objects.
static void BM_ReadObjectsHandWritten(benchmark::State& state)
{
    BenchData& d = Data();
    const dynamic_array<uint8_t, kMemSerialization>& bytes = d.noTreesFile;
    std::vector<Object*> targets;
    for (Object* object : d.targets)
        targets.push_back(Produce(object->GetClassID()));
    bool checked = false;
    for (auto _ : state)
    {
        RefPtr<SerializedFile> file = OpenInMemory(bytes);
        if (!file)
        {
            state.SkipWithError("the file did not open");
            return;
        }
        const dynamic_array<SerializedObjectInfo, kMemSerialization>& infos = file->GetObjects();
        for (size_t i = 0; i < infos.size(); ++i)
            ReadByHand(bytes.data(), infos[i], *targets[i]);
        file.Reset();
        benchmark::ClobberMemory();
        if (!checked)
        {
            state.PauseTiming();
            CheckHandReaderAgrees(bytes, targets);
            checked = true;
            state.ResumeTiming();
        }
    }
    for (Object* object : targets)
        DeleteObject(object);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.objectBytes.size()));
    state.counters["objects"] = kObjectCount;
}
BENCHMARK(BM_ReadObjectsHandWritten)->Unit(benchmark::kMillisecond);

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
