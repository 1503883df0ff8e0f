#pragma once
// Hand-built run-time shaders for the shader runtime tests: variants of a
// chosen program type (type 5 builds on the fake device's level-3 context,
// type 9 never does), passes with vertex and fragment programs, and a lookup
// table standing in for the shader assets.
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderTags.h"

// The shader asset as the tests see it.
class Shader
{
public:
    explicit Shader(Prismal::RuntimeShader* runtime) : runtimeShader(runtime) {}
    Prismal::RuntimeShader* runtimeShader;
};

namespace ShaderTests
{
enum
{
    kBuildingType = 5,
    kFailingType = 9,
    kKeywordA = 40,
    kKeywordB = 41,
    kKeywordC = 42,
};

inline ShaderKeywordSet Keywords(std::initializer_list<int> keywords)
{
    ShaderKeywordSet set;
    for (int keyword : keywords)
        set.Enable(keyword);
    return set;
}

inline SubProgram* MakeSubProgram(int type, std::initializer_list<int> keywords, UsedPropertyNames* usedNames = nullptr)
{
    SubProgram* subProgram = VELMO_NEW(SubProgram, kMemShader)(type, "code", 4, usedNames);
    subProgram->SetKeywords(Keywords(keywords));
    return subProgram;
}

inline Prismal::Program* MakeProgram(int stage, std::initializer_list<SubProgram*> subPrograms)
{
    Prismal::Program* program = VELMO_NEW(Prismal::Program, kMemShader)(int(subPrograms.size()), stage);
    for (SubProgram* subProgram : subPrograms)
        program->AddSubProgram(subProgram);
    return program;
}

// Hands the program to the state, dropping the creator's reference.
inline void AttachProgram(Prismal::PassState& state, int stage, Prismal::Program* program)
{
    state.AddProgram(stage, program);
    ThreadSharedObject::Release(program, kMemShader);
}

// A normal pass with one building vertex and fragment variant each
// (withPrograms false: no programs at all), tagged with the light mode text.
inline Prismal::Pass* MakePass(const char* name, const char* lightMode = nullptr, bool withPrograms = true)
{
    Prismal::Pass* pass = VELMO_NEW(Prismal::Pass, kMemShader)(Prismal::Pass::kPassNormal);
    pass->SetName(name);
    if (lightMode != nullptr)
        pass->SetTag(kShaderTagLightMode, GetShaderTagID(lightMode));
    if (withPrograms)
    {
        AttachProgram(pass->GetState(), kShaderVertex, MakeProgram(kShaderVertex, {MakeSubProgram(kBuildingType, {})}));
        AttachProgram(pass->GetState(), kShaderFragment,
                      MakeProgram(kShaderFragment, {MakeSubProgram(kBuildingType, {})}));
    }
    pass->ParseLightMode();
    return pass;
}

inline Prismal::SubShader* MakeSubShader(std::initializer_list<Prismal::Pass*> passes, int lod = 0)
{
    Prismal::SubShader* subShader = VELMO_NEW(Prismal::SubShader, kMemShader)();
    for (Prismal::Pass* pass : passes)
        subShader->AddPass(pass);
    subShader->SetLOD(lod);
    return subShader;
}

// Shaders by name for FindReferencedShader, the error shader and the
// queues; installed as the asset hooks while in scope.
class ShaderTable
{
public:
    ShaderTable()
    {
        s_Current = this;
        ShaderAssetHooks hooks = {&Find, &Error, &QueueFallback, &QueueCheck, &Runtime};
        SetShaderAssetHooks(&hooks);
    }
    ~ShaderTable()
    {
        SetShaderAssetHooks(nullptr);
        s_Current = nullptr;
        for (auto& entry : m_Shaders)
            VELMO_DELETE(entry.second->runtimeShader, kMemShader);
        for (auto& entry : m_Shaders)
            delete entry.second;
    }
    ShaderTable(const ShaderTable&) = delete;
    ShaderTable& operator=(const ShaderTable&) = delete;

    // Takes ownership of the run-time shader (may be null).
    Shader* Add(const char* name, Prismal::RuntimeShader* runtime)
    {
        Shader* shader = new Shader(runtime);
        m_Shaders[name] = shader;
        return shader;
    }
    void SetErrorShader(Shader* shader) { m_ErrorShader = shader; }

    std::vector<std::string> lookups;
    std::vector<Shader*> queuedForFallback;
    std::vector<Shader*> queuedForCheck;

private:
    static Shader* Find(const char* name, dynamic_array<int32_t>&, bool)
    {
        s_Current->lookups.push_back(name);
        auto it = s_Current->m_Shaders.find(name);
        return it != s_Current->m_Shaders.end() ? it->second : nullptr;
    }
    static Shader* Error() { return s_Current->m_ErrorShader; }
    static void QueueFallback(Shader* shader) { s_Current->queuedForFallback.push_back(shader); }
    static void QueueCheck(Shader* shader) { s_Current->queuedForCheck.push_back(shader); }
    static Prismal::RuntimeShader* Runtime(Shader* shader) { return shader->runtimeShader; }

    static inline ShaderTable* s_Current = nullptr;
    std::map<std::string, Shader*> m_Shaders;
    Shader* m_ErrorShader = nullptr;
};
}
