#pragma once
// The deferred paths' seams joined to the scene's systems: per-light shadow
// maps through the shadow code (the camera's cache, prepared jobs, the
// screen-space collection), the left-over depth through the camera depth
// pass, and the reflection probes (per-object blend info, the probe list and
// the default reflection). The forward pass reads the per-object probe block
// through the same probe seam. Empty entries only: hooks a test installed stay.
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/LightPass.h"

void InstallDeferredSceneServices();

// The joined entries, for tests.
bool RenderDeferredLightShadow(RenderLoop& loop, const ActiveLight& light, const MinMaxAABB& receivers,
                               bool receivesShadows, DeferredLightShadow& out);
void ReleaseDeferredLightShadow(RenderLoop& loop, DeferredLightShadow& shadow);
// The renderer's two probes and their blend (the default reflection when
// it uses no probes or there is no probe manager: the empty block).
void GetObjectReflectionProbeData(const VisibleNode& node, ReflectionProbeData& out);
void CollectDeferredReflectionProbes(dynamic_array<DeferredReflectionProbe, kMemTempAlloc>& out);
void GetDeferredDefaultReflection(TextureID& texture, Vector4f& hdr);
