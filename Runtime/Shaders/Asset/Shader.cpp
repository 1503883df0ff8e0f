/*
 * Implements the shader asset: stored source and dependencies, and the run-time form that parsing
 * makes from them. Transfer reads the fields and inflates the precompiled programs; EnsureParsed
 * then builds m_RuntimeShader from both and looks for the shadow caster pass. A shader whose parse
 * yields nothing shares s_DefaultRuntimeShader, the form of the error shader, so a form must be
 * compared with the default before it is treated as the shader's own. Shaders found to be unusable
 * later wait in lists of instance IDs until ProcessPendingShaderFallbacks switches them to the
 * default.
 */
#include "Runtime/Shaders/Asset/Shader.h"

#include <algorithm>
#include <new>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/ShaderVariantCollection.h"
#include "Runtime/Shaders/Prismal/PrismalConvert.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/StringUtilities.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Shader)

namespace
{
// Null until an error shader has been parsed. Shaders that point to it only share it.
Prismal::RuntimeShader* s_DefaultRuntimeShader = nullptr;
PPtr<Shader> s_ErrorShader;
PPtr<Shader> s_ClearShader;
// Instance IDs waiting for the next ProcessPendingShaderFallbacks.
typedef dynamic_array<int32_t, kMemShader> PendingList;
// Both lists are made on first use; null means that nothing is waiting.
PendingList* s_FallbackList = nullptr;
PendingList* s_RecheckList = nullptr;

// The largest inflated size a compressed block of this size may claim: LZ4
// cannot expand a byte into more than 255.
uint64_t MaximumInflatedSize(size_t compressedSize)
{
    // Multiplied in 64 bits: 20,000,000 compressed bytes give 5,100,000,000, which would wrap in
    // 32 bits and now meets the upper limit instead.
    const uint64_t ratioLimit = uint64_t(compressedSize) * 255u;
    return std::min<uint64_t>(ratioLimit, 0x7FFFFFFEu);
}

void FreePendingLists()
{
    VELMO_DELETE(s_FallbackList, kMemShader);
    VELMO_DELETE(s_RecheckList, kMemShader);
    s_FallbackList = nullptr;
    s_RecheckList = nullptr;
}

// The value itself is not needed; initialising it registers the clean-up that frees lists still
// waiting at the end.
const int s_PendingListsCleanup = RegisterStaticInitCleanup(0, nullptr, [](void*) { FreePendingLists(); }, 0);

// The pointer is taken by reference so that the list can be created here. IDs are kept instead of
// pointers, so a shader destroyed while it waits resolves to null and is passed over.
void AppendPending(PendingList*& list, Shader* shader)
{
    if (list == nullptr)
        list = VELMO_NEW(PendingList, kMemShader)();
    list->push_back(shader != nullptr ? shader->GetInstanceID() : 0);
}

// The list's IDs; the list itself is freed.
PendingList TakePending(PendingList*& list)
{
    // The IDs move to a local list and the caller's pointer becomes null before anyone walks them.
    // An append during that walk therefore starts a new list and leaves the walked one alone.
    PendingList taken;
    if (list != nullptr)
        taken.swap(*list);
    VELMO_DELETE(list, kMemShader);
    list = nullptr;
    return taken;
}

Shader* ResolveShader(int32_t id)
{
    return ObjectCast<Shader>(DereferenceInstanceID(id));
}

Object* ProduceShader(MemoryLabel label, ObjectCreationMode mode)
{
    void* memory = MallocWithLabel(sizeof(Shader), alignof(Shader) > 16 ? alignof(Shader) : 16, label, kAllocateDefault,
                                   "", __LINE__);
    if (memory == nullptr)
        return nullptr;
    Shader* shader = new (memory) Shader(label);
    // Loading parses once the data is read; anything else uses the default now.
    if (mode != kCreateObjectFromNonMainThread)
        shader->PostParse();
    return shader;
}

void InitializeShaderClass()
{
    // Shader is registered as derived from TextAsset, so the base class has to be there first,
    // whichever class is initialised earlier.
    if (LookupClassRecord(TextAsset::kClassID) == nullptr)
        RegisterObjectClass<TextAsset>();
    RegisterClass(Shader::kClassID, TextAsset::kClassID, Shader::GetClassStringStatic(), int32_t(sizeof(Shader)),
                  &ProduceShader, false);
}

Shader* LoadBuiltinShader(PPtr<Shader>& slot, const char* name)
{
    // The slot serves as a cache. If its shader has been destroyed, or an earlier lookup found
    // nothing, Get gives null and the resource is looked up again.
    if (Shader* shader = slot.Get())
        return shader;
    Shader* shader = ObjectCast<Shader>(GetBuiltinResource(Shader::kClassID, name));
    slot = PPtr<Shader>(shader);
    return shader;
}

Shader* GetErrorShaderAsset()
{
    if (Shader* shader = s_ErrorShader.Get())
        return shader;
    Shader* shader = LoadBuiltinShader(s_ErrorShader, "Internal-ErrorShader.shader");
    if (shader != nullptr)
    {
        // Parsing has to come first, as it creates the form that is shared below. If it yields
        // nothing, the present default stays.
        shader->EnsureParsed();
        // The error shader is the default: it must not share a default itself.
        if (shader->GetRuntimeShader() != nullptr && shader->GetRuntimeShader() != s_DefaultRuntimeShader)
            s_DefaultRuntimeShader = shader->GetRuntimeShader();
    }
    return shader;
}

Prismal::RuntimeShader* RuntimeShaderOf(Shader* shader)
{
    return shader->GetRuntimeShader();
}

// A stored reference list in the file's form.
struct StoredReference
{
    int32_t m_FileID = 0;
    int64_t m_PathID = 0;
    DECLARE_SERIALIZE(PPtr<Shader>)
};

template<class TransferFunction>
void StoredReference::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_FileID);
    TRANSFER(m_PathID);
}

// Writes plain fields in the stored form of a shader. From decompressedSize on, the order and the
// two alignments are those of the branch in Shader::Transfer that handles data, so a change to one
// must be made in the other.
struct StoredShaderRecord
{
    const StoredShaderFields* fields;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Transferred from local copies, because the fields are reached through a pointer to
        // const.
        core_string name = fields->name;
        core_string script = fields->script;
        core_string pathName = fields->pathName;
        uint32_t decompressedSize = fields->decompressedSize;
        dynamic_array<uint8_t> blob = fields->compressedBlob;
        // The file IDs set the length. With three file IDs and two path IDs the third reference
        // gets path ID 0.
        dynamic_array<StoredReference> dependencies(fields->dependencyFileIDs.size());
        for (size_t i = 0; i < dependencies.size(); ++i)
        {
            dependencies[i].m_FileID = fields->dependencyFileIDs[i];
            dependencies[i].m_PathID = i < fields->dependencyPathIDs.size() ? fields->dependencyPathIDs[i] : 0;
        }
        bool baked = fields->baked;
        TRANSFER(name);
        TRANSFER(script);
        TRANSFER(pathName);
        TRANSFER(decompressedSize);
        TRANSFER(blob);
        transfer.Align();
        TRANSFER(dependencies);
        TRANSFER(baked);
        transfer.Align();
    }
};
}

Shader::Shader(MemoryLabel label) : TextAsset(label)
{
    if (s_DefaultRuntimeShader == nullptr)
        InitGlobalMaximumShaderLOD();
    // Without a default this is null, which makes the next EnsureParsed parse whatever
    // m_NeedsParse says.
    m_RuntimeShader = s_DefaultRuntimeShader;
}

Shader::~Shader()
{
    // The test against 0 keeps a shader that has no ID from matching an empty slot.
    if (s_ErrorShader.GetInstanceID() == GetInstanceID() && GetInstanceID() != 0)
        s_ErrorShader = PPtr<Shader>();
    // Only a shader destroyed without clean-up still owns its run-time form.
    if (m_RuntimeShader != nullptr && m_RuntimeShader != s_DefaultRuntimeShader)
        VELMO_DELETE(m_RuntimeShader, kMemShader);
}

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Remapping concerns references only, so source and programs are left out. The plain IDs are
    // wrapped as PPtrs for the transfer to change and are then copied back.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        dynamic_array<PPtr<Shader>> dependencies(m_Dependencies.size());
        for (size_t i = 0; i < m_Dependencies.size(); ++i)
            dependencies[i].SetInstanceID(m_Dependencies[i]);
        transfer.Transfer(dependencies, "m_Dependencies");
        for (size_t i = 0; i < m_Dependencies.size(); ++i)
            m_Dependencies[i] = dependencies[i].GetInstanceID();
    }
    else
    {
        // A written shader carries only its source and dependencies: the
        // variants are built again from them.
        uint32_t decompressedSize = 0;
        dynamic_array<uint8_t, kMemTempAlloc> compressed;
        transfer.Transfer(decompressedSize, "decompressedSize");
        transfer.Transfer(compressed, "m_SubProgramBlob");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            InflateBlob(compressed, decompressedSize);

        dynamic_array<PPtr<Shader>> dependencies(m_Dependencies.size());
        for (size_t i = 0; i < m_Dependencies.size(); ++i)
            dependencies[i].SetInstanceID(m_Dependencies[i]);
        transfer.Transfer(dependencies, "m_Dependencies");
        // Written data is marked as baked whatever the member says; a read replaces the member
        // with the stored value below.
        bool baked = TransferFunction::IsWriting() ? true : m_ShaderIsBaked;
        transfer.Transfer(baked, "m_ShaderIsBaked");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            m_Dependencies.resize(dependencies.size());
            for (size_t i = 0; i < dependencies.size(); ++i)
                m_Dependencies[i] = dependencies[i].GetInstanceID();
            m_ShaderIsBaked = baked;
        }
    }
}

void Shader::InflateBlob(const dynamic_array<uint8_t, kMemTempAlloc>& compressed, uint32_t decompressedSize)
{
    // Cleared before the early return, so a read without programs does not keep those of an
    // earlier one. Having none is not an error and gives no message.
    m_SubProgramBlob.clear();
    if (compressed.empty() || decompressedSize == 0)
        return;
    // The stored size is not trusted: it must be one the compressed bytes can
    // produce, and they must produce exactly that many.
    bool inflated = false;
    // Checked before the buffer is sized: 1,000 compressed bytes may claim up to 255,000, so a
    // claim of 300,000 is refused without allocating anything for it.
    if (decompressedSize <= MaximumInflatedSize(compressed.size()))
    {
        UniqueLabelledPtr<IDecompressor> decompressor = CreateDecompressor(kCompressionLz4HC, kMemTempAlloc);
        if (decompressor)
        {
            m_SubProgramBlob.resize(decompressedSize);
            size_t sourceSize = compressed.size();
            // Goes in as the room available and comes back as the number of bytes made, which is
            // how output that ends too early is noticed.
            size_t produced = decompressedSize;
            inflated = decompressor->Decompress(compressed.data(), &sourceSize, &m_SubProgramBlob.data()->value, &produced) &&
                       produced == decompressedSize;
        }
    }
    if (!inflated)
    {
        // Swapping with an empty array also gives the memory back. The source is untouched, so the
        // shader can still be parsed without the programs.
        dynamic_array<BlobByte>().swap(m_SubProgramBlob);
        ErrorStringObjectFormat(GetInstanceID(), "Shader '%s': its precompiled programs are damaged and were dropped.",
                                GetName());
    }
}

void Shader::CleanupBeforeDestroy()
{
    Super::CleanupBeforeDestroy();
    if (m_RuntimeShader != s_DefaultRuntimeShader && m_RuntimeShader != nullptr)
        VELMO_DELETE(m_RuntimeShader, kMemShader);
    // Set to null so that the destructor does not free the form again. The shadow caster pass lies
    // inside that form and is forgotten with it.
    m_RuntimeShader = nullptr;
    ClearShadowCaster();
}

void Shader::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    EnsureParsed();
}

void Shader::InitializeAfterLoadThreaded()
{
    // Nothing is parsed here; the shader is only marked, and EnsureParsed does the work from
    // InitializeAfterLoad. A shader that already has its own form keeps it.
    if (m_RuntimeShader == s_DefaultRuntimeShader)
    {
        m_RuntimeShader = nullptr;
        ClearShadowCaster();
        m_NeedsParse = true;
    }
}

// False means that the new text gave no usable form and the shader now shares the default. The
// flag has to be set because EnsureParsed would otherwise keep the form made from the old text.
bool Shader::UpdateScriptText(const core_string& text)
{
    m_Script = text;
    m_NeedsParse = true;
    ClearShadowCaster();
    EnsureParsed();
    return IsSupported();
}

// Cheap to call again: it returns at once while a form exists and no parse is asked for. PostParse
// has to follow each parse, since ParseSource clears the cached shadow caster pass.
void Shader::EnsureParsed()
{
    if (!m_NeedsParse && m_RuntimeShader != nullptr)
        return;
    ParseSource();
    PostParse();
}

void Shader::ParseSource()
{
    m_NeedsParse = false;
    if (m_RuntimeShader != s_DefaultRuntimeShader && m_RuntimeShader != nullptr)
        VELMO_DELETE(m_RuntimeShader, kMemShader);
    m_RuntimeShader = nullptr;

    Prismal::ShaderAssetView view;
    view.name = GetName();
    view.instanceID = GetInstanceID();
    view.persistent = IsPersistent();
    view.blob = GetSubProgramBlob();
    // Parsing also works without a graphics device; the parser is then told that there is no
    // renderer.
    const int renderer = HasMainThreadGfxDevice() ? GetGfxDevice().GetRenderer() : int(kGfxRendererNone);
    Prismal::ShaderErrors errors;
    Prismal::ParsedShader* parsed = nullptr;
    m_RuntimeShader = Prismal::ParseShader(m_Script.data(), m_Script.size(), m_Dependencies, m_ShaderIsBaked, parsed,
                                           errors, renderer, &view);
    Prismal::DestroyParsedShader(parsed);

    // The view handed to the parser points into this buffer, so it can be released only now. A
    // later parse, as after UpdateScriptText, finds no programs and works from the source alone.
    dynamic_array<BlobByte>().swap(m_SubProgramBlob);
    ClearShadowCaster();
    // Read straight after the parse, before another shader's parse can replace it, and copied
    // because FindReferencedShaderAsset compares it later.
    const char* declared = GetCurrentShaderName();
    m_DeclaredName = declared != nullptr ? declared : "";
    if (m_RuntimeShader == nullptr)
    {
        PrintfConsole("WARNING: Shader ");
        PrintfConsole("Unsupported: '%s' - Setting to default shader.\n", m_DeclaredName.c_str());
        m_RuntimeShader = s_DefaultRuntimeShader;
    }
}

void Shader::PostParse()
{
    // Reached when the parse yielded nothing and there is no default to share either.
    if (m_RuntimeShader == nullptr)
    {
        ClearShadowCaster();
        return;
    }
    m_RuntimeShader->PostLoad();
    m_ShadowCasterPass = FindShadowCasterPass(*m_RuntimeShader, m_ShadowCasterPassIndex);
}

// The cached pass belongs to the run-time form, so this has to go with every step that frees or
// replaces the form.
void Shader::ClearShadowCaster()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
}

// Searches all subshaders, not just the active one, and takes the first pass whose light mode tag
// reads "SHADOWCASTER" in any letter case. If that is the second pass of subshader 1, passIndex is
// 1, counted within that subshader. Without a match it is 0, which is also a real index, so
// callers must look at the returned pass.
Prismal::Pass* Shader::FindShadowCasterPass(const Prismal::RuntimeShader& runtime, int& passIndex)
{
    for (int s = 0; s < runtime.GetSubShaderCount(); ++s)
    {
        const Prismal::SubShader& subShader = runtime.GetSubShader(s);
        for (int p = 0; p < subShader.GetPassCount(); ++p)
        {
            Prismal::Pass* pass = subShader.GetPass(p);
            const ShaderTagID value = Prismal::FindShaderTag(pass->GetTags(), kShaderTagLightMode);
            if (value != -1 && StrICmp(GetShaderTagName(value).c_str(), "SHADOWCASTER") == 0)
            {
                passIndex = p;
                return pass;
            }
        }
    }
    passIndex = 0;
    return nullptr;
}

// The error shader reports false too once its form has become the default.
bool Shader::IsSupported() const
{
    return m_RuntimeShader != s_DefaultRuntimeShader;
}

int Shader::GetActiveSubShaderIndex() const
{
    return m_RuntimeShader != nullptr ? m_RuntimeShader->GetActiveSubShaderIndex() : 0;
}

Prismal::Pass* Shader::GetShadowCasterPassForSubShader(int subShader, int& passIndex) const
{
    passIndex = 0;
    if (m_RuntimeShader == nullptr || subShader < 0 || subShader >= m_RuntimeShader->GetSubShaderCount())
        return nullptr;
    const Prismal::SubShader& sub = m_RuntimeShader->GetSubShader(subShader);
    const int index = sub.GetShadowCasterPass();
    // A negative index means that the subshader names no pass of its own. The one found for the
    // whole shader is used then, and it may belong to another subshader.
    if (index < 0)
    {
        passIndex = m_ShadowCasterPassIndex;
        return m_ShadowCasterPass;
    }
    if (index >= sub.GetPassCount())
        return nullptr;
    passIndex = index;
    return sub.GetPass(index);
}

Prismal::SubProgramBlobView Shader::GetSubProgramBlob() const
{
    // The view treats the array as consecutive bytes starting at the first value, which holds only
    // while an element is exactly one byte.
    static_assert(sizeof(BlobByte) == 1, "blob bytes are plain bytes");
    // An empty array has no first element to take the address of, hence the null. The view owns
    // nothing and ends with the next change to the blob.
    return Prismal::SubProgramBlobView{m_SubProgramBlob.empty() ? nullptr : &m_SubProgramBlob.data()->value,
                                       m_SubProgramBlob.size()};
}

void Shader::SwitchToDefaultRuntimeShader()
{
    if (m_RuntimeShader != s_DefaultRuntimeShader && m_RuntimeShader != nullptr)
        VELMO_DELETE(m_RuntimeShader, kMemShader);
    m_RuntimeShader = s_DefaultRuntimeShader;
    ClearShadowCaster();
}

void Shader::RefreshShadowCasterPass()
{
    // Removing subshaders can take the cached pass with it, so it is searched again. A null pass
    // can stay null, since removal adds no passes.
    if (m_ShadowCasterPass != nullptr && m_RuntimeShader != nullptr)
        m_ShadowCasterPass = FindShadowCasterPass(*m_RuntimeShader, m_ShadowCasterPassIndex);
}

Prismal::RuntimeShader* GetDefaultRuntimeShader()
{
    return s_DefaultRuntimeShader;
}

void InstallErrorShader(Shader* shader)
{
    // Null empties the slot but leaves the present default in use, and so does a shader whose
    // parse yields no form.
    s_ErrorShader = PPtr<Shader>(shader);
    if (shader == nullptr)
        return;
    shader->EnsureParsed();
    if (shader->GetRuntimeShader() != nullptr)
        s_DefaultRuntimeShader = shader->GetRuntimeShader();
}

Shader* GetClearShader()
{
    return LoadBuiltinShader(s_ClearShader, "Internal-Clear.shader");
}

void QueueShaderForErrorFallbackAsset(Shader* shader)
{
    AppendPending(s_FallbackList, shader);
}

void QueueShaderForSubShaderCheckAsset(Shader* shader)
{
    AppendPending(s_RecheckList, shader);
}

void ProcessPendingShaderFallbacks()
{
    const bool hasRecheck = s_RecheckList != nullptr && !s_RecheckList->empty();
    const bool hasFallback = s_FallbackList != nullptr && !s_FallbackList->empty();
    if (!hasRecheck && !hasFallback)
        return;
    if (hasRecheck)
    {
        // Taken out first: a re-check may queue the shader for the fallback step.
        for (int32_t id : TakePending(s_RecheckList))
        {
            // Either check skips shaders that were destroyed while waiting, and those already on
            // the default need no further work.
            Shader* shader = ResolveShader(id);
            if (shader == nullptr || shader->GetRuntimeShader() == nullptr ||
                shader->GetRuntimeShader() == s_DefaultRuntimeShader)
                continue;
            // If this removes every subshader, the shader joins the fallback list below and is
            // switched to the default within the same call.
            shader->GetRuntimeShader()->RemoveUnsupportedSubShaders();
            shader->RefreshShadowCasterPass();
            if (shader->GetRuntimeShader()->GetSubShaderCount() == 0)
                AppendPending(s_FallbackList, shader);
        }
    }
    // Asked anew instead of using hasFallback, because the re-check above may have created the
    // list only now.
    if (s_FallbackList != nullptr)
    {
        for (int32_t id : TakePending(s_FallbackList))
        {
            Shader* shader = ResolveShader(id);
            if (shader == nullptr || shader->GetRuntimeShader() == s_DefaultRuntimeShader)
                continue;
            shader->SwitchToDefaultRuntimeShader();
        }
    }
}

void ReleaseDefaultShader()
{
    Prismal::RuntimeShader* released = s_DefaultRuntimeShader;
    s_DefaultRuntimeShader = nullptr;
    // Every shader still sharing it forgets it; the error shader owned it.
    dynamic_array<Object*> shaders;
    FindObjectsOfClassID(Shader::kClassID, shaders, false);
    for (Object* object : shaders)
    {
        Shader* shader = static_cast<Shader*>(object);
        if (released != nullptr && shader->GetRuntimeShader() == released)
            shader->SwitchToDefaultRuntimeShader();
    }
    if (released != nullptr)
        VELMO_DELETE(released, kMemShader);
    s_ErrorShader = PPtr<Shader>();
    s_ClearShader = PPtr<Shader>();
    ResetShaderRuntimeGlobals();
}

void WriteStoredShaderFields(const StoredShaderFields& fields, dynamic_array<uint8_t, kMemSerialization>& out)
{
    StoredShaderRecord record{&fields};
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer transfer;
    transfer.Begin(cache);
    record.Transfer(transfer);
    transfer.End();
    // The length is asked for after End, when the whole record has gone to the cache, and the
    // output is sized to it before the copy.
    out.resize(size_t(cache.GetLength()));
    cache.CopyTo(out.data());
}

void RegisterShaderAssetClassCallbacks()
{
    RegisterClassCallbacks(Shader::kClassID, &InitializeShaderClass, nullptr, nullptr, nullptr);
    RegisterScriptMapperClassCallbacks();
    RegisterShaderVariantCollectionClassCallbacks();
}

void InstallShaderAssetHooks()
{
    // Static because only its address is passed on, so the table has to outlive this call. The
    // entries are positional and must keep the order of the fields in ShaderAssetHooks.
    static const ShaderAssetHooks hooks = {
        &FindReferencedShaderAsset, &GetErrorShaderAsset, &QueueShaderForErrorFallbackAsset,
        &QueueShaderForSubShaderCheckAsset, &RuntimeShaderOf,
    };
    SetShaderAssetHooks(&hooks);
}
