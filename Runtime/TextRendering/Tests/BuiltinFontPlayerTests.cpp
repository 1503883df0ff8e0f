// The text module and the built-in font in the running player, on a data
// folder written by the data builder's writer; the engine runs in a child
// process of its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/Materials/Material.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
int s_Failures = 0;
// Counts a failure and carries on, so one run reports every failed check; the count decides the
// exit code at the end.
void Check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "check failed: %s\n", what);
        ++s_Failures;
    }
}

int RunBuiltinFont()
{
    using TextRenderingPrivate::Font;
    RuntimeInitialize();
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char pattern[] = "/tmp/velmo-font-XXXXXX";
    const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "";
    const std::string dataFolder = folder + "/Data";
    {
        // Declared in an inner block so that the engine string is destroyed before RuntimeCleanup
        // runs.
        core_string error;
        Check(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
        // Has to come before start-up, which fills the slot checked below.
        RegisterTextRenderingModule();
        Check(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        TextRendering::ITextRendering* module = GetTextRenderingModule();
        Check(module != nullptr, "start-up fills the text module's slot");
        Check(PlayerInitEngineGraphics(), "start-up with graphics");

        Font* font = GetBuiltinResource<Font>("Arial.ttf");
        Check(font != nullptr, "the built-in font loads");
        // A failed load counts as one failure instead of a null dereference in the checks that
        // follow.
        if (font != nullptr)
        {
            Check(font->IsDynamic() && font->GetFontSize() == 16, "it is dynamic, at 16 pixels");
            Check(!font->GetFontNames().empty() && font->GetFontNames()[0] == "DejaVu Sans", "it names DejaVu Sans");
            // The window is 0.925 to 0.931 of the 16-pixel size.
            Check(font->GetAscent() > 14.8f && font->GetAscent() < 14.9f, "its metrics come from the embedded face");
            Texture2D* texture = ObjectCast<Texture2D>(font->GetTexturePPtr().GetObjectUnchecked());
            Check(texture != nullptr && texture->GetDataWidth() == 256 && texture->GetTextureFormat() == kTexFormatAlpha8,
                  "its texture is the built-in texture row, made 256 x 256 of one byte per pixel");
            Check(font->GetDefaultMaterial().Get() != nullptr, "its material is the built-in material row");
            const UTF16String text("Hello");
            // Five letters at 16 pixels come nowhere near a width of 1000, so the whole text has
            // to fit.
            Check(module != nullptr &&
                      module->GetCharacterCountThatFits(font, text.GetText(), text.GetLength(), 0, 0, 1000.0f) == 5,
                  "the module measures text with it");
            // Relies on the measuring above, which puts the glyphs of "Hello" into the texture.
            Check(font->HasCharacterInTexture('H', 0, 0) && font->GetCharacterAdvance('H', 0, 0) > 0.0f,
                  "the measured glyphs are in its texture");
        }
        Check(PlayerCleanup(true), "shutdown");
        Check(GetTextRenderingModule() == nullptr, "shutdown empties the slot");
    }
    // With an error code the removal does not throw, and a folder left behind does not fail the
    // test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    RuntimeCleanup();
    // Written to stderr because the death test matches its pattern against the child's stderr.
    std::fprintf(stderr, s_Failures == 0 ? "LIFECYCLE OK\n" : "LIFECYCLE FAILED\n");
    return s_Failures == 0 ? 0 : 1;
}

TEST(BuiltinFontPlayer, TheDataBuildersFontMeasuresTextInThePlayer)
{
    // This style runs the test binary again for the child, so the engine starts in a fresh process
    // rather than in a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only if the exit code is 0 and the success line was printed; a crash part-way fails
    // both.
    EXPECT_EXIT(std::exit(RunBuiltinFont()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
}
