// The data builder's render-path shaders: their sources parse with the pass
// counts the deferred paths need, and every program compiles on Mesa.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "tools/DataBuilder/BuiltinShaders.h"

namespace
{
// Checks the data builder's light, reflection and depth-normal shaders in three independent ways,
// all driven by one table of expected counts. GetDeferredBuiltinShader hands back a shader's
// source text and a list of programs. The first test parses the source, the second compares each
// program's keywords with its defines and with the source, and the third compiles the programs on
// a Mesa context. No state passes between the tests, so each fetches the text again.
struct DeferredBuiltinShaderCase
{
    const char* file;
    const char* name;
    size_t passes;
    size_t programs;
};
const DeferredBuiltinShaderCase kDeferredBuiltinShaders[] = {
    {"Internal-DeferredShading.shader", "Hidden/Internal-DeferredShading", 2, 4},
    {"Internal-DeferredReflections.shader", "Hidden/Internal-DeferredReflections", 2, 2},
    {"Internal-PrePassLighting.shader", "Hidden/Internal-PrePassLighting", 2, 6},
    {"Internal-CombineDepthNormals.shader", "Hidden/Internal-CombineDepthNormals", 1, 1},
};

TEST(DeferredBuiltinShaders, SourcesParseWithTheirPasses)
{
    for (const DeferredBuiltinShaderCase& c : kDeferredBuiltinShaders)
    {
        SCOPED_TRACE(c.file);
        std::string source;
        std::vector<BuiltinProgramText> programs;
        ASSERT_TRUE(GetDeferredBuiltinShader(c.file, source, programs));
        EXPECT_EQ(c.programs, programs.size());
        Prismal::ShaderErrors errors;
        // The parsed tree belongs to the caller, which frees it with DestroyParsedShader at the
        // end of the loop body, after the last read of its name and sub-shaders.
        Prismal::ParsedShader* parsed = Prismal::ParseShaderText(source.data(), source.size(), 4, errors);
        ASSERT_NE(nullptr, parsed);
        EXPECT_FALSE(errors.HasErrors());
        EXPECT_STREQ(c.name, parsed->name.c_str());
        ASSERT_EQ(1u, parsed->subShaders.size());
        EXPECT_EQ(c.passes, parsed->subShaders[0]->passes.size());
        Prismal::DestroyParsedShader(parsed);
    }
    std::string source;
    std::vector<BuiltinProgramText> programs;
    // A file name outside the deferred set has to be refused with false, not answered with empty
    // text.
    EXPECT_FALSE(GetDeferredBuiltinShader("Internal-Clear.shader", source, programs));
}

// A variant is chosen by the keywords its program entry carries: a light
// program built for directional or screen-shadowed lights that does not carry
// the keyword is never picked (every light then draws as a point light).
TEST(DeferredBuiltinShaders, LightVariantsCarryTheKeywordsTheyAreBuiltFor)
{
    for (const DeferredBuiltinShaderCase& c : kDeferredBuiltinShaders)
    {
        std::string source;
        std::vector<BuiltinProgramText> programs;
        ASSERT_TRUE(GetDeferredBuiltinShader(c.file, source, programs));
        for (size_t i = 0; i < programs.size(); ++i)
        {
            SCOPED_TRACE(std::string(c.file) + " program " + std::to_string(i));
            const std::vector<std::string>& keywords = programs[i].keywords;
            for (const char* keyword : {"DIRECTIONAL", "SHADOWS_SCREEN"})
            {
                // Whether a program is built for a keyword is read from its own code, by looking
                // for the define line.
                const bool built = programs[i].code.find(std::string("#define ") + keyword) != std::string::npos;
                const bool carried = std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
                // Equality fails in both directions: a define without its keyword, and a keyword
                // whose define is absent. A program with neither passes.
                EXPECT_EQ(built, carried) << keyword;
                if (carried)
                {
                    // The quoted form is searched, since the source's sub-programs list their
                    // keywords as strings; a bare mention of the word would not count.
                    EXPECT_NE(std::string::npos, source.find(std::string("\"") + keyword + "\""))
                        << keyword << " is missing from the source's sub-programs";
                }
            }
        }
    }
}

TEST(DeferredBuiltinShaders, EveryProgramCompilesOnMesa)
{
    // The context must be open before any program is built, so a failure to open ends the test
    // here with the device's own message.
    MeshMesaDevice gl;
    ASSERT_TRUE(gl.IsOpen()) << gl.GetError();
    for (const DeferredBuiltinShaderCase& c : kDeferredBuiltinShaders)
    {
        std::string source;
        std::vector<BuiltinProgramText> programs;
        ASSERT_TRUE(GetDeferredBuiltinShader(c.file, source, programs));
        for (size_t i = 0; i < programs.size(); ++i)
        {
            // EXPECT rather than ASSERT lets the loop go on, so one run names every program that
            // fails to compile.
            EXPECT_TRUE(gl.BeginDraw(programs[i].code.c_str())) << c.file << " program " << i;
            gl.EndDraw();
        }
    }
    EXPECT_EQ(0, gl.GetGLErrorCount());
}
} // namespace
