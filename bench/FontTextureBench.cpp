// Glyph requests of a dynamic font against FreeType called directly, in the
// same run. The engine requests the 95 printable ASCII characters of DejaVu
// Sans at 16 pixels into a fresh 256 x 256 texture on Mesa's OpenGL ES: as
// the OpenGL ES device asks, glyphs written into the texture's CPU image and
// the image uploaded once; and, for comparison, each glyph uploaded as a
// sub-rectangle. The peer loads, renders and copies the same glyphs with
// FreeType alone into a CPU buffer. Target: at most 1.5x. The floor of the
// engine's work is that peer plus the one upload of the texture (a row of its
// own); the per-glyph uploads are measured with raw GL calls too. Also
// reported: a request whose glyphs are all resident (per character), and a
// request at 120 pixels that grows the texture from 256 x 256 to 1024 x 1024.
//   build/bench/FontTextureBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<UTF16Char> PrintableAscii()
{
    std::vector<UTF16Char> text;
    for (UTF16Char c = 32; c < 127; ++c)
        text.push_back(c);
    return text;
}

struct FontScene
{
    GfxDeviceGLES* device = nullptr;
    TextRenderingPrivate::Font* font = nullptr;
    // Growth leaves a font with larger packing blocks: it gets its own font.
    TextRenderingPrivate::Font* growingFont = nullptr;
};

TextRenderingPrivate::Font* MakeFont()
{
    using TextRenderingPrivate::Font;
    Font* font = static_cast<Font*>(ProduceObject(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    font->ResetToDefaults();
    font->SetName("Bench Font");
    font->SetConvertCase(TextRenderingPrivate::kDynamicFontConvertCase);
    font->SetFontSize(16);
    // Named as the built-in font is.
    font->GetFontNames().push_back("DejaVu Sans");
    std::ifstream in(kFontFile, std::ios::binary);
    font->GetFontData().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Texture2D* texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->ResetToDefaults();
    font->SetTexturePPtr(PPtr<Texture>(texture));
    font->InitializeAfterLoad(kAwakeFromLoad);
    return font;
}

FontScene* Scene()
{
    static FontScene* scene = [] {
        // The engine's allocators as the player installs them at start-up:
        // without them every labelled block takes the locked fallback heap.
        SetCurrentThreadAsMainThread();
        MemoryManager::ThreadInitialize();
        FontScene* made = new FontScene;
        if (!IsFastPropertyNameRegistryCreated())
            InitializeFastPropertyNameRegistry();
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterTexturesClassCallbacks();
        TextRenderingPrivate::RegisterFontClassCallbacks();
        InitializeAllClasses();
        ResetGraphicsCapabilities();
        SetGLESDisplaySize(64, 64);
        made->device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        if (made->device == nullptr)
            return made;
        SetMainThreadGfxDevice(made->device);
        made->device->BeginFrame();

        made->font = MakeFont();
        made->growingFont = MakeFont();
        return made;
    }();
    return scene->device != nullptr && scene->font != nullptr ? scene : nullptr;
}

void FreshTexture(TextRenderingPrivate::Font& font, uint32_t size)
{
    font.SetTexSize(size, size);
    font.ResetCachedTexture();
    glFinish();
}

// Engine rows with glyphs written on the CPU (the OpenGL ES device's setting)
// or uploaded one rectangle each.
void RequestPrintableAscii(benchmark::State& state, bool onCPU)
{
    FontScene* scene = Scene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    GetGraphicsCapabilities().cpuFontTextures = onCPU;
    const std::vector<UTF16Char> text = PrintableAscii();
    for (auto _ : state)
    {
        state.PauseTiming();
        FreshTexture(*scene->font, 256);
        state.ResumeTiming();
        scene->font->RequestCharactersInTexture(text.data(), int(text.size()), 0, 0, nullptr, 1.0f);
        glFinish();
    }
    state.counters["glyphs"] = double(scene->font->GetCharacterRects().size());
    GetGraphicsCapabilities().cpuFontTextures = true;
}

void BM_RequestPrintableAscii_Engine(benchmark::State& state)
{
    RequestPrintableAscii(state, true);
}
BENCHMARK(BM_RequestPrintableAscii_Engine)->Unit(benchmark::kMicrosecond);

void BM_RequestPrintableAscii_EnginePerGlyphUpload(benchmark::State& state)
{
    RequestPrintableAscii(state, false);
}
BENCHMARK(BM_RequestPrintableAscii_EnginePerGlyphUpload)->Unit(benchmark::kMicrosecond);

// The engine's rendering alone (faces on the labelled allocator, no
// packing or texture writes): the part of the request FreeType does.
void BM_RenderGlyphsOnly_Engine(benchmark::State& state)
{
    FontScene* scene = Scene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    const std::vector<UTF16Char> text = PrintableAscii();
    for (auto _ : state)
    {
        for (UTF16Char c : text)
        {
            TextRenderingPrivate::GlyphBitmap glyph;
            scene->font->RenderGlyph(c, 0, 0, 1.0f, glyph);
            benchmark::DoNotOptimize(glyph.pixels);
        }
    }
}
BENCHMARK(BM_RenderGlyphsOnly_Engine)->Unit(benchmark::kMicrosecond);

// The peer's work: every glyph loaded and rendered by FreeType and copied
// into a 256 x 256 buffer, shelf-placed (left to right, a new row when the
// line is full).
void RenderShelved(FT_Face face, const std::vector<UTF16Char>& text, std::vector<uint8_t>& texture)
{
    FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
    int x = 0, y = 0, rowHeight = 0;
    for (UTF16Char c : text)
    {
        if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0)
            continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (x + int(bitmap.width) + 1 > 256)
        {
            x = 0;
            y += rowHeight + 1;
            rowHeight = 0;
        }
        for (unsigned row = 0; row < bitmap.rows && y + int(row) < 256; ++row)
            std::memcpy(&texture[size_t(y + int(row)) * 256 + size_t(x)], bitmap.buffer + row * bitmap.pitch, bitmap.width);
        x += int(bitmap.width) + 1;
        rowHeight = std::max(rowHeight, int(bitmap.rows));
    }
}

// FreeType on its own, or followed by one upload of the whole buffer into a
// GL texture of one byte per texel (the floor of the engine's CPU-side work).
void FreeTypeDirect(benchmark::State& state, bool upload)
{
    if (upload && Scene() == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0)
    {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    GLuint name = 0;
    if (upload)
    {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 256, 256, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        glFinish();
    }
    std::vector<uint8_t> texture(256 * 256);
    const std::vector<UTF16Char> text = PrintableAscii();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::memset(texture.data(), 0, texture.size());
        state.ResumeTiming();
        RenderShelved(face, text, texture);
        if (upload)
        {
            glBindTexture(GL_TEXTURE_2D, name);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 256, GL_RED, GL_UNSIGNED_BYTE, texture.data());
            glFinish();
        }
        benchmark::DoNotOptimize(texture.data());
    }
    if (upload)
        glDeleteTextures(1, &name);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_RequestPrintableAscii_FreeTypeDirect(benchmark::State& state)
{
    FreeTypeDirect(state, false);
}
BENCHMARK(BM_RequestPrintableAscii_FreeTypeDirect)->Unit(benchmark::kMicrosecond);

void BM_RequestPrintableAscii_FloorFreeTypeAndOneUpload(benchmark::State& state)
{
    FreeTypeDirect(state, true);
}
BENCHMARK(BM_RequestPrintableAscii_FloorFreeTypeAndOneUpload)->Unit(benchmark::kMicrosecond);

// The same glyphs uploaded one rectangle each into a texture of one byte per
// texel with raw GL calls on the engine's context: the work the engine does
// less its own packing and bookkeeping.
void BM_RequestPrintableAscii_FreeTypeAndGLDirect(benchmark::State& state)
{
    if (Scene() == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0)
    {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 256, 256, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    std::vector<uint8_t> zeros(256 * 256, 0);
    const std::vector<UTF16Char> text = PrintableAscii();
    for (auto _ : state)
    {
        state.PauseTiming();
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 256, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
        glFinish();
        state.ResumeTiming();
        FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
        int x = 0, y = 0, rowHeight = 0;
        for (UTF16Char c : text)
        {
            if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0)
                continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            if (x + int(bitmap.width) + 1 > 256)
            {
                x = 0;
                y += rowHeight + 1;
                rowHeight = 0;
            }
            if (bitmap.width * bitmap.rows != 0 && bitmap.pitch == int(bitmap.width))
                glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, int(bitmap.width), int(bitmap.rows), GL_RED, GL_UNSIGNED_BYTE,
                                bitmap.buffer);
            x += int(bitmap.width) + 1;
            rowHeight = std::max(rowHeight, int(bitmap.rows));
        }
        glFinish();
    }
    glDeleteTextures(1, &texture);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_RequestPrintableAscii_FreeTypeAndGLDirect)->Unit(benchmark::kMicrosecond);

// Every glyph already in the texture: the request only looks them up.
void BM_RequestResidentPerCharacter_Engine(benchmark::State& state)
{
    FontScene* scene = Scene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    const std::vector<UTF16Char> text = PrintableAscii();
    FreshTexture(*scene->font, 256);
    scene->font->RequestCharactersInTexture(text.data(), int(text.size()), 0, 0, nullptr, 1.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            scene->font->RequestCharactersInTexture(text.data(), int(text.size()), 0, 0, nullptr, 1.0f));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RequestResidentPerCharacter_Engine)->Unit(benchmark::kNanosecond);

// The printable characters at 120 pixels do not fit 256 x 256: the request
// refills and grows the texture until they fit in 1024 x 1024.
void BM_RequestGrowingTo1024_Engine(benchmark::State& state)
{
    FontScene* scene = Scene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    const std::vector<UTF16Char> text = PrintableAscii();
    for (auto _ : state)
    {
        state.PauseTiming();
        scene->growingFont->SetTexSize(256, 256);
        FreshTexture(*scene->growingFont, 256);
        state.ResumeTiming();
        scene->growingFont->RequestCharactersInTexture(text.data(), int(text.size()), 120, 0, nullptr, 1.0f);
        glFinish();
    }
    state.counters["width"] = double(scene->growingFont->GetTexWidth());
    state.counters["height"] = double(scene->growingFont->GetTexHeight());
}
BENCHMARK(BM_RequestGrowingTo1024_Engine)->Unit(benchmark::kMillisecond);
}
