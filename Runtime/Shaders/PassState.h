#pragma once
// The render state and GPU programs of a normal pass: state values that are
// literals or float properties, device state objects made per distinct
// combination of property values and cached by key, variant selection for the
// current keywords (with retries and the error shader), and the order in
// which applying a pass drives the device.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

class Shader;
class ShaderPropertySheet;
class SubProgram;
struct ShaderPassContext;

// A literal, or (name set) the float property of that name.
struct PassStateValue
{
    float value = 0.0f;
    FastPropertyName name;

    PassStateValue() = default;
    explicit PassStateValue(float literal) : value(literal) {}
    static PassStateValue Property(int32_t propertyName)
    {
        PassStateValue result;
        result.name = FastPropertyName(propertyName);
        return result;
    }
    bool operator==(const PassStateValue& other) const { return value == other.value && name == other.name; }
};

// Compare function, then pass, fail and depth-fail operations.
struct PassStencilSet
{
    PassStateValue compare{8.0f};
    PassStateValue pass;
    PassStateValue fail;
    PassStateValue zFail;
};

// Compare function 8 and three 0 operations, all literals.
bool IsDefaultStencilSet(const PassStencilSet& set);

// A float as an integer: truncated toward zero after saturating to the int
// range; NaN gives 0.
int32_t PassStateFloatToInt(float value);

namespace Prismal
{
class Pass;
class Program;

enum
{
    kPassProgramCount = 6,
    kMaxSubProgramRestarts = 10,
};

class PassState
{
public:
    struct DeviceStates
    {
        int32_t key;
        const DeviceBlendState* blend;
        const DeviceDepthState* depth;
        const DeviceRasterState* raster;
        const DeviceStencilState* stencil;
        GfxBlendState blendDescription; // what the capability check reads
    };

    PassState();
    ~PassState();
    PassState(const PassState&) = delete;
    PassState& operator=(const PassState&) = delete;

    // --- State values, filled by the shader conversion.
    PassStateValue stencilRef;
    PassStateValue srcBlend, dstBlend, srcBlendAlpha, dstBlendAlpha;
    PassStateValue blendOp, blendOpAlpha;
    PassStateValue colorMask, alphaToMask;
    PassStateValue depthWrite, depthFunc;
    PassStateValue cullMode, depthBias, slopeDepthBias;
    PassStateValue stencilReadMask{255.0f}, stencilWriteMask{255.0f};
    PassStencilSet stencilBoth, stencilFront, stencilBack;
    int32_t lightMode = 0;
    int32_t gpuProgramID = -1; // stored only

    // --- Evaluation through two sheets (A before B), with the clamps.
    GfxBlendState EvaluateBlend(const ShaderPropertySheet* a, const ShaderPropertySheet* b) const;
    GfxDepthState EvaluateDepth(const ShaderPropertySheet* a, const ShaderPropertySheet* b) const;
    GfxRasterState EvaluateRaster(const ShaderPropertySheet* a, const ShaderPropertySheet* b) const;
    GfxStencilState EvaluateStencil(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int cullMode) const;

    // Makes sure the cache has an entry for the key (device states created
    // blend, depth, raster, stencil; none while there is no device).
    const DeviceStates& EnsureDeviceStates(int32_t key, const ShaderPropertySheet* a, const ShaderPropertySheet* b);
    // Fills the state property names and the depends-on-global flag; adds
    // the names the shader's list lacks.
    void CollectPropertyNames(const ShaderPropertySheet* shaderDefaults, dynamic_array<FastPropertyName>& shaderNames);

    // Stores a usable program taking a reference; an unusable one breaks the
    // state.
    void AddProgram(int stage, Program* program);
    void RemoveFailedVariants();

    // The variants for the pass context's keywords, per stage.
    void SelectSubPrograms(Shader* shaderAsset, const Pass* pass, SubProgram* out[kPassProgramCount],
                           ShaderPassContext& context);
    // Binds programs and states on the main-thread device; the vertex
    // variant's channel assignments, or null.
    const ProgramVertexInputs* Apply(int32_t key, const ShaderPropertySheet* material, ShaderPassContext& context,
                                     Shader* shaderAsset, const Pass* pass);

    bool IsSupportedByDevice() const;
    bool HasShadowKeywordVariants() const;

    Program* GetProgram(int stage) const { return m_Programs[stage]; }
    bool IsBroken() const { return m_Broken; }
    bool DependsOnGlobalProperties() const { return m_DependsOnGlobal; }
    const dynamic_array<FastPropertyName>& GetStatePropertyNames() const { return m_StateNames; }
    const dynamic_array<DeviceStates>& GetDeviceStates() const { return m_DeviceStates; }

private:
    const DeviceStates* FindDeviceStates(int32_t key) const;

    dynamic_array<DeviceStates> m_DeviceStates;
    Program* m_Programs[kPassProgramCount] = {};
    dynamic_array<ShaderKeywordSet> m_FailedVariants;
    bool m_Broken = false;
    dynamic_array<FastPropertyName> m_StateNames;
    bool m_DependsOnGlobal = false;
};
}

// 0 for an empty list, else MurmurHash2A (seed 0x9747B28C) of the current
// float values of the names (A before B).
int32_t ComputeStateKey(const dynamic_array<FastPropertyName>& names, const ShaderPropertySheet* a,
                        const ShaderPropertySheet* b);
// Hash of the pass, the keywords and the material's values for the variants
// the keywords select.
uint32_t ComputePassProgramKey(const Prismal::Pass* pass, const ShaderKeywordSet& keywords,
                               const ShaderPropertySheet* material, ShaderPassContext& context, Shader* shaderAsset);
