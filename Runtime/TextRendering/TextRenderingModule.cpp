/*
 * Starts and stops text rendering and forwards its requests. CreateTextRenderingModule allocates
 * the single module, publishes it in the slot and hooks the caches to scene loads and device
 * events. Generator and cursor calls then pass straight to TextMeshGenerator, while the width
 * measurement asks the font itself. Clearing goes through the destroyAllCachedGenerators
 * callbacks, so it reaches the generators only while DestroyAllCachedGenerators is registered
 * there.
 */
#include "Runtime/TextRendering/TextRenderingModule.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextBindings.h"
#include "Runtime/TextRendering/TextMesh.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"

namespace TextRenderingPrivate
{
namespace
{
// s_Module owns the object; s_Slot is only what callers are given and can be set independently of
// it.
TextRenderingModule* s_Module = nullptr;
TextRendering::ITextRendering* s_Slot = nullptr;

void ClearTextCaches()
{
    GetTextCacheCallbacks().destroyAllCachedGenerators.Invoke();
}

// A new device holds none of the glyphs: every dynamic font refills its
// texture. A device going away takes the text meshes' buffers with it.
void OnGraphicsDeviceEvent(int eventKind, int)
{
    if (eventKind == 0)
        RebuildAllDynamicFonts();
    else if (eventKind == 1)
        ClearTextCaches();
}

}

void TextRenderingModule::ClearGeneratorCache()
{
    ClearTextCaches();
}

TextMeshGenerator* TextRenderingModule::GetGenerator(const UTF16String& text, TextRendering::Font* font, int anchor,
                                                     int alignment, bool richText, bool pixelSnapping,
                                                     ColorRGBA32 colour, int size, float width, float tabSize,
                                                     float lineSpacing, float gridScale, int style)
{
    // A null font stays null through the cast, so Get picks the built-in font.
    return TextMeshGenerator::Get(text, static_cast<Font*>(font), anchor, alignment, richText, pixelSnapping, colour,
                                  size, width, tabSize, lineSpacing, gridScale, style);
}

Vector2f TextRenderingModule::GetCursorPosition(const TextMeshGenerator& generator, const Rectf& rect, int index)
{
    return TextMeshGenerator::GetCursorPosition(generator, rect, index);
}

int TextRenderingModule::GetCursorIndexAtPosition(const TextMeshGenerator& generator, const Rectf& rect,
                                                  const Vector2f& point)
{
    return TextMeshGenerator::GetCursorIndexAtPosition(generator, rect, point);
}

uint32_t TextRenderingModule::GetCharacterCountThatFits(TextRendering::Font* publicFont, const uint16_t* text,
                                                        int length, int size, int style, float width)
{
    Font* font = static_cast<Font*>(publicFont);
    if (font == nullptr || text == nullptr || length <= 0)
        return 0;
    font->RequestCharactersInTexture(text, length, 0, 0, nullptr, 1.0f);
    float sum = 0.0f;
    // Each UTF-16 unit is measured by itself. With advances of 10 and a width of 25, the sum
    // reaches 30 at i = 2, so 2 characters fit. A sum equal to the width still fits.
    for (int i = 0; i < length; ++i)
    {
        const float advance = font->GetCharacterAdvance(text[i], size, style);
        // Tested before the width, but only as far as the loop gets: a character without an
        // advance beyond the cut goes unnoticed.
        if (advance == 0.0f)
            return 0xFFFFFFFFu;
        sum += advance;
        if (sum > width)
            return static_cast<uint32_t>(i);
    }
    return static_cast<uint32_t>(length);
}

void CreateTextRenderingModule()
{
    if (s_Module != nullptr)
        return;
    s_Module = VELMO_NEW(TextRenderingModule, kMemFont)();
    SetTextRenderingModule(s_Module);
    GlobalEventCallbacks& events = GetGlobalEventCallbacks();
    // Each subscription is checked first, so a callback that is already present does not run twice
    // per event.
    if (!events.didLoadScene.IsRegistered(&ClearTextCaches))
        events.didLoadScene.Register(&ClearTextCaches);
    CallbackArray<void()>& cached = GetTextCacheCallbacks().destroyAllCachedGenerators;
    if (!cached.IsRegistered(&DestroyAllCachedGenerators))
        cached.Register(&DestroyAllCachedGenerators);
    if (!events.graphicsDeviceEvent.IsRegistered(&OnGraphicsDeviceEvent))
        events.graphicsDeviceEvent.Register(&OnGraphicsDeviceEvent);
}

void DestroyTextRenderingModule()
{
    if (s_Module == nullptr)
        return;
    // The slot is emptied before the object is freed, so callers cannot pick up a dangling pointer
    // from it.
    SetTextRenderingModule(nullptr);
    VELMO_DELETE(s_Module, kMemFont);
    s_Module = nullptr;
    GlobalEventCallbacks& events = GetGlobalEventCallbacks();
    events.didLoadScene.Unregister(&ClearTextCaches);
    events.graphicsDeviceEvent.Unregister(&OnGraphicsDeviceEvent);
    // This must come before the unregistering below: the clear reaches DestroyAllCachedGenerators
    // through that very callback, and without it the cached generators would stay in the list.
    ClearTextCaches();
    GetTextCacheCallbacks().destroyAllCachedGenerators.Unregister(&DestroyAllCachedGenerators);
}
} // namespace TextRenderingPrivate

TextRendering::ITextRendering* GetTextRenderingModule()
{
    return TextRenderingPrivate::s_Slot;
}

void SetTextRenderingModule(TextRendering::ITextRendering* module)
{
    TextRenderingPrivate::s_Slot = module;
}

void RegisterTextRenderingClasses()
{
    TextRenderingPrivate::RegisterFontClassCallbacks();
    RegisterTextMeshClassCallbacks();
    RegisterTextBindings();
}
