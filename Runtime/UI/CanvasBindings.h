#pragma once
// The canvas renderer's colour, mesh, materials and texture, and the
// default UI material: their internal calls, registered with the script API's
// before the script runtime starts.
void RegisterCanvasBindings();
