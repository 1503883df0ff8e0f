#include "Runtime/TextRendering/TextRenderingModule.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/TextRendering/Font.h"

namespace TextRenderingPrivate
{
namespace
{
TextRenderingModule* s_Module = nullptr;

void DestroyAllCachedGenerators()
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
        DestroyAllCachedGenerators();
}

void DoNothing()
{
}
}

void TextRenderingModule::ClearGeneratorCache()
{
    DestroyAllCachedGenerators();
}

uint32_t TextRenderingModule::GetCharacterCountThatFits(TextRendering::Font* publicFont, const uint16_t* text,
                                                        int length, int size, int style, float width)
{
    Font* font = static_cast<Font*>(publicFont);
    if (font == nullptr || text == nullptr || length <= 0)
        return 0;
    font->RequestCharactersInTexture(text, length, 0, 0, nullptr, 1.0f);
    float sum = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const float advance = font->GetCharacterAdvance(text[i], size, style);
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
    if (!events.didLoadScene.IsRegistered(&DestroyAllCachedGenerators))
        events.didLoadScene.Register(&DestroyAllCachedGenerators);
    if (!events.graphicsDeviceEvent.IsRegistered(&OnGraphicsDeviceEvent))
        events.graphicsDeviceEvent.Register(&OnGraphicsDeviceEvent);
}

void DestroyTextRenderingModule()
{
    if (s_Module == nullptr)
        return;
    SetTextRenderingModule(nullptr);
    VELMO_DELETE(s_Module, kMemFont);
    s_Module = nullptr;
    GlobalEventCallbacks& events = GetGlobalEventCallbacks();
    events.didLoadScene.Unregister(&DestroyAllCachedGenerators);
    events.graphicsDeviceEvent.Unregister(&OnGraphicsDeviceEvent);
    DestroyAllCachedGenerators();
}

void RegisterTextRenderingModuleCallbacks()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    if (callbacks.initialize.IsRegistered(&CreateTextRenderingModule))
        return;
    callbacks.initialize.Register(&CreateTextRenderingModule);
    callbacks.second.Register(&DoNothing);
    callbacks.cleanup.Register(&DestroyTextRenderingModule);
}
}

void RegisterTextRenderingModule()
{
    TextRenderingPrivate::RegisterFontClassCallbacks();
    TextRenderingPrivate::RegisterTextRenderingModuleCallbacks();
}
