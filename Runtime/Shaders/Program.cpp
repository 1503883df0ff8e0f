#include "Runtime/Shaders/Program.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ShaderRuntime.h"

namespace
{
enum
{
    kMinimumBuckets = 32,
    kShadowKeywordBits = 0x1C0, // bits 6-8
};

// Marks an empty bucket: no requested set has every low bit and no high bit.
ShaderKeywordSet EmptyKey()
{
    ShaderKeywordSet key;
    key.words[0] = ~uint64_t(0);
    key.words[1] = 0;
    return key;
}

int CountBits(uint64_t word)
{
    return int(std::bitset<64>(word).count());
}

bool RendererAcceptsEveryVariant()
{
    return HasMainThreadGfxDevice() && GetGfxDevice().GetRenderer() == kGfxRendererNone;
}

void DeleteSubProgram(SubProgram* subProgram)
{
    VELMO_DELETE(subProgram, kMemShader);
}

const int s_DestroyInstalled = (SetSubProgramDestroyFunc(&DeleteSubProgram), 0);
}

// --- SubProgram.

SubProgram::SubProgram(int gpuProgramType, const void* code, size_t codeSize, UsedPropertyNames* usedNames)
    : m_Parameters(VELMO_NEW(GpuProgramParameterList, kMemShader)()),
      m_GpuProgramType(gpuProgramType),
      m_ShaderName(GetCurrentShaderName()),
      m_UsedNames(usedNames)
{
    (void)s_DestroyInstalled;
    if (codeSize > 0)
    {
        m_Code.resize(codeSize);
        std::memcpy(m_Code.data(), code, codeSize);
    }
}

SubProgram::~SubProgram()
{
    ReleaseGpuProgram();
    VELMO_DELETE(m_Parameters, kMemShader);
}

bool SubProgram::HasSupportedGpuProgram() const
{
    return m_GpuProgram != nullptr && m_GpuProgram->IsSupported();
}

void SubProgram::EnsureCreated()
{
    if (m_GpuProgram != nullptr || !HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    CreateGpuProgramOutput output;
    output.shaderName = m_ShaderName.c_str();
    output.usedPropertyNames = m_UsedNames;
    m_GpuProgram = device.CreateGpuProgram(m_GpuProgramType, reinterpret_cast<const char*>(m_Code.data()),
                                           m_Code.size(), output);
    if (m_GpuProgram != nullptr && m_GpuProgram->IsSupported())
        device.SetGpuProgramName(m_GpuProgram, m_ShaderName.c_str());
    if (output.GetParameters() != nullptr && output.GetParameters() != m_Parameters)
        *m_Parameters = *output.GetParameters();
    if (output.GetVertexInputs() != nullptr)
        m_VertexInputs = *output.GetVertexInputs();
    if (m_GpuProgram != nullptr)
    {
        dynamic_array<uint8_t>().swap(m_Code);
        core_string().swap(m_ShaderName);
    }
}

void SubProgram::ReleaseGpuProgram()
{
    if (m_GpuProgram == nullptr)
        return;
    if (HasMainThreadGfxDevice())
        GetGfxDevice().DestroyGpuProgram(m_GpuProgram);
    else
        delete m_GpuProgram;
    m_GpuProgram = nullptr;
}

void DestroySubProgramWithDevice(SubProgram* subProgram)
{
    if (subProgram == nullptr)
        return;
    if (HasMainThreadGfxDevice())
        GetGfxDevice().DestroySubProgram(subProgram);
    else
        DeleteSubProgram(subProgram);
}

namespace Prismal
{
bool HasShadowKeywords(const ShaderKeywordSet& set)
{
    return (set.words[0] & kShadowKeywordBits) != 0;
}

// --- SubProgramCache.

SubProgramCache::SubProgramCache()
{
    Clear();
}

void SubProgramCache::Insert(const ShaderKeywordSet& key, SubProgram* value)
{
    // The marker itself cannot be stored; such a request is simply not cached.
    if (IsEmptyKey(key))
        return;
    size_t index = FindBucket(key);
    if (m_Buckets[index].key == key)
    {
        m_Buckets[index].value = value;
        return;
    }
    if (2 * (m_Count + 1) > m_Buckets.size())
    {
        Rehash(m_Buckets.size() * 2);
        index = FindBucket(key);
    }
    m_Buckets[index].key = key;
    m_Buckets[index].value = value;
    ++m_Count;
}

void SubProgramCache::Resize(size_t bucketCount)
{
    m_Buckets.assign(bucketCount, Bucket{EmptyKey(), nullptr});
    m_IndexShift = 64;
    for (size_t count = bucketCount; count > 1; count >>= 1)
        --m_IndexShift;
}

void SubProgramCache::Rehash(size_t bucketCount)
{
    dynamic_array<Bucket> old;
    old.swap(m_Buckets);
    Resize(bucketCount);
    for (const Bucket& bucket : old)
        if (!IsEmptyKey(bucket.key))
            m_Buckets[FindBucket(bucket.key)] = bucket;
}

void SubProgramCache::Clear()
{
    Resize(kMinimumBuckets);
    m_Count = 0;
}

// --- Program.

Program::Program(int expectedCount, int stage) : m_Stage(stage)
{
    if (expectedCount > 0)
    {
        m_SubPrograms.reserve(size_t(expectedCount));
        m_KeywordSets.reserve(size_t(expectedCount));
    }
}

Program::~Program()
{
    for (SubProgram* subProgram : m_SubPrograms)
        DestroySubProgramWithDevice(subProgram);
}

void Program::AddSubProgram(SubProgram* subProgram)
{
    m_HasSubPrograms = true;
    if (subProgram->GetGpuProgram() == nullptr || subProgram->GetGpuProgram()->IsSupported() ||
        RendererAcceptsEveryVariant())
    {
        m_SubPrograms.push_back(subProgram);
        m_KeywordSets.push_back(subProgram->GetKeywords());
        return;
    }
    m_FailedSets.push_back(subProgram->GetKeywords());
    DestroySubProgramWithDevice(subProgram);
}

void Program::UpdateShadowKeywordFlag()
{
    m_HasShadowKeywords = false;
    for (const ShaderKeywordSet& set : m_KeywordSets)
        if (HasShadowKeywords(set))
            m_HasShadowKeywords = true;
}

int Program::FindBestVariant(const ShaderKeywordSet& requested, const ShaderKeywordSet* variants, size_t count,
                             const dynamic_array<ShaderKeywordSet>& failed)
{
    int bestScore = INT32_MIN;
    int bestIndex = -1;
    for (size_t i = 0; i < count; ++i)
    {
        const ShaderKeywordSet& variant = variants[i];
        const int score = CountBits(requested.words[0] & variant.words[0]) +
                          CountBits(requested.words[1] & variant.words[1]) -
                          16 * (CountBits(variant.words[0] & ~requested.words[0]) +
                                CountBits(variant.words[1] & ~requested.words[1]));
        if (score > bestScore && std::find(failed.begin(), failed.end(), variant) == failed.end())
        {
            bestScore = score;
            bestIndex = int(i);
        }
    }
    return bestIndex;
}

SubProgram* Program::SelectSubProgram(const ShaderKeywordSet& requested, ShaderKeywordSet& matched, int& status)
{
    status = kSubProgramStatusOK;
    matched = requested;
    // Nothing is ever cached while this holds.
    if (m_GpuProgramID == -1 && m_SubPrograms.empty())
        return nullptr;

    SubProgram* result = nullptr;
    const int index = FindBestVariant(requested, m_KeywordSets.data(), m_KeywordSets.size(), m_FailedSets);
    if (index >= 0)
    {
        result = m_SubPrograms[size_t(index)];
        matched = result->GetKeywords();
        result->EnsureCreated();
        if (!result->HasSupportedGpuProgram() && !RendererAcceptsEveryVariant())
        {
            AddFailedKeywordSet(requested);
            AddFailedKeywordSet(matched);
            m_HasSubPrograms = true;
            status = kSubProgramStatusFailed;
            return result;
        }
    }
    m_Cache.Insert(requested, result);
    return result;
}

void Program::AddFailedKeywordSet(const ShaderKeywordSet& set)
{
    if (std::find(m_FailedSets.begin(), m_FailedSets.end(), set) == m_FailedSets.end())
        m_FailedSets.push_back(set);
}

void Program::RemoveVariants(const dynamic_array<ShaderKeywordSet>& sets)
{
    m_Cache.Clear();
    for (const ShaderKeywordSet& set : sets)
    {
        for (size_t i = 0; i < m_KeywordSets.size();)
        {
            if (m_KeywordSets[i] != set)
            {
                ++i;
                continue;
            }
            DestroySubProgramWithDevice(m_SubPrograms[i]);
            m_SubPrograms[i] = m_SubPrograms.back();
            m_KeywordSets[i] = m_KeywordSets.back();
            m_SubPrograms.pop_back();
            m_KeywordSets.pop_back();
        }
    }
}
}
