#pragma once
// Shared pieces of the modules' transfer bodies. Include it only in the .cpp
// that defines a module's Transfer: it pulls in every transfer back end.
#include "Runtime/ParticleSystem/Modules/CurveTransfers.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/TransferFunctions.h"

// The module base's part: "enabled", then alignment to 4 bytes.
template<class TransferFunction>
void TransferModuleEnabled(ParticleSystemModule& module, TransferFunction& transfer)
{
    transfer.Transfer(module.enabled, "enabled");
    transfer.Align();
}

// A speed "range": a Vector2f node flagged 0x200000.
template<class TransferFunction>
void TransferRange(Vector2f& range, TransferFunction& transfer)
{
    constexpr FieldMetaFlags kRangeFlags = 0x200000;
    transfer.Transfer(range, "range", kRangeFlags);
}

// A module's reference, kept as an instance ID and stored as the PPtr type
// Tag::kTypeName names.
template<class Tag>
struct ModuleReference
{
    InstanceID& id;
    static const char* GetTypeString() { return Tag::kTypeName; }
    static constexpr bool kMightContainPPtr = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(id);
    }
};

template<class Tag, class TransferFunction>
void TransferModuleReference(InstanceID& id, const char* name, TransferFunction& transfer)
{
    ModuleReference<Tag> reference{id};
    transfer.Transfer(reference, name);
}

struct MeshReferenceTag { static constexpr const char* kTypeName = "PPtr<Mesh>"; };
struct MeshRendererReferenceTag { static constexpr const char* kTypeName = "PPtr<MeshRenderer>"; };
struct SkinnedMeshRendererReferenceTag { static constexpr const char* kTypeName = "PPtr<SkinnedMeshRenderer>"; };
struct TransformReferenceTag { static constexpr const char* kTypeName = "PPtr<Transform>"; };
struct ParticleSystemReferenceTag { static constexpr const char* kTypeName = "PPtr<ParticleSystem>"; };

#define VELMO_INSTANTIATE_MODULE_TRANSFERS(ClassName) INSTANTIATE_TEMPLATE_TRANSFER(ClassName)
