#pragma once
// Draws a texture into a pixel rectangle of the current target with the
// device's current matrices: a plain quad, or a nine-slice grid whose borders
// keep their pixel size while the middle stretches. Geometry goes through the
// device's dynamic buffer and is drawn with every pass of the material (the
// caller's, or the built-in GUI texture material). Main thread only.
#include <cstdint>

#include "Runtime/Math/Rect.h"

class Material;
class ShaderPropertySheet;
class Texture;

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder, int rightBorder,
                    int topBorder, int bottomBorder, uint32_t color, Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, uint32_t color, Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                    int bottomBorder, uint32_t color, Material* material);

// Position (z = 0), the caller's colour unchanged, first texture coordinate.
struct GUITextureVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
// Writes the plain quad (4 vertices, 6 indices) or, with any border, the
// nine-slice grid (16 vertices, 54 indices) snapped to pixels; screen rows
// run opposite to texture rows. Answers the vertex count.
int WriteGUITextureGeometry(GUITextureVertex* vertices, uint16_t* indices, const Rectf& screenRect, int dataWidth,
                            int dataHeight, const Rectf& sourceRect, int leftBorder, int rightBorder, int topBorder,
                            int bottomBorder, uint32_t color);

// Sets _MainTex with the scale that shows only the data area of a texture
// the device stores padded to a power of two.
void ApplyGUITextureToSheet(ShaderPropertySheet& sheet, Texture* texture);

// The built-in GUI texture material, made on first use (null while the
// built-in shader is missing).
Material* GetGUITextureMaterial();
