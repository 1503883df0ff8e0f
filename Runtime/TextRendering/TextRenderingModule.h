#pragma once
// The text-rendering module object in the player's ITextRendering slot, and
// the registration that brings fonts and the module into a build. Main thread.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Utilities/UTF16String.h"

namespace TextRenderingPrivate
{
class TextMeshGenerator;

class TextRenderingModule final : public TextRendering::ITextRendering
{
public:
    void ClearGeneratorCache() override;
    uint32_t GetCharacterCountThatFits(TextRendering::Font* font, const uint16_t* text, int length, int size,
                                       int style, float width) override;

    TextMeshGenerator* GetGenerator(const UTF16String& text, TextRendering::Font* font, int anchor, int alignment,
                                    bool richText, bool pixelSnapping, ColorRGBA32 colour, int size, float width,
                                    float tabSize, float lineSpacing, float gridScale, int style) override;
    Vector2f GetCursorPosition(const TextMeshGenerator& generator, const Rectf& rect, int index) override;
    int GetCursorIndexAtPosition(const TextMeshGenerator& generator, const Rectf& rect,
                                 const Vector2f& point) override;
};

// Creates the module, registers it in the slot and subscribes the font
// caches to scene loads and graphics device events; the engine's
// initialisation list runs it.
void CreateTextRenderingModule();
// Unregisters and frees the module and drops every cached text mesh.
void DestroyTextRenderingModule();
// Adds the two above to the engine's initialisation and shutdown lists.
void RegisterTextRenderingModuleCallbacks();
}

// Everything a build with text needs before the engine starts: the font
// class (128) and the module's start-up and shutdown. Idempotent.
void RegisterTextRenderingModule();
