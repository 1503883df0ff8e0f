// The GUI manager's dispatch and the script side's event and utility, driven
// over probe behaviours in the embedded runtime: the engine and probe
// assemblies load once per process, with the module created as the engine
// creates it.
#include <filesystem>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const char kProbe[] = "ImmediateGUIProbe.dll";

class ImmediateGUIEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        RuntimeInitialize();
        RegisterTextRenderingModule();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        InitializeMessageRegistry();
        char folderTemplate[] = "/tmp/ImmediateGUITests.XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        m_Folder = folderTemplate;
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", m_Folder / "VelmoEngine.dll");
        std::filesystem::copy_file(IMMEDIATE_GUI_PROBE_ASSEMBLY, m_Folder / kProbe);
        RegisterScriptBindings();
        RegisterIMGUIBindings();
        ASSERT_TRUE(InitializeScriptHost(m_Folder.c_str()));
        m_Manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back(kProbe);
        m_Manager->SetAssemblyNames(names);
        LogCapture log;
        m_Manager->InitializeAfterLoad(kAwakeDefault);
        for (const LogCapture::Entry& entry : log.GetEntries())
            ADD_FAILURE() << entry.message.c_str();
        if (GetDelayedCallManagerPtr() == nullptr)
        {
            m_Calls = ProduceObject(kClassDelayedCallManager, 0, kMemManager, kCreateObjectDefault);
            SetManagerInContext(kDelayedCallManagerSlot, m_Calls);
        }
        CreateIMGUIModule();
    }
    void TearDown() override
    {
        DestroyIMGUIModule();
        if (m_Calls != nullptr)
        {
            SetManagerInContext(kDelayedCallManagerSlot, nullptr);
            DeleteObject(m_Calls);
        }
        DeleteObject(m_Manager);
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
        // The layout states the GUI's statics keep (with their native offset
        // records) are only given back when the runtime shuts down.
        ShutdownScriptHost();
    }

private:
    std::filesystem::path m_Folder;
    ScriptManager* m_Manager = nullptr;
    Object* m_Calls = nullptr;
};
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new ImmediateGUIEnvironment);

ScriptingClass* ProbeClass(const char* name)
{
    ScriptingClass* klass = FindManagedClass(kProbe, "VelmoGUIProbe", name);
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

core_string TakeCalls()
{
    ScriptingInvocation invocation(kProbe, "VelmoGUIProbe", "Calls", "Take");
    return scripting::ManagedStringToString(invocation.Invoke());
}

void CallProbe(const char* method, ScriptingArguments arguments)
{
    ScriptingInvocation invocation(kProbe, "VelmoGUIProbe", "Probes", method);
    invocation.arguments = arguments;
    invocation.Invoke();
    ASSERT_EQ(invocation.exception, nullptr) << method;
}

InputEvent MakeEvent(int type, float x = 10.0f, float y = 10.0f, int display = 0)
{
    InputEvent event = InputEvent::Cleared(display);
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    return event;
}

InputEvent KeyDown(uint16_t character, int modifiers)
{
    InputEvent event = MakeEvent(kGUIEventKeyDown);
    event.character = character;
    event.modifiers = modifiers;
    return event;
}

// Game objects with probe behaviours, destroyed after each test.
class GUIDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TakeCalls();
        UseType(-1);
    }
    void TearDown() override
    {
        for (InstanceID id : m_Made)
            if (auto* gameObject = static_cast<GameObject*>(FindObjectInMap(id)))
                DestroyGameObjectHierarchy(*gameObject);
        m_Made.clear();
        GetGUIEventQueue().Clear();
        GetSharedGUIState().hotControl = 0;
        TakeCalls();
    }

    ScriptBehaviour* Add(const char* className, const char* label)
    {
        GameObject* gameObject = CreateGameObjectWithHideFlags(label, true, 0, "Transform", nullptr);
        m_Made.push_back(gameObject->GetInstanceID());
        core_string error;
        auto* behaviour = static_cast<ScriptBehaviour*>(
            AddComponentWithRules(*gameObject, kClassScriptBehaviour, ProbeClass(className), &error));
        EXPECT_NE(behaviour, nullptr) << error.c_str();
        if (behaviour != nullptr && core_string(className) != "OnSecondDisplay")
        {
            ScriptingArguments arguments;
            arguments.AddObject(behaviour->GetScriptObject());
            arguments.AddString(label);
            CallProbe("Label", arguments);
        }
        return behaviour;
    }
    void Configure(ScriptBehaviour* behaviour, int ids, bool exitGUI, bool other, bool use)
    {
        ScriptingArguments arguments;
        arguments.AddObject(behaviour->GetScriptObject());
        arguments.AddInt(ids);
        arguments.AddBoolean(exitGUI);
        arguments.AddBoolean(other);
        arguments.AddBoolean(use);
        CallProbe("Configure", arguments);
    }
    // Layout spaces the behaviour's OnGUI asks for in every event.
    void Spaces(ScriptBehaviour* behaviour, int count)
    {
        ScriptingArguments arguments;
        arguments.AddObject(behaviour->GetScriptObject());
        arguments.AddInt(count);
        CallProbe("Spaces", arguments);
    }
    void UseType(int type)
    {
        ScriptingArguments arguments;
        arguments.AddInt(type);
        CallProbe("UseType", arguments);
    }
    int Dispatch(InputEvent event, bool isInput)
    {
        GetGUIManagerPtr()->HandleEvent(event, isInput);
        return event.type;
    }

    dynamic_array<InstanceID> m_Made;
};
}

TEST_F(GUIDispatch, NoListenersLeaveTheEventUntouchedAndClearTheMouseUsedState)
{
    ASSERT_NE(GetScriptGUIModule(), nullptr);
    ASSERT_FALSE(GetGUIManagerPtr()->HasListeners());
    EXPECT_EQ(Dispatch(MakeEvent(kGUIEventMouseDown), true), kGUIEventMouseDown);
    EXPECT_FALSE(GetGUIManagerPtr()->GetLastMouseUsed());
}

TEST_F(GUIDispatch, DisplayMasksChooseTheDisplaysAndTheDefaultIsDisplayZero)
{
    ScriptBehaviour* first = Add("Recorder", "A");
    ScriptBehaviour* second = Add("OnSecondDisplay", "S");
    EXPECT_EQ(first->GetGUIMode(), 1);
    EXPECT_EQ(second->GetGUIMode(), 2);
    Dispatch(MakeEvent(kGUIEventRepaint, 1, 1, 1), false);
    EXPECT_EQ(TakeCalls(), core_string("second:8;second:7;"));
    Dispatch(MakeEvent(kGUIEventRepaint), false);
    EXPECT_EQ(TakeCalls(), core_string("A:8;A:7;"));
}

TEST_F(GUIDispatch, LayoutBehavioursTakeInputInOrderUntilUsedAndPaintInReverse)
{
    struct Case
    {
        int type;
        bool isInput;
        int useType;
        const char* calls;
        int result;
    };
    const Case cases[] = {
        {kGUIEventMouseDown, true, -1, "N:0;A:8;B:8;A:0;B:0;", kGUIEventMouseDown},
        {kGUIEventMouseDown, true, kGUIEventMouseDown, "N:0;A:8;B:8;", kGUIEventUsed},
        {kGUIEventRepaint, false, -1, "N:7;A:8;B:8;B:7;A:7;", kGUIEventRepaint},
    };
    ScriptBehaviour* first = Add("Recorder", "A");
    Add("Recorder", "B");
    ScriptBehaviour* noLayout = Add("NoLayout", "N");
    EXPECT_FALSE(noLayout->GetUseGUILayout());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.calls);
        UseType(c.useType);
        EXPECT_EQ(Dispatch(MakeEvent(c.type), c.isInput), c.result);
        EXPECT_EQ(TakeCalls(), core_string(c.calls));
    }
    // The layout behaviour that uses the event stops the ones after it.
    UseType(-1);
    Configure(first, 0, false, false, true);
    EXPECT_EQ(Dispatch(MakeEvent(kGUIEventMouseUp), true), kGUIEventUsed);
    EXPECT_EQ(TakeCalls(), core_string("N:1;A:8;B:8;A:1;"));
}

// A mouse event the GUI used tells the mouse messages to skip their next hit
// tests; an unused one and other events do not. Each case starts a frame with
// a repaint, which ends the last frame's mouse use.
TEST_F(GUIDispatch, AMouseEventTheGUIUsedMarksTheMouseConsumed)
{
    struct Case
    {
        int type;
        int useType;
        bool consumed;
    };
    const Case cases[] = {
        {kGUIEventMouseDown, kGUIEventMouseDown, true},
        {kGUIEventMouseDown, -1, false},
        {kGUIEventMouseUp, kGUIEventMouseUp, true},
        {kGUIEventKeyDown, kGUIEventKeyDown, false},
    };
    Add("Recorder", "A");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", use " << c.useType);
        UseType(-1);
        Dispatch(MakeEvent(kGUIEventRepaint), false);
        ScriptingInvocation clear(kProbe, "VelmoGUIProbe", "Probes", "TakeMouseConsumed");
        EXPECT_FALSE(clear.InvokeBoolean()) << "a repaint uses no mouse";
        UseType(c.useType);
        Dispatch(MakeEvent(c.type), true);
        TakeCalls();
        ScriptingInvocation take(kProbe, "VelmoGUIProbe", "Probes", "TakeMouseConsumed");
        EXPECT_EQ(take.InvokeBoolean(), c.consumed);
    }
    UseType(-1);
}

// Each behaviour's event reads the tree its own layout pass made: were the
// trees shared, A would read B's three spaces after B and run out.
TEST_F(GUIDispatch, EachLayoutBehaviourReadsTheTreeOfItsOwnLayoutPass)
{
    ScriptBehaviour* a = Add("Recorder", "A");
    ScriptBehaviour* b = Add("Recorder", "B");
    Spaces(a, 1);
    Spaces(b, 3);
    LogCapture log;
    Dispatch(MakeEvent(kGUIEventRepaint), false);
    EXPECT_EQ(TakeCalls(), core_string("A:8;B:8;B:7;A:7;"));
    EXPECT_TRUE(log.GetEntries().empty()) << log.GetEntries()[0].message.c_str();
}

TEST_F(GUIDispatch, TabMovesKeyboardFocusAndAnUnusedClickTakesItAway)
{
    ScriptBehaviour* a = Add("Recorder", "A");
    ScriptBehaviour* b = Add("Recorder", "B");
    Configure(a, 2, false, false, false);
    Configure(b, 2, false, false, false);
    Dispatch(MakeEvent(kGUIEventRepaint), false);
    const core_string ids = TakeCalls(); // "A:8#1;B:8#3;..." with the first IDs
    const int firstOfA = GetBehaviourControlIDList(*a).entries[0].id;
    const int firstOfB = GetBehaviourControlIDList(*b).entries[0].id;
    const int lastOfB = GetBehaviourControlIDList(*b).entries[1].id;
    EXPECT_NE(ids.find(FormatString("A:8#%d", firstOfA)), core_string::npos) << ids.c_str();

    struct Step
    {
        InputEvent event;
        int expected;
        const char* what;
    };
    const Step steps[] = {
        {KeyDown(9, 0), firstOfA, "Tab with nothing focused: the first control"},
        {KeyDown(25, 0), firstOfA + 1, "character 25 without shift walks forward"},
        {KeyDown(9, 0), firstOfB, "on into the next behaviour"},
        {KeyDown(9, 1), firstOfA + 1, "shift walks back"},
        {KeyDown(25, 1), firstOfA, "25 with shift walks back too"},
        {KeyDown(9, 1), lastOfB, "back from the first wraps to the last"},
        {MakeEvent(kGUIEventMouseDown), 0, "a click nobody uses clears the focus"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        Dispatch(step.event, true);
        EXPECT_EQ(GetGUIManagerPtr()->GetSavedKeyboardControl(0), step.expected);
    }
    TakeCalls();
}

TEST_F(GUIDispatch, ExitGUIExceptionStillReportsUseAndOtherExceptionsAreLoggedWithTheInstance)
{
    ScriptBehaviour* a = Add("Recorder", "A");
    Configure(a, 0, true, false, true);
    {
        LogCapture log;
        EXPECT_EQ(Dispatch(MakeEvent(kGUIEventMouseDown), true), kGUIEventUsed);
        EXPECT_TRUE(log.GetEntries().empty()) << log.GetEntries()[0].message.c_str();
    }
    Configure(a, 0, false, true, false);
    LogCapture log;
    GUIState& state = GetGUIState(0);
    EXPECT_EQ(Dispatch(MakeEvent(kGUIEventMouseDown), true), kGUIEventMouseDown);
    ASSERT_EQ(log.GetEntries().size(), 2u) << "the layout pass and the event each throw";
    EXPECT_NE(log.GetEntries()[0].message.find("probe failure"), core_string::npos);
    EXPECT_EQ(log.GetEntries()[0].instanceID, a->GetInstanceID());
    EXPECT_EQ(state.clip.GetRecordCount(), 0);
    EXPECT_EQ(state.guiDepth, 0);
    TakeCalls();
}

TEST_F(GUIDispatch, TheInputHookSkipsMovesRemovesUsedEventsAndRefusesBadDisplays)
{
    Add("Recorder", "A");
    UseType(kGUIEventMouseDown);
    GUIEventManager& queue = GetGUIEventQueue();
    queue.Push(MakeEvent(kGUIEventMouseMove));
    queue.Push(MakeEvent(kGUIEventMouseDown));
    queue.Push(MakeEvent(kGUIEventMouseUp, 10, 10, 9));
    queue.Push(MakeEvent(kGUIEventMouseUp));
    LogCapture log;
    GUIManager::ProcessInputEvents();
    EXPECT_EQ(TakeCalls(), core_string("A:8;A:0;A:8;A:1;"));
    ASSERT_EQ(queue.GetCount(), 3);
    EXPECT_EQ(queue.GetAt(0).type, kGUIEventMouseMove);
    EXPECT_EQ(queue.GetAt(1).displayIndex, 9);
    EXPECT_EQ(queue.GetAt(2).type, kGUIEventMouseUp);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_NE(log.GetEntries()[0].message.find("display 9"), core_string::npos);

    // The repaint carries the display's newest queued event's position.
    GUIManager::RepaintDisplay(12);
    EXPECT_EQ(log.GetEntries().size(), 2u);
    GUIManager::RepaintDisplay(0);
    EXPECT_EQ(TakeCalls(), core_string("A:8;A:7;"));
}

TEST_F(GUIDispatch, DisplayStackDeeperThan128IsRefused)
{
    for (int i = 0; i < kGUIDisplayStackDepth; ++i)
        ASSERT_TRUE(PushDisplayIndex(i % kGUIDisplayCount));
    Add("Recorder", "A");
    UseType(kGUIEventMouseDown);
    LogCapture log;
    EXPECT_EQ(Dispatch(MakeEvent(kGUIEventMouseDown), true), kGUIEventMouseDown) << "returns unused";
    EXPECT_EQ(TakeCalls(), core_string(""));
    EXPECT_EQ(log.GetEntries().size(), 1u);
    for (int i = 0; i < kGUIDisplayStackDepth; ++i)
        PopDisplayIndex();
    EXPECT_EQ(GetCurrentDisplayIndex(), 0);
}
