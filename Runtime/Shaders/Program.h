#pragma once
// Compiled variants of one shader stage (SubProgram, one per compiled keyword
// combination) and the set of them (Prismal::Program): the best variant for
// the enabled keywords, cached per requested set, GPU programs created on
// first choice, variants that fail to build excluded from then on.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

class GpuProgram;
class Shader;

namespace Prismal
{
class Pass;
}

// One compiled variant. Global (the device interface names it), also known
// as Prismal::SubProgram. Made with VELMO_NEW under kMemShader; freed by the
// device's DestroySubProgram (DestroySubProgramWithDevice).
class SubProgram
{
public:
    // Copies the code and the current shader name; usedNames is the owning
    // pass's list, which program creation extends (may be null).
    SubProgram(int gpuProgramType, const void* code, size_t codeSize, UsedPropertyNames* usedNames);
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    // Creates the GPU program on the main-thread device when missing; on
    // success the code and name are released, on failure kept for a retry.
    void EnsureCreated();
    void ReleaseGpuProgram();

    GpuProgram* GetGpuProgram() const { return m_GpuProgram; }
    // A program exists and reports itself supported.
    bool HasSupportedGpuProgram() const;
    const ShaderKeywordSet& GetKeywords() const { return m_Keywords; }
    void SetKeywords(const ShaderKeywordSet& keywords) { m_Keywords = keywords; }
    GpuProgramParameterList& GetParameters() { return *m_Parameters; }
    const GpuProgramParameterList& GetParameters() const { return *m_Parameters; }
    const ProgramVertexInputs& GetVertexInputs() const { return m_VertexInputs; }
    ProgramVertexInputs& GetVertexInputs() { return m_VertexInputs; }
    size_t GetCodeSize() const { return m_Code.size(); }

private:
    GpuProgramParameterList* m_Parameters;
    ProgramVertexInputs m_VertexInputs;
    GpuProgram* m_GpuProgram = nullptr;
    ShaderKeywordSet m_Keywords;
    int32_t m_GpuProgramType;
    dynamic_array<uint8_t> m_Code;
    core_string m_ShaderName;
    UsedPropertyNames* m_UsedNames;
};

namespace Prismal
{
using ::SubProgram;

// Requested keyword set -> chosen variant (or none): open addressing, power
// of two buckets (at least 32), at most half full, triangular probing. Only
// ever emptied as a whole.
class SubProgramCache
{
public:
    SubProgramCache();
    // True with the cached answer (which may be null) when the set is known.
    bool Find(const ShaderKeywordSet& key, SubProgram*& value) const
    {
        const Bucket& bucket = m_Buckets[FindBucket(key)];
        if (bucket.key != key || IsEmptyKey(key))
            return false;
        value = bucket.value;
        return true;
    }
    void Insert(const ShaderKeywordSet& key, SubProgram* value);
    void Clear();
    size_t GetCount() const { return m_Count; }
    size_t GetBucketCount() const { return m_Buckets.size(); }

    // Only the low word: most sets differ there.
    static uint64_t Hash(const ShaderKeywordSet& key)
    {
        uint64_t h = key.words[0];
        h = h + (h << 12) + 0x7ED55D16u;
        h = h ^ (h >> 19);
        h = h ^ 0xC761C23Cu;
        h = h + (h << 5) + 0x165667B1u;
        return h;
    }

private:
    struct Bucket
    {
        ShaderKeywordSet key;
        SubProgram* value;
    };
    // An empty bucket holds a set with every low bit and no high bit.
    static bool IsEmptyKey(const ShaderKeywordSet& key) { return key.words[0] == ~uint64_t(0) && key.words[1] == 0; }
    void Resize(size_t bucketCount);
    void Rehash(size_t bucketCount);
    // The key's bucket, or the empty bucket where it would go.
    size_t FindBucket(const ShaderKeywordSet& key) const
    {
        // The hash's low bits barely change between sparse keyword sets (most
        // differ in a bit or two); the top bits of its golden-ratio product
        // pick the bucket, which keeps probe runs short.
        const size_t mask = m_Buckets.size() - 1;
        size_t index = size_t((Hash(key) * 0x9E3779B97F4A7C15ull) >> m_IndexShift);
        for (size_t step = 1;; ++step)
        {
            const ShaderKeywordSet& stored = m_Buckets[index].key;
            if (stored == key || IsEmptyKey(stored))
                return index;
            index = (index + step) & mask;
        }
    }

    dynamic_array<Bucket> m_Buckets;
    size_t m_Count = 0;
    int m_IndexShift = 64; // 64 - log2(bucket count)
};

enum
{
    kSubProgramStatusOK = 0,
    kSubProgramStatusFailed = 2,
};

// Made with VELMO_NEW under kMemShader; released with
// ThreadSharedObject::Release(program, kMemShader).
class Program : public ThreadSharedObject
{
public:
    Program(int expectedCount, int stage);
    ~Program() override;

    // Takes ownership. A variant whose GPU program exists and is unsupported
    // (renderer 4 excepted) is destroyed and its set marked failed.
    void AddSubProgram(SubProgram* subProgram);
    // Offered variants and still holds one.
    bool IsUsable() const { return m_HasSubPrograms && !m_SubPrograms.empty(); }
    void UpdateShadowKeywordFlag();

    // The variant for the requested set (none when nothing matches); status
    // kSubProgramStatusFailed when the chosen variant failed to build (it is
    // then excluded, returned once and not cached).
    // The shader asset and pass name the caller; selection does not read them.
    SubProgram* GetMatchingSubProgram(Shader* /*shaderAsset*/, const Pass* /*pass*/, const ShaderKeywordSet& requested,
                                      ShaderKeywordSet& matched, int& status)
    {
        // A cached answer first: this runs for every stage of every draw.
        SubProgram* cached;
        if (!m_Cache.Find(requested, cached))
            return SelectSubProgram(requested, matched, status);
        status = kSubProgramStatusOK;
        matched = cached != nullptr ? cached->GetKeywords() : requested;
        return cached;
    }
    // Highest popcount(R & V) - 16 * popcount(V & ~R) among sets not failed;
    // ties keep the earlier; -1 when none.
    static int FindBestVariant(const ShaderKeywordSet& requested, const ShaderKeywordSet* variants, size_t count,
                               const dynamic_array<ShaderKeywordSet>& failed);

    void AddFailedKeywordSet(const ShaderKeywordSet& set);
    // Destroys the variants of exactly these sets; clears the cache.
    void RemoveVariants(const dynamic_array<ShaderKeywordSet>& sets);

    int GetSubProgramCount() const { return int(m_SubPrograms.size()); }
    SubProgram* GetSubProgram(int index) const { return m_SubPrograms[size_t(index)]; }
    const dynamic_array<ShaderKeywordSet>& GetKeywordSets() const { return m_KeywordSets; }
    const dynamic_array<ShaderKeywordSet>& GetFailedKeywordSets() const { return m_FailedSets; }
    const SubProgramCache& GetCache() const { return m_Cache; }
    void SetGpuProgramID(int id) { m_GpuProgramID = id; }
    bool HasShadowKeywordVariants() const { return m_HasShadowKeywords; }

private:
    // The uncached part of GetMatchingSubProgram.
    SubProgram* SelectSubProgram(const ShaderKeywordSet& requested, ShaderKeywordSet& matched, int& status);

    dynamic_array<SubProgram*> m_SubPrograms;
    dynamic_array<ShaderKeywordSet> m_KeywordSets;
    SubProgramCache m_Cache;
    int32_t m_GpuProgramID = -1;
    int32_t m_Stage;
    dynamic_array<ShaderKeywordSet> m_FailedSets;
    bool m_HasSubPrograms = false;
    bool m_HasShadowKeywords = false;
};

// Bits 6-8 of the first word: SHADOWS_DEPTH, SHADOWS_SCREEN, SHADOWS_CUBE.
bool HasShadowKeywords(const ShaderKeywordSet& set);
}

// Frees a sub-program (what the device's DestroySubProgram ends in): hands
// it to the main-thread device, or deletes it when there is none.
void DestroySubProgramWithDevice(SubProgram* subProgram);
