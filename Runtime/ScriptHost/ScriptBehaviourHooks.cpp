/*
 * Connects a script behaviour to the GUI, render and audio modules through three global module
 * pointers, which the hooks test before use. AddToLists and RemoveFromLists link and unlink the
 * behaviour's nodes; DoGUI, CallRenderObject and RenderImageFilter are the ways back in, and they
 * check the script object and run the start step before the script method. The audio filter is
 * created on demand, kept in m_AudioFilter and given up in ReleaseHooks.
 */
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
ScriptGUIModule* g_GUIModule = nullptr;
ScriptRenderModule* g_RenderModule = nullptr;
ScriptAudioModule* g_AudioModule = nullptr;

bool IsActive(const ScriptBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActiveInHierarchy();
}

uint8_t HasAttribute(ScriptingMethod* method, const char* attributeName)
{
    // An attribute class that cannot be found counts as absent; the conditional covers the whole
    // && expression, so 1 needs both tests to hold.
    ScriptingClass* attribute = FindEngineManagedClassByName(attributeName);
    return attribute != nullptr && scripting::MethodHasAttribute(method, attribute) ? 1 : 0;
}

Component* CameraOf(const ScriptBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    // The class must match exactly, so a component of a class derived from it is not found.
    return gameObject != nullptr ? gameObject->FindComponentExactClassID(kClassCameraForImageFilters) : nullptr;
}
}

void SetScriptGUIModule(ScriptGUIModule* module)
{
    g_GUIModule = module;
}
ScriptGUIModule* GetScriptGUIModule()
{
    return g_GUIModule;
}
void SetScriptRenderModule(ScriptRenderModule* module)
{
    g_RenderModule = module;
}
ScriptRenderModule* GetScriptRenderModule()
{
    return g_RenderModule;
}
void SetScriptAudioModule(ScriptAudioModule* module)
{
    g_AudioModule = module;
}
ScriptAudioModule* GetScriptAudioModule()
{
    return g_AudioModule;
}

void ScriptBehaviour::AddToLists()
{
    if (Method(kSlotOnRenderObject) != nullptr)
    {
        // The render module's add is only declared to append, so the node is taken out first;
        // registering twice then leaves it in the list once.
        m_RenderObjectNode.Unlink();
        if (g_RenderModule != nullptr)
            g_RenderModule->AddRenderObjectNode(m_RenderObjectNode);
    }
    if (Method(kSlotOnGUI) != nullptr)
    {
        if (g_GUIModule == nullptr)
        {
            PrintfConsole("OnGUI function detected on ScriptBehaviour, but not called, because IMGUI module is stripped.\n");
            return;
        }
        m_GUIMode = g_GUIModule->GetGUIModeForClass(GetClass());
        g_GUIModule->AddGUIListNode(m_GUINode);
    }
}

void ScriptBehaviour::RemoveFromLists()
{
    m_GUINode.Unlink();
    m_RenderObjectNode.Unlink();
}

void* ScriptBehaviour::GetGUIState()
{
    if (m_GUIState == nullptr)
        m_GUIState = VELMO_NEW(ScriptGUIStateBlock, kMemScriptManager)();
    return m_GUIState;
}

// Answers 0 whenever OnGUI is not run: no script object, no method, a start step that reports
// false, or no GUI module. The module test comes last, so the state block can be created even
// without a module.
int ScriptBehaviour::DoGUI(int first, int second, int third)
{
    ScriptingMethod* method = Method(kSlotOnGUI);
    if (GetScriptObject() == nullptr || method == nullptr)
        return 0;
    if (!RunStartStep())
        return 0;
    void* state = GetGUIState();
    if (g_GUIModule == nullptr)
        return 0;
    return g_GUIModule->CallOnGUI(third, state, first, second, method, m_Methods[kSlotOnGUI].flags, GetInstanceID());
}

void ScriptBehaviour::CallRenderObject()
{
    ScriptingObject* instance = GetScriptObject();
    // The start step comes before the method and activity tests, so it also runs for a behaviour
    // without this method; testing activity afterwards takes in a change made by the start step
    // itself.
    if (instance == nullptr || !RunStartStep())
        return;
    if (ScriptingMethod* method = Method(kSlotOnRenderObject))
        if (IsActive(*this))
            CallDirect(method, instance);
}

void ScriptBehaviour::AttachImageFilter()
{
    // The filter needs the method, a camera on the same game object and the render module; the
    // audio line below runs whatever the outcome.
    if (ScriptingMethod* method = Method(kSlotOnRenderImage))
        if (Component* camera = CameraOf(*this))
            if (g_RenderModule != nullptr)
                g_RenderModule->AddImageFilter(*camera, ScriptImageFilter{this, &ScriptBehaviour::RenderImageFilter,
                                                                          HasAttribute(method, "ImageEffectTransformsToLDR"),
                                                                          HasAttribute(method, "ImageEffectOpaque")});
    SetAudioFilterBypass(false);
}

void ScriptBehaviour::DetachImageFilter()
{
    if (GetScriptObject() != nullptr && Method(kSlotOnRenderImage) != nullptr && g_RenderModule != nullptr)
        if (Component* camera = CameraOf(*this))
            g_RenderModule->RemoveImageFilter(*camera, ScriptImageFilter{this, &ScriptBehaviour::RenderImageFilter, 0, 0});
    SetAudioFilterBypass(true);
}

void ScriptBehaviour::RenderImageFilter(Object* object, Object* source, Object* destination)
{
    ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(object);
    if (!behaviour->IsRunnable() || behaviour->GetScriptObject() == nullptr || !behaviour->RunStartStep())
        return;
    ScriptingMethod* method = behaviour->Method(kSlotOnRenderImage);
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.object = behaviour->GetScriptObject();
    invocation.objectInstanceIDContextForException = behaviour->GetInstanceID();
    invocation.arguments.AddObject(GetManagedWrapper(source));
    invocation.arguments.AddObject(GetManagedWrapper(destination));
    invocation.Invoke();
}

void* ScriptBehaviour::GetAudioFilter()
{
    if (g_AudioModule == nullptr)
        return nullptr;
    // The method and activity tests guard creation only: an existing filter is still used after
    // the game object turns inactive. A failed creation leaves the field null, so the next call
    // tries again.
    if (m_AudioFilter == nullptr)
    {
        if (Method(kSlotOnAudioFilterRead) == nullptr || !IsActive(*this))
            return nullptr;
        m_AudioFilter = g_AudioModule->CreateScriptFilter(*this);
        if (m_AudioFilter == nullptr)
            return nullptr;
    }
    return g_AudioModule->GetFilterDSP(m_AudioFilter);
}

void* ScriptBehaviour::GetAudioFilterDSP()
{
    // Unlike GetAudioFilter, this never creates a filter.
    return g_AudioModule != nullptr && m_AudioFilter != nullptr ? g_AudioModule->GetFilterDSPSide(m_AudioFilter) : nullptr;
}

void ScriptBehaviour::SetAudioFilterBypass(bool bypass)
{
    if (g_AudioModule == nullptr)
        return;
    // Goes through GetAudioFilter, so changing the bypass can also create the filter.
    if (void* dsp = GetAudioFilter())
        g_AudioModule->SetDSPBypass(dsp, bypass);
}

void ScriptBehaviour::ReleaseHooks()
{
    RemoveFromLists();
    if (m_AudioFilter != nullptr && g_AudioModule != nullptr)
        g_AudioModule->ReleaseScriptFilter(m_AudioFilter);
    // Cleared in every case, so a second call finds nothing to release.
    m_AudioFilter = nullptr;
}

void FreeScriptGUIState(void* state)
{
    if (state == nullptr)
        return;
    auto* block = static_cast<ScriptGUIStateBlock*>(state);
    // The module's state lives in the block's storage, so its release has to run before the block
    // is deleted.
    if (block->release != nullptr)
        block->release(*block);
    VELMO_DELETE(block, kMemScriptManager);
}
