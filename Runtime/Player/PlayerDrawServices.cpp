// The script behaviours' image filters joined to their cameras.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"

namespace
{
// Every script filter runs the behaviour's "OnRenderImage"; the camera keeps
// it as an image effect.
void RunScriptImageFilter(Object* behaviour, RenderTexture* source, RenderTexture* destination)
{
    ScriptBehaviour::RenderImageFilter(behaviour, source, destination);
}

ImageFilter AsImageEffect(const ScriptImageFilter& filter)
{
    // Adding and removing both build their filter here, so the camera gets the same values for the
    // same script filter in both calls. The two numeric flags become booleans: 0 is false,
    // anything else true.
    return ImageFilter{filter.behaviour, &RunScriptImageFilter, filter.transformsToLDR != 0, filter.afterOpaque != 0};
}

class PlayerScriptRenderModule : public ScriptRenderModule
{
public:
    void AddRenderObjectNode(BehaviourListNode& node) override { GetRenderManager().AddOnRenderObject(node); }
    void AddImageFilter(Component& camera, const ScriptImageFilter& filter) override
    {
        // The script side only knows a Component; one that is not a camera is passed over without
        // a message.
        if (Camera* target = dynamic_cast<Camera*>(&camera))
            target->AddImageEffect(AsImageEffect(filter));
    }
    void RemoveImageFilter(Component& camera, const ScriptImageFilter& filter) override
    {
        if (Camera* target = dynamic_cast<Camera*>(&camera))
            target->RemoveImageEffect(AsImageEffect(filter));
    }
};
// Static, because SetScriptRenderModule is given its bare address and the object has to stay in
// place after the install call.
PlayerScriptRenderModule s_ScriptRenderModule;
}

void InvokeScriptRenderObject(Object& behaviour)
{
    // Only script behaviours join the render manager's render-object list.
    if (ScriptBehaviour* script = dynamic_cast<ScriptBehaviour*>(&behaviour))
        script->CallRenderObject();
}

void InstallScriptRenderModule()
{
    // A module that is already installed stays, so repeated calls change nothing and another
    // module set earlier wins.
    if (GetScriptRenderModule() == nullptr)
        SetScriptRenderModule(&s_ScriptRenderModule);
}
