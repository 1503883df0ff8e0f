/*
 * Links the substance packages of material records into a shared runtime and computes the textures
 * whose inputs changed. PackSubstances comes first and gives the records it links in one call the
 * same linked data. StartSubstanceComputation then looks for the images in the disk cache,
 * computes what is missing with that runtime and writes new results back. A record that was not
 * packed gets its images only if the cache holds them all. Flags in the record and its inputs
 * carry the state between calls.
 */
#include "Runtime/ProceduralMaterials/ProceduralGeneration.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ProceduralMaterials/ProceduralOutputCache.h"
#include "Runtime/ProceduralMaterials/SubstanceSystem.h"

bool SubstancePackageData::StoreLinkedData(const std::string& prototype, const std::string& bytes)
{
    if (HasLinkedData(prototype))
    {
        WarningString("Trying to save linked substance data to a package that already has it");
        return false;
    }
    linkedByPrototype[prototype] = bytes;
    return true;
}

namespace
{
// With kProceduralConstSizeAndSeed set, size and seed go into the link as constants. They may then
// be missing from the linked inputs, and ApplyInputs does not push them to the runtime.
bool IsFixedSpecial(const ProceduralMaterialData& record, const SubstanceInput& input)
{
    return (record.flags & kProceduralConstSizeAndSeed) && (input.name == "$outputsize" || input.name == "$randomseed");
}

void MarkBroken(ProceduralMaterialData& record)
{
    record.flags |= kProceduralBroken;
}

// Links the whole package once to learn the identifiers of its inputs by index.
bool LearnInputIdentifiers(ProceduralMaterialData& record)
{
    ProceduralKit::Linker linker;
    ProceduralKit::Assembly package;
    if (!ProceduralKit::ParseAssembly(record.packageData->assembly, package, nullptr) || !linker.PushAssembly(record.packageData->assembly))
        return false;
    // Selects every output of every graph, since internalIndex counts over the inputs of the whole
    // package and not those of one graph.
    for (const ProceduralKit::Graph& g : package.graphs)
        for (const ProceduralKit::OutputDesc& o : g.outputs)
            linker.SelectOutput(o.identifier);
    auto linked = std::make_shared<ProceduralKit::LinkedAssembly>();
    if (!linker.Link(*linked))
        return false;
    ProceduralKit::Runtime runtime(linked);
    for (SubstanceInput& input : record.inputs)
        if (int(input.internalIndex) < runtime.InputCount())
            input.internalIdentifier = runtime.InputIdentifier(int(input.internalIndex));
    return true;
}

// Replaces the low 32 bits, the identifier after linking, and keeps the high 32 bits, the
// identifier in the package. With linked 9, 0x0000000500000005 becomes 0x0000000500000009.
uint64_t WithLinked(uint64_t uid, uint32_t linked)
{
    return (uid & 0xFFFFFFFF00000000ull) | linked;
}
} // namespace

// Pushes the packages, selects the outputs, links once and then looks up each record's inputs. A
// failure in one record marks it broken and the others go on, but a failed link breaks all that
// were selected. The pointers in the list must not be null.
void PackSubstances(const std::vector<ProceduralMaterialData*>& records)
{
    if (records.empty())
        return;
    ProceduralKit::Linker linker;
    // Tells the callback below whose identifiers to rename. It has to be set before a record's
    // push; while it is null, collisions are ignored.
    ProceduralMaterialData* current = nullptr;
    linker.SetCollisionCallback([&current](int kind, uint32_t from, uint32_t to) {
        if (!current)
            return;
        if (kind == ProceduralKit::kCollisionOutput)
        {
            // Only the low half changes, so the high half still matches later lookups. If output 5
            // is renamed to 9, textures of this record that take their alpha from 5 follow to 9.
            for (ProceduralTextureInfo& info : current->textureInfos)
            {
                if (info.PackageIdentifier() == from)
                    info.textureUID = WithLinked(info.textureUID, to);
                if (uint32_t(info.alphaSourceUID >> 32) == from)
                    info.alphaSourceUID = WithLinked(info.alphaSourceUID, to);
            }
        }
        else
        {
            for (SubstanceInput& input : current->inputs)
                if (input.internalIdentifier == from)
                {
                    input.linkedIdentifier = to;
                    break;
                }
        }
    });

    // The pushed marks hold only for this call's linker, so each way out after the push loop
    // clears them. A mark left behind would make the next call skip the push into its own new
    // linker.
    auto resetPackages = [&records] {
        for (ProceduralMaterialData* r : records)
            if (r->packageData)
            {
                r->packageData->pushed = false;
                r->packageData->pushedPrototypes.clear();
            }
    };

    std::vector<ProceduralMaterialData*> selection;
    for (ProceduralMaterialData* record : records)
    {
        if (record->IsBroken() || record->loadingBehavior == 3)
            continue;
        if (!record->packageData)
        {
            MarkBroken(*record);
            continue;
        }
        current = record;
        // Starts with the linked identifier equal to the package's, which also drops the result of
        // an earlier packing. This has to come before the push, whose collisions may overwrite it.
        for (ProceduralTextureInfo& info : record->textureInfos)
            info.textureUID = WithLinked(info.textureUID, info.PackageIdentifier());
        // The first input stands for all: a 0 there means the identifiers are not known yet. They
        // must be learned before the end of this function overwrites internalIndex with the
        // position in the shared link.
        if (!record->inputs.empty() && record->inputs[0].internalIdentifier == 0 && !LearnInputIdentifiers(*record))
        {
            ErrorStringObject("Failed to initialize substance linker", record->materialInstanceID);
            MarkBroken(*record);
            continue;
        }
        for (SubstanceInput& input : record->inputs)
            input.linkedIdentifier = input.internalIdentifier;
        for (ProceduralTextureInfo& info : record->textureInfos)
            info.alphaSourceUID = WithLinked(info.alphaSourceUID, uint32_t(info.alphaSourceUID >> 32));

        SubstancePackageData& package = *record->packageData;
        // One push serves different prototypes of a package, but a second record of the same
        // prototype needs a copy with its own identifiers. For records A, B, A of one package, the
        // first and the third push.
        if (!package.pushed || package.pushedPrototypes.count(record->prototypeName))
        {
            if (!linker.PushAssembly(package.assembly))
            {
                ErrorStringObject("Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)", record->materialInstanceID);
                MarkBroken(*record);
                continue;
            }
        }
        package.pushed = true;
        package.pushedPrototypes.insert(record->prototypeName);

        // The kit computes RGBA 8-bit only, so an output needs no reshuffle:
        // the identifier to select is its linked one.
        for (ProceduralTextureInfo& info : record->textureInfos)
            info.selectedIdentifier = info.LinkedIdentifier();
        // An output that takes its alpha from another must be recomputed when that one changes. If
        // output 5 uses the alpha of 7, an input that alters {7} now alters {5, 7}.
        for (ProceduralTextureInfo& info : record->textureInfos)
            if (info.alphaSource != 0)
                for (SubstanceInput& input : record->inputs)
                    if (input.alteredTexturesUID.count(uint32_t(info.alphaSourceUID >> 32)))
                        input.alteredTexturesUID.insert(info.PackageIdentifier());

        if (record->flags & kProceduralConstSizeAndSeed)
            for (const SubstanceInput& input : record->inputs)
                if (IsFixedSpecial(*record, input))
                {
                    int32_t values[4];
                    // 2147483520 is the largest float below 2^31. Converting 2^31 itself to
                    // int32_t would be undefined, and 2147483647 written as a float rounds up to
                    // just that.
                    for (int c = 0; c < 4; ++c)
                        values[c] = int32_t(std::clamp(input.value.scalar[c], -2147483648.0f, 2147483520.0f));
                    if (!linker.SetConstantInput(input.linkedIdentifier, values))
                        break;
                }
        selection.push_back(record);
    }
    // No record is being pushed any more, so a collision reported from here on must not rename
    // identifiers of the last one.
    current = nullptr;

    linker.ClearSelection();
    // Runs from the back, so erasing entry i shifts only entries that were already visited.
    for (size_t i = selection.size(); i-- > 0;)
    {
        ProceduralMaterialData* record = selection[i];
        for (const ProceduralTextureInfo& info : record->textureInfos)
            if (!linker.SelectOutput(info.selectedIdentifier))
            {
                ErrorStringFormat("Failed to pack substance (Substance_Linker_Select_Select, %d)", 1);
                MarkBroken(*record);
                selection.erase(selection.begin() + std::ptrdiff_t(i));
                break;
            }
    }
    if (selection.empty())
    {
        resetPackages();
        return;
    }

    auto linkedData = std::make_shared<SubstanceLinkedData>();
    auto assembly = std::make_shared<ProceduralKit::LinkedAssembly>();
    ProceduralMaterialData& first = *selection[0];
    // Linked bytes are stored under a single prototype name, so they are kept only when the link
    // holds one record.
    const bool keepInPackage = selection.size() == 1 && (first.flags & kProceduralKeepLinkedAssembly);
    auto failAll = [&](const char* message) {
        ErrorStringObject(message, first.materialInstanceID);
        for (ProceduralMaterialData* r : selection)
            MarkBroken(*r);
        resetPackages();
    };
    if (keepInPackage && first.packageData->HasLinkedData(first.prototypeName))
    {
        if (!ProceduralKit::LinkedAssembly::Deserialize(first.packageData->linkedByPrototype[first.prototypeName], *assembly))
            return failAll("Failed to pack substances (substanceHandleInit)");
        linkedData->notOwned = true;
    }
    else
    {
        if (!linker.Link(*assembly))
            return failAll("Failed to pack substances (substanceLinkerHandleLink)");
        if (keepInPackage)
        {
            if (first.packageData->StoreLinkedData(first.prototypeName, assembly->Serialize()))
                linkedData->notOwned = true;
            else
                WarningStringFormat("Failed to save SBSBIN data for material %s", first.prototypeName.c_str());
        }
    }
    resetPackages();
    linkedData->assembly = assembly;
    // One runtime serves the whole selection. Inputs and outputs of different records are told
    // apart by their linked identifiers alone, which is why collisions are renamed above.
    linkedData->runtime = std::make_unique<ProceduralKit::Runtime>(assembly);

    for (ProceduralMaterialData* record : selection)
    {
        bool missing = false;
        for (SubstanceInput& input : record->inputs)
        {
            int index = linkedData->runtime->FindInput(input.linkedIdentifier);
            input.internalIndex = uint32_t(index);
            if (index < 0 && !IsFixedSpecial(*record, input))
                missing = true;
        }
        if (missing)
        {
            ErrorStringObject("Failed to pack substances (SubstanceInputDesc)", record->materialInstanceID);
            MarkBroken(*record);
            continue;
        }
        record->linkedData = linkedData;
        ++linkedData->inFlight;
        record->flags |= kProceduralPacked;
    }
}

namespace
{
// Not owned here. The functions that use the cache load the pointer once and work with that copy,
// so a change during a call cannot mix two caches. The cache must stay alive until such calls are
// over.
std::atomic<Cache*> s_Cache{nullptr};

void ReportError(const ProceduralMaterialData& record, const char* message, int code)
{
    ErrorStringObjectFormat(record.materialInstanceID, "%s (%d)", message, code);
}

std::string FolderOf(Cache& cache, const ProceduralMaterialData& record, bool create)
{
    // Without a known root the name alone would be a path below the working folder.
    if (GetCachingRootPath().empty())
        return std::string();
    return cache.GetCachePath(GetProceduralCacheFolderName(record.hash).c_str(), create).c_str();
}

// Rewrites the folder's list with the current time and enters the folder
// with its bytes (the files listed and the list) in the cache's index; a
// folder whose list is empty is deleted and leaves the index.
void RecordCacheFolder(Cache& cache, const std::string& folder, const dynamic_array<core_string>& list)
{
    if (list.empty())
    {
        DeleteFileOrDirectory(folder.c_str());
        cache.RemoveEntry(folder.c_str());
        return;
    }
    uint64_t bytes = WriteEntryInfo(folder.c_str(), list, GetCacheClock());
    for (const core_string& path : list)
        bytes += GetFileLength(path.c_str());
    // The index takes a 32-bit size, so a larger folder counts as INT32_MAX: 3 GiB is entered as
    // 2147483647 and not as a negative number.
    cache.AddEntry(folder.c_str(), static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX)));
}

// Drops every entry equal to the path. A path that is not listed leaves the size as it was, and
// ReadCachedOutputs compares sizes to see whether the list changed.
void RemoveFromList(dynamic_array<core_string>& list, const std::string& path)
{
    list.erase(std::remove(list.begin(), list.end(), core_string(path.c_str())), list.end());
}

// Keeps eviction for other writers away from a folder while it is read or written.
class CacheFolderLock
{
public:
    CacheFolderLock(Cache& cache, const std::string& folder) : m_Cache(cache), m_Folder(folder) { m_Cache.LockEntry(m_Folder.c_str()); }
    ~CacheFolderLock() { m_Cache.UnlockEntry(m_Folder.c_str()); }
    // A copy would unlock the same folder a second time.
    CacheFolderLock(const CacheFolderLock&) = delete;
    CacheFolderLock& operator=(const CacheFolderLock&) = delete;

private:
    Cache& m_Cache;
    std::string m_Folder;
};
} // namespace

void SetProceduralCache(Cache* cache)
{
    s_Cache.store(cache);
}

Cache* GetProceduralCache()
{
    return s_Cache.load();
}

std::string GetProceduralCacheFolder(const ProceduralMaterialData& record)
{
    Cache* cache = s_Cache.load();
    return cache != nullptr ? FolderOf(*cache, record, false) : std::string();
}

// Returns true only if every texture with an instance ID was read. On false, images that were read
// stay in outputs and their package identifiers in cached, so the caller can compute just the
// rest: with two of three files readable, one is left.
bool ReadCachedOutputs(ProceduralMaterialData& record, ProceduralOutputs& outputs, std::set<uint32_t>& cached)
{
    Cache* cache = s_Cache.load();
    if (!record.CachesOutputs() || (record.flags & kProceduralCacheBypassed) || cache == nullptr)
        return false;
    const std::string folder = FolderOf(*cache, record, false);
    dynamic_array<core_string> list;
    if (folder.empty() || !ReadEntryInfo(folder.c_str(), nullptr, &list) || list.empty())
        return false;
    CacheFolderLock lock(*cache, folder);
    const size_t listed = list.size();
    bool all = true;
    for (const ProceduralTextureInfo& info : record.textureInfos)
    {
        if (info.textureInstanceID == 0)
            continue;
        const std::string path = folder + "/" + GetCachedOutputFileName(info);
        ProceduralOutputData output;
        if (ReadCachedOutputFile(path, output))
        {
            cached.insert(info.PackageIdentifier());
            outputs[info.textureInstanceID] = std::move(output);
        }
        else
        {
            RemoveFromList(list, path);
            all = false;
        }
    }
    if (list.size() == listed)
    {
        // Nothing was dropped, so the counted bytes stay: the folder is only
        // stamped and marked used.
        const int64_t now = GetCacheClock();
        WriteEntryInfo(folder.c_str(), list, now);
        cache->TouchEntry(folder.c_str(), now);
    }
    else
        RecordCacheFolder(*cache, folder, list);
    return all && !list.empty();
}

// Writes only images that did not come from the cache. Once a call has left something in the list,
// kProceduralCacheWritten stops later calls for this record; with an empty list the flag stays
// clear and a later call may try again.
void WriteCachedOutputs(ProceduralMaterialData& record, const ProceduralOutputs& outputs, const std::set<uint32_t>& cached)
{
    Cache* cache = s_Cache.load();
    if (!record.CachesOutputs() || (record.flags & (kProceduralCacheWritten | kProceduralCacheBypassed)) || cache == nullptr)
        return;
    const std::string folder = FolderOf(*cache, record, true);
    if (folder.empty())
        return;
    CacheFolderLock lock(*cache, folder);
    dynamic_array<core_string> list;
    ReadEntryInfo(folder.c_str(), nullptr, &list);
    for (const auto& [instanceID, output] : outputs)
    {
        auto info = std::find_if(record.textureInfos.begin(), record.textureInfos.end(),
                                 [id = instanceID](const ProceduralTextureInfo& i) { return i.textureInstanceID == id; });
        if (info == record.textureInfos.end() || cached.count(info->PackageIdentifier()))
            continue;
        const std::string path = folder + "/" + GetCachedOutputFileName(*info);
        if (WriteCachedOutputFile(path, *info, output, cache))
        {
            // RecordCacheFolder adds up the size of each entry, so a path listed twice would be
            // counted twice.
            if (std::find(list.begin(), list.end(), core_string(path.c_str())) == list.end())
                list.push_back(core_string(path.c_str()));
        }
        else
            RemoveFromList(list, path);
    }
    RecordCacheFolder(*cache, folder, list);
    if (!list.empty())
        record.flags |= kProceduralCacheWritten;
}

namespace
{
// Runs twice per computation. Pass 0 hands values to the runtime and collects in altered the
// package identifiers of the outputs they affect; pass 1 hands over nothing and clears the marks.
// The marks must survive pass 0, since pass 1 reads them to set changed.
void ApplyInputs(ProceduralMaterialData& record, bool& changed, int pass, std::set<uint32_t>& altered)
{
    ProceduralKit::Runtime* runtime = record.linkedData->runtime.get();
    size_t imageCounter = 0;
    for (SubstanceInput& input : record.inputs)
    {
        const bool special = IsFixedSpecial(record, input);
        const bool mustApply = (input.flags & kInputMustApply) != 0;
        if (mustApply)
            changed = true;
        else if (special)
            continue;
        if (pass == 1)
        {
            // The kit keeps no intermediate results, so a hint only ends the
            // input's change marks.
            if (input.flags & (kInputChanged | kInputHintRequested))
            {
                changed = true;
                input.flags &= ~uint32_t(kInputChanged);
            }
            if (mustApply)
                input.flags &= ~uint32_t(kInputMustApply);
        }
        else if (mustApply || (input.flags & kInputChanged) || input.internalType == 5)
        {
            if (!special)
            {
                const uint32_t id = input.linkedIdentifier;
                bool pushed = true;
                if (input.internalType >= 0 && input.internalType <= 3)
                    pushed = runtime->SetInput(id, input.value.scalar);
                else if (IsSubstanceIntegerKind(input.internalType))
                {
                    float whole[4];
                    // Cuts toward zero, so 2.9 becomes 2 and -2.9 becomes -2, after limiting the
                    // value to the 32-bit integer range.
                    for (int c = 0; c < 4; ++c)
                        whole[c] = std::trunc(std::clamp(input.value.scalar[c], -2147483648.0f, 2147483520.0f));
                    pushed = runtime->SetInput(id, whole);
                }
                else if (input.internalType == 5)
                {
                    if (imageCounter < record.imageInputs.size())
                    {
                        const ProceduralImageInput& image = record.imageInputs[imageCounter];
                        ProceduralKit::ImageInput desc;
                        // Needs four entries per pixel, 1024 for a 16 by 16 image. With fewer, the
                        // empty description is pushed, so the runtime is not given a buffer that
                        // is too short for the stated size.
                        if (image.pixels.size() >= size_t(image.width) * size_t(image.height) * 4)
                            desc = {image.width, image.height, image.pixels.empty() ? nullptr : image.pixels.data()};
                        pushed = runtime->SetImage(id, desc);
                    }
                    else
                        ReportError(record, "Failed to apply substance input image", 0);
                }
                else
                    ReportError(record, "Unsupported substance input type", 0);
                if (!pushed)
                    ReportError(record, "Failed to apply substance input", 0);
            }
            altered.insert(input.alteredTexturesUID.begin(), input.alteredTexturesUID.end());
        }
        // Image inputs pair with imageInputs by order, so the counter moves on even when this
        // image could not be applied.
        if (input.internalType == 5)
            ++imageCounter;
    }
}

// Picks the altered textures that have an instance ID and were not read from the cache. The
// runtime reports linked identifiers, so expected maps these back to the texture. An empty
// selection resets altered and changed, even if ApplyInputs had seen a change.
std::vector<uint32_t> SelectOutputs(ProceduralMaterialData& record, bool& changed, int pass, std::set<uint32_t>& altered,
                                    const std::set<uint32_t>& cached, std::map<uint32_t, ProceduralTextureInfo>& expected)
{
    if (pass == 0)
        for (const ProceduralTextureInfo& info : record.textureInfos)
            if (info.textureInstanceID != 0 && !info.hasContent)
            {
                altered.insert(info.PackageIdentifier());
                changed = true;
            }
    expected.clear();
    std::vector<uint32_t> selection;
    for (const ProceduralTextureInfo& info : record.textureInfos)
        if (info.textureInstanceID != 0 && altered.count(info.PackageIdentifier()) && !cached.count(info.PackageIdentifier()))
        {
            expected[info.LinkedIdentifier()] = info;
            selection.push_back(info.LinkedIdentifier());
        }
    if (selection.empty())
    {
        altered.clear();
        changed = false;
    }
    return selection;
}
} // namespace

// True means the record is settled: it is broken, the cache supplied everything, or the run below
// reached its end, even after a reported failure. False means nothing was computed, for lack of a
// runtime or of a change, though outputs may hold some images from the cache.
bool StartSubstanceComputation(ProceduralMaterialData& record, ProceduralOutputs& outputs)
{
    if (record.IsBroken())
        return true;
    std::set<uint32_t> cached;
    if (ReadCachedOutputs(record, outputs, cached))
    {
        for (SubstanceInput& input : record.inputs)
            input.flags &= ~uint32_t(kInputMustApply);
        record.flags &= ~uint32_t(kProceduralApplyEverything);
        return true;
    }
    if (!record.linkedData || !record.linkedData->runtime)
        return false;
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->AcquireGeneratingBudget(record.linkedData);
    // Read before the flag is cleared, because the choice of outputs and the test for a change
    // still need it.
    const bool full = (record.flags & kProceduralApplyEverything) != 0;
    const bool readable = (record.flags & kProceduralReadable) != 0;
    record.flags &= ~uint32_t(kProceduralApplyEverything);
    bool changed = false;
    std::set<uint32_t> altered;
    std::map<uint32_t, ProceduralTextureInfo> expected;
    ApplyInputs(record, changed, 0, altered);
    if (full || readable)
        for (const ProceduralTextureInfo& info : record.textureInfos)
            altered.insert(info.PackageIdentifier());
    std::vector<uint32_t> selection = SelectOutputs(record, changed, 0, altered, cached, expected);
    // The order matters: the selection made after pass 0 is the one computed, and pass 1 then
    // clears the marks that led to it.
    ApplyInputs(record, changed, 1, altered);
    SelectOutputs(record, changed, 1, altered, cached, expected);
    if (full || readable)
        changed = true;
    // Image inputs are pushed every time, so a selection alone does not prove a change. With an
    // unmarked image input and all textures filled, the selection can have entries while changed
    // is false, and the call stops here.
    if (!readable && !changed)
        return false;
    if (!selection.empty())
    {
        // The callback refers to locals of this function, so it must not be called after the
        // function has returned. An image whose identifier is not in expected is dropped.
        const bool ok = record.linkedData->runtime->Compute(selection, [&](ProceduralKit::OutputImage&& image) {
            auto it = expected.find(image.identifier);
            if (it == expected.end())
                return;
            ProceduralOutputData& out = outputs[it->second.textureInstanceID];
            out.pixels = std::move(image.pixels);
            out.width = image.width;
            out.height = image.height;
            out.kitFormat = image.format;
            out.mipCount = image.mipCount;
        });
        if (!ok)
            ReportError(record, "Failed to start substance computation", 1);
    }
    // Passing cached along keeps the files that were just read from being written again.
    WriteCachedOutputs(record, outputs, cached);
    return true;
}
