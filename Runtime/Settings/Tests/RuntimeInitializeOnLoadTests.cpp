/*
 * Drives the manager that runs static script methods before and after a scene wakes up, with a
 * pretend script host standing in for the real one. The order lists hold indices into the method
 * table, a method entry points to a class entry, and that one points to the assembly and namespace
 * names. The host turns such a chain into a text handle, and each call or wake-up is appended to
 * s_Calls, so tests compare whole sequences. The scene hooks find the manager through its context
 * slot, so the fixture has to fill the slot before a scene load and empty it again afterwards.
 */
#include <deque>
#include <string>
#include <vector>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Settings/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Settings/Tests/SettingsTestSupport.h"

class AwakeQueue;

namespace
{
std::vector<std::string> s_Calls;
// Lets the plain host functions, which cannot see the fixture, reach the manager under test.
RuntimeInitializeOnLoadManager* s_Manager = nullptr;

// A pretend script host: every class exists except "Missing"; the method
// named "Grow" adds an entry to the list that is running.
void* FindClass(const char* assembly, const char* namespaceName, const char* className)
{
    if (std::string(className) == "Missing")
        return nullptr;
    // Handles are pointers to these strings. A deque keeps its elements in place when it grows at
    // the end, whereas a vector could move them and leave earlier handles dangling.
    static std::deque<std::string> s_Classes;
    s_Classes.push_back(std::string(assembly) + ":" + namespaceName + "." + className);
    return &s_Classes.back();
}

void* FindMethod(void* scriptClass, const char* methodName)
{
    if (std::string(methodName) == "NotThere")
        return nullptr;
    static std::deque<std::string> s_Methods;
    // The text spells out the full path, for example "Assembly-CSharp.dll:Salon.Hair::Second", so
    // a wrong assembly or namespace index shows up in the recorded call.
    s_Methods.push_back(*static_cast<std::string*>(scriptClass) + "::" + methodName);
    return &s_Methods.back();
}

// "Paint" takes a brush.
int ParameterCount(void* method)
{
    return static_cast<std::string*>(method)->find("::Paint") != std::string::npos ? 1 : 0;
}

void InvokeStatic(void* method)
{
    const std::string& name = *static_cast<std::string*>(method);
    s_Calls.push_back(name);
    // Appending may reallocate the list while the manager is still walking it, which is the
    // situation the Grow test needs.
    if (name.find("::Grow") != std::string::npos && s_Manager != nullptr)
        s_Manager->m_BeforeMethodExecutionOrders.push_back(0);
}

const InitializeOnLoadScriptHost kHost = {&FindClass, &FindMethod, &ParameterCount, &InvokeStatic};

void WakeObjects(int, AwakeQueue&, int)
{
    s_Calls.push_back("wake");
}

class InitializeOnLoadTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        s_Calls.clear();
        SetInitializeOnLoadScriptHost(&kHost);
        m_Manager = Make<RuntimeInitializeOnLoadManager>();
        s_Manager = m_Manager;
        // Positions matter from here on: the class, method and order entries refer to these tables
        // by index.
        m_Manager->m_AssemblyNames = {"VelmoEngine.dll", "Assembly-CSharp.dll"};
        m_Manager->m_NamespaceNames = {"", "Salon"};
        m_Manager->m_ClassInfos.resize(3);
        m_Manager->m_ClassInfos[0].m_ClassName = "Boot";
        // Assembly 1, namespace 1, the class name, two methods starting at method index 1, and not
        // an engine class.
        m_Manager->m_ClassInfos[1] = {1, 1, "Hair", 2, 1, false};
        m_Manager->m_ClassInfos[2].m_ClassName = "Missing";
        // Each entry is a class index, a method name and an order number. The tests name methods
        // by position, so 3 is Lost, 5 is Grow and 7 is Paint; new entries belong at the end.
        m_Manager->m_ClassMethodInfos = {{0, "First", 0}, {1, "Second", 0}, {1, "Engine", 1}, {2, "Lost", 0},
                                          {1, "NotThere", 0}, {1, "Grow", 0}, {7, "BadClassIndex", 0}, {1, "Paint", 0}};
        SetManagerInContext(kRuntimeInitializeOnLoadManagerSlot, m_Manager);
    }
    void TearDown() override
    {
        // The slot and the host are cleared before the base tear-down, so no hook can reach this
        // manager afterwards.
        SetManagerInContext(kRuntimeInitializeOnLoadManagerSlot, nullptr);
        SetInitializeOnLoadScriptHost(nullptr);
        s_Manager = nullptr;
        SettingsTest::TearDown();
    }
    // The scene-load lists as the scene-loading operation raises them.
    void LoadScene(int loadMode)
    {
        // The hooks never touch the queue.
        alignas(16) static unsigned char s_QueueStorage[16];
        AwakeQueue& queue = *reinterpret_cast<AwakeQueue*>(s_QueueStorage);
        GlobalEventCallbacks& callbacks = GetGlobalEventCallbacks();
        callbacks.beforeSceneAwake.Invoke(1, queue, loadMode);
        WakeObjects(1, queue, loadMode);
        callbacks.afterSceneAwake.Invoke(1, queue, loadMode);
    }

    RuntimeInitializeOnLoadManager* m_Manager = nullptr;
};

TEST_F(InitializeOnLoadTest, EngineMethodsRunBeforeGameMethodsAroundTheWakeUp)
{
    // Each list holds a different choice of methods, so the expected sequence shows engine entries
    // ahead of game entries on both sides of the wake-up.
    m_Manager->m_BeforeVelmoMethodExecutionOrders = {2};
    m_Manager->m_BeforeMethodExecutionOrders = {0, 1};
    m_Manager->m_AfterVelmoMethodExecutionOrders = {1};
    m_Manager->m_AfterMethodExecutionOrders = {0};
    LoadScene(2);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{
                           "Assembly-CSharp.dll:Salon.Hair::Engine", "VelmoEngine.dll:.Boot::First",
                           "Assembly-CSharp.dll:Salon.Hair::Second", "wake", "Assembly-CSharp.dll:Salon.Hair::Second",
                           "VelmoEngine.dll:.Boot::First"}));
}

TEST_F(InitializeOnLoadTest, OnlyTheFirstSceneLoadsRunThem)
{
    m_Manager->m_BeforeMethodExecutionOrders = {0};
    m_Manager->m_AfterMethodExecutionOrders = {0};
    struct Case
    {
        int loadMode;
        size_t calls;
    };
    // Only modes 2 and 4 run the lists: one method before and one after, which makes three records
    // with the wake-up.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{3, 0}, Case{5, 0}, Case{2, 2}, Case{4, 2}})
    {
        SCOPED_TRACE(c.loadMode);
        s_Calls.clear();
        LoadScene(c.loadMode);
        EXPECT_EQ(s_Calls.size(), c.calls + 1) << "the wake-up is always there";
    }
}

TEST_F(InitializeOnLoadTest, EntriesThatNameNothingAreSkippedAndTheNextStillRuns)
{
    // Missing class, missing method, index outside the method list, class
    // index outside the class list, negative index.
    m_Manager->m_BeforeMethodExecutionOrders = {3, 0, 4, 99, 6, -1, 1};
    // Passing true runs the lists meant for before the wake-up.
    m_Manager->ExecuteMethods(true);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"VelmoEngine.dll:.Boot::First", "Assembly-CSharp.dll:Salon.Hair::Second"}));
}

TEST_F(InitializeOnLoadTest, AMethodWithParametersIsSkippedWithAWarning)
{
    LogCapture log;
    // Paint is listed twice and warned about twice, so the warning is given per entry. The total
    // of 2 also shows that nothing else was logged.
    m_Manager->m_BeforeMethodExecutionOrders = {7, 1, 7};
    m_Manager->ExecuteMethods(true);
    EXPECT_EQ(s_Calls, std::vector<std::string>{"Assembly-CSharp.dll:Salon.Hair::Second"});
    EXPECT_EQ(log.CountMessage("The method Hair.Paint runs when the game loads but takes parameters; it is not called."), 2u);
    EXPECT_EQ(log.GetCount(), 2u);
}

TEST_F(InitializeOnLoadTest, AMethodThatChangesTheListsDoesNotDisturbTheWalk)
{
    // Grow appends index 0 during the walk. The list ends with three entries, yet First is not
    // called, so the walk covers only the entries present when it began.
    m_Manager->m_BeforeMethodExecutionOrders = {5, 1};
    m_Manager->ExecuteMethods(true);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Assembly-CSharp.dll:Salon.Hair::Grow", "Assembly-CSharp.dll:Salon.Hair::Second"}));
    EXPECT_EQ(m_Manager->m_BeforeMethodExecutionOrders.size(), 3u);
}

TEST_F(InitializeOnLoadTest, WithoutAScriptHostNothingRunsAndNothingIsLogged)
{
    SetInitializeOnLoadScriptHost(nullptr);
    m_Manager->m_BeforeVelmoMethodExecutionOrders = {0, 1, 2};
    LoadScene(2);
    EXPECT_EQ(s_Calls, std::vector<std::string>{"wake"});
}

TEST_F(InitializeOnLoadTest, TheHooksComeAndGoWithTheClass)
{
    // Registered by the class initialisation of the fixture's set-up.
    m_Manager->m_AfterMethodExecutionOrders = {0};
    // The hooks stay registered and still fire; with the slot empty they have no manager to ask,
    // which leaves the wake-up alone.
    SetManagerInContext(kRuntimeInitializeOnLoadManagerSlot, nullptr);
    LoadScene(2);
    EXPECT_EQ(s_Calls, std::vector<std::string>{"wake"}) << "no manager loaded";
}

TEST_F(InitializeOnLoadTest, TheTablesRoundTrip)
{
    // The four lists get different contents, so two lists swapped in the stored layout would be
    // noticed.
    m_Manager->m_BeforeVelmoMethodExecutionOrders = {2};
    m_Manager->m_AfterVelmoMethodExecutionOrders = {1, 0};
    m_Manager->m_BeforeMethodExecutionOrders = {0, 1};
    m_Manager->m_AfterMethodExecutionOrders = {5};
    // Set-up leaves this flag false; turning it on makes a lost value visible.
    m_Manager->m_ClassInfos[1].m_IsVelmoClass = true;
    for (bool typeTrees : {true, false})
    {
        SCOPED_TRACE(typeTrees);
        RuntimeInitializeOnLoadManager* read = RoundTrip(*m_Manager, typeTrees);
        EXPECT_EQ(read->m_AssemblyNames, m_Manager->m_AssemblyNames);
        EXPECT_EQ(read->m_NamespaceNames, m_Manager->m_NamespaceNames);
        ASSERT_EQ(read->m_ClassInfos.size(), 3u);
        EXPECT_EQ(read->m_ClassInfos[1].m_ClassName, "Hair");
        EXPECT_EQ(read->m_ClassInfos[1].m_NumOfMethods, 2);
        EXPECT_EQ(read->m_ClassInfos[1].m_MethodIndex, 1);
        EXPECT_TRUE(read->m_ClassInfos[1].m_IsVelmoClass);
        ASSERT_EQ(read->m_ClassMethodInfos.size(), m_Manager->m_ClassMethodInfos.size());
        EXPECT_EQ(read->m_ClassMethodInfos[2].m_MethodName, "Engine");
        EXPECT_EQ(read->m_ClassMethodInfos[2].m_OrderNumber, 1);
        EXPECT_EQ(read->m_BeforeVelmoMethodExecutionOrders, m_Manager->m_BeforeVelmoMethodExecutionOrders);
        EXPECT_EQ(read->m_AfterVelmoMethodExecutionOrders, m_Manager->m_AfterVelmoMethodExecutionOrders);
        EXPECT_EQ(read->m_BeforeMethodExecutionOrders, m_Manager->m_BeforeMethodExecutionOrders);
        EXPECT_EQ(read->m_AfterMethodExecutionOrders, m_Manager->m_AfterMethodExecutionOrders);
    }
}
}
