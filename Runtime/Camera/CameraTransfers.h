#pragma once
// Stored-field helpers shared by the camera and lighting classes.
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"

// A layer mask's stored form. Version 1 files kept only the lower 16 layers:
// a set bit 5 there meant "everything", so it gains bits 16-31.
struct CullingMaskField
{
    uint32_t bits;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(bits, "m_Bits", 0x400001);
        if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            if (transfer.IsOldVersion(1) && (bits & (1u << 5)) != 0)
                bits |= 0xFFFF0000u;
        }
    }
};

// A reference to an object of a class that lives in a module above this one,
// stored under that class's "PPtr<...>" type name (Tag::kTypeName).
template<class Tag>
struct TypedReferenceField
{
    InstanceID id;
    static const char* GetTypeString() { return Tag::kTypeName; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(id);
    }
};

struct ObjectReferenceTag { static constexpr const char* kTypeName = "PPtr<Object>"; };
struct RenderTextureReferenceTag { static constexpr const char* kTypeName = "PPtr<RenderTexture>"; };
struct TextureReferenceTag { static constexpr const char* kTypeName = "PPtr<Texture>"; };
struct FlareReferenceTag { static constexpr const char* kTypeName = "PPtr<Flare>"; };
struct ShaderReferenceTag { static constexpr const char* kTypeName = "PPtr<Shader>"; };
struct ShaderVariantCollectionReferenceTag { static constexpr const char* kTypeName = "PPtr<ShaderVariantCollection>"; };
struct Texture2DReferenceTag { static constexpr const char* kTypeName = "PPtr<Texture2D>"; };
struct LightProbesReferenceTag { static constexpr const char* kTypeName = "PPtr<LightProbes>"; };
