#pragma once
// What every GUI draw goes through: the 16 x 16 clip texture (a transparent
// one-texel ring round 196 opaque texels) and the two clip materials whose
// shaders cut drawing off where the clip-texture matrix puts a point on a
// transparent texel; the default font and skin; textures with borders and
// text from a cached generator. Resources are made on first use and kept for
// the run (the two remembered by instance ID are looked up again when they
// no longer resolve). Main thread only.
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class GUIStyle;
class Material;
class Object;
class Texture;
class Texture2D;
namespace TextRendering
{
class Font;
}
namespace TextRenderingPrivate
{
class TextMeshGenerator;
}

enum
{
    kGUIClipTextureSize = 16,
    kGUIResourceHideFlags = 61,
};

// Makes the clip texture once and sets it as the global "_GUIClipTexture".
Texture2D* GetGUIClipTexture();
// The clip materials (null while their built-in shader is missing; the
// material system's fallback shader then stands in when it exists).
Material* GetGUITextureClipMaterial();
Material* GetGUITextClipMaterial();

// The built-in "Arial.ttf"; null (logged) when it is missing.
TextRendering::Font* GetDefaultGUIFont();
// The built-in "GameSkin/GameSkin.guiskin" behaviour, or null.
Object* GetDefaultGUISkin();
// The font of GUIStyle.SetDefaultFont (0 = none).
void SetScriptDefaultGUIFont(InstanceID font);
InstanceID GetScriptDefaultGUIFont();

// The whole texture into the rectangle with fixed borders (nine-slice),
// through the texture clip material.
void DrawGUITextureWithBorders(const Rectf& rect, Texture* texture, const ColorRGBAf& color, int left, int right,
                               int top, int bottom);
// The built-in white texture into the rectangle (cursor, selection, underline).
void DrawGUIRectangle(const Rectf& rect, const ColorRGBAf& color);
// The generator's mesh at its origin in the rectangle, through the text clip
// material with the style's font texture.
void DrawGUIText(const GUIStyle& style, const Rectf& rect, TextRenderingPrivate::TextMeshGenerator& generator,
                 const ColorRGBAf& color);
// The same with the style's font already resolved (GUIStyle::GetFont), for a
// draw that has looked it up for the generator.
void DrawGUIText(TextRendering::Font* font, const Rectf& rect, TextRenderingPrivate::TextMeshGenerator& generator,
                 const ColorRGBAf& color);
// Where the generator's text starts in the rectangle, by its anchor.
Vector2f GetTextOrigin(const TextRenderingPrivate::TextMeshGenerator& generator, const Rectf& rect);

// What a draw asked for, as a recorder sees it: the rectangle in GUI
// points, the 8-bit colour, the texture (0 for text), the four borders, and
// the clip rectangle current at the draw.
struct GUIDrawRecord
{
    Rectf rect;
    ColorRGBA32 color;
    InstanceID texture;
    int left, right, top, bottom;
    Rectf clip;
    bool text;
};
// While a recorder is set, draws are handed to it instead of the device
// (logic tests without a device); null restores drawing.
typedef void (*GUIDrawRecorder)(const GUIDrawRecord& record, void* userData);
void SetGUIDrawRecorder(GUIDrawRecorder recorder, void* userData);
