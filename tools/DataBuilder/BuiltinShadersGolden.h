#pragma once
// The golden test scene's own shaders, carried as built-in resources with
// their source and precompiled GLSL ES programs:
//   "Golden-Lit.shader"          textured, lit by the forward base pass (main
//                                light, ambient harmonics) and the forward add
//                                pass (one more light each), with a shadow
//                                caster pass and linear fog, a deferred pass
//                                filling the geometry buffers and the light
//                                pre-pass's base and final passes
//   "Golden-Transparent.shader"  unlit, texture times colour, alpha blended
//   "Golden-Skybox.shader"       six sided: one pass per face
struct StoredShaderFields;

bool IsGoldenShaderName(const char* name);
// The source and programs of the named golden shader; false when it is not
// one of them or the programs cannot be compressed.
bool FillGoldenShader(const char* name, StoredShaderFields& fields);
