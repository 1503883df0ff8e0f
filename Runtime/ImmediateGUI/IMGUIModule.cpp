#include "Runtime/ImmediateGUI/IMGUIModule.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ImmediateGUI/GUIRecords.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/GUIStyleBindings.h"
#include "Runtime/Scripting/ScriptClassCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
IMGUIModule* s_Module = nullptr;

const char kAssembly[] = "VelmoEngine.dll";
const char kNameSpace[] = "VelmoEngine";

void FillClasses(IMGUIScriptClasses& c)
{
    c.makeMasterEventCurrent = FindManagedMethod(kAssembly, kNameSpace, "Event", "Internal_MakeMasterEventCurrent");
    // Skins, styles and sliders join with their drafts; absent until then.
    c.guiSkin = FindManagedClass(kAssembly, kNameSpace, "GUISkin");
    c.guiStyle = FindManagedClass(kAssembly, kNameSpace, "GUIStyle");
    c.getGUITargetAttrValue = FindManagedMethod(kAssembly, kNameSpace, "GUITargetAttribute", "GetGUITargetAttrValue");
    c.endGUIFromException = FindManagedMethod(kAssembly, kNameSpace, "GUIUtility", "EndGUIFromException");
    c.beginGUI = FindManagedMethod(kAssembly, kNameSpace, "GUIUtility", "BeginGUI");
    c.endGUI = FindManagedMethod(kAssembly, kNameSpace, "GUIUtility", "EndGUI");
    c.sliderState = FindManagedClass(kAssembly, kNameSpace, "SliderState");
    c.guiContent = FindManagedClass(kAssembly, kNameSpace, "GUIContent");
    auto offset = [&c](const char* name) {
        ScriptingField* field = c.guiContent != nullptr ? scripting::GetFieldByName(c.guiContent, name) : nullptr;
        return field != nullptr ? scripting::GetFieldOffset(field) : -1;
    };
    c.contentText = offset("m_Text");
    c.contentImage = offset("m_Image");
    c.contentTooltip = offset("m_Tooltip");
    c.drawArgumentsMatch =
        CheckGUIDrawArgumentLayouts(FindManagedClass(kAssembly, kNameSpace, "Internal_DrawArguments"),
                                    FindManagedClass(kAssembly, kNameSpace, "Internal_DrawWithTextSelectionArguments"));
}

void InvokeWithInts(ScriptingMethod* method, const int* values, int count)
{
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    for (int i = 0; i < count; ++i)
        invocation.Arguments().AddInt(values[i]);
    invocation.Invoke();
}
}

const IMGUIScriptClasses* GetIMGUIScriptClasses()
{
    if (GetLoadedScriptImages().empty())
        return nullptr;
    return ScriptClassCache<IMGUIScriptClasses, &FillClasses>::Get();
}

bool IMGUIModule::DoOnGUI(int display, ControlIDList& list, int layoutType, int skinMode, ScriptingMethod* onGUI,
                          uint8_t methodFlags, int32_t instanceID)
{
    (void)methodFlags;
    Object* behaviour = FindObjectInMap(instanceID);
    ScriptingObject* instance = behaviour != nullptr ? behaviour->GetScriptObject() : nullptr;
    const IMGUIScriptClasses* classes = GetIMGUIScriptClasses();
    if (instance == nullptr || onGUI == nullptr || classes == nullptr || !IsValidGUIDisplay(display))
        return false;
    GUIState& state = GetGUIState(display);
    state.clip.Begin(state.CurrentEvent());
    state.BeginOnGUI(list);

    // An exception in BeginGUI is logged by the invocation; the pass goes on.
    const int begin[3] = {skinMode, instanceID, layoutType};
    InvokeWithInts(classes->beginGUI, begin, 3);

    ScriptingInvocationNoArgs call(onGUI);
    call.object = instance;
    call.objectInstanceIDContextForException = instanceID;
    call.logException = false;
    ScriptingObject* exception = nullptr;
    call.Invoke(&exception);

    if (exception == nullptr)
    {
        InvokeWithInts(classes->endGUI, &layoutType, 1);
        state.EndOnGUI();
        state.clip.End(state.CurrentEvent());
        return state.CurrentEvent().type == kGUIEventUsed;
    }

    bool handled = false;
    if (classes->endGUIFromException != nullptr)
    {
        ScriptingInvocation end(classes->endGUIFromException);
        end.Arguments().AddObject(exception);
        handled = end.InvokeBoolean();
    }
    state.clip.Clear();
    state.EndOnGUI();
    if (handled)
        return state.CurrentEvent().type == kGUIEventUsed;
    LogManagedException(exception, instanceID);
    return false;
}

int IMGUIModule::CallOnGUI(int displayIndex, void* guiState, int layoutType, int skinMode, ScriptingMethod* method,
                           uint8_t methodFlags, InstanceID behaviourID)
{
    if (guiState == nullptr)
        return 0;
    return DoOnGUI(displayIndex, ControlIDListInBlock(guiState), layoutType, skinMode, method, methodFlags, behaviourID) ? 1 : 0;
}

void IMGUIModule::AddGUIListener(BehaviourListNode& node)
{
    if (GUIManager* manager = GetGUIManagerPtr())
        manager->AddGUIListener(node);
}

int IMGUIModule::GetGUITargetDisplayMask(ScriptingClass* klass)
{
    const IMGUIScriptClasses* classes = GetIMGUIScriptClasses();
    if (klass == nullptr || classes == nullptr || classes->getGUITargetAttrValue == nullptr)
        return 1;
    ScriptingInvocation invocation(classes->getGUITargetAttrValue);
    invocation.Arguments().AddObject(scripting::GetTypeObjectOfClass(klass));
    invocation.Arguments().AddString("OnGUI");
    ScriptingObject* result = invocation.Invoke();
    if (result == nullptr || invocation.exception != nullptr)
        return 1;
    const int mask = *static_cast<int32_t*>(scripting::UnboxValue(result));
    return mask == -1 ? 1 : mask;
}

void CreateIMGUIModule()
{
    if (s_Module != nullptr)
        return;
    s_Module = VELMO_NEW(IMGUIModule, kMemEditorGui)();
    SetScriptGUIModule(s_Module);
    CreateGUIManager();
    // Skins stored before the custom styles had their prefix.
    RegisterFieldRename("GUISkin", "customStyles", "m_CustomStyles");
}

void DestroyIMGUIModule()
{
    if (s_Module == nullptr)
        return;
    DestroyGUIManager();
    FreeLiveGUIRecords();
    SetScriptGUIModule(nullptr);
    VELMO_DELETE(s_Module, kMemEditorGui);
    s_Module = nullptr;
}
