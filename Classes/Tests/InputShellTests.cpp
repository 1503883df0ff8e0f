// The shell's input: the touch script, touches of the game view into the
// engine's touch table, view touch modes, the accelerometer turned to the
// content orientation and game controllers polled into the input manager.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Classes/Tests/QuietShellEngine.h"
#include "Classes/LifeCycleListener.h"
#include "Classes/TouchInput.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Classes/iPhone_Sensors.h"
#include "Platform/UIKit/CoreMotion.h"
#include "Platform/UIKit/FrameDriver.h"
#include "Platform/UIKit/GameController.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIEvent.h"
#include "Platform/UIKit/UIView.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/MotionState.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/SettingsServices.h"

namespace
{
using namespace std::string_view_literals;

// --- Touch script

TEST(TouchScript, MalformedLinesAreRefusedNamingTheLine)
{
    const struct
    {
        // A view with its own length, because several cases hold a NUL that would end a C string.
        // Their literals are split after the escape, since "\00" or "\05" would be read as one
        // longer octal escape and swallow the digit.
        std::string_view text;
        // Only the start of the message, so a case can stop at the part that matters to it.
        const char* error;
    } cases[] = {
        {"0 0 began 1 2\nnonsense\n", "s.txt:2: time \"nonsense\" is not a number of 0 or more seconds"},
        {"-1 0 began 1 2\n", "s.txt:1: time \"-1\" is not a number"},
        {"nan 0 began 1 2\n", "s.txt:1: time \"nan\""},
        {"0.5 0 began 1 2\n0.4 0 ended 1 2\n", "s.txt:2: time 0.4 is before the previous entry's"},
        {"0 0 began 1\n", "s.txt:1: expected \"<time> <finger> <phase> <x> <y>\""},
        {"0 0 began 1 2 3\n", "s.txt:1: expected"},
        {"0 128 began 1 2\n", "s.txt:1: finger \"128\" is not a number from 0 to 127"},
        {"0 x began 1 2\n", "s.txt:1: finger \"x\""},
        {"0 0 pressed 1 2\n", "s.txt:1: phase \"pressed\" is not began"},
        {"0 0 began 1 inf\n", "s.txt:1: position \"1 inf\" is not two numbers"},
        {"0 0 began 1e999 2\n", "s.txt:1: position"},
        // Finite as a double, infinite as the float a coordinate is kept in.
        {"0 0 began 1e39 2\n", "s.txt:1: position \"1e39 2\" is not two numbers"},
        {"0 0 began 2 -3.5e38\n", "s.txt:1: position \"2 -3.5e38\" is not two numbers"},
        // A NUL ends the C string a number is read from, so "0.1<NUL>0" read as 0.1.
        {"0.1\0" "0 0 began 1 1\n"sv, "s.txt:1: the line holds a NUL byte"},
        {"0 0 began 1 2\n0.1 0 moved 1\0" "5 2\n"sv, "s.txt:2: the line holds a NUL byte"},
        {"0 1\0" " began 1 2\n"sv, "s.txt:1: the line holds a NUL byte"},
        {"0 text ab\0" "c\n"sv, "s.txt:1: the line holds a NUL byte"},
        {"# a comment\n\n0 3 moved 1 2\n", "s.txt:3: finger 3 is not down"},
        {"0 3 began 1 2\n0.1 3 began 1 2\n", "s.txt:2: finger 3 begins while it is down"},
        {"0 3 began 1 2\n0.1 3 ended 1 2\n0.2 3 cancelled 1 2\n", "s.txt:3: finger 3 is not down"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        TouchScript script;
        std::string error;
        // An accepted script comes first, so the count of 1 below shows that a refused one neither
        // adds entries nor throws away those already there.
        ASSERT_TRUE(script.Parse("0 9 began 0 0\n", "earlier", error));
        EXPECT_FALSE(script.Parse(std::string(c.text), "s.txt", error));
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
        EXPECT_EQ(script.Entries().size(), 1u) << "a refused script keeps nothing of itself";
    }
}

TEST(TouchScript, EntriesCommentsAndText)
{
    TouchScript script;
    std::string error;
    // One script for several rules: a whole comment line, a comment behind an entry, a line ending
    // in CR LF, and a number sign inside a typed text.
    ASSERT_TRUE(script.Parse("# tap and type\n0.5 0 began 10 20 # finger down\r\n0.5 1 began 30 40\n"
                             "0.6 0 moved 11.5 21\n0.7 0 ended 11.5 21\n0.7 1 cancelled 30 40\n1 text Hello # world\n",
                             "s.txt", error))
        << error;
    const std::vector<TouchScriptEntry>& entries = script.Entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].phase, 0);
    EXPECT_EQ(entries[0].line, 2);
    EXPECT_EQ(entries[2].x, 11.5f);
    EXPECT_EQ(entries[4].phase, 4);
    EXPECT_EQ(entries[5].kind, TouchScriptEntry::kText);
    // In a text entry the number sign is part of the text; behind a touch entry it starts a
    // comment.
    EXPECT_EQ(entries[5].text, "Hello # world");
}

TEST(TouchScript, CoordinatesUpToTheFloatLimitAreKept)
{
    TouchScript script;
    std::string error;
    // The largest float is about 3.4028e38, so 3.4e38 just fits, while the 3.5e38 of the table
    // above is refused.
    ASSERT_TRUE(script.Parse("0 0 began 3.4e38 -3.4e38\n", "s.txt", error)) << error;
    EXPECT_FLOAT_EQ(script.Entries()[0].x, 3.4e38f);
    EXPECT_FLOAT_EQ(script.Entries()[0].y, -3.4e38f);
}

// The typed text handler is a plain function without a context, so what it receives has to be
// collected in a global. A test empties it before use.
std::vector<std::string> s_TypedText;
void RecordTypedText(const char* text)
{
    s_TypedText.push_back(text);
}

// A recording engine is not needed: the game view's touches go straight to
// the engine's touch table, which needs no loaded data.
class InputShellTest : public ::testing::Test
{
protected:
    // Class callbacks are registered before the classes are initialised, and the input manager is
    // put into its slot before a test starts the shell, which reports to whatever is in that slot.
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterInputClassCallbacks();
        RegisterSettingsClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        m_Input = static_cast<InputManager*>(ProduceObject(kClassInputManager, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerInContext(kInputManagerSlot, m_Input);
        UIApplication::SharedApplication().Reset();
        ResetShellFlags();
        VelmoSetVersionFlags("9.1");
        SetTouchScreenSize(nullptr, nullptr);
        TouchTableInit();
    }
    void TearDown() override
    {
        ClearTouchTable();
        // Motion updates stop before the orientation source is taken away. The manager leaves its
        // slot before it is deleted, and the class system goes down last, once no object of it is
        // left here.
        VelmoStopMotionUpdates();
        SetContentOrientationSource(nullptr);
        UIApplication::SharedApplication().Reset();
        ResetShellFlags();
        SetManagerInContext(kInputManagerSlot, nullptr);
        DeleteObject(m_Input);
        CleanupAllClasses();
        ResetManagerContext();
        CleanupObjectModelStatics();
    }
    // Takes the application through launch, activation and its queued work, in that order;
    // gAppReady is looked at only after the queue has run. A failed assertion returns from this
    // helper alone.
    void Start(VelmoAppController& controller)
    {
        UIApplication& application = UIApplication::SharedApplication();
        application.SetDelegate(&controller);
        application.Launch();
        application.BecomeActive();
        application.RunQueuedWork();
        ASSERT_TRUE(gAppReady);
    }
    // Copies the touches of the current frame. Call it after TouchTableAdvance, which publishes
    // what was sent since the frame before.
    std::vector<Touch> Published()
    {
        std::vector<Touch> touches(GetTouchCount());
        for (uint32_t i = 0; i < touches.size(); ++i)
            GetTouch(i, touches[i]);
        return touches;
    }

    InputManager* m_Input = nullptr;
    // Controllers keep a reference to this engine. They are locals of the tests, so the fixture's
    // member outlives them.
    QuietShellEngine m_Engine;
};

// Two fingers and a typed text, replayed on the frame clock into the game
// view: the frames publish the same touches as the script says.
TEST_F(InputShellTest, AScriptedSessionReachesTheTouchTableFrameByFrame)
{
    VelmoAppController controller(m_Engine, "/nonexistent");
    Start(controller);
    s_TypedText.clear();
    SetTouchScriptTypedTextHandler(&RecordTypedText);
    TouchScript script;
    std::string error;
    ASSERT_TRUE(script.Parse("0 0 began 100 100\n0 0 ended 100 100\n"
                             "0.05 5 began 0 0\n0.05 6 began 512 384\n0.07 5 moved 10 0\n0.07 5 moved 20 0\n"
                             "0.08 text abc\n0.095 5 ended 20 0\n0.095 6 ended 512 384\n",
                             "s.txt", error))
        << error;
    struct Expected
    {
        double now;
        std::vector<std::vector<float>> touches; // id, phase, x, y, dx
    };
    // Heights are flipped: the script's y of 100 is 668 in a view 768 high. Down and up are both
    // due at 0, yet the up waits a frame, so a short tap is seen. Fingers 5 and 6 get the ids 0
    // and 1, free again after the tap. The moves to 10 and 20 fall into one frame and merge into
    // one step of 20, while the other finger reports phase 2.
    const Expected frames[] = {
        {0.0, {{0, 0, 100, 668, 0}}},
        {1 / 60.0, {{0, 3, 100, 668, 0}}},
        {3 / 60.0, {{0, 0, 0, 768, 0}, {1, 0, 512, 384, 0}}},
        {5 / 60.0, {{0, 1, 20, 768, 20}, {1, 2, 512, 384, 0}}},
        {6 / 60.0, {{0, 3, 20, 768, 0}, {1, 3, 512, 384, 0}}},
        {7 / 60.0, {}},
    };
    for (const Expected& frame : frames)
    {
        SCOPED_TRACE(frame.now);
        // The order within a frame: deliver what is due, advance the table to publish it, read it,
        // and only then end the frame.
        script.DeliverDue(UIApplication::SharedApplication(), frame.now);
        TouchTableAdvance();
        const std::vector<Touch> touches = Published();
        ASSERT_EQ(touches.size(), frame.touches.size());
        for (size_t i = 0; i < touches.size(); ++i)
        {
            EXPECT_EQ(touches[i].fingerId, int(frame.touches[i][0]));
            EXPECT_EQ(touches[i].phase, int(frame.touches[i][1]));
            EXPECT_EQ(touches[i].position, Vector2f(frame.touches[i][2], frame.touches[i][3]));
            EXPECT_EQ(touches[i].deltaPosition.x, frame.touches[i][4]);
        }
        m_Input->InputEndFrame();
    }
    // The text is due at 0.08, between two frames, and is handed over once, in the frame at 5/60.
    EXPECT_EQ(s_TypedText, std::vector<std::string>{"abc"});
    EXPECT_TRUE(script.Finished());
    SetTouchScriptTypedTextHandler(nullptr);
    controller.WillTerminate(UIApplication::SharedApplication());
}

TEST_F(InputShellTest, ViewTouchModesIgnoreOrMeasureInTheMainView)
{
    VelmoAppController controller(m_Engine, "/nonexistent");
    Start(controller);
    UIView toolbar(CGRect{0, 700, 1024, 68});
    UIView banner(CGRect{0, 0, 512, 100});
    controller.RootView()->AddSubview(&toolbar);
    controller.RootView()->AddSubview(&banner);
    // Mode 0 drops the touches of a view, and mode 1 measures them in the main view instead of the
    // view's own bounds.
    VelmoSetViewTouchMode(&toolbar, 0);
    VelmoSetViewTouchMode(&banner, 1);

    UITouch onToolbar = {};
    onToolbar.phase = 0;
    onToolbar.x = 10;
    onToolbar.y = 10;
    // Each touch needs an identity of its own. The other two start as copies of this one and would
    // otherwise pass for the same finger.
    onToolbar.identity = NextTouchIdentity();
    onToolbar.view = &toolbar;
    UITouch onBanner = onToolbar;
    onBanner.identity = NextTouchIdentity();
    onBanner.view = &banner;
    onBanner.x = 256;
    onBanner.y = 50;
    UITouch noView = onToolbar;
    noView.identity = NextTouchIdentity();
    noView.view = nullptr;
    const UITouch touches[] = {onToolbar, onBanner, noView};
    VelmoSendTouchesBegin(touches, 3, nullptr);
    TouchTableAdvance();
    std::vector<Touch> published = Published();
    ASSERT_EQ(published.size(), 1u) << "the toolbar's and the viewless touch are not recorded";
    EXPECT_EQ(published[0].position, Vector2f(256, 768 - 50)) << "the banner's touch in the main view's pixels";

    // Cleared: the banner's touches are measured in its own bounds again.
    VelmoClearViewTouchMode(&banner);
    onBanner.phase = 1;
    VelmoSendTouchesMoved(&onBanner, 1, nullptr);
    TouchTableAdvance();
    published = Published();
    ASSERT_EQ(published.size(), 1u);
    // Measured in the banner, 512 by 100, the touch at 256, 50 is the middle. That is stretched to
    // the middle of the 1024 by 768 screen, 512, 384.
    EXPECT_EQ(published[0].position, Vector2f(512, 384));
    // The views are locals, destroyed before the controller. Their touch modes and their places
    // under the root view are cleared while they still exist.
    VelmoClearViewTouchMode(&toolbar);
    toolbar.RemoveFromSuperview();
    banner.RemoveFromSuperview();
}

// The orientation source is a plain function pointer, so the value it answers is a global the test
// changes between samples.
int s_Orientation = 1;
int Orientation()
{
    return s_Orientation;
}

TEST_F(InputShellTest, AccelerometerSamplesTurnWithTheContentOrientation)
{
    const struct
    {
        int orientation;
        // What a sample of 0.1, 0.9 becomes: 1 keeps it, 2 negates both, 3 gives minus y and x, 4
        // gives y and minus x. The 7 is none of the four and is treated like 1.
        float x, y;
    } cases[] = {{1, 0.1f, 0.9f}, {2, -0.1f, -0.9f}, {3, -0.9f, 0.1f}, {4, 0.9f, -0.1f}, {7, 0.1f, 0.9f}};
    SetContentOrientationSource(&Orientation);
    VelmoStartMotionUpdates();
    CMMotionManager* motion = CMMotionManager::Current();
    ASSERT_NE(motion, nullptr);
    EXPECT_TRUE(motion->IsAccelerometerActive());
    EXPECT_DOUBLE_EQ(motion->AccelerometerUpdateInterval(), 1.0 / 60.0) << "the default frequency";
    double time = 1.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        s_Orientation = c.orientation;
        VelmoUpdateMotion(); // the main thread's copy of the orientation
        TouchTableAdvance(); // a new frame, a new queue
        // The time grows with every sample, by about one frame, so no sample is older than the one
        // before.
        motion->DeliverAccelerometerSample(0.1, 0.9, -0.2, time += 0.0167);
        AccelerationSample sample = {};
        ASSERT_EQ(GetAccelerationSamples(&sample, 1), 1);
        EXPECT_FLOAT_EQ(sample.x, c.x);
        EXPECT_FLOAT_EQ(sample.y, c.y);
        // A turn of the screen is a turn about z, so this part stays the same in every
        // orientation.
        EXPECT_FLOAT_EQ(sample.z, -0.2f);
    }
    // Landscape right without device motion: the attitude is the orientation's quaternion.
    s_Orientation = 3;
    VelmoUpdateMotion();
    const MotionValues values = GetMotionValues();
    // A quarter turn about z: a quaternion holds the sine and cosine of half the angle, and for 45
    // degrees both are 0.7071. Only the last two parts are not zero.
    EXPECT_FLOAT_EQ(values.attitude[2], 0.70710677f);
    EXPECT_FLOAT_EQ(values.attitude[3], -0.70710677f);
    // A second start keeps the manager and its accelerometer.
    VelmoStartMotionUpdates();
    EXPECT_EQ(CMMotionManager::Current(), motion);
    VelmoStopMotionUpdates();
    EXPECT_EQ(CMMotionManager::Current(), nullptr);
    EXPECT_FALSE(VelmoIsGyroAvailable());
}

TEST_F(InputShellTest, AFrequencyOfZeroLeavesTheAccelerometerOff)
{
    PlayerSettings* settings = static_cast<PlayerSettings*>(ProduceObject(kClassPlayerSettings, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(settings, nullptr);
    // The frequency is read from the player settings in this slot. The test above has none there
    // and gets the default of 60.
    SetManagerInContext(kPlayerSettingsSlot, settings);
    for (int frequency : {0, -5, 100})
    {
        SCOPED_TRACE(frequency);
        settings->accelerometerFrequency = frequency;
        VelmoStartMotionUpdates();
        ASSERT_NE(CMMotionManager::Current(), nullptr);
        // Zero and negative values leave the accelerometer off, although the motion manager itself
        // is made. With 100 it runs at an interval of 0.01 seconds.
        EXPECT_EQ(CMMotionManager::Current()->IsAccelerometerActive(), frequency > 0);
        if (frequency > 0)
        {
            EXPECT_DOUBLE_EQ(CMMotionManager::Current()->AccelerometerUpdateInterval(), 1.0 / frequency);
        }
        // A second start keeps the manager it finds, so without this stop the next frequency of
        // the loop would not be taken up.
        VelmoStopMotionUpdates();
    }
    SetManagerInContext(kPlayerSettingsSlot, nullptr);
    DeleteObject(settings);
}

class ControllerTest : public InputShellTest
{
protected:
    void TearDown() override
    {
        // Walks a copy of the list, because disconnecting a controller changes the list itself.
        // The base class comes last, as it deletes the input manager.
        for (GCController* controller : std::vector<GCController*>(GCController::Controllers()))
            GCController::Disconnect(controller);
        GCController::SetFrameworkAvailable(true);
        InputShellTest::TearDown();
    }
    bool Held(const char* key) { return m_Input->GetKey(StringToKey(key)); }
    // Ends the frame before polling, so key-down and key-up from the poll before are over and the
    // new state is compared with the last one. Set the buttons first, then call this.
    void Poll()
    {
        m_Input->InputEndFrame();
        VelmoUpdateJoysticks();
    }
};

TEST_F(ControllerTest, GamepadButtonsAreJoystickAndAnyJoystickKeys)
{
    GCController first, second;
    GCController::Connect(&first);
    GCController::Connect(&second);
    struct Step
    {
        bool firstA, firstX, secondX;
        bool j1b14, any14, any15;
    };
    // Button A is key 14 and X is key 15. Step two lets go of A and presses X on both pads; X
    // counts as held until the last pad lets go, in step four.
    const Step steps[] = {
        {true, false, false, true, true, false},
        {false, true, true, false, false, true},
        {false, false, true, false, false, true}, // the second still holds X
        {false, false, false, false, false, false},
    };
    int index = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(index++);
        first.buttonA.Set(step.firstA);
        first.buttonX.Set(step.firstX);
        second.buttonX.Set(step.secondX);
        Poll();
        EXPECT_EQ(Held("joystick 1 button 14"), step.j1b14);
        EXPECT_EQ(Held("joystick button 14"), step.any14);
        EXPECT_EQ(Held("joystick button 15"), step.any15);
        // A button also shows as an axis of the same number, 1 while it is pressed.
        EXPECT_EQ(m_Input->GetJoystickAxis(1, 14), step.firstA ? 1.0f : 0.0f);
    }
    // The release for any joystick comes with the last step, when the second pad lets go, and not
    // in step three, when the first one did.
    EXPECT_TRUE(m_Input->GetKeyUp(StringToKey("joystick button 15")));
}

TEST_F(ControllerTest, SticksPadsAndThePauseButton)
{
    GCController pad;
    pad.leftThumbstickY = 0.8f;
    GCController::Connect(&pad);
    Poll();
    // The sign turns over: a stick pushed up by 0.8 is -0.8 on joystick axis 1.
    EXPECT_FLOAT_EQ(m_Input->GetJoystickAxis(1, 1), -0.8f);
    // Named axes are worked out at the start of a frame, so this has to run between the poll and
    // GetAxis.
    m_Input->InputBeginFrame(0.02f);
    EXPECT_LT(m_Input->GetAxis("Vertical"), 0.0f) << "the default joystick axis";

    // A press of pause has no release of its own. The key is held for one poll and gone at the
    // next, which gives scripts exactly one key-down.
    pad.PressPause();
    Poll();
    EXPECT_TRUE(Held("joystick 1 button 0"));
    EXPECT_TRUE(m_Input->GetKeyDown(StringToKey("joystick button 0")));
    Poll();
    EXPECT_FALSE(Held("joystick 1 button 0"));

    // The standard profile: the pad is the stick.
    pad.profile = GCController::kGamepad;
    pad.dpadX = -1.0f;
    // Set although this profile has no such trigger, to show that the profile decides what is
    // read: button 10 stays up.
    pad.leftTrigger.Set(true); // not on a standard gamepad
    Poll();
    EXPECT_FLOAT_EQ(m_Input->GetJoystickAxis(1, 0), -1.0f);
    EXPECT_FALSE(Held("joystick 1 button 10"));
}

// A window's keys reach the input manager by name once the input starts:
// "D" is the D key (the developer overlay's), a name the engine does not
// know changes nothing.
TEST_F(InputShellTest, WindowKeysBecomeKeyStatesByName)
{
    VelmoInitInput();
    WindowKeySink sink = GetWindowKeySink();
    ASSERT_NE(sink, nullptr);
    // The engine's key names are in small letters while the window says "D", so the sink has to
    // match them regardless of case.
    const int d = StringToKey("d");
    sink("D", true);
    EXPECT_TRUE(m_Input->GetKeyDown(d));
    m_Input->InputEndFrame();
    EXPECT_FALSE(m_Input->GetKeyDown(d)) << "down only in its frame";
    EXPECT_TRUE(m_Input->GetKey(d));
    sink("D", false);
    EXPECT_TRUE(m_Input->GetKeyUp(d));
    sink("Left Shift", true);
    EXPECT_TRUE(m_Input->GetKey(StringToKey("left shift")));
    sink("No Such Key", true);
    // The sink is global and would outlive this test's input manager, so it is taken away before
    // TearDown deletes that.
    SetWindowKeySink(nullptr);
}

TEST(TouchScriptFile, AMissingFileIsRefused)
{
    TouchScript script;
    std::string error;
    EXPECT_FALSE(script.Load("/nonexistent/touches.txt", error));
    EXPECT_EQ(error, "/nonexistent/touches.txt: cannot be read");
}

// A directory or a pipe is no script (a pipe without a writer would keep the
// player waiting for ever), and a file over the limit is refused before it is
// read whole; one at the limit is read (and here refused for its content).
// The large files are sparse, so they take no disk.
TEST(TouchScriptFile, DirectoriesPipesAndFilesOverTheLimitAreRefused)
{
    // The process id keeps two runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("TouchScriptFile-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "folder.txt");
    ASSERT_EQ(mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
    const std::string limit = std::to_string(kTouchScriptMaxBytes);
    const struct
    {
        const char* name;
        // The two cases around the limit differ by one byte: the first is read and fails on its
        // zero bytes, the second is refused for its size. Two gigabytes are 2147483648 bytes, one
        // more than a signed 32-bit size can hold, and the cast comes before the shift because an
        // int would overflow.
        uintmax_t size; // of a sparse file; 0 for the directory and the pipe
        std::string error;
    } cases[] = {
        {"folder.txt", 0, ": is a directory, not a touch script"},
        {"pipe.txt", 0, ": is not a regular file, not a touch script"},
        {"at-limit.txt", kTouchScriptMaxBytes, ":1: the line holds a NUL byte"},
        {"over-limit.txt", kTouchScriptMaxBytes + 1, ": larger than " + limit + " bytes"},
        {"two-gigabytes.txt", uintmax_t(2) << 30, ": larger than " + limit + " bytes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        if (c.size != 0)
        {
            // Makes an empty file first, since resize_file only works on one that exists.
            std::ofstream(path).close();
            std::filesystem::resize_file(path, c.size);
        }
        TouchScript script;
        std::string error;
        ASSERT_TRUE(script.Parse("0 9 began 0 0\n", "earlier", error));
        EXPECT_FALSE(script.Load(path.c_str(), error));
        EXPECT_EQ(error, path + c.error);
        EXPECT_EQ(script.Entries().size(), 1u) << "a refused script keeps nothing of itself";
    }
    std::filesystem::remove_all(folder);
}
}
