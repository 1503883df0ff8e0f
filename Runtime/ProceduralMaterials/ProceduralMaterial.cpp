/*
 * Holds the main-thread side of generated materials: loading and saving them, binding them to a
 * package and its textures, and handing work to the SubstanceSystem. After load a material binds
 * its package data and texture infos into m_Data, then queues itself for generation if its loading
 * behaviour asks for it. Changed inputs go through SetInputValue, which drops the linked assembly
 * when the change invalidates it, and RebuildTexturesAsync queues the next generation.
 * ApplyGenerationResult copies a finished record back. The package's data block is shared by
 * reference count, so materials of one archive use the same text.
 */
#include "Runtime/ProceduralMaterials/ProceduralMaterial.h"

#include <cmath>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ProceduralMaterials/SubstanceSystem.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/AlignedArrayTransfer.h"
#include "Runtime/Settings/SettingsTransfers.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Gates loading behaviour 3: while this is true such a material is not counted as pending at load,
// and both rebuild methods return without queueing it.
bool s_GameIsPlaying = true;

// A reference stored under the referenced class's type name.
template<class Tag>
struct ProceduralReference
{
    // A reference to the owner's field, so a reading transfer writes the ID straight into the
    // material or value, although this wrapper is only a temporary.
    InstanceID& id;
    static const char* GetTypeString() { return Tag::kTypeName; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(id);
    }
};
struct Texture2DTag { static constexpr const char* kTypeName = "PPtr<Texture2D>"; };
struct ArchiveTag { static constexpr const char* kTypeName = "PPtr<SubstanceArchive>"; };

} // namespace

template<>
struct SerializeExternal<SubstanceValue>
{
    static const char* GetTypeString() { return "SubstanceValue"; }
    template<class TransferFunction>
    static void Transfer(SubstanceValue& value, TransferFunction& transfer)
    {
        // Each scalar is stored as a separate field, and the brackets are part of its name;
        // renaming one would lose the value in existing data.
        transfer.Transfer(value.scalar[0], "scalar[0]");
        transfer.Transfer(value.scalar[1], "scalar[1]");
        transfer.Transfer(value.scalar[2], "scalar[2]");
        transfer.Transfer(value.scalar[3], "scalar[3]");
        ProceduralReference<Texture2DTag> texture{value.texture};
        transfer.Transfer(texture, "texture");
    }
};

template<>
struct SerializeExternal<SubstanceEnumItem>
{
    static const char* GetTypeString() { return "SubstanceEnumItem"; }
    template<class TransferFunction>
    static void Transfer(SubstanceEnumItem& item, TransferFunction& transfer)
    {
        transfer.Transfer(item.value, "value");
        transfer.Transfer(item.text, "text", AlignAfterFlag);
    }
};

template<>
struct SerializeExternal<SubstanceInput>
{
    static const char* GetTypeString() { return "SubstanceInput"; }
    template<class TransferFunction>
    static void Transfer(SubstanceInput& input, TransferFunction& transfer)
    {
        transfer.Transfer(input.name, "name", AlignAfterFlag);
        transfer.Transfer(input.label, "label", AlignAfterFlag);
        transfer.Transfer(input.group, "group", AlignAfterFlag);
        transfer.Transfer(input.visibleIf, "visibleIf", AlignAfterFlag);
        transfer.Transfer(input.type, "type");
        transfer.Transfer(input.value, "value");
        transfer.Transfer(input.internalType, "internalType");
        transfer.Transfer(input.internalIndex, "internalIndex");
        transfer.Transfer(input.internalIdentifier, "internalIdentifier");
        transfer.Transfer(input.componentLabels, "componentLabels");
        transfer.Transfer(input.minimum, "minimum");
        transfer.Transfer(input.maximum, "maximum");
        transfer.Transfer(input.step, "step");
        transfer.Transfer(input.flags, "flags");
        transfer.Transfer(input.alteredTexturesUID, "alteredTexturesUID");
        transfer.Transfer(input.enumValues, "enumValues");
        // Runs after the flags were transferred, or the stored flags would overwrite it. A loaded
        // value has not reached any runtime yet, so it must be applied, and a hint request from an
        // earlier session no longer counts.
        if constexpr (TransferFunction::IsReading())
            input.flags = (input.flags | kInputMustApply) & ~uint32_t(kInputHintRequested);
    }
};

void SetProceduralGameIsPlaying(bool playing)
{
    s_GameIsPlaying = playing;
}

bool ProceduralGameIsPlaying()
{
    return s_GameIsPlaying;
}

// ---- The package asset ---------------------------------------------------------------

VELMO_IMPLEMENT_OBJECT_TRANSFERS(SubstanceArchive)

SubstanceArchive::SubstanceArchive(MemoryLabel label) : NamedObject(label) {}

SubstanceArchive::~SubstanceArchive() = default;

template<class TransferFunction>
void SubstanceArchive::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferAlignedArray(transfer, m_PackageData, "m_PackageData");
    // The block was built from the previous bytes. Dropping it makes the next GetPackageData build
    // a new one; materials still holding the old block keep it alive until they bind again.
    if constexpr (TransferFunction::IsReading())
        m_Shared.reset();
}

void SubstanceArchive::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Builds the shared block right at load; the returned reference is not needed here.
    GetPackageData();
}

// Materials that already bound keep the previous block; the new text reaches them when they next
// call GetPackageData through a bind or an invalidating input change.
void SubstanceArchive::SetAssembly(const std::string& text)
{
    m_PackageData.assign(text.begin(), text.end());
    m_Shared.reset();
}

// Builds the block on first use and then returns the same one, which is what lets materials share
// it. The result refers to the member, which SetAssembly and a reading transfer reset, so a caller
// that keeps the data must copy the shared_ptr.
const std::shared_ptr<SubstancePackageData>& SubstanceArchive::GetPackageData()
{
    if (m_Shared == nullptr)
    {
        m_Shared = std::make_shared<SubstancePackageData>();
        m_Shared->assembly.assign(m_PackageData.begin(), m_PackageData.end());
    }
    return m_Shared;
}

// ---- The material --------------------------------------------------------------------

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ProceduralMaterial)

ProceduralMaterial::ProceduralMaterial(MemoryLabel label) : Material(label) {}

ProceduralMaterial::~ProceduralMaterial() = default;

template<class TransferFunction>
void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The object's one version is the material's: files of version 2 or
    // lower stored a single size.
    bool oldSize = false;
    if constexpr (TransferFunction::IsReading())
        oldSize = transfer.IsVersionSmallerOrEqual(2);
    if (oldSize)
    {
        // Starts from the current width, so a missing field leaves that value. A stored 10 gives
        // width 10 and height 10.
        int maximumSize = m_Width;
        transfer.Transfer(maximumSize, "m_MaximumSize");
        m_Width = m_Height = maximumSize;
        m_GenerateMipmaps = true;
    }
    else
    {
        transfer.Transfer(m_Width, "m_Width");
        transfer.Transfer(m_Height, "m_Height");
        if constexpr (TransferFunction::IsReading())
            m_GenerateMipmaps = true; // layouts without the field
        transfer.Transfer(m_GenerateMipmaps, "m_GenerateMipmaps", AlignAfterFlag);
    }

    // Texture references are stored as typed pointers but held as plain instance IDs, so they pass
    // through this temporary list.
    std::vector<PPtr<ProceduralTexture>> textures;
    if constexpr (!TransferFunction::IsReading())
        for (InstanceID id : m_Textures)
            textures.push_back(PPtr<ProceduralTexture>::FromInstanceID(id));
    transfer.Transfer(textures, "m_Textures");
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // Remapping replaces IDs in place and by index; the list keeps its length and order, which
        // textureInfos depends on.
        if (transfer.IsWritingBack())
            for (size_t i = 0; i < textures.size() && i < m_Textures.size(); ++i)
                m_Textures[i] = textures[i].GetInstanceID();
    }
    else if constexpr (TransferFunction::IsReading())
    {
        m_Textures.clear();
        for (const PPtr<ProceduralTexture>& texture : textures)
            m_Textures.push_back(texture.GetInstanceID());
    }

    transfer.Transfer(m_Data.flags, "m_Flags");
    // Supplies the default for data without m_LoadingBehavior: 1 if the legacy bit is set,
    // otherwise 0. It has to stand between the two transfers, since it needs the flags just read
    // and a stored behaviour must overwrite it.
    if constexpr (TransferFunction::IsReading())
        m_Data.loadingBehavior = (m_Data.flags & kProceduralLegacyGenerateAtLoad) != 0 ? 1 : 0;
    transfer.Transfer(m_Data.loadingBehavior, "m_LoadingBehavior");
    ProceduralReference<ArchiveTag> package{m_SubstancePackage};
    transfer.Transfer(package, "m_SubstancePackage");
    transfer.Transfer(m_Data.inputs, "m_Inputs");
    // The fallback needs the material's name, which the base transfer above has already read, and
    // it comes before the transfer so that a stored prototype name still wins.
    if (m_Data.prototypeName.empty())
        m_Data.prototypeName = GetName();
    transfer.Transfer(m_Data.prototypeName, "m_PrototypeName", AlignAfterFlag);
    transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
    transfer.Transfer(m_Data.hash, "m_Hash");
    if constexpr (TransferFunction::IsReading())
    {
        // Nothing has been applied to a runtime after a load. The legacy bit can go because
        // loadingBehavior now carries its meaning; left in, it would be saved again beside that
        // field.
        m_Data.flags |= kProceduralApplyEverything;
        m_Data.flags &= ~uint32_t(kProceduralLegacyGenerateAtLoad | kProceduralCacheBypassed);
    }
    else
        m_Data.flags &= ~uint32_t(kProceduralCacheBypassed);
}

// Unregisters while the instance ID is still valid, so the system keeps no entry for a destroyed
// material. Without a system there is nothing to unregister from.
void ProceduralMaterial::CleanupBeforeDestroy()
{
    Super::CleanupBeforeDestroy();
    ReleaseLinkedData();
    if (SubstanceSystem* system = GetSubstanceSystem())
        if ((m_Data.flags & kProceduralAnimated) != 0)
            system->RemoveAnimatedMaterial(GetInstanceID());
}

// The order matters: binding fills the textureInfos that ResolveAlphaSources searches, and sets
// the broken flag that decides about queueing. Without a system the material is bound but nothing
// is queued.
void ProceduralMaterial::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    m_Data.materialInstanceID = GetInstanceID();
    BindPackageAndTextures();
    ResolveAlphaSources();
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return;
    const int behavior = m_Data.loadingBehavior;
    // Behaviours 0 and 5 do not generate at load; a broken material has no complete set of
    // textures or package to generate from.
    if (behavior != 0 && behavior != 5 && !IsBroken())
    {
        // Behaviour 3 in a playing game is still queued, but is not counted as a pending
        // generation.
        if (!(ProceduralGameIsPlaying() && behavior == 3))
            m_PendingGenerations = 1;
        system->QueueSubstance(*this, false);
    }
    system->AddAnimatedMaterial(*this);
}

bool ProceduralMaterial::CheckNotFrozen(const char* operation)
{
    if ((m_Data.flags & kProceduralFrozen) == 0)
        return true;
    const char* format = "ProceduralMaterial %s has been frozen with FreezeAndReleaseSourceData() and %s() cannot be used anymore.";
    if (scripting::IsScriptRuntimeInitialized())
        RaiseInvalidOperationException(format, GetName(), operation);
    else
        ErrorStringObjectFormat(GetInstanceID(), format, GetName(), operation);
    return false;
}

// Null until the material has been linked, and again after ReleaseLinkedData. The linked data owns
// the runtime, so the pointer must not outlive it.
ProceduralKit::Runtime* ProceduralMaterial::GetRuntimeHandle() const
{
    return m_Data.linkedData != nullptr ? m_Data.linkedData->runtime.get() : nullptr;
}

// The clone starts with the source's texture IDs. The recreate flag makes its first
// RebuildTexturesAsync go through RebuildTextures, which gives it textures of its own. Linked data
// is not copied, so the clone has no runtime handle until it is linked itself. Returns null for a
// frozen material or when the object cannot be produced.
ProceduralMaterial* ProceduralMaterial::Clone()
{
    if (!CheckNotFrozen("Clone"))
        return nullptr;
    ProceduralMaterial* clone =
        static_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, GetMemoryLabel(), kCreateObjectDefault));
    if (clone == nullptr)
        return nullptr;
    clone->CopySettingsFrom(*this);
    clone->m_SubstancePackage = m_SubstancePackage;
    clone->m_Data.prototypeName = m_Data.prototypeName;
    clone->m_Width = m_Width;
    clone->m_Height = m_Height;
    clone->m_GenerateMipmaps = m_GenerateMipmaps;
    clone->m_Textures = m_Textures;
    clone->m_AnimationUpdateRate = m_AnimationUpdateRate;
    clone->m_Data.inputs = m_Data.inputs;
    clone->m_Data.loadingBehavior = m_Data.loadingBehavior;
    clone->m_Data.hash = m_Data.hash;
    clone->m_Data.flags = (m_Data.flags & ~uint32_t(kProceduralConstSizeAndSeed)) | kProceduralRecreateTextures | kProceduralKeepLinkedAssembly;
    // Copied before binding, because with loading behaviour 3 a bind that finds no archive leaves
    // packageData as it is.
    clone->m_Data.packageData = m_Data.packageData;
    clone->m_Data.materialInstanceID = clone->GetInstanceID();
    clone->BindPackageAndTextures();
    return clone;
}

// Refreshes the package data, image inputs and texture infos in m_Data from the live objects. It
// can be called repeatedly. A failed step sets the broken flag and returns early, and a later
// successful bind does not clear that flag.
void ProceduralMaterial::BindPackageAndTextures()
{
    if (m_Textures.empty())
    {
        m_Data.flags |= kProceduralBroken;
        return;
    }
    SubstanceArchive* archive = dynamic_cast<SubstanceArchive*>(DereferenceInstanceID(m_SubstancePackage));
    if (archive == nullptr)
    {
        m_SubstancePackage = 0;
        // Only behaviour 3 can do without the archive; then the packageData already held stays in
        // place.
        if (m_Data.loadingBehavior != 3)
        {
            m_Data.flags |= kProceduralBroken;
            return;
        }
    }
    else
        m_Data.packageData = archive->GetPackageData();

    size_t imageIndex = 0;
    for (SubstanceInput& input : m_Data.inputs)
    {
        // Image inputs are numbered by their order among the inputs of type 5. With types 0, 5, 2,
        // 5 the second and fourth inputs use imageInputs[0] and imageInputs[1].
        if (input.internalType != 5)
            continue;
        Object* texture = DereferenceInstanceID(input.value.texture);
        const int id = texture != nullptr ? texture->GetInstanceID() : 0;
        if (texture == nullptr)
            input.value.texture = 0;
        // Slots are only added, so an existing slot is reused and keeps its other fields.
        if (imageIndex >= m_Data.imageInputs.size())
            m_Data.imageInputs.emplace_back();
        m_Data.imageInputs[imageIndex++].textureInstanceID = id;
    }

    // Kept parallel to m_Textures: entry i describes texture i.
    m_Data.textureInfos.resize(m_Textures.size());
    for (size_t i = 0; i < m_Textures.size(); ++i)
    {
        ProceduralTexture* texture = dynamic_cast<ProceduralTexture*>(DereferenceInstanceID(m_Textures[i]));
        if (texture == nullptr)
        {
            m_Textures[i] = 0;
            m_Data.textureInfos[i] = ProceduralTextureInfo();
            m_Data.flags |= kProceduralBroken;
            return;
        }
        ProceduralTextureInfo info = texture->GetInfo();
        info.textureInstanceID = texture->GetInstanceID();
        info.hasContent = texture->GetDataWidth() != 0;
        m_Data.textureInfos[i] = info;
        // A texture that already has a material keeps it, so a clone binding shared textures does
        // not take them from the source.
        if (!texture->HasMaterial())
            texture->SetMaterial(*this);
    }
}

void ProceduralMaterial::ResolveAlphaSources()
{
    for (ProceduralTextureInfo& info : m_Data.textureInfos)
    {
        // The upper 32 bits hold the source's package identifier; when they are non-zero the
        // source is already resolved, so calling this again changes nothing.
        if (info.alphaSource == 0 || (info.alphaSourceUID >> 32) != 0)
            continue;
        for (const ProceduralTextureInfo& other : m_Data.textureInfos)
            if (other.type == info.alphaSource)
            {
                // Keeps the low half and fills the high half. Identifier 7 with low bits 3 gives
                // 0x0000000700000003. The cast to 64 bits must come before the shift, or the
                // identifier would be lost.
                info.alphaSourceUID = (uint64_t(other.PackageIdentifier()) << 32) | uint32_t(info.alphaSourceUID);
                break;
            }
    }
}

// Does nothing when unlinked, so packageData then survives. Otherwise packageData is dropped too,
// and a caller that wants to pack again must fetch it from the archive. All inputs are marked
// because the next runtime has received none of them.
void ProceduralMaterial::ReleaseLinkedData()
{
    if (m_Data.linkedData != nullptr)
    {
        // Must come before the reset, while the raw pointer still refers to this material's linked
        // data.
        if (SubstanceSystem* system = GetSubstanceSystem())
            system->UnregisterMaterial(m_Data.linkedData.get(), GetInstanceID());
        m_Data.linkedData.reset();
        m_Data.packageData.reset();
        m_Data.MarkEveryInput(kInputMustApply);
        m_Data.flags |= kProceduralApplyEverything;
    }
}

// A material whose textures must be recreated goes through RebuildTextures and packing instead of
// straight to generation.
void ProceduralMaterial::RebuildTexturesAsync()
{
    if ((m_Data.flags & kProceduralRecreateTextures) != 0)
    {
        RebuildTextures();
        return;
    }
    if (ProceduralGameIsPlaying() && m_Data.loadingBehavior == 3)
        return;
    if (SubstanceSystem* system = GetSubstanceSystem())
    {
        ++m_PendingGenerations;
        system->QueueSubstance(*this, false);
    }
}

void ProceduralMaterial::RebuildTextures()
{
    m_Data.flags &= ~uint32_t(kProceduralRecreateTextures);
    if (ProceduralGameIsPlaying() && m_Data.loadingBehavior == 3)
        return;
    // Replaces the IDs in place. A texture that is gone or cannot be made becomes 0, which the
    // bind below turns into a broken material.
    for (InstanceID& id : m_Textures)
    {
        ProceduralTexture* old = dynamic_cast<ProceduralTexture*>(DereferenceInstanceID(id));
        ProceduralTexture* made = old != nullptr ? ProceduralTexture::CreateFrom(*old, *this) : nullptr;
        id = made != nullptr ? made->GetInstanceID() : 0;
    }
    // The new textures hold no output from earlier generations, so unchanged inputs have to be
    // applied as well.
    m_Data.MarkEveryInput(kInputMustApply);
    m_Data.flags |= kProceduralApplyEverything;
    BindPackageAndTextures();
    // These behaviours are not queued at load, but an explicit rebuild still has to produce
    // output, so the request is carried along in the flags.
    if (m_Data.loadingBehavior == 0 || m_Data.loadingBehavior == 5)
        m_Data.flags |= kProceduralGenerateAfterPacking;
    if (SubstanceSystem* system = GetSubstanceSystem())
        if (!system->QueueForPacking(*this))
            ++m_PendingGenerations;
}

// Unknown names and broken materials are ignored without an error.
void ProceduralMaterial::SetInputValueByName(const std::string& name, const SubstanceValue& value)
{
    SubstanceInput* input = m_Data.FindInput(name);
    if (input != nullptr && !IsBroken())
        SetInputValue(input, value);
}

// An ordinary change only updates the record and takes effect with the next generation, which the
// caller has to request. Only a change that invalidates the link releases it here.
void ProceduralMaterial::SetInputValue(SubstanceInput* input, const SubstanceValue& value)
{
    if (input == nullptr)
        return;
    const InputChange change = SetSubstanceInputValue(m_Data, *input, value);
    if (!change.invalidatesLink)
        return;
    // The fixed size or seed is baked into the linked assembly: pack again.
    m_Data.flags &= ~uint32_t(kProceduralConstSizeAndSeed);
    ReleaseLinkedData();
    // Releasing linked data also cleared packageData, which packing needs, so it is taken from the
    // archive again.
    if (SubstanceArchive* archive = dynamic_cast<SubstanceArchive*>(DereferenceInstanceID(m_SubstancePackage)))
        m_Data.packageData = archive->GetPackageData();
    if (m_Data.loadingBehavior != 0 && m_Data.loadingBehavior != 5)
        if (SubstanceSystem* system = GetSubstanceSystem())
            system->QueueForPacking(*this);
}

void ProceduralMaterial::UpdateAnimation(float time)
{
    if (m_AnimationUpdateRate <= 0)
        return;
    // The rate is in milliseconds. With the default 42 and a last update at 1.0 s, 1.03 s is
    // skipped and 1.05 s passes. A time that runs backwards passes at once, so a restarted clock
    // does not stall the animation.
    if (!(time < m_LastAnimationTime || time > m_LastAnimationTime + float(m_AnimationUpdateRate) / 1000.0f))
        return;
    m_LastAnimationTime = time;
    SubstanceValue value;
    value.scalar[0] = time;
    SetInputValueByName("$time", value);
    RebuildTexturesAsync();
}

// Takes over the worker's record but puts the main thread's input values back, matched by index,
// so the record must keep the inputs in the same order.
void ProceduralMaterial::ApplyGenerationResult(const ProceduralMaterialData& record)
{
    // The main thread may have set values while the worker had the record.
    std::vector<SubstanceValue> kept;
    for (const SubstanceInput& input : m_Data.inputs)
        kept.push_back(input.value);
    m_Data.linkedData = record.linkedData;
    m_Data.packageData = record.packageData;
    m_Data.flags = record.flags;
    m_Data.inputs = record.inputs;
    m_Data.imageInputs = record.imageInputs;
    m_Data.textureInfos = record.textureInfos;
    m_Data.prototypeName = record.prototypeName;
    m_Data.hash = record.hash;
    m_Data.loadingBehavior = record.loadingBehavior;
    for (size_t i = 0; i < kept.size() && i < m_Data.inputs.size(); ++i)
        m_Data.inputs[i].value = kept[i];
    // The textures hold their own copy of the info; those no longer found are skipped.
    for (const ProceduralTextureInfo& info : m_Data.textureInfos)
        if (ProceduralTexture* texture = dynamic_cast<ProceduralTexture*>(FindObjectInMap(info.textureInstanceID)))
            texture->RefreshInfo(info);
}

void ReloadAllProceduralMaterials(bool resetOutputs, bool regenerate)
{
    dynamic_array<Object*> objects;
    FindObjectsOfClassID(kClassProceduralMaterial, objects, true);
    if (objects.empty())
        return;
    SubstanceSystem* system = GetSubstanceSystem();
    // The worker must be idle before records and textures are changed here.
    if (system != nullptr)
        system->WaitForCompletion();
    for (Object* object : objects)
    {
        ProceduralMaterial& material = static_cast<ProceduralMaterial&>(*object);
        bool allowed = regenerate;
        std::vector<ProceduralTexture*> textures;
        for (InstanceID id : material.GetTextures())
            if (ProceduralTexture* texture = dynamic_cast<ProceduralTexture*>(FindObjectInMap(id)))
                textures.push_back(texture);
        if (resetOutputs)
            for (ProceduralTexture* texture : textures)
            {
                // Only states 3 and 4 have their output dropped. A single texture in another
                // state, such as 4, 4, 1, holds back the whole material's regeneration.
                if (texture->GetInfo().state == 4 || texture->GetInfo().state == 3)
                    texture->DropOutput();
                else
                    allowed = false;
            }
        if (!allowed)
            continue;
        // Behaviour 3 uploads the textures again instead of generating them.
        if (material.GetLoadingBehavior() == 3)
            for (ProceduralTexture* texture : textures)
                texture->UploadToGfxDevice();
        else
        {
            material.GetData().MarkEveryInput(kInputMustApply);
            material.GetData().flags |= kProceduralApplyEverything;
            material.RebuildTexturesAsync();
        }
    }
    // Waits for the generations queued above, so they are finished when the caller continues.
    if (system != nullptr)
        system->WaitForCompletion();
}
