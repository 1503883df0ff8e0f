#pragma once
// The salon's tools as small procedural models: each stands upright on
// y = 0, centred on x, seen from -z (the salon camera looks along +z), in
// submeshes drawn in their own colours. The shelf shows them on its holders
// and the tools' held models show them at the finger.
#include <cstddef>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class Mesh;

// A comb: a spine over twelve teeth.
void BuildCombMesh(Mesh& mesh);
// Scissors: two crossed blades up, two finger rings down, the screw between.
void BuildScissorsMesh(Mesh& mesh);
// A hairbrush seen from the side: a handle, the head and its bristles to +x.
void BuildBrushMesh(Mesh& mesh);
// A spray bottle: the bottle, its trigger head and the nozzle to -x.
void BuildSprayBottleMesh(Mesh& mesh);
// A dye bottle: the bottle, its cap band and the pointed tip on top.
void BuildDyeBottleMesh(Mesh& mesh);
// A camera: the body with its top, the lens towards -z, the flash and the button.
void BuildCameraMesh(Mesh& mesh);
// A tray with a clip, a bow and a flower on it.
void BuildTrayMesh(Mesh& mesh);
// A dotting wand: a stick, its ball and three dots around the ball.
void BuildDotWandMesh(Mesh& mesh);
// The camera's print: a unit quad facing -z in white vertex colours, its
// texture upright and unmirrored as the salon camera sees it.
void BuildPhotoPrintMesh(Mesh& mesh);

constexpr size_t kToolMeshMaxParts = 4;

// A model: its builder, its parts' names and colours (one material each, in
// submesh order), and its working point (where the finger holds it).
struct ToolModel
{
    const char* name;
    void (*build)(Mesh& mesh);
    size_t partCount;
    const char* partNames[kToolMeshMaxParts];
    ColorRGBAf partColours[kToolMeshMaxParts];
    Vector3f tip;
};

extern const ToolModel kToolModels[];
extern const size_t kToolModelCount;
// The model of that name, or null.
const ToolModel* FindToolModel(const char* name);
