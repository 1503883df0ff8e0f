#pragma once
// The second GPU API's programs of the builtin shaders: a vertex program
// (position, colour and first texture coordinate at input slots 12 to 14,
// the model-view-projection matrix in its constant block) and a fragment
// program, as blob entries after the GLSL one.
#include <cstdint>
#include <vector>

// The entries of blob indices 1 (vertex) and 2 (fragment); textured: the
// fragment program samples "_MainTex" at unit 0.
std::vector<std::vector<uint8_t>> MetalProgramEntries(bool textured);

// The same for the GUI's two clip shaders: the vertex program also passes
// the clip-texture coordinate, the fragment program samples "_MainTex" at
// unit 0 and "_GUIClipTexture" at unit 1 and takes "_Color".
std::vector<std::vector<uint8_t>> MetalGUIClipProgramEntries();

// The program blocks of a pass: each stage lists the GLSL entry and its
// entry of the second API; the device's renderer picks the one it can use.
extern const char* const kProgramsWithMetal;
