/*
 * Turns shader text into runtime objects: ParseShader has the text parsed, and the build functions
 * then descend from the shader to its subshaders, passes, stage programs and variants. Failures
 * travel upwards as null. An unusable variant or an unsupported pass is simply left out by the
 * caller, while a pass reference that finds nothing drops its whole subshader. The variants of a
 * pass all receive the same list of used property names, which belongs to the pass. Fallbacks are
 * resolved before ParseShader counts subshaders and decides whether the result is usable.
 */
#include "Runtime/Shaders/Prismal/PrismalConvert.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PassState.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace Prismal
{
namespace
{
enum
{
    // Keyword index tested by BuildProgram; records that enable it are left out on devices without
    // native shadow maps.
    kShadowsNativeKeyword = 11,
};

// Property -1 marks a literal. Any other number, including other negative ones, is taken as a
// property name, and the literal is then dropped.
PassStateValue ToPassValue(const StateValue& value)
{
    return value.property == -1 ? PassStateValue(value.value) : PassStateValue::Property(value.property);
}

void CopyStencilSet(PassStencilSet& set, const StateValue& compare, const StateValue& pass, const StateValue& fail,
                    const StateValue& zFail)
{
    set.compare = ToPassValue(compare);
    set.pass = ToPassValue(pass);
    set.fail = ToPassValue(fail);
    set.zFail = ToPassValue(zFail);
}

// A tag already present in the target is overwritten; other existing tags stay.
void CopyTags(ShaderTagMap& into, const ParsedTagMap& from)
{
    for (const auto& tag : from)
        into[tag.first] = tag.second;
}

// An absent tag gives -1, so callers can compare the result directly with a tag id without
// checking for presence first.
ShaderTagID FindParsedTag(const ParsedTagMap& tags, ShaderTagID tag)
{
    auto it = tags.find(tag);
    return it != tags.end() ? it->second : -1;
}

// The format must hold exactly one %s, which receives the shader's name. A null shader, or one
// without a name, is allowed and gets a placeholder.
void LogVariantWarning(const char* format, const ShaderAssetView* shader)
{
    const char* name = shader != nullptr && shader->name != nullptr ? shader->name : "<unknown shader>";
    TempString message = FormatStringTemp(format, name);
    LogMessageToFile(message.c_str(), 0, "", __LINE__, kLogModeScriptingWarning, shader != nullptr ? shader->instanceID : 0);
}

// Keeps a name on the under-parse list for the life of a conversion.
class UnderParseScope
{
public:
    explicit UnderParseScope(const char* name) { PushShaderUnderParse(name); }
    ~UnderParseScope() { PopShaderUnderParse(); }
    // A copy would pop the list a second time for a single push, so copying is disabled.
    UnderParseScope(const UnderParseScope&) = delete;
    UnderParseScope& operator=(const UnderParseScope&) = delete;
};

// Copies the record's parameters into the variant's list and passes usedNames along with each.
// Parameters outside any constant buffer are added with buffer index -1; those inside one use the
// index AddConstantBuffer returned, so a buffer has to be added before its members.
void FillVariantParameters(SubProgram& variant, const SubProgramBinary& record, UsedPropertyNames* usedNames)
{
    GpuProgramParameterList& parameters = variant.GetParameters();
    for (const SubProgramVectorParam& param : record.vectors)
        parameters.AddVectorParam(param.index, param.dataType, param.components, param.name.c_str(), -1, usedNames);
    for (const SubProgramMatrixParam& param : record.matrices)
        parameters.AddMatrixParam(param.index, param.dataType, param.name.c_str(), param.rows, 4, -1, usedNames);

    for (const SubProgramConstantBuffer& buffer : record.constantBuffers)
    {
        // Stays -1 when no binding carries the buffer's name. The search doesn't stop at a match,
        // so the last of several equal names decides.
        int bindSlot = -1;
        for (const SubProgramNamedIndex& binding : record.constantBufferBindings)
        {
            if (binding.name == buffer.name)
                bindSlot = binding.index;
        }
        const int index = parameters.AddConstantBuffer(buffer.name.c_str(), buffer.byteSize, bindSlot);
        // The device is told the size of each buffer by name. When no device exists, as with
        // shaders loaded by tools, the step is skipped and only the parameter list is filled.
        if (HasMainThreadGfxDevice())
        {
            const ConstantBufferParameters& added = parameters.GetConstantBuffers()[size_t(index)];
            GetGfxDevice().SetConstantBufferInfo(added.name, added.byteSize);
        }
        for (const SubProgramVectorParam& param : buffer.vectors)
            parameters.AddVectorParam(param.index, param.dataType, param.components, param.name.c_str(), index, usedNames);
        for (const SubProgramMatrixParam& param : buffer.matrices)
            parameters.AddMatrixParam(param.index, param.dataType, param.name.c_str(), param.rows, 4, index, usedNames);
    }
    // Runs once all vectors, matrices and constant buffers are in the list; textures and plain
    // buffers follow it.
    parameters.PrepareForUse();

    for (const SubProgramTextureParam& texture : record.textures)
        parameters.AddTextureParam(texture.unit, texture.samplerIndex, texture.name.c_str(), texture.dimension, usedNames);
    for (const SubProgramNamedIndex& buffer : record.buffers)
        parameters.AddBufferParam(buffer.index, buffer.name.c_str(), usedNames, -1, -1);
}
}

// A record either holds its program itself (blob index -1) or points to an entry in the shader's
// blob, which is decoded and built by a nested call. Null means the program type can't be used on
// this device, and callers treat that as a variant to skip, not as an error.
SubProgram* BuildSubProgram(const SubProgramBinary& record, UsedPropertyNames* usedNames, const ShaderAssetView* shader)
{
    if (record.blobIndex != -1)
    {
        const uint8_t* entry = nullptr;
        size_t entrySize = 0;
        if (shader == nullptr || !shader->blob.GetEntry(record.blobIndex, entry, entrySize))
        {
            LogVariantWarning("Failed to find expected binary shader data in '%s'.", shader);
        }
        else
        {
            // Looks at the type before decoding the entry, so variants for other devices cost
            // little. Type 0 is not rejected here but goes on to the full read.
            const int32_t type = PeekSubProgramType(entry, entrySize);
            if (type != 0 && IsGpuProgramTypeUnusable(type))
                return nullptr;
            if (SubProgramBinary* read = ReadSubProgramBinary(entry, entrySize))
            {
                SubProgram* variant = BuildSubProgram(*read, usedNames, shader);
                // The decoded record is only needed for the nested call and is destroyed even when
                // that call returned null.
                DestroySubProgramBinary(read);
                return variant;
            }
            LogVariantWarning("Failed to load GpuProgram from binary shader data in '%s'.", shader);
        }
    }

    // Reached by records without a blob index, and also after a warning when the blob entry was
    // missing or unreadable. In that case the variant is built from whatever the record itself
    // holds.
    if (IsGpuProgramTypeUnusable(record.programType))
        return nullptr;
    SubProgram* variant = VELMO_NEW(SubProgram, kMemShader)(record.programType, record.code.data(), record.code.size(), usedNames);
    variant->SetKeywords(record.keywords);

    ProgramVertexInputs& inputs = variant->GetVertexInputs();
    // The record's channel bindings are used only if construction left the variant without vertex
    // inputs; inputs already present are kept.
    if (inputs.inputSlotMask == 0)
    {
        for (int slot = 0; slot < kVertexInputSlotCount; ++slot)
            inputs.slotChannels[slot] = uint8_t(record.bindings.slots[slot]);
        inputs.inputSlotMask = record.bindings.inputMask;
        inputs.channelMask = record.bindings.channelMask;
        // A record that binds no inputs still gets the single pair (0, 0), so the variant's inputs
        // are not left empty.
        if (record.bindings.inputMask == 0)
            inputs.Add(0, 0);
    }
    FillVariantParameters(*variant, record, usedNames);
    return variant;
}

// Creates the program of one stage with its variants in the order of the records. Records that are
// filtered out or unusable leave no gap, and the program is returned even if none remain, so it is
// for PassState to judge it. The caller owns the returned reference.
Program* BuildProgram(const dynamic_array<SubProgramBinary*, kMemShader>& subPrograms, int stage, int gpuProgramID,
                      UsedPropertyNames& usedNames, const ShaderAssetView* shader)
{
    Program* program = VELMO_NEW(Program, kMemShader)(int(subPrograms.size()), stage);
    program->SetGpuProgramID(gpuProgramID);
    const bool nativeShadows = GetGraphicsCapabilities().hasNativeShadowMap;
    for (size_t i = 0; i < subPrograms.size(); ++i)
    {
        const SubProgramBinary& record = *subPrograms[i];
        if (!nativeShadows && record.keywords.IsEnabled(kShadowsNativeKeyword))
            continue;
        SubProgram* variant = BuildSubProgram(record, &usedNames, shader);
        if (variant == nullptr)
            continue;
        program->AddSubProgram(variant);
        // The first variant is made on the device at once.
        if (i == 0)
            variant->EnsureCreated();
    }
    return program;
}

// Fills every state value before the final step, because EnsureDeviceStates evaluates them at
// once. The entry made there has key 0, the key ComputeStateKey gives for an empty name list, so a
// pass with only literal values finds its states ready when applied. It is also the first entry,
// the one IsSupportedByDevice reads.
void ConvertPassState(const ParserState& parsed, PassState& state, UsedPropertyNames& usedNames)
{
    state.cullMode = ToPassValue(parsed.cullMode);
    state.depthBias = ToPassValue(parsed.offsetUnits);
    state.slopeDepthBias = ToPassValue(parsed.offsetFactor);
    // Shadow casters get their depth bias from elsewhere: the stock "Offset 1, 1" is dropped.
    if (parsed.offsetUnits.IsLiteral(1.0f) && parsed.offsetFactor.IsLiteral(1.0f) && !parsed.tags.empty() &&
        FindParsedTag(parsed.tags, kShaderTagLightMode) == kShaderTagShadowCaster)
    {
        // Requires both offsets to be literals of exactly 1. Offset 1, 2 or an offset driven by a
        // property keeps its bias even in a shadow caster.
        state.depthBias = PassStateValue(0.0f);
        state.slopeDepthBias = PassStateValue(0.0f);
    }

    state.srcBlend = ToPassValue(parsed.blendSrcColor);
    state.dstBlend = ToPassValue(parsed.blendDstColor);
    state.srcBlendAlpha = ToPassValue(parsed.blendSrcAlpha);
    state.dstBlendAlpha = ToPassValue(parsed.blendDstAlpha);
    state.blendOp = ToPassValue(parsed.blendOpColor);
    state.blendOpAlpha = ToPassValue(parsed.blendOpAlpha);
    state.colorMask = ToPassValue(parsed.colorMask);
    state.alphaToMask = ToPassValue(parsed.alphaToMask);

    state.depthFunc = ToPassValue(parsed.zTest);
    state.depthWrite = ToPassValue(parsed.zWrite);

    state.stencilRef = ToPassValue(parsed.stencilRef);
    // CollectPropertyNames leaves the stencil reference out, as it isn't part of a cached state,
    // so its property is recorded here. Literals (-1) and built-in names need no entry.
    if (parsed.stencilRef.property != -1 && !IsBuiltinPropertyName(parsed.stencilRef.property))
        usedNames.push_back(parsed.stencilRef.property);
    state.stencilReadMask = ToPassValue(parsed.stencilReadMask);
    state.stencilWriteMask = ToPassValue(parsed.stencilWriteMask);
    CopyStencilSet(state.stencilBoth, parsed.stencilComp, parsed.stencilPass, parsed.stencilFail, parsed.stencilZFail);
    CopyStencilSet(state.stencilFront, parsed.stencilCompFront, parsed.stencilPassFront, parsed.stencilFailFront,
                   parsed.stencilZFailFront);
    CopyStencilSet(state.stencilBack, parsed.stencilCompBack, parsed.stencilPassBack, parsed.stencilFailBack,
                   parsed.stencilZFailBack);

    state.gpuProgramID = parsed.gpuProgramID;
    // Without a device the states are made when the pass is first applied.
    if (HasMainThreadGfxDevice())
        state.EnsureDeviceStates(0, nullptr, nullptr);
}

// Returns null for a deferred pass on a device without that rendering path; the caller drops the
// pass and keeps the subshader. The state is converted before any program is added, and the
// property list is cleared before both, since each of them adds names to it.
Pass* BuildPass(const ParserPass& parsed, const ShaderAssetView* shader)
{
    if (!GetGraphicsCapabilities().supportsRenderingPath3 &&
        FindParsedTag(parsed.state.tags, kShaderTagLightMode) == GetShaderTagID("Deferred"))
        return nullptr;

    Pass* pass = VELMO_NEW(Pass, kMemShader)(Pass::kPassNormal);
    pass->GetUsedPropertyNames().clear();
    ConvertPassState(parsed.state, pass->GetState(), pass->GetUsedPropertyNames());

    CopyTags(pass->GetTags(), parsed.state.tags);
    // Runs after the tags are copied, so a light mode written in the shader wins and only a pass
    // with lighting on but no light mode becomes a vertex-lit one.
    if (parsed.state.lighting && FindShaderTag(pass->GetTags(), kShaderTagLightMode) == -1)
        pass->SetTag(kShaderTagLightMode, kShaderTagVertex);
    pass->SetName(parsed.state.name.c_str());

    for (int stage = 0; stage < kProgramSlotCount; ++stage)
    {
        if (parsed.programs[stage] == nullptr)
            continue;
        Program* program = BuildProgram(*parsed.programs[stage], stage, parsed.state.gpuProgramID,
                                        pass->GetUsedPropertyNames(), shader);
        pass->GetState().AddProgram(stage, program);
        // AddProgram has taken its own reference if it accepted the program, so the one from
        // BuildProgram is given up here. A refused program loses that reference too, and the state
        // is then marked broken.
        ThreadSharedObject::Release(program, kMemShader);
    }
    // Has to wait until all stages are added: a keyword set that failed in one stage is removed
    // from the programs of every stage.
    pass->GetState().RemoveFailedVariants();
    return pass;
}

Pass* BuildGrabPass(const ParserGrabPass& parsed)
{
    Pass* pass = VELMO_NEW(Pass, kMemShader)(Pass::kPassGrab);
    pass->SetName(parsed.name.c_str());
    CopyTags(pass->GetTags(), parsed.tags);
    // Without a texture name in the source, the pass is left with none set, instead of a name made
    // from an empty string.
    if (!parsed.textureName.empty())
    {
        FastPropertyName name;
        name.SetFromString(parsed.textureName.c_str());
        pass->SetGrabTextureName(name);
    }
    return pass;
}

// Builds the passes in source order. Normal passes that aren't supported are left out, but a pass
// reference that can't be resolved deletes the subshader and returns null. Unknown node kinds are
// ignored.
SubShader* BuildSubShader(const ParsedSubShader& parsed, dynamic_array<int32_t>& dependencies, bool baked,
                          ShaderErrors& errors, const ShaderAssetView* shader)
{
    SubShader* subShader = VELMO_NEW(SubShader, kMemShader)();
    for (const ParserBasePass* node : parsed.passes)
    {
        switch (node->GetKind())
        {
            case kParserPassNormal:
                if (Pass* pass = BuildPass(static_cast<const ParserPass&>(*node), shader))
                    subShader->AddPass(pass);
                break;
            case kParserPassGrab:
                subShader->AddPass(BuildGrabPass(static_cast<const ParserGrabPass&>(*node)));
                break;
            case kParserPassUse:
            {
                const ShaderString& reference = static_cast<const ParserUsePass&>(*node).reference;
                // Shader names can contain slashes themselves, so the last one separates the pass:
                // "Effects/Glow/OUTLINE" means pass OUTLINE of shader "Effects/Glow". No slash at
                // all, or one only at the start, leaves no shader name and is reported as an
                // error.
                const size_t slash = reference.rfind('/');
                dynamic_array<Pass*> found;
                if (slash == ShaderString::npos || slash == 0)
                {
                    errors.AddError("UsePass: unable to separate shader/passname part in '" + core_string(reference.c_str()) + "'",
                                    -1, false, false);
                }
                else
                {
                    const core_string shaderName(reference.c_str(), slash);
                    Shader* referenced = FindReferencedShader(shaderName.c_str(), dependencies, baked);
                    RuntimeShader* runtime = GetShaderRuntimeShader(referenced);
                    // Only the first subshader of the referenced shader is searched. A shader that
                    // isn't found or has no subshaders leaves the list empty, with no error added
                    // here.
                    if (runtime != nullptr && runtime->GetSubShaderCount() > 0)
                        runtime->GetSubShader(0).CollectPassesByName(reference.c_str() + slash + 1, found);
                }
                if (found.empty())
                {
                    VELMO_DELETE(subShader, kMemShader);
                    return nullptr;
                }
                // One reference can bring in several passes, as every pass collected under the
                // name is added.
                for (Pass* pass : found)
                    subShader->AddPass(pass);
                break;
            }
            default:
                break;
        }
    }
    CopyTags(subShader->GetTags(), parsed.tags);
    subShader->SetLOD(parsed.lod);
    return subShader;
}

// Builds name, fallback, default properties and subshaders, then resolves fallback and
// dependencies. It never returns null; a shader for which nothing could be built comes back with
// no subshaders, and ParseShader deals with that. For a baked shader the given dependency list is
// kept as it is.
RuntimeShader* BuildRuntimeShader(const ParsedShader& parsed, dynamic_array<int32_t>& dependencies, bool baked,
                                  ShaderErrors& errors, const ShaderAssetView* shader)
{
    // An unbaked shader rebuilds its dependencies from the source's references.
    if (!baked)
        dependencies.clear();
    RuntimeShader* runtime = VELMO_NEW(RuntimeShader, kMemShader)();
    runtime->SetName(parsed.name.c_str());

    // A shader that names itself as fallback gets an error and no fallback name, which avoids a
    // lookup that leads back to itself. An empty fallback is not an error.
    if (!parsed.fallback.empty() && parsed.fallback == parsed.name)
        errors.AddError(FormatString("can't fallback to the same shader name '%s'", parsed.fallback.c_str()), 0, true, false);
    else
        runtime->SetFallbackName(parsed.fallback.c_str());
    for (const auto& dependency : parsed.dependencies)
        runtime->AddDependency(dependency.first.c_str(), dependency.second.c_str());

    ShaderPropertySheet* defaults = VELMO_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    for (const ParsedProperty& property : parsed.properties)
    {
        const int32_t name = FastPropertyName::IndexOf(property.name.c_str());
        const bool gamma = (property.flags & kPropertyGamma) != 0;
        const float* v = property.defaultValue;
        switch (property.type)
        {
            case kParsedPropertyColor:
                // A colour passes true where a vector passes its own gamma flag, so colours count
                // as gamma values whatever their flags say.
                defaults->SetVector(name, Vector4f(v[0], v[1], v[2], v[3]), true);
                break;
            case kParsedPropertyVector:
                defaults->SetVector(name, Vector4f(v[0], v[1], v[2], v[3]), gamma);
                break;
            case kParsedPropertyFloat:
            case kParsedPropertyRange:
                // A range is stored like a plain float, with only the first default component
                // used; its limits aren't kept in the sheet.
                defaults->SetFloat(name, gamma, v[0]);
                break;
            case kParsedPropertyTexture:
            {
                const TexturePropertyDescription description =
                    MakeTexturePropertyDescription(property.textureDimension, property.textureDefault.c_str());
                defaults->AddTextureFromShaderProperty(name, &description);
                break;
            }
            default:
                break;
        }
    }
    runtime->SetDefaultProperties(defaults);
    // Gives up the reference from the allocation above, so defaults must not be used after this
    // line.
    ThreadSharedObject::Release(defaults, kMemShader);

    for (const ParsedSubShader* parsedSubShader : parsed.subShaders)
    {
        // A subshader that returned null is skipped, and the others keep their relative order.
        if (SubShader* subShader = BuildSubShader(*parsedSubShader, dependencies, baked, errors, shader))
            runtime->AddSubShader(subShader);
    }
    runtime->ResolveFallback(dependencies, baked);
    runtime->ResolveDependencies(dependencies, baked, errors);
    return runtime;
}

// Returns null when parsing fails or no subshader is left. The parsed shader is handed out through
// the reference parameter and not freed here, even on failure, so the caller must look at it in
// both cases.
RuntimeShader* ParseShader(const char* text, size_t length, dynamic_array<int32_t>& dependencies, bool baked,
                           ParsedShader*& parsed, ShaderErrors& errors, int rendererKind, const ShaderAssetView* shader)
{
    // Removes what an earlier parse reported, so that those errors don't make the HasErrors test
    // below reject the new text.
    errors.RemoveNonProgramErrors();
    parsed = ParseShaderText(text, length, rendererKind, errors);
    if (parsed == nullptr || errors.HasErrors())
        return nullptr;

    RuntimeShader* runtime;
    {
        // Lookups made while converting treat this shader as missing.
        UnderParseScope scope(parsed->name.c_str());
        runtime = BuildRuntimeShader(*parsed, dependencies, baked, errors, shader);
    }
    // Errors added during conversion don't matter here: one remaining subshader, whether its own
    // or from the fallback, is enough to return the shader.
    if (runtime->GetSubShaderCount() > 0)
        return runtime;
    // A shader that turned its fallback off still ends in null, but without an error.
    if (!parsed->fallbackOff)
    {
        // Chooses the wording only. With no asset given, the shader counts as persistent and gets
        // the message about the GPU.
        const bool persistent = shader == nullptr || shader->persistent;
        errors.AddError(persistent ? "Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"
                                   : "Shader is not supported. Are you creating a fixed function shader using "
                                     "Material(string) constructor?",
                        -1, true, false);
    }
    VELMO_DELETE(runtime, kMemShader);
    return nullptr;
}
}
