#pragma once
// TextMesh (class 102): a text laid out in 3D. Its own mesh is rebuilt from a
// cached text generator, scaled by the character size and the font's pixel
// scale, and handed to the game object's MeshRenderer. Main thread.
#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Allocator/StlAllocator.h"

class Mesh;

namespace TextRenderingPrivate
{
class Font;
}

constexpr ClassID kClassTextMesh = 102;

class TextMesh : public Component
{
    VELMO_OBJECT_CLASS(TextMesh, Component, kClassTextMesh, false);

public:
    explicit TextMesh(MemoryLabel label);

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    // Lays the text out again (through the generator cache) into the own mesh.
    void ApplyToMesh();

    void SetText(const core_string& text) { m_Text = text; }
    const core_string& GetText() const { return m_Text; }
    void SetFont(TextRenderingPrivate::Font* font);
    TextRenderingPrivate::Font* GetFont() const;
    void SetOffsetZ(float offset) { m_OffsetZ = offset; }
    void SetAlignment(int alignment) { m_Alignment = int16_t(alignment); }
    void SetAnchor(int anchor) { m_Anchor = int16_t(anchor); }
    void SetCharacterSize(float size) { m_CharacterSize = size; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    void SetFontSize(int size) { m_FontSize = size; }
    void SetColor(ColorRGBA32 colour) { m_Color = colour; }
    // The run-time mesh; null before the first refresh.
    Mesh* GetMesh() const;

private:
    core_string m_Text;
    InstanceID m_Font = 0;
    float m_OffsetZ = 0.0f;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    ColorRGBA32 m_Color = ColorRGBA32(255, 255, 255, 255);
    bool m_RichText = true;
    // By ID: whoever tears objects down may delete the mesh first.
    InstanceID m_Mesh = 0;
};

// Rebuilds every text mesh; the text caches call it after fonts change.
void RebuildAllTextMeshes();
void RegisterTextMeshClassCallbacks();
