/*
 * Evaluates a pass's render state from literals and property sheets, picks a program variant for
 * each stage, and binds both on the device. Apply ties this together: it selects variants, binds
 * them through GraphicsHelper, then finds or makes the cached device states for a key and sets
 * them. Keys are hashes of the property values named in m_StateNames, so CollectPropertyNames has
 * to fill that list before a key is computed from it. Keyword sets that failed are gathered in
 * m_FailedVariants, and a program left without variants marks the state broken, which
 * IsSupportedByDevice then reports.
 */
#include "Runtime/Shaders/PassState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/GraphicsHelper.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
constexpr uint32_t kStateKeySeed = 0x9747B28Cu;

enum
{
    kStackKeyBytes = 2000,
    kGlslImplementationCode = 6,

    kBlendDstColor = 2,
    kBlendSrcColor = 3,
    kBlendOneMinusDstColor = 4,
    kBlendOneMinusSrcColor = 6,
    // The Is...Op helpers test these codes singly or as ranges. EvaluateBlend clamps operations to
    // 0..35, so kBlendOpLastAdvanced is the largest code that can reach them.
    kBlendOpSub = 1,
    kBlendOpRevSub = 2,
    kBlendOpMin = 3,
    kBlendOpMax = 4,
    kBlendOpFirstLogical = 5,
    kBlendOpLastLogical = 20,
    kBlendOpFirstAdvanced = 21,
    kBlendOpLastAdvanced = 35,
};

// A valid name wins over the literal, which is then ignored.
float ReadValue(const PassStateValue& value, const ShaderPropertySheet* a, const ShaderPropertySheet* b)
{
    if (!value.name.IsValid())
        return value.value;
    ShaderValueLocation location;
    return GetShaderFloat(a, b, value.name.index, location);
}

// Truncates before clamping: with bounds 0 and 10, 10.9 gives 10, -3 gives 0 and NaN gives 0. The
// bounds used in this file are small enough for the uint8_t casts the callers make.
int ReadClamped(const PassStateValue& value, const ShaderPropertySheet* a, const ShaderPropertySheet* b, int low,
                int high)
{
    return std::min(std::max(PassStateFloatToInt(ReadValue(value, a, b)), low), high);
}

// Keeps the low eight bits instead of clamping: 255 stays 255, 256 becomes 0 and -1 becomes 255.
uint8_t ReadMask(const PassStateValue& value, const ShaderPropertySheet* a, const ShaderPropertySheet* b)
{
    return uint8_t(uint32_t(PassStateFloatToInt(ReadValue(value, a, b))) & 0xFFu);
}

// Fills one face from a non-default set; a default set leaves the face as is.
void EvaluateStencilFace(const PassStencilSet& set, const ShaderPropertySheet* a, const ShaderPropertySheet* b,
                         uint8_t& compare, uint8_t& pass, uint8_t& fail, uint8_t& zFail, uint8_t& enabled)
{
    if (IsDefaultStencilSet(set))
        return;
    compare = uint8_t(ReadClamped(set.compare, a, b, 0, 8));
    pass = uint8_t(ReadClamped(set.pass, a, b, 0, 7));
    fail = uint8_t(ReadClamped(set.fail, a, b, 0, 7));
    zFail = uint8_t(ReadClamped(set.zFail, a, b, 0, 7));
    // Only ever raised, so one non-default face is enough to enable stencil for the whole state.
    enabled = 1;
}

bool IsLogicalOp(int op)
{
    return op >= kBlendOpFirstLogical && op <= kBlendOpLastLogical;
}

bool IsAdvancedOp(int op)
{
    return op >= kBlendOpFirstAdvanced && op <= kBlendOpLastAdvanced;
}

bool IsSubtractiveOp(int op)
{
    return op == kBlendOpSub || op == kBlendOpRevSub;
}

bool IsMinMaxOp(int op)
{
    return op == kBlendOpMin || op == kBlendOpMax;
}

// Linear search that keeps the order of first appearance. ComputeStateKey hashes values in the
// order of the name list, so that order is part of the key.
template<class Array>
void AppendUnique(Array& array, const typename Array::value_type& value)
{
    if (std::find(array.begin(), array.end(), value) == array.end())
        array.push_back(value);
}
}

// A value bound to a property is never default, even while the property holds the default number.
// Which set EvaluateStencil picks therefore doesn't change with the material's values.
bool IsDefaultStencilSet(const PassStencilSet& set)
{
    return !set.compare.name.IsValid() && !set.pass.name.IsValid() && !set.fail.name.IsValid() &&
           !set.zFail.name.IsValid() && set.compare.value == 8.0f && set.pass.value == 0.0f &&
           set.fail.value == 0.0f && set.zFail.value == 0.0f;
}

int32_t PassStateFloatToInt(float value)
{
    // NaN fails both range tests below and would otherwise reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    // INT32_MAX has no exact float, so the test uses 2147483648, the next float above it. Casting
    // a float outside the int range is undefined in C++, hence both bounds are handled before the
    // cast.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

// Hashes the raw bytes of the floats, so equal keys call for the same names in the same order and
// bit-identical values; 0.0 and -0.0 hash differently although they compare equal.
int32_t ComputeStateKey(const dynamic_array<FastPropertyName>& names, const ShaderPropertySheet* a,
                        const ShaderPropertySheet* b)
{
    if (names.empty())
        return 0;
    const size_t bytes = names.size() * sizeof(float);
    float stackValues[kStackKeyBytes / sizeof(float)];
    dynamic_array<float, kMemTempAlloc> heapValues;
    float* values = stackValues;
    // The limit itself already goes to the heap: 499 names take 1996 bytes and stay on the stack,
    // 500 take 2000 and do not.
    if (bytes >= kStackKeyBytes)
    {
        heapValues.resize(names.size());
        values = heapValues.data();
    }
    ShaderValueLocation location;
    for (size_t i = 0; i < names.size(); ++i)
        values[i] = GetShaderFloat(a, b, names[i].index, location);
    return int32_t(MurmurHash2A(values, bytes, kStateKeySeed));
}

// Starts the hashed buffer with the pass's address and the raw bytes of the keyword set, then lets
// each matched variant contribute the material's values. Because the address is included, a key
// has meaning only while that pass is alive and can't be stored between runs. With a null
// material, only the pass and the keywords count.
uint32_t ComputePassProgramKey(const Prismal::Pass* pass, const ShaderKeywordSet& keywords,
                               const ShaderPropertySheet* material, ShaderPassContext&, Shader* shaderAsset)
{
    dynamic_array<uint8_t> buffer(sizeof(pass) + sizeof(keywords));
    std::memcpy(buffer.data(), &pass, sizeof(pass));
    std::memcpy(buffer.data() + sizeof(pass), &keywords, sizeof(keywords));
    for (int stage = 0; stage < Prismal::kPassProgramCount; ++stage)
    {
        Prismal::Program* program = pass->GetState().GetProgram(stage);
        if (program == nullptr)
            continue;
        ShaderKeywordSet matched;
        int status;
        SubProgram* subProgram = program->GetMatchingSubProgram(shaderAsset, pass, keywords, matched, status);
        if (subProgram != nullptr && material != nullptr)
            subProgram->GetParameters().PrepareOverrideValues(*material, buffer);
    }
    return MurmurHash2A(buffer.data(), buffer.size(), kStateKeySeed);
}

namespace Prismal
{
PassState::PassState() = default;

// Gives back the references that AddProgram took.
PassState::~PassState()
{
    for (Program*& program : m_Programs)
    {
        ThreadSharedObject::Release(program, kMemShader);
        program = nullptr;
    }
}

// Writes target 0 only; further targets keep their constructed values. The mask limit of 15 leaves
// room for four channel bits.
GfxBlendState PassState::EvaluateBlend(const ShaderPropertySheet* a, const ShaderPropertySheet* b) const
{
    GfxBlendState state;
    GfxBlendTargetState& target = state.targets[0];
    target.srcBlend = uint8_t(ReadClamped(srcBlend, a, b, 0, 10));
    target.dstBlend = uint8_t(ReadClamped(dstBlend, a, b, 0, 10));
    target.srcBlendAlpha = uint8_t(ReadClamped(srcBlendAlpha, a, b, 0, 10));
    target.dstBlendAlpha = uint8_t(ReadClamped(dstBlendAlpha, a, b, 0, 10));
    target.blendOp = uint8_t(ReadClamped(blendOp, a, b, 0, 35));
    target.blendOpAlpha = uint8_t(ReadClamped(blendOpAlpha, a, b, 0, 35));
    target.writeMask = uint8_t(ReadClamped(colorMask, a, b, 0, 15));
    // Tested as a float, so 0.5 counts as on; converting to int first would turn it off. Depth
    // write follows the same rule.
    state.alphaToMask = ReadValue(alphaToMask, a, b) != 0.0f ? 1 : 0;
    return state;
}

GfxDepthState PassState::EvaluateDepth(const ShaderPropertySheet* a, const ShaderPropertySheet* b) const
{
    GfxDepthState state;
    state.depthWrite = ReadValue(depthWrite, a, b) != 0.0f ? 1 : 0;
    state.depthFunc = uint8_t(ReadClamped(depthFunc, a, b, 0, 8));
    return state;
}

// The constant bias loses its fraction while the slope factor stays a float: 1.5 in both gives 1
// and 1.5.
GfxRasterState PassState::EvaluateRaster(const ShaderPropertySheet* a, const ShaderPropertySheet* b) const
{
    GfxRasterState state;
    state.cullMode = ReadClamped(cullMode, a, b, 0, 2);
    state.depthBias = PassStateFloatToInt(ReadValue(depthBias, a, b));
    state.slopeScaledDepthBias = ReadValue(slopeDepthBias, a, b);
    return state;
}

// A non-default stencilBoth serves both faces, except that cull mode 1 takes the front face from
// stencilFront and cull mode 2 takes the back face from stencilBack. If stencilBoth is default,
// each face uses its own set. A face whose chosen set is default keeps the values GfxStencilState
// was constructed with, and stencil stays disabled when that holds for both.
GfxStencilState PassState::EvaluateStencil(const ShaderPropertySheet* a, const ShaderPropertySheet* b,
                                           int evaluatedCullMode) const
{
    GfxStencilState state;
    state.readMask = ReadMask(stencilReadMask, a, b);
    state.writeMask = ReadMask(stencilWriteMask, a, b);
    const PassStencilSet* front = &stencilBoth;
    const PassStencilSet* back = &stencilBoth;
    if (IsDefaultStencilSet(stencilBoth))
    {
        front = &stencilFront;
        back = &stencilBack;
    }
    else if (evaluatedCullMode == 1)
        front = &stencilFront;
    else if (evaluatedCullMode == 2)
        back = &stencilBack;
    EvaluateStencilFace(*front, a, b, state.stencilFuncFront, state.stencilPassOpFront, state.stencilFailOpFront,
                        state.stencilZFailOpFront, state.stencilEnable);
    EvaluateStencilFace(*back, a, b, state.stencilFuncBack, state.stencilPassOpBack, state.stencilFailOpBack,
                        state.stencilZFailOpBack, state.stencilEnable);
    return state;
}

const PassState::DeviceStates* PassState::FindDeviceStates(int32_t key) const
{
    for (const DeviceStates& entry : m_DeviceStates)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

// The sheets are read only when the key is new; for a known key the cached entry is returned
// whatever they contain, so the key has to stand for their values. The reference points into
// m_DeviceStates, which can move its entries when it grows, so don't hold it across a call with
// another key.
const PassState::DeviceStates& PassState::EnsureDeviceStates(int32_t key, const ShaderPropertySheet* a,
                                                             const ShaderPropertySheet* b)
{
    if (const DeviceStates* existing = FindDeviceStates(key))
        return *existing;
    DeviceStates entry;
    entry.key = key;
    entry.blendDescription = EvaluateBlend(a, b);
    const GfxDepthState depth = EvaluateDepth(a, b);
    const GfxRasterState raster = EvaluateRaster(a, b);
    // Needs the clamped cull mode, so the raster state is evaluated first.
    const GfxStencilState stencil = EvaluateStencil(a, b, raster.cullMode);
    // Without a device (shaders loaded by tools) the entry holds no states.
    entry.blend = nullptr;
    entry.depth = nullptr;
    entry.raster = nullptr;
    entry.stencil = nullptr;
    if (HasMainThreadGfxDevice())
    {
        GfxDevice& device = GetGfxDevice();
        entry.blend = device.CreateBlendState(entry.blendDescription);
        entry.depth = device.CreateDepthState(depth);
        entry.raster = device.CreateRasterState(raster);
        entry.stencil = device.CreateStencilState(stencil);
    }
    m_DeviceStates.push_back(entry);
    return m_DeviceStates.back();
}

void PassState::CollectPropertyNames(const ShaderPropertySheet* shaderDefaults,
                                     dynamic_array<FastPropertyName>& shaderNames)
{
    m_StateNames.clear();
    // Lists the values that the Evaluate functions read. One missing here would not affect the
    // key, and a change of its property would keep returning the old cached states. stencilRef is
    // absent because Apply reads it afresh and passes it beside the state object.
    const PassStateValue* const values[] = {
        &srcBlend, &dstBlend, &srcBlendAlpha, &dstBlendAlpha, &colorMask, &alphaToMask, &blendOp, &blendOpAlpha,
        &depthWrite, &depthFunc, &cullMode, &depthBias, &slopeDepthBias, &stencilReadMask, &stencilWriteMask,
        &stencilBoth.compare, &stencilBoth.pass, &stencilBoth.fail, &stencilBoth.zFail,
        &stencilFront.compare, &stencilFront.pass, &stencilFront.fail, &stencilFront.zFail,
        &stencilBack.compare, &stencilBack.pass, &stencilBack.fail, &stencilBack.zFail,
    };
    for (const PassStateValue* value : values)
    {
        const int32_t name = value->name.index;
        if (name < 0) // not set, or a built-in parameter
            continue;
        AppendUnique(m_StateNames, value->name);
        // A property the shader has no default for may get its value from the global sheet, so a
        // key computed ahead of time can't be relied on. The flag makes Apply compute the key
        // again on each call.
        if (shaderDefaults == nullptr || shaderDefaults->FindFloat(name) < 0)
            m_DependsOnGlobal = true;
    }
    for (const FastPropertyName& name : m_StateNames)
        AppendUnique(shaderNames, name);
}

// The stage must lie in 0..5, as it indexes m_Programs unchecked. The caller keeps its own
// reference and still has to release it, also when the program is refused.
void PassState::AddProgram(int stage, Program* program)
{
    if (program == nullptr || !program->IsUsable())
    {
        m_Broken = true;
        return;
    }
    for (const ShaderKeywordSet& set : program->GetFailedKeywordSets())
        AppendUnique(m_FailedVariants, set);
    // Retains the new program before releasing the old one, so storing the program that is already
    // in the slot can't destroy it in between.
    program->Retain();
    ThreadSharedObject::Release(m_Programs[stage], kMemShader);
    m_Programs[stage] = program;
    program->UpdateShadowKeywordFlag();
}

// Applies the failed sets of every stage to all programs, so it belongs after the last AddProgram.
// A program that ends up empty breaks the whole state, and nothing here clears that flag again.
void PassState::RemoveFailedVariants()
{
    if (m_FailedVariants.empty())
        return;
    for (Program* program : m_Programs)
    {
        if (program == nullptr)
            continue;
        program->RemoveVariants(m_FailedVariants);
        if (program->GetSubProgramCount() == 0)
            m_Broken = true;
    }
}

// Asks each stage for its variant and starts over when one reports failure, since the stages have
// to agree on keyword sets that work. If no working combination is found, out gets the error
// shader's variants, or stays all null when there is no usable error shader. Entries for stages
// without a program are null as well, so callers must check them.
void PassState::SelectSubPrograms(Shader* shaderAsset, const Pass* pass, SubProgram* out[kPassProgramCount],
                                  ShaderPassContext& context)
{
    const ShaderKeywordSet requested = context.keywords;
    int restarts = 0;
    bool gaveUp = false;
    std::fill(out, out + kPassProgramCount, nullptr);
    for (int stage = 0; stage < kPassProgramCount; ++stage)
    {
        Program* program = m_Programs[stage];
        if (program == nullptr)
            continue;
        ShaderKeywordSet matched;
        int status;
        out[stage] = program->GetMatchingSubProgram(shaderAsset, pass, requested, matched, status);
        if (status != kSubProgramStatusFailed)
            continue;
        // After ten restarts, the next failure gives up instead of looping on. The remaining
        // stages are still visited, but the error path below replaces their answers.
        if (restarts == kMaxSubProgramRestarts)
        {
            gaveUp = true;
            continue;
        }
        ++restarts;
        for (Program* other : m_Programs)
        {
            if (other == nullptr)
                continue;
            // Marks both the requested and the matched set as failed in every program, not just
            // the one that failed, so that the next round avoids them in all stages.
            other->AddFailedKeywordSet(requested);
            other->AddFailedKeywordSet(matched);
        }
        std::fill(out, out + kPassProgramCount, nullptr);
        // The loop's increment brings this back to 0, so earlier stages are matched again under
        // the enlarged failed lists.
        stage = -1;
    }

    if (restarts > 0)
    {
        // Each program recorded its failed sets during the restarts; they are merged here because
        // RemoveFailedVariants works from the state's own list.
        for (Program* program : m_Programs)
            if (program != nullptr)
                for (const ShaderKeywordSet& set : program->GetFailedKeywordSets())
                    AppendUnique(m_FailedVariants, set);
        RemoveFailedVariants();
        // The removal destroyed the failed variants, and an answer cached
        // before a later stage failed may be one of them: choose again.
        if (!m_Broken && !gaveUp)
            for (int stage = 0; stage < kPassProgramCount; ++stage)
            {
                if (out[stage] == nullptr)
                    continue;
                ShaderKeywordSet matched;
                int status;
                out[stage] = m_Programs[stage]->GetMatchingSubProgram(shaderAsset, pass, requested, matched, status);
                if (status == kSubProgramStatusFailed)
                    gaveUp = true;
            }
    }

    // A GLSL fragment variant without a vertex variant is not used on its own; the error shader
    // takes over.
    const bool fragmentNeedsVertex = out[kShaderVertex] == nullptr && out[kShaderFragment] != nullptr &&
                                     out[kShaderFragment]->GetGpuProgram() != nullptr &&
                                     out[kShaderFragment]->GetGpuProgram()->GetImplementationCode() ==
                                         kGlslImplementationCode;
    // A state that was already broken before this call doesn't lead to the error shader by itself;
    // it takes a restart in this call as well.
    if (!((restarts > 0 && m_Broken) || gaveUp || fragmentNeedsVertex))
        return;

    std::fill(out, out + kPassProgramCount, nullptr);
    RuntimeShader* errorShader = GetShaderRuntimeShader(GetErrorShader());
    if (errorShader != nullptr && errorShader->GetSubShaderCount() > 0 &&
        errorShader->GetActiveSubShader().GetPassCount() > 0)
    {
        const PassState& errorState = errorShader->GetActiveSubShader().GetPass(0)->GetState();
        for (int stage = 0; stage < kPassProgramCount; ++stage)
        {
            Program* program = errorState.GetProgram(stage);
            if (program == nullptr || program->GetSubProgramCount() == 0)
                continue;
            // Taken by index and not through keyword matching, so its creation is requested
            // explicitly.
            out[stage] = program->GetSubProgram(0);
            out[stage]->EnsureCreated();
        }
    }
    // With no restarts, the lone GLSL fragment variant is the only way to get here, and it queues
    // the shader for a different follow-up.
    if (restarts > 0)
        QueueShaderForSubShaderCheck(shaderAsset);
    else
        QueueShaderForErrorFallback(shaderAsset);
}

// The passed key is used only if no state property depends on the global sheet. The result points
// into the chosen vertex variant and is usable no longer than that variant exists.
const ProgramVertexInputs* PassState::Apply(int32_t key, const ShaderPropertySheet* material,
                                            ShaderPassContext& context, Shader* shaderAsset, const Pass* pass)
{
    SubProgram* subPrograms[kPassProgramCount];
    SelectSubPrograms(shaderAsset, pass, subPrograms, context);
    GfxDevice& device = GetGfxDevice();
    const ShaderPropertySheet* global = &context.properties;
    GraphicsHelper::SetShaders(device, subPrograms, material, global);

    if (m_DependsOnGlobal)
        key = ComputeStateKey(m_StateNames, material, global);
    // A key seen for the first time gets states made from these values, not
    // another key's.
    const DeviceStates& states = EnsureDeviceStates(key, material, global);
    device.SetBlendState(states.blend);
    device.SetDepthState(states.depth);
    device.SetRasterState(states.raster);

    // The reference is read on every call because it isn't part of the cached state. When the
    // context doesn't apply stencil state, the device still receives the reference, through
    // SetStencilRefExtraBits.
    const int reference = PassStateFloatToInt(ReadValue(stencilRef, material, global));
    if (context.applyStencilState != 0)
        device.SetStencilState(states.stencil, reference);
    else
        device.SetStencilRefExtraBits(reference);

    return subPrograms[kShaderVertex] != nullptr ? &subPrograms[kShaderVertex]->GetVertexInputs() : nullptr;
}

// Judges blending by the first cached entry or, with an empty cache, by the values the current
// global properties give. Only target 0 is examined.
bool PassState::IsSupportedByDevice() const
{
    if (m_Broken)
        return false;
    GfxBlendState blend;
    if (!m_DeviceStates.empty())
        blend = m_DeviceStates[0].blendDescription;
    else
        blend = EvaluateBlend(&GetShaderPassContext().properties, &GetShaderPassContext().properties);
    const GfxBlendTargetState& t = blend.targets[0];
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    const int op = t.blendOp;
    const int opAlpha = t.blendOpAlpha;

    // These factors multiply a colour by itself or by its own complement: the source by a source
    // colour factor, or the destination by a destination colour factor.
    const bool squaredFactors = t.srcBlend == kBlendSrcColor || t.srcBlend == kBlendOneMinusSrcColor ||
                                t.dstBlend == kBlendDstColor || t.dstBlend == kBlendOneMinusDstColor;
    if (squaredFactors && !caps.hasBlendSquare)
        return false;
    // Without separate alpha blending, the alpha factors and operation must repeat the colour
    // ones. Colour factors 5 and 10 with alpha factors 1 and 10 are refused, for example.
    if (!caps.hasSeparateAlphaBlend &&
        (t.srcBlendAlpha != t.srcBlend || t.dstBlendAlpha != t.dstBlend || opAlpha != op))
        return false;
    if ((IsSubtractiveOp(op) || IsSubtractiveOp(opAlpha)) && !caps.hasBlendSub)
        return false;
    if ((IsMinMaxOp(op) || IsMinMaxOp(opAlpha)) && !caps.hasBlendMinMax)
        return false;
    if (IsLogicalOp(op) && !caps.hasBlendLogicOps)
        return false;
    // An advanced operation has to be the same for colour and alpha. The second test catches an
    // advanced alpha operation beside an ordinary colour one.
    if (IsAdvancedOp(op) && (!caps.hasAdvancedBlendOps || opAlpha != op))
        return false;
    if (IsAdvancedOp(opAlpha) && opAlpha != op)
        return false;
    return true;
}

bool PassState::HasShadowKeywordVariants() const
{
    for (const Program* program : m_Programs)
        if (program != nullptr && program->HasShadowKeywordVariants())
            return true;
    return false;
}
}
