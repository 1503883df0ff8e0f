// The draw services that need the pass channels' full record: passes of
// materials for camera rendering, and the mesh renderers' draws.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"

namespace
{
bool MaterialSetPass(InstanceID id, int pass, ShaderPassContext& context, ChannelAssigns& channels)
{
    Material* material = id != 0 ? ObjectCast<Material>(DereferenceInstanceID(id)) : GetDefaultMaterial();
    if (material == nullptr)
        return false;
    const ProgramVertexInputs* inputs = material->SetPass(pass, context, 0);
    if (inputs == nullptr)
        return false;
    static_cast<ProgramVertexInputs&>(channels) = *inputs;
    return true;
}
}

void InstallPlayerDrawServices()
{
    CameraRenderingServices& camera = GetCameraRenderingServices();
    if (camera.setPass == nullptr)
        camera.setPass = &MaterialSetPass;
    InstallMeshRendererDrawServices();
}
