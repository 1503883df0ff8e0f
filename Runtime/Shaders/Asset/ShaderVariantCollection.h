#pragma once
// A list, per shader, of keyword combinations and pass types to make ready
// before they are first drawn (class 200). Warming it up draws one invisible
// triangle with every listed variant.
#include <cstdint>
#include <map>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/ShaderKeywords.h"

class ShaderVariantCollection : public NamedObject
{
    VELMO_OBJECT_CLASS(ShaderVariantCollection, NamedObject, kClassShaderVariantCollection, false);

    struct VariantInfo
    {
        ShaderKeywordSet keywords;
        int32_t passType = 0;
        DECLARE_SERIALIZE(VariantInfo)
    };
    struct ShaderInfo
    {
        // Stored as a set; kept in stored order, duplicates included.
        dynamic_array<VariantInfo> variants;
        DECLARE_SERIALIZE(ShaderInfo)
    };
    typedef std::map<PPtr<Shader>, ShaderInfo, ShaderReferenceLess, stl_allocator<std::pair<const PPtr<Shader>, ShaderInfo>, kMemShader>> ShaderMap;

    explicit ShaderVariantCollection(MemoryLabel label) : NamedObject(label) {}

    // Once per object; a lost device skips the draws and leaves it to a later call.
    void WarmUp();
    bool IsWarmedUp() const { return m_WarmedUp; }
    ShaderMap& GetShaders() { return m_Shaders; }

private:
    ShaderMap m_Shaders;
    bool m_WarmedUp = false;
};

// Keywords are stored as their names' text.
template<class TransferFunction>
void ShaderVariantCollection::VariantInfo::Transfer(TransferFunction& transfer)
{
    core_string text;
    if constexpr (TransferFunction::IsWriting())
        ShaderKeywordSetToString(keywords, text);
    transfer.Transfer(text, "keywords");
    if constexpr (TransferFunction::IsReading())
    {
        keywords.Reset();
        ParseShaderKeywordList(text.c_str(), keywords);
    }
    TRANSFER(passType);
}

template<class TransferFunction>
void ShaderVariantCollection::ShaderInfo::Transfer(TransferFunction& transfer)
{
    TRANSFER(variants);
}

void RegisterShaderVariantCollectionClassCallbacks();
