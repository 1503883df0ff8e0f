#pragma once
// The sample scene's procedural-material quad: a baked material (its
// texture's pixels stored, uploaded at load, never generated) of our own
// package.
#include "tools/DataBuilder/PlayerDataWriter.h"

class Component;
class Object;

void MakeSampleProceduralAssets(dynamic_array<Object*>& assets, InstanceID shader);
void AddSampleProceduralQuad(dynamic_array<PlayerDataGameObject>& scene);
// After the renderers got the sprite material: the quad's own, and its place.
void ConfigureSampleProcedural(Component& component);
