// Text layout against FreeType's own advances, same run. The engine lays out
// 10,000 characters of DejaVu Sans at 16 pixels (glyphs resident, wrapping at
// 800); the peer sums FT_Get_Advance (no hinting) over the same text. Target:
// at most 3x. Also reported: a best-fit generation (sizes 10 to 40) and
// requests against a cache of 500 generators.
//   build/bench/TextLayoutBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <string>
#include <vector>

#include "bench/BenchFont.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextGenerator.h"
#include "Runtime/TextRendering/TextLayout.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
using TextRenderingPrivate::Font;
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The 63-character phrase is repeated until the text is long enough and then cut. For 10,000
// characters, 159 copies give 10,017 and the last 17 are dropped; for 500, 8 copies give 504. The
// phrase is plain ASCII, so bytes and characters count the same.
std::string SampleText(size_t length)
{
    const std::string words = "The quick brown fox jumps over the lazy dog, 0123456789 times. ";
    std::string text;
    while (text.size() < length)
        text += words;
    text.resize(length);
    return text;
}

// Builds the engine state and the font on the first call and hands the same font to every
// benchmark. A null result is kept too, so after one failed device creation each later caller
// skips its run instead of trying again.
Font* Scene()
{
    static Font* font = []() -> Font* {
        if (!IsFastPropertyNameRegistryCreated())
            InitializeFastPropertyNameRegistry();
        InitializeObjectModelStatics();
        // The register calls come before InitializeAllClasses, which works on the classes
        // registered by then.
        RegisterBaseClassesClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterMeshesClassCallbacks();
        TextRenderingPrivate::RegisterFontClassCallbacks();
        InitializeAllClasses();
        ResetGraphicsCapabilities();
        SetGLESDisplaySize(64, 64);
        GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        if (device == nullptr)
            return nullptr;
        SetMainThreadGfxDevice(device);
        // The frame is begun once here and not ended in this setup, so the font is made and the
        // benchmarks run inside it.
        device->BeginFrame();
        // Size 16 is the size the layout benchmark asks for and the one the FreeType peer sets.
        Font* made = MakeBenchFont(kFontFile, "DejaVu Sans", 16);
        made->SetName("Bench Font");
        return made;
    }();
    return font;
}

void BM_Layout10000_Engine(benchmark::State& state)
{
    Font* font = Scene();
    if (font == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    const std::string sample = SampleText(10000);
    const UTF16String text(sample.c_str());
    // Four vertices per character plus four more, 40,004 for this text. The array is made outside
    // the loop, so its allocation is not timed.
    dynamic_array<UIVertex> vertices(sample.size() * 4 + 4);
    for (auto _ : state)
    {
        // A new layout object is made in each iteration, so its construction is part of the
        // measured time. Lines wrap at 800, while the height limit is the largest float, so no
        // line is cut off for lack of height.
        TextRenderingPrivate::TextLayout layout(text, *font, ColorRGBA32(255, 255, 255, 255), 16, 800.0f, 3.4028235e38f,
                                                false, 0, 1.0f, 1.0f, 1.0f, 1.0f, 0, 4, true, false, false, vertices);
        layout.Prepare();
        // The results go to DoNotOptimize so that the compiler cannot drop work whose outcome is
        // otherwise unused.
        benchmark::DoNotOptimize(layout.Layout());
        benchmark::DoNotOptimize(layout.GetBounds());
    }
}
BENCHMARK(BM_Layout10000_Engine)->Unit(benchmark::kMicrosecond);

void BM_Layout10000_FreeTypeAdvances(benchmark::State& state)
{
    // The library and the face are opened before the loop; only character lookups and advances are
    // timed.
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0)
    {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is one pixel, so 16 * 64 = 1024
    // means 16 pixels. A width of 0 means the same as the height.
    FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
    const std::string sample = SampleText(10000);
    for (auto _ : state)
    {
        // The advances are summed in FreeType's 16.16 fixed point, with no conversion to float in
        // the loop.
        FT_Fixed sum = 0;
        for (char c : sample)
        {
            FT_Fixed advance = 0;
            // The cast through uint8_t keeps a char of 128 or more from becoming a huge code point
            // where char is signed. The character map lookup is part of the peer's time.
            FT_Get_Advance(face, FT_Get_Char_Index(face, FT_ULong(uint8_t(c))), FT_LOAD_NO_HINTING, &advance);
            sum += advance;
        }
        benchmark::DoNotOptimize(sum);
    }
    // The face goes first, because FT_Done_FreeType also destroys the faces that still belong to
    // the library.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_Layout10000_FreeTypeAdvances)->Unit(benchmark::kMicrosecond);

void BM_BestFit(benchmark::State& state)
{
    Font* font = Scene();
    if (font == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    const std::string sample = SampleText(500);
    TextRenderingPrivate::TextGenerationSettings settings;
    settings.text = sample.c_str();
    settings.font = font;
    settings.fontSize = 16;
    // The fixed size of 16 lies inside the best-fit range, which spans 31 whole sizes from 10 to
    // 40.
    settings.bestFit = true;
    settings.bestFitMinSize = 10;
    settings.bestFitMaxSize = 40;
    settings.extents = Vector2f(400.0f, 300.0f);
    // One data object serves all iterations, so whatever it keeps between calls to Populate is
    // reused.
    TextRenderingPrivate::TextGeneratorData data;
    for (auto _ : state)
        benchmark::DoNotOptimize(data.Populate(settings));
    // Read after the loop, so it describes the state the last Populate left behind, not a sum over
    // the iterations.
    state.counters["tries"] = double(data.GetTriedSizes().size());
}
BENCHMARK(BM_BestFit)->Unit(benchmark::kMicrosecond);

// 500 cached generators; each iteration requests the last one made (the
// linear search walks the whole list).
void BM_CacheOf500(benchmark::State& state)
{
    Font* font = Scene();
    if (font == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    // The texts run from "label 0" to "label 499". All differ, so no request in the filling loop
    // can be met by an entry made for another text.
    std::vector<UTF16String> texts;
    for (int k = 0; k < 500; ++k)
        texts.emplace_back(("label " + std::to_string(k)).c_str());
    // Filling the cache happens before the timed loop. The arguments must stay equal to those of
    // the timed request below, or that request would measure making a generator instead of finding
    // one.
    for (const UTF16String& text : texts)
        TextRenderingPrivate::TextMeshGenerator::Get(text, font, 0, 0, false, true, ColorRGBA32(255, 255, 255, 255),
                                                     0, 0.0f, 4.0f, 1.0f, 1.0f, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextRenderingPrivate::TextMeshGenerator::Get(
            texts.back(), font, 0, 0, false, true, ColorRGBA32(255, 255, 255, 255), 0, 0.0f, 4.0f, 1.0f, 1.0f, 0));
    // The count has to be read before the generators are destroyed. It shows whether the cache
    // really held the intended number during the run.
    state.counters["generators"] = double(TextRenderingPrivate::GetCachedGeneratorCount());
    // Benchmark repetitions call this function again in the same process, so the cache is emptied
    // for the next run to fill.
    TextRenderingPrivate::DestroyAllCachedGenerators();
}
BENCHMARK(BM_CacheOf500)->Unit(benchmark::kMicrosecond);
}

