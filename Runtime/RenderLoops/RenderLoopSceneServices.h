#pragma once
// The active scene's render settings as the render loop's sky and ambient:
// the skybox material is the settings' one (cameras have no skybox
// component), drawn with DrawSkybox; the forward path's ambient harmonics are
// the settings' rendering ambient probe. Empty entries only: hooks a test or
// another layer installed stay.

void InstallRenderLoopSceneServices();

// The render settings' skybox material, or null (no settings or no material).
class Camera;
class Material;
Material* FindRenderSettingsSkybox(Camera& camera);
// The settings' rendering ambient probe; zeros without settings.
void GetRenderSettingsAmbientSH(float out[27]);
