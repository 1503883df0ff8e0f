/*
 * Builds the lists and indices that choose which subshader draws. ResolveFallback appends copies
 * of another shader's subshaders and has to come first if ResolveDependencies is to prune them and
 * gather their property names. That pruning also parses the light modes of the passes that stay,
 * which PostLoad then maps to render paths. PostLoad stores indices into the subshader list, so a
 * later append or removal leaves them out of date until it runs again. Passes are reference
 * counted because several subshaders can hold the same one.
 */
#include "Runtime/Shaders/RuntimeShader.h"

#include <algorithm>
#include <cctype>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"

namespace Prismal
{
namespace
{
enum
{
    kLightModeAlways = 0,
    kLightModeForwardAdd = 5,
    kNoRenderPath = 5, // light modes that serve no path are noted here
    kLitPathsMask = 13, // paths 0, 2 and 3
    kDefaultQueue = 2000,
};

// A mode outside the table and a negative table entry both give 5, so callers can shift by the
// result: 1u << 5 is 32, while a shift by -1 would be undefined.
int RenderPathOfLightMode(int lightMode)
{
    const int path = lightMode >= 0 && lightMode < kLightModeCount ? kShaderLightModeRenderPath[lightMode] : -1;
    return path < 0 ? kNoRenderPath : path;
}

// Parses a queue tag's value into queue; logs a bad text and leaves queue.
void ParseQueueTag(const ShaderTagMap& tags, int& queue)
{
    const ShaderTagID value = FindShaderTag(tags, kShaderTagQueue);
    // Without the tag, queue keeps what the caller put there: -1 for a subshader, 2000 for the
    // whole shader.
    if (value == -1)
        return;
    const core_string text = GetShaderTagName(value);
    if (!ParseRenderQueue(text.c_str(), queue))
        ErrorString(("Undefined Queue: '" + text + "'").c_str());
}
}

ShaderTagID FindShaderTag(const ShaderTagMap& tags, ShaderTagID tag)
{
    const ShaderTagMap::const_iterator it = tags.find(tag);
    return it != tags.end() ? it->second : -1;
}

// --- Pass.

Pass::Pass(int type) : m_Type(type) {}

// The count is a plain integer, so two threads must not change it at once. After its own Release a
// holder must not touch the pass again.
void Pass::Release()
{
    if (--m_RefCount == 0)
    {
        Pass* self = this;
        VELMO_DELETE(self, kMemShader);
    }
}

void Pass::ParseLightMode()
{
    // Set first, so a missing or unknown tag value ends as mode 0 and not as the result of an
    // earlier parse.
    m_State.lightMode = kLightModeAlways;
    const ShaderTagID lightMode = FindShaderTag(m_Tags, kShaderTagLightMode);
    if (lightMode != -1)
    {
        const core_string text = GetShaderTagName(lightMode);
        const int mode = FindShaderLightMode(text.c_str());
        if (mode < 0)
            ErrorString(("Invalid lightMode: " + text).c_str());
        else
            m_State.lightMode = mode;
    }
    const ShaderTagID options = FindShaderTag(m_Tags, kShaderTagRequireOptions);
    if (options != -1)
    {
        core_string text = GetShaderTagName(options);
        // toupper is undefined for negative values other than EOF, hence the cast to an unsigned
        // byte.
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
        m_RequiresSoftVegetation = text.find("SOFTVEGETATION") != core_string::npos;
    }
}

// A type that is neither normal nor grab, such as 1, is unsupported. A normal pass needs both a
// vertex and a fragment program before its state is checked against the device.
bool Pass::IsSupported() const
{
    if (m_Type == kPassGrab)
    {
        const GraphicsCapabilities& caps = GetGraphicsCapabilities();
        return caps.supportsRenderTextures && caps.npotRenderTextureLevel > 0;
    }
    if (m_Type != kPassNormal)
        return false;
    if (m_State.GetProgram(kShaderVertex) == nullptr)
    {
        PrintfConsole("WARNING: Shader ");
        PrintfConsole("Unsupported: '%s' - Pass '%s' has no vertex shader\n", GetCurrentShaderName(), m_Name.c_str());
        return false;
    }
    if (m_State.GetProgram(kShaderFragment) == nullptr)
    {
        PrintfConsole("WARNING: Shader ");
        PrintfConsole("Unsupported: '%s' - Pass '%s' has no fragment shader\n", GetCurrentShaderName(),
                      m_Name.c_str());
        return false;
    }
    return m_State.IsSupportedByDevice();
}

const ProgramVertexInputs* Pass::ApplyPass(int32_t key, const ShaderPropertySheet* material,
                                           ShaderPassContext& context, Shader* shaderAsset)
{
    if (m_Type == kPassNormal)
        return m_State.Apply(key, material, context, shaderAsset, this);
    if (m_Type == kPassGrab)
        ExecuteGrabPass(*this, context);
    return nullptr;
}

// --- SubShader.

SubShader::~SubShader()
{
    for (Pass* pass : m_Passes)
        pass->Release();
}

// m_PassCount mirrors the array size and has to be renewed wherever m_Passes changes, since loops
// outside the class run on it.
void SubShader::AddPass(Pass* pass)
{
    m_Passes.push_back(pass);
    m_PassCount = int32_t(m_Passes.size());
}

// Later passes move down by one, so a loop that removes must not advance its index, and a stored
// shadow caster index may no longer fit.
void SubShader::RemovePassAt(size_t index)
{
    m_Passes[index]->Release();
    m_Passes.erase(m_Passes.begin() + std::ptrdiff_t(index));
    m_PassCount = int32_t(m_Passes.size());
}

// Works in two sweeps: the first drops passes the device cannot run and notes their render paths,
// the second drops the remaining passes of those paths. The result can differ from the list the
// subshader started with, even when it is true.
bool SubShader::IsSupported()
{
    uint32_t removedPaths = 0;
    for (size_t i = 0; i < m_Passes.size();)
    {
        Pass* pass = m_Passes[i];
        // IsSupported leaves the light mode alone, so it is parsed here, ahead of the path lookup
        // below and of PostLoad.
        pass->ParseLightMode();
        if (pass->IsSupported())
        {
            ++i;
            continue;
        }
        const ShaderTagID lightMode = FindShaderTag(pass->GetTags(), kShaderTagLightMode);
        // An unsupported pass with no light mode tag, or with one of the vertex modes, fails the
        // whole subshader at once instead of being removed alone.
        if (lightMode == -1 || lightMode == kShaderTagVertex || lightMode == kShaderTagVertexLM ||
            lightMode == kShaderTagVertexLMRGBM)
            return false;
        // Path 2 sets bit value 4. Modes without a path share value 32, so losing one of them also
        // drops the others in the second sweep.
        removedPaths |= 1u << RenderPathOfLightMode(pass->GetLightMode());
        RemovePassAt(i);
    }
    if (removedPaths != 0)
    {
        // A path missing one of its passes cannot be drawn: drop its others.
        for (size_t i = 0; i < m_Passes.size();)
        {
            if (removedPaths & (1u << RenderPathOfLightMode(m_Passes[i]->GetLightMode())))
                RemovePassAt(i);
            else
                ++i;
        }
        // Removals shift the indices, so a known shadow caster is searched for again; it becomes
        // -1 if it was removed.
        if (m_ShadowCasterPass != -1)
            m_ShadowCasterPass = FindShadowCasterPass();
    }
    if (m_PassCount > 0)
        return true;
    PrintfConsole("WARNING: Shader ");
    PrintfConsole("Unsupported: '%s' - All passes removed\n", GetCurrentShaderName());
    return false;
}

// Reads the tag and not the parsed light mode, so it also works before ParseLightMode. The first
// match wins.
int SubShader::FindShadowCasterPass() const
{
    for (int i = 0; i < m_PassCount; ++i)
        if (FindShaderTag(m_Passes[size_t(i)]->GetTags(), kShaderTagLightMode) == kShaderTagShadowCaster)
            return i;
    return -1;
}

void SubShader::CollectPassesByName(const char* name, dynamic_array<Pass*>& out) const
{
    for (Pass* pass : m_Passes)
    {
        if (pass->GetName() != name)
            continue;
        // The added reference belongs to the caller, who either releases it or hands it on through
        // AddPass.
        pass->AddRef();
        out.push_back(pass);
    }
}

void SubShader::CopyFrom(const SubShader& other)
{
    for (Pass* pass : m_Passes)
        pass->Release();
    // Copies pointers only, so each pass needs the extra reference taken below; without it the two
    // destructors would release one reference twice.
    m_Passes = other.m_Passes;
    for (Pass* pass : m_Passes)
        pass->AddRef();
    m_PassCount = other.m_PassCount;
    m_Tags = other.m_Tags;
    m_LOD = other.m_LOD;
    m_CastsShadows = other.m_CastsShadows;
    m_ShadowCasterPass = other.m_ShadowCasterPass;
    // The fields from here on are derived, and stay empty until PostLoad runs on the copy.
    m_RenderPathMask = 0;
    m_HasForwardAddPass = false;
    m_ForwardAddShadows = false;
    m_ServesLitPaths = false;
    m_Queue = -1;
}

// Needs the light modes already parsed. The derived fields are reset first, so it can run again
// after the passes change.
void SubShader::PostLoad()
{
    m_RenderPathMask = 0;
    m_HasForwardAddPass = false;
    m_ForwardAddShadows = false;
    m_ServesLitPaths = false;
    bool hasAlwaysPass = false;
    for (const Pass* pass : m_Passes)
    {
        const int lightMode = pass->GetLightMode();
        const int path = RenderPathOfLightMode(lightMode);
        if (path != kNoRenderPath)
            m_RenderPathMask |= 1u << path;
        // Taken before the default mask of 5 below, so a subshader that gets its paths only from
        // that default keeps this flag false.
        m_ServesLitPaths = (m_RenderPathMask & kLitPathsMask) != 0;
        if (lightMode == kLightModeAlways)
            hasAlwaysPass = true;
        if (lightMode == kLightModeForwardAdd)
        {
            m_HasForwardAddPass = true;
            // The tag counts by being present, whatever its value.
            if (pass->GetState().HasShadowKeywordVariants() ||
                FindShaderTag(pass->GetTags(), kShaderTagShadowSupport) != -1)
                m_ForwardAddShadows = true;
        }
    }
    // Passes without a light mode serve the vertex and forward paths.
    if (m_RenderPathMask == 0 && hasAlwaysPass)
        m_RenderPathMask = 5;
    m_ShadowCasterPass = FindShadowCasterPass();
    // Only ever cleared here; running PostLoad again does not turn shadow casting back on.
    if (FindShaderTag(m_Tags, kShaderTagForceNoShadowCasting) == kShaderTagTrue)
        m_CastsShadows = false;
    m_Queue = -1;
    ParseQueueTag(m_Tags, m_Queue);
}

// --- RuntimeShader.

RuntimeShader::RuntimeShader()
{
    // The array has no initializer in the class, so it would hold indeterminate values until
    // PostLoad.
    std::fill(m_RenderPathSubShader, m_RenderPathSubShader + kRenderPathCount, -1);
}

RuntimeShader::~RuntimeShader()
{
    ThreadSharedObject::Release(m_DefaultProperties, kMemShader);
    for (SubShader* subShader : m_SubShaders)
        VELMO_DELETE(subShader, kMemShader);
}

void RuntimeShader::AddSubShader(SubShader* subShader)
{
    m_SubShaders.push_back(subShader);
}

void RuntimeShader::SetDefaultProperties(ShaderPropertySheet* sheet)
{
    // Retained before the old sheet is released, so passing the sheet already held cannot free it
    // in between.
    if (sheet != nullptr)
        sheet->Retain();
    ThreadSharedObject::Release(m_DefaultProperties, kMemShader);
    m_DefaultProperties = sheet;
}

// Picks the first usable subshader as the active one and the first usable one for each render
// path, then takes queue, projector and batching settings from the active one's tags. List order
// is therefore priority.
void RuntimeShader::PostLoad()
{
    m_ServesLitPaths = false;
    for (SubShader* subShader : m_SubShaders)
    {
        subShader->PostLoad();
        // Covers all subshaders, including those the LOD limit rules out below.
        m_ServesLitPaths = m_ServesLitPaths || subShader->ServesLitPaths();
    }

    const int limit = m_MaximumLOD == -1 ? GetGlobalMaximumShaderLOD() : m_MaximumLOD;
    m_ActiveSubShader = -1;
    for (int path = 0; path < kRenderPathCount; ++path)
    {
        m_RenderPathSubShader[path] = -1;
        for (size_t i = 0; i < m_SubShaders.size(); ++i)
        {
            const SubShader& subShader = *m_SubShaders[i];
            // With a limit of 200, a subshader of LOD 300 is passed over and one of LOD 200 is
            // taken.
            if (subShader.GetPassCount() == 0 || subShader.GetLOD() > limit)
                continue;
            if (m_ActiveSubShader == -1)
                m_ActiveSubShader = int(i);
            if (m_RenderPathSubShader[path] == -1 && (subShader.GetRenderPathMask() & (1u << path)))
                m_RenderPathSubShader[path] = int(i);
        }
    }
    // A path is not served by a later subshader than an earlier path uses.
    for (int path = 0; path < kRenderPathCount; ++path)
    {
        // If path 0 uses subshader 0 and path 2 found only subshader 1, path 2 is reset to -1.
        // Path 1 is never reset, but its own choice still limits the paths after it.
        if (path == 1 || m_RenderPathSubShader[path] == -1)
            continue;
        for (int earlier = 0; earlier < path; ++earlier)
        {
            const int other = m_RenderPathSubShader[earlier];
            if (other != -1 && other < m_RenderPathSubShader[path])
            {
                m_RenderPathSubShader[path] = -1;
                break;
            }
        }
    }
    // When nothing fits the limit, subshader 0 is active regardless. The index is also 0 for an
    // empty list, so the check below must come before GetActiveSubShader.
    if (m_ActiveSubShader == -1)
        m_ActiveSubShader = 0;

    m_Queue = kDefaultQueue;
    m_IgnoreProjector = false;
    m_BatchingMode = kShaderBatchingAllowed;
    if (m_SubShaders.empty())
        return;
    const ShaderTagMap& tags = GetActiveSubShader().GetTags();
    ParseQueueTag(tags, m_Queue);
    m_IgnoreProjector = FindShaderTag(tags, kShaderTagIgnoreProjector) == kShaderTagTrue;
    // Static, so these names are looked up once, on the first call that gets here.
    static const ShaderTagID s_DisableBatching = GetShaderTagID("DisableBatching");
    static const ShaderTagID s_True = GetShaderTagID("true");
    static const ShaderTagID s_LodFading = GetShaderTagID("LodFading");
    const ShaderTagID batching = FindShaderTag(tags, s_DisableBatching);
    if (batching == s_True)
        m_BatchingMode = kShaderBatchingDisabled;
    else if (batching == s_LodFading)
        m_BatchingMode = kShaderBatchingDisabledForLODFading;
}

// The copies go behind the shader's own subshaders, so PostLoad prefers the shader's own where
// both would do. A fallback that cannot be found is logged and leaves the list as it was.
void RuntimeShader::ResolveFallback(dynamic_array<int32_t>& dependencies, bool searchDependencies)
{
    if (m_FallbackName.empty())
        return;
    Shader* fallback = FindReferencedShader(m_FallbackName.c_str(), dependencies, searchDependencies);
    if (fallback == nullptr)
    {
        PrintfConsole("Shader '%s': fallback shader '%s' not found\n", GetCurrentShaderName(), m_FallbackName.c_str());
        return;
    }
    const RuntimeShader* runtime = GetShaderRuntimeShader(fallback);
    if (runtime == nullptr)
    {
        PrintfConsole("Shader '%s': failed to set fallback shader '%s'\n", GetCurrentShaderName(),
                      m_FallbackName.c_str());
        return;
    }
    const int count = runtime->GetSubShaderCount();
    for (int i = 0; i < count; ++i)
    {
        // Each copy has its own tags and derived fields but shares the passes, so a change to a
        // pass shows in both shaders.
        SubShader* copy = VELMO_NEW(SubShader, kMemShader)();
        copy->CopyFrom(runtime->GetSubShader(i));
        AddSubShader(copy);
    }
}

void RuntimeShader::ResolveDependencies(dynamic_array<int32_t>& dependencies, bool searchDependencies,
                                        ShaderErrors&)
{
    // A missing dependency is only logged and does not stop the rest.
    for (const Dependency& dependency : m_Dependencies)
    {
        if (FindReferencedShader(dependency.second.c_str(), dependencies, searchDependencies) == nullptr)
            PrintfConsole("Shader '%s': dependency '%s' shader '%s' not found\n", GetCurrentShaderName(),
                          dependency.first.c_str(), dependency.second.c_str());
    }
    // Pruned before the names are collected, so removed passes add none.
    RemoveUnsupportedSubShaders();
    for (SubShader* subShader : m_SubShaders)
        for (int i = 0; i < subShader->GetPassCount(); ++i)
            subShader->GetPass(i)->GetState().CollectPropertyNames(m_DefaultProperties, m_StatePropertyNames);
}

void RuntimeShader::RemoveUnsupportedSubShaders()
{
    // Runs from the back, so erasing an entry does not move those still to be visited: a size of 3
    // visits 2, 1, 0.
    for (size_t i = m_SubShaders.size(); i-- > 0;)
    {
        if (m_SubShaders[i]->IsSupported())
            continue;
        VELMO_DELETE(m_SubShaders[i], kMemShader);
        m_SubShaders.erase(m_SubShaders.begin() + std::ptrdiff_t(i));
    }
}

ShaderTagID RuntimeShader::GetTag(ShaderTagID tag, bool activeOnly) const
{
    if (m_SubShaders.empty())
        return -1;
    if (activeOnly)
        return FindShaderTag(GetActiveSubShader().GetTags(), tag);
    // The first subshader that has the tag decides, even if it is not the active one.
    for (const SubShader* subShader : m_SubShaders)
    {
        const ShaderTagID value = FindShaderTag(subShader->GetTags(), tag);
        if (value != -1)
            return value;
    }
    return -1;
}

// A subshader without a queue of its own (-1) takes the shader's, which PostLoad reads from the
// active subshader.
int RuntimeShader::GetSubShaderQueue(int index) const
{
    const int queue = m_SubShaders[size_t(index)]->GetQueue();
    return queue != -1 ? queue : m_Queue;
}

// Covers the passes of every subshader, not just those of the active one.
void RuntimeShader::EnsureDeviceStates(int32_t key, const ShaderPropertySheet* a, const ShaderPropertySheet* b)
{
    for (SubShader* subShader : m_SubShaders)
        for (int i = 0; i < subShader->GetPassCount(); ++i)
            subShader->GetPass(i)->GetState().EnsureDeviceStates(key, a, b);
}
}
