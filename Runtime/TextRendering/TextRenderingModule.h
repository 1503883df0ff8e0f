#pragma once
// The text-rendering module object, the slot that holds it while the module
// runs, and the classes and internal calls a build with text registers. The
// player starts and stops the module (Runtime/Player/PlayerModules.h). Main
// thread.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/UTF16String.h"

namespace TextRenderingPrivate
{
class TextMeshGenerator;
}

namespace TextRendering
{
class Font;
// What the player and the immediate-mode GUI ask of text rendering.
class ITextRendering
{
public:
    virtual ~ITextRendering() {}
    // Deletes every cached text mesh (shutdown, before the remaining objects
    // are destroyed).
    virtual void ClearGeneratorCache() = 0;
    // How many characters of the UTF-16 text fit in width at the size and
    // style: the length when all do, 0xFFFFFFFF when a character has no
    // advance there. Null font: the built-in font.
    virtual uint32_t GetCharacterCountThatFits(Font* font, const uint16_t* text, int length, int size, int style,
                                               float width) = 0;
    // The cached text mesh of a request, valid this frame and the 5 after it.
    // Null font: the built-in font; null when that is missing too.
    virtual TextRenderingPrivate::TextMeshGenerator* GetGenerator(const UTF16String& text, Font* font, int anchor,
                                                                  int alignment, bool richText, bool pixelSnapping,
                                                                  ColorRGBA32 colour, int size, float width,
                                                                  float tabSize, float lineSpacing, float gridScale,
                                                                  int style) = 0;
    // A character's cursor, and the character at a point, with the text
    // placed in the rectangle.
    virtual Vector2f GetCursorPosition(const TextRenderingPrivate::TextMeshGenerator& generator, const Rectf& rect,
                                       int index) = 0;
    virtual int GetCursorIndexAtPosition(const TextRenderingPrivate::TextMeshGenerator& generator, const Rectf& rect,
                                         const Vector2f& point) = 0;
};
}

// The running module, or null while none runs (callers skip text then). The
// slot does not own the object; null clears it.
TextRendering::ITextRendering* GetTextRenderingModule();
void SetTextRenderingModule(TextRendering::ITextRendering* module);

namespace TextRenderingPrivate
{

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

// Creates the module, puts it in the slot and subscribes the font caches to
// scene loads and graphics device events; the engine's initialisation runs it.
void CreateTextRenderingModule();
// Empties the slot, frees the module and drops every cached text mesh.
void DestroyTextRenderingModule();
}

// The font (128) and text mesh classes and the text internal calls, before
// the engine starts.
void RegisterTextRenderingClasses();
