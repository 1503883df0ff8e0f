// The shell's tables and stores: frame intervals, rendering-API choice,
// device table, player preferences, the native-to-script queue, life-cycle
// listeners, the asset-catalog handler.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Runtime/Base/Tests/TempFolder.h"
#include "Classes/AssetCatalogFileSystemHandler.h"
#include "Classes/DeviceInfo.h"
#include "Classes/LifeCycleListener.h"
#include "Classes/NativeMessageQueue.h"
#include "Classes/PlayerPrefs.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIDevice.h"
#include "Platform/UIKit/UIView.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Files/FileSystemEntry.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/ServiceWiring.h"
#include "Runtime/ScriptBindings/PlatformServiceBindings.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Utilities/RuntimeUtilities.h"

namespace
{
std::string MakeTempFolder()
{
    return MakeTestTempFolder("ClassesTests");
}

// --- Frame driver

TEST(FrameInterval, DisplayLinkAndFramerateChangeFollowTheirOwnRules)
{
    // Both rules divide 60 by the rate, round down and give at least 1: 7 gives 8.57 and so 8, 120
    // gives 0 and so 1. They part at 0 or less, where creation assumes 30 frames (interval 2) and
    // a change gives 1.
    const struct
    {
        int rate;
        int atCreation;
        int onChange;
    } cases[] = {
        {-1, 2, 1}, {0, 2, 1}, {20, 3, 3}, {30, 2, 2}, {60, 1, 1}, {120, 1, 1}, {45, 1, 1}, {7, 8, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(DisplayLinkFrameInterval(c.rate), c.atCreation);
        EXPECT_EQ(FramerateChangeFrameInterval(c.rate), c.onChange);
    }
}

TEST(RenderingAPIs, EngineRendererNumbersMapToShellAPIsWithinCapacity)
{
    // Known numbers keep their order and unknown ones are left out, so {5, 11, 16} gives two
    // entries. A list that yields nothing falls back to OpenGL ES 2, and the capacity also limits
    // how many input entries are read.
    const struct
    {
        std::vector<int> graphicsAPIs;
        int capacity;
        std::vector<int> expected;
    } cases[] = {
        {{16, 11, 8}, 3, {apiMetal, apiOpenGLES3, apiOpenGLES2}},
        {{99, -1}, 3, {apiOpenGLES2}},
        {{}, 3, {apiOpenGLES2}},
        {{17, 18, 21, 11}, 3, {apiOpenGLES2}}, // the fourth is not looked at
        {{5, 11, 16}, 3, {apiOpenGLES3, apiMetal}},
        {{11, 8}, 1, {apiOpenGLES3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.graphicsAPIs));
        // The -7 marks untouched slots. The array has one more slot than the largest capacity in
        // the table, so out[c.capacity] exists; a row with a larger capacity needs a larger array.
        int out[4] = {-7, -7, -7, -7};
        const int count = VelmoRenderingAPIsFromGraphicsAPIs(c.graphicsAPIs.data(), int(c.graphicsAPIs.size()), c.capacity, out);
        EXPECT_EQ(std::vector<int>(out, out + count), c.expected);
        EXPECT_EQ(out[c.capacity], -7) << "wrote past the capacity";
    }
    int out[3];
    ASSERT_EQ(VelmoGetRenderingAPIs(3, out), 1);
    EXPECT_EQ(out[0], apiOpenGLES3) << "this build prefers OpenGL ES 3";
}

TEST(TargetFrameRate, ClampsTo30For0OrLessAnd60Above)
{
    // Only the two ends are moved: 45 lies between them and comes back unchanged.
    EXPECT_EQ(VelmoClampTargetFrameRate(-1), 30);
    EXPECT_EQ(VelmoClampTargetFrameRate(0), 30);
    EXPECT_EQ(VelmoClampTargetFrameRate(45), 45);
    EXPECT_EQ(VelmoClampTargetFrameRate(61), 60);
}

// --- Device information

TEST(DeviceInfo, GenerationAndScreenDensityFollowTheModelTable)
{
    // The part after the comma matters: iPhone5,1 and iPhone5,3 are different generations, while
    // iPad9,1, iPad5,1 and iPad6,5 share 10002. Density is looked up from the generation and not
    // from the model, so models that share a generation share a density as well.
    const struct
    {
        const char* model;
        int generation;
        float dpi;
    } cases[] = {
        {"iPad9,1", 10002, 264.0f}, {"iPhone5,1", 13, 326.0f}, {"iPhone5,3", 17, 326.0f}, {"iPad4,4", 20, 326.0f},
        {"iPad4,7", 23, 326.0f},    {"iPad4,1", 19, 264.0f},   {"iPhone2,1", 3, 163.0f},  {"iPhone2,2", 10001, 326.0f},
        {"iPhone7,1", 22, 401.0f},  {"iPhone7,2", 21, 326.0f}, {"iPad5,1", 10002, 264.0f}, {"iPad5,3", 24, 264.0f},
        {"iPad6,7", 27, 264.0f},    {"iPad6,3", 28, 326.0f},   {"iPad6,5", 10002, 264.0f}, {"iPad2,5", 15, 163.0f},
        {"iPad2,4", 10, 132.0f},    {"iPod4,1", 9, 326.0f},    {"iPod7,1", 10003, 326.0f}, {"x86_64", 0, 0.0f},
        {"", 0, 0.0f},
    };
    UIDevice& device = UIDevice::CurrentDevice();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(DeviceGenerationFromModel(c.model), c.generation);
        EXPECT_EQ(ScreenDPIForGeneration(c.generation), c.dpi);
        // The row without a model text is checked through the direct functions only.
        if (c.model[0] == '\0')
            continue;
        // Through the overridable model text and the caches.
        device.SetModelOverride(c.model);
        // Model, generation and density are kept after the first question. Without the reset each
        // row would get the answers of the row before.
        ResetDeviceInfoCache();
        EXPECT_STREQ(VelmoGetDeviceModel(), c.model);
        EXPECT_EQ(VelmoGetDeviceGeneration(), c.generation);
        EXPECT_EQ(VelmoGetScreenDPI(), c.dpi);
        // rfind at position 0 is a starts-with test: in this table the iPhone models vibrate, and
        // iPads, iPods and x86_64 do not.
        EXPECT_EQ(DeviceSupportsVibration(), std::string(c.model).rfind("iPhone", 0) == 0);
    }
    // Override and caches belong to the process, so both are cleared for the tests that follow.
    device.SetModelOverride("");
    ResetDeviceInfoCache();
}

TEST(DeviceInfo, CachedTextsKeepTheirPointer)
{
    // EXPECT_EQ on C strings compares the pointers and not the characters, so this holds only if
    // the second call returns the same stored text.
    EXPECT_EQ(VelmoGetSystemName(), VelmoGetSystemName());
    EXPECT_GE(VelmoGetProcessorCount(), 1);
    EXPECT_GT(GetPhysicalMemoryMB(), 0);

    // The list ends with a null pointer, which the loop relies on and does not count.
    const char* const* fonts = VelmoGetFallbackFontNames();
    int count = 0;
    while (fonts[count] != nullptr)
        ++count;
    EXPECT_EQ(count, 16);
    EXPECT_STREQ(fonts[15], ".LastResort");
}

TEST(DeviceInfo, ReachabilityFromFlags)
{
    // A failed read gives 0 whatever the flags say, and so does a missing Reachable flag. After
    // that the carrier flag decides before ConnectionRequired does: all three flags together give
    // 1, while Reachable with ConnectionRequired alone gives 0.
    const struct
    {
        bool read;
        unsigned flags;
        int expected;
    } cases[] = {
        {false, kReachabilityReachable, 0},
        {true, 0, 0},
        {true, kReachabilityReachable, 2},
        {true, kReachabilityReachable | kReachabilityConnectionRequired, 0},
        {true, kReachabilityReachable | kReachabilityCarrierNetwork, 1},
        {true, kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityCarrierNetwork, 1},
        {true, kReachabilityCarrierNetwork, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(InternetReachabilityFromFlags(c.read, c.flags), c.expected);
    }
}

// --- Player preferences

class PlayerPrefsTest : public ::testing::Test
{
protected:
    // Each test gets a folder of its own, so the store starts without a file and no test reads
    // another's keys.
    void SetUp() override
    {
        m_Folder = MakeTempFolder();
        m_Path = m_Folder + "/prefs.plist";
        InstallPlayerPrefs(m_Path.c_str());
        // The slot the shell's wiring fills for the settings.
        GetSettingsServices().getIntPreference = &PlayerPrefsGetInt;
    }
    // Store, settings slot and standard defaults are shared by the process. Left in place they
    // would still point at this test's folder.
    void TearDown() override
    {
        SetPlayerPrefsStore(nullptr);
        GetSettingsServices().getIntPreference = nullptr;
        NSUserDefaults::ResetStandardUserDefaults();
    }
    std::string m_Folder;
    std::string m_Path;
};

TEST_F(PlayerPrefsTest, AtSignsAreStoredAsUnderscores)
{
    EXPECT_TRUE(PlayerPrefsSetInt("level@1@best", 7));
    EXPECT_TRUE(PlayerPrefsSetInt("a@b@", 1));
    EXPECT_TRUE(NSUserDefaults::StandardUserDefaults().HasKey("a_b_")) << "a trailing at sign too";
    // Keys are converted when reading as well as when writing, so every mix of the two spellings
    // reaches the one stored key.
    EXPECT_EQ(PlayerPrefsGetInt("level_1_best", 0), 7);
    EXPECT_EQ(PlayerPrefsGetInt("level@1_best", 0), 7);
    EXPECT_TRUE(PlayerPrefsHasKey("level_1@best"));
    EXPECT_TRUE(NSUserDefaults::StandardUserDefaults().HasKey("level_1_best"));
    // NSUserDefaults is asked directly here and does no conversion, so this shows that the
    // original spelling was not stored beside the other.
    EXPECT_FALSE(NSUserDefaults::StandardUserDefaults().HasKey("level@1@best"));
}

TEST_F(PlayerPrefsTest, AValueOfAnotherKindReadsAsTheDefault)
{
    NSUserDefaults& defaults = NSUserDefaults::StandardUserDefaults();
    defaults.SetReal("float", 2.75);
    defaults.SetBool("yes", true);
    defaults.SetBool("no", false);
    // One bit above the 32-bit range plus 5: reading it as an int keeps the low 32 bits, which
    // gives 5.
    defaults.SetInteger("wide", (int64_t(1) << 32) + 5);
    PlayerPrefsSetInt("int", 3);
    PlayerPrefsSetString("text", "12");
    PlayerPrefsSetString("empty", "");

    // Booleans read as 1 and 0, but a real is not cut down to 2 and the text "12" is not parsed.
    // An empty text is a value of its own and comes back instead of the default; only a missing
    // key counts as absent.
    const struct
    {
        const char* key;
        int asInt;
        const char* asText;
    } cases[] = {
        {"float", -1, "default"}, {"yes", 1, "default"}, {"no", 0, "default"}, {"wide", 5, "default"},
        {"int", 3, "default"},    {"text", -1, "12"},    {"empty", -1, ""},    {"missing", -1, "default"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(PlayerPrefsGetInt(c.key, -1), c.asInt);
        EXPECT_EQ(PlayerPrefsGetString(c.key, "default"), c.asText);
        EXPECT_EQ(PlayerPrefsHasKey(c.key), std::string(c.key) != "missing");
    }
    // The engine's yes/no preferences go through the same store.
    SetPlayerPrefBool("StatsDone", true);
    // The engine stores the text "yes" and not a boolean. A stored boolean would read as the
    // default here, as the table above shows.
    EXPECT_EQ(PlayerPrefsGetString("StatsDone", ""), "yes");
    EXPECT_TRUE(GetPlayerPrefBool("StatsDone", false));
    EXPECT_FALSE(GetPlayerPrefBool("int", false)) << "an integer is no yes/no text";
}

TEST_F(PlayerPrefsTest, ValuesSurviveAProcessRestart)
{
    // The writer is a real second process, so the parent's memory never holds the values and can
    // only get them from the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        PlayerPrefsSetInt("VelmoGraphicsQuality", 2);
        PlayerPrefsSetString("name@salon", "Kavo");
        // _exit ends the child without running the exit handlers and static destructors copied
        // from the parent. The exit code carries the result of the save, since a failed
        // expectation in the child would not reach the parent.
        _exit(PlayerPrefsSave() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    InstallPlayerPrefs(m_Path.c_str()); // a fresh read of the file
    EXPECT_EQ(PlayerPrefsGetInt("VelmoGraphicsQuality", 0), 2);
    EXPECT_EQ(PlayerPrefsGetString("name_salon", ""), "Kavo");
    // The quality level's override reads the stored integer.
    EXPECT_EQ(GetSettingsIntPreference("VelmoGraphicsQuality", 0), 2);
}

TEST_F(PlayerPrefsTest, AKilledWriterLeavesTheLastWholeSave)
{
    // A first whole save makes sure that a file exists even if a child is killed before it saves
    // once. That is why the value read later is never the default -1.
    PlayerPrefsSetInt("round", 0);
    ASSERT_TRUE(PlayerPrefsSave());
    for (int round = 1; round <= 4; ++round)
    {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The loop has no end of its own. SIGKILL cannot be caught, so it may strike at any
            // point of a save.
            for (int i = 1;; ++i)
            {
                PlayerPrefsSetInt("round", i);
                // The letter follows from i, for example i = 27 gives 27 % 26 = 1 and so 'b'. A
                // file that mixed two saves would show a number and a letter that do not match.
                // The length makes each write take longer, which gives the kill more chance to
                // fall inside one.
                PlayerPrefsSetString("check", std::string(100000, char('a' + i % 26)).c_str());
                PlayerPrefsSave();
            }
        }
        // Waits 2, 4, 6 and then 8 milliseconds, so the kill falls at a different point in each
        // round.
        usleep(useconds_t(2000 * round));
        kill(child, SIGKILL);
        int status = 0;
        // Reading starts only after the child is gone, so nothing can still change the file. The
        // status is not examined, because death by signal is expected.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        InstallPlayerPrefs(m_Path.c_str());
        const int saved = PlayerPrefsGetInt("round", -1);
        ASSERT_GE(saved, 0);
        // Round 0 was saved without a check text, so there is nothing to compare if the child
        // never finished a save.
        if (saved > 0)
        {
            EXPECT_EQ(std::string(PlayerPrefsGetString("check", "").c_str()), std::string(100000, char('a' + saved % 26)));
        }
    }
}

TEST_F(PlayerPrefsTest, AFailedSaveIsReportedAndThePreviousFileSurvives)
{
    PlayerPrefsSetString("kept", "old");
    ASSERT_TRUE(PlayerPrefsSave());

    // The folder becomes unusable: a file stands where it was.
    const std::string moved = m_Folder + ".moved";
    // Renaming keeps the saved file whole under another name, while the path the store knows stops
    // working.
    ASSERT_EQ(rename(m_Folder.c_str(), moved.c_str()), 0);
    // A regular file at the folder's path makes every path below it fail to open, and a save
    // cannot simply create the folder again.
    std::ofstream(m_Folder) << "not a folder";
    PlayerPrefsSetString("kept", "new");
    {
        LogCapture capture;
        EXPECT_FALSE(PlayerPrefsSave());
        EXPECT_EQ(capture.CountContaining("PlayerPrefsSave: the preferences were not saved"), 1u);
        EXPECT_EQ(capture.CountContaining("prefs.plist"), 1u);
    }
    std::remove(m_Folder.c_str());
    ASSERT_EQ(rename(moved.c_str(), m_Folder.c_str()), 0);
    // A second store on the same path reads what is on disk. The installed one holds "new" in
    // memory and would hide the file's content.
    NSUserDefaults reread(m_Path);
    EXPECT_EQ(reread.ValueForKey("kept").text, "old");
    // Still pending: the next save writes it.
    EXPECT_TRUE(PlayerPrefsSave());
    EXPECT_EQ(NSUserDefaults(m_Path).ValueForKey("kept").text, "new");
}

// --- Native-to-script messages

// Script objects are records owned by the receiver; "objects" are names.
class RecordingReceiver : public ScriptMessageReceiver
{
public:
    // One record serves for all kinds; type tells which of the other fields counts. The pointers
    // in elements do not own their targets.
    struct ScriptObject
    {
        std::string type;
        std::string text;
        int intValue = 0;
        float floatValue = 0;
        std::vector<ScriptObject*> elements;
    };
    // The names are copies, but argument points to a record owned by the receiver and is good only
    // as long as the receiver lives.
    struct Delivery
    {
        std::string object;
        std::string method;
        ScriptObject* argument;
    };

    std::vector<std::string> activeObjects;
    std::vector<std::string> withoutReceiver;
    std::vector<Delivery> deliveries;
    // Called from within a delivery, so that a test can queue further messages while the pass is
    // still running.
    std::function<void(const Delivery&)> onDelivery;

    // The handle is the address of the name inside activeObjects, and SendScriptMessage casts it
    // back to a string. The list must therefore not change between finding an object and sending
    // to it.
    void* FindActiveGameObjectByPath(const char* path) override
    {
        for (std::string& name : activeObjects)
        {
            if (name == path)
                return &name;
        }
        return nullptr;
    }
    void* NewInt32(int32_t value) override { return Make("Int32", value); }
    void* NewSingle(float value) override
    {
        ScriptObject* object = Make("Single", 0);
        object->floatValue = value;
        return object;
    }
    // The length decides where the text ends, so the bytes need no closing zero.
    void* NewString(const char* bytes, uint32_t length) override
    {
        ScriptObject* object = Make("String", 0);
        object->text.assign(bytes, length);
        return object;
    }
    // Elements start as null, so an element that converts to nothing reads as null.
    void* NewObjectArray(int32_t count) override
    {
        ScriptObject* object = Make("Object[]", 0);
        object->elements.resize(size_t(count), nullptr);
        return object;
    }
    void SetArrayElement(void* array, int32_t index, void* element) override
    {
        static_cast<ScriptObject*>(array)->elements[size_t(index)] = static_cast<ScriptObject*>(element);
    }
    // Returning false means that the object exists but has no method of that name. Such a message
    // is not recorded as a delivery.
    bool SendScriptMessage(void* gameObject, const char* methodName, void* argument) override
    {
        const std::string& object = *static_cast<std::string*>(gameObject);
        for (const std::string& name : withoutReceiver)
        {
            if (name == object)
                return false;
        }
        deliveries.push_back(Delivery{object, methodName, static_cast<ScriptObject*>(argument)});
        // The callback gets a reference into deliveries, so it may queue messages but must not add
        // to that list itself.
        if (onDelivery)
            onDelivery(deliveries.back());
        return true;
    }

private:
    // Records are held by unique_ptr, so their addresses stay the same when the list grows.
    // Deliveries and array elements keep plain pointers to them.
    ScriptObject* Make(const char* type, int value)
    {
        m_Objects.push_back(std::make_unique<ScriptObject>());
        m_Objects.back()->type = type;
        m_Objects.back()->intValue = value;
        return m_Objects.back().get();
    }
    std::vector<std::unique_ptr<ScriptObject>> m_Objects;
};

TEST(NativeMessageQueue, DeliversInOrderIncludingMessagesQueuedDuringThePass)
{
    // This is the queue of the whole process, the same one that QueueNativeSendMessage fills.
    NativeMessageQueue& queue = GetNativeMessageQueue();
    RecordingReceiver receiver;
    receiver.activeObjects = {"KavoGrowTool", "Salon"};
    receiver.withoutReceiver = {"Salon"};
    receiver.onDelivery = [](const RecordingReceiver::Delivery& delivery) {
        if (delivery.method == "OnParentsTap")
            QueueNativeSendMessage("KavoGrowTool", "OnParentsDeferred", "late");
    };
    QueueNativeSendMessage("KavoGrowTool", "OnParentsTap", "first");
    QueueNativeSendMessage("", "OnPromoTap", "x");
    QueueNativeSendMessage("Missing", "OnPromoTap", "x");
    QueueNativeSendMessage("Salon", "OnWebViewCustomLink", "x");
    QueueNativeSendMessage("KavoGrowTool", "OnPromoTap", "");
    // Null names are accepted when queuing. No object is found for them, so they add nothing to
    // the deliveries.
    QueueNativeSendMessage(nullptr, nullptr, "null names");

    LogCapture capture;
    DeliverQueuedSendMessages(queue, receiver);

    // Of the six queued messages only the two for KavoGrowTool arrive: two objects are not found,
    // Salon has no receiver and one name is null. The third delivery is the one queued by the
    // callback.
    ASSERT_EQ(receiver.deliveries.size(), 3u);
    EXPECT_EQ(receiver.deliveries[0].method, "OnParentsTap");
    EXPECT_EQ(receiver.deliveries[0].argument->text, "first");
    EXPECT_EQ(receiver.deliveries[1].method, "OnPromoTap");
    EXPECT_EQ(receiver.deliveries[1].argument->type, "String");
    // An empty text still arrives as a String object and not as a null argument.
    EXPECT_EQ(receiver.deliveries[1].argument->text, "");
    EXPECT_EQ(receiver.deliveries[2].method, "OnParentsDeferred") << "queued during the pass, delivered after the waiting ones";
    EXPECT_EQ(receiver.deliveries[2].argument->text, "late");

    const std::string console(capture.GetConsoleText().c_str());
    EXPECT_NE(console.find("SendMessage: object  not found!\n"), std::string::npos) << console;
    EXPECT_NE(console.find("SendMessage: object Missing not found!\n"), std::string::npos);
    EXPECT_NE(console.find("SendMessage: object Salon does not have receiver for function OnWebViewCustomLink!\n"),
              std::string::npos);
    EXPECT_EQ(capture.GetCount(), 0u) << "console lines only, not the engine log";

    // Messages that found no object or no receiver are gone too; they are not tried again.
    EXPECT_EQ(queue.Count(), 0u);
    receiver.deliveries.clear();
    DeliverQueuedSendMessages(queue, receiver);
    EXPECT_TRUE(receiver.deliveries.empty()) << "nothing is kept for a later frame";
}

TEST(NativeMessageQueue, ValuesConvertByKindAndNestingBeyondTenGivesNull)
{
    RecordingReceiver receiver;
    MessageValue number;
    number.kind = kMessageValueInt;
    number.intValue = -3;
    MessageValue real;
    real.kind = kMessageValueFloat;
    real.floatValue = 1.5f;
    // Left as constructed, its kind is none, which converts to null just like the unknown kind 9
    // below.
    MessageValue none;
    MessageValue unknown;
    unknown.kind = 9;
    auto* converted = static_cast<RecordingReceiver::ScriptObject*>(ConvertMessageValue(number, receiver));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->type, "Int32");
    EXPECT_EQ(converted->intValue, -3);
    converted = static_cast<RecordingReceiver::ScriptObject*>(ConvertMessageValue(real, receiver));
    EXPECT_EQ(converted->floatValue, 1.5f);
    EXPECT_EQ(ConvertMessageValue(none, receiver), nullptr);
    EXPECT_EQ(ConvertMessageValue(unknown, receiver), nullptr);

    // Eleven levels of one-element arrays around a text: the top is level 1.
    MessageValue innermost;
    innermost.kind = kMessageValueString;
    innermost.text = MessageString("deep");
    MessageValue value = innermost;
    // Each turn wraps the value so far in a new array, so after eleven turns the text sits at
    // level 12. Conversion gives ten arrays, and the tenth holds null where level 11 would be.
    for (int level = 0; level < 11; ++level)
    {
        MessageValue outer;
        outer.kind = kMessageValueArray;
        outer.array = MessageValueArray(1);
        // Assignment copies the whole nested value, so outer may go out of scope at the end of
        // each turn.
        outer.array[0] = value;
        value = outer;
    }
    auto* node = static_cast<RecordingReceiver::ScriptObject*>(ConvertMessageValue(value, receiver));
    // Starts at 1 for the top and grows by one per array: ten arrays passed leave it at 11, the
    // level of the null.
    int depth = 1;
    while (node != nullptr && node->type == "Object[]")
    {
        ASSERT_EQ(node->elements.size(), 1u);
        node = node->elements[0];
        ++depth;
    }
    EXPECT_EQ(node, nullptr) << "level 11 must be null";
    EXPECT_EQ(depth, 11);

    // Ten levels convert whole.
    MessageValue ten = innermost;
    // Nine arrays put the text at level 10, the last level that is converted.
    for (int level = 0; level < 9; ++level)
    {
        MessageValue outer;
        outer.kind = kMessageValueArray;
        outer.array = MessageValueArray(1);
        outer.array[0] = ten;
        ten = outer;
    }
    node = static_cast<RecordingReceiver::ScriptObject*>(ConvertMessageValue(ten, receiver));
    while (node != nullptr && node->type == "Object[]")
        node = node->elements[0];
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text, "deep");
}

TEST(NativeMessageQueue, CopiesAreDeepAndEmptyTextsOwnNoBlock)
{
    MessageString empty("");
    EXPECT_FALSE(empty.HasBlock());
    EXPECT_EQ(MessageString(nullptr).Length(), 0u);
    MessageValueArray array(2);
    EXPECT_EQ(array[1].kind, kMessageValueNone);
    array[0].kind = kMessageValueString;
    array[0].text = MessageString("a");
    MessageValueArray copy = array;
    // The copy was taken before this change and must keep "a"; a shared block would show the new
    // text.
    array[0].text = MessageString("changed");
    EXPECT_STREQ(copy[0].text.Bytes(), "a");
    // Assigning an array to itself must not release its own elements before they are copied.
    copy = copy;
    EXPECT_STREQ(copy[0].text.Bytes(), "a");
}

// --- Pending platform events

std::vector<std::string> gEngineMessages;
// Writes the value behind the name only when the message carries one, so "OnApplicationPause true"
// and a message without a value can be told apart.
void RecordApplicationMessage(const char* name, bool hasBool, bool value)
{
    gEngineMessages.push_back(std::string(name) + (hasBool ? (value ? " true" : " false") : ""));
}

// Adds a record of the two calls that platform events make on a receiver: script methods called by
// name, and display lists.
struct MethodRecorder : RecordingReceiver
{
    std::vector<std::string> methods;
    std::vector<std::vector<void*>> displayLists;
    void CallCachedScriptMethod(const char* name) override { methods.push_back(name); }
    // Copies the pointers out at once, because the array is the caller's and this receiver does
    // not rely on it after the call.
    void RecreateDisplayList(void* const* displays, int32_t count) override { displayLists.emplace_back(displays, displays + count); }
};

// A screen change hands the script the displays of the connected screens at
// once; the displays-updated event follows with the frame.
TEST(PlatformEvents, DisplayListChangesReachTheScriptWithTheConnectedDisplays)
{
    MethodRecorder receiver;
    SetScriptMessageReceiver(&receiver);
    DisplayManager::Destroy(); // what an earlier test left
    UIScreen& main = UIScreen::MainScreen();
    // The list reaches the receiver within this call; no frame and no delivery of pending events
    // is needed for it.
    VelmoUpdateDisplayList();
    ASSERT_EQ(receiver.displayLists.size(), 1u);
    void* const mainDisplay = DisplayManager::Instance().Display(&main);
    ASSERT_NE(mainDisplay, nullptr);
    EXPECT_EQ(receiver.displayLists[0], std::vector<void*>{mainDisplay}) << "the main screen's display";

    // Losing the last display still sends a list. It is empty, so the script can drop what it
    // held.
    DisplayManager::Instance().ScreenDidDisconnect(&main);
    ASSERT_EQ(receiver.displayLists.size(), 2u);
    EXPECT_TRUE(receiver.displayLists[1].empty()) << "no screen has a display";
    DisplayManager::Instance().ScreenDidConnect(&main);
    ASSERT_EQ(receiver.displayLists.size(), 3u);
    // The display is looked up again because reconnecting may give the screen a different one from
    // mainDisplay.
    EXPECT_EQ(receiver.displayLists[2], std::vector<void*>{DisplayManager::Instance().Display(&main)});
    EXPECT_TRUE(receiver.methods.empty()) << "the update event waits for the frame";
    DeliverPendingPlatformEvents();
    // Three lists were sent, but the pending event is a flag, so the script hears of the update
    // once.
    EXPECT_EQ(receiver.methods, std::vector<std::string>{"Display.FireDisplaysUpdated"});
    DisplayManager::Destroy();
    // The receiver is a local of this test, so the global pointer to it has to go before it does.
    SetScriptMessageReceiver(nullptr);
}

// The player loop and the cameras count the displays the display manager
// holds as screens come and go, and a camera on another display takes that
// display's size.
TEST(HostServices, TheEngineSeesTheConnectedDisplays)
{
    // Both tables are copied whole, because WireHostServices writes to the live ones and later
    // tests use them too.
    const PlayerServices savedPlayer = GetPlayerServices();
    const CameraDisplayServices savedDisplays = GetCameraDisplayServices();
    MethodRecorder receiver;
    SetScriptMessageReceiver(&receiver);
    DisplayManager::Destroy(); // what an earlier test left
    VelmoForceSelectedRenderingAPIForTests(apiMetal); // surfaces without a GL context
    WireHostServices();
    // References to the live tables, so the calls below go through the slots just wired and not
    // through the saved copies.
    PlayerServices& player = GetPlayerServices();
    CameraDisplayServices& displays = GetCameraDisplayServices();
    ASSERT_NE(player.getDisplayCount, nullptr);
    ASSERT_NE(displays.getDisplayCount, nullptr);
    ASSERT_NE(displays.getRenderingSize, nullptr);
    EXPECT_EQ(player.getDisplayCount(), 1);
    EXPECT_EQ(displays.getDisplayCount(), 1);

    UIScreen second;
    second.SetBounds(CGRect{0, 0, 640, 480});
    second.SetScale(2.0f);
    // Connecting goes through the notification centre, so this also checks that the display
    // manager is listening, which a direct ScreenDidConnect call would not.
    NSNotificationCenter::DefaultCenter().PostNotification(UIScreenDidConnectNotification, &second);
    EXPECT_EQ(player.getDisplayCount(), 2);
    EXPECT_EQ(displays.getDisplayCount(), 2);
    int width = 0, height = 0;
    // Index 0 is the main screen and 1 the new one. The size is in pixels: 640 by 480 points at
    // scale 2 give 1280 by 960.
    ASSERT_TRUE(displays.getRenderingSize(1, width, height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 960);
    // With two displays the valid indexes are 0 and 1, so these are one below, the first one past
    // the end and one far past it.
    for (int missing : {-1, 2, 8})
    {
        SCOPED_TRACE(missing);
        width = height = -5;
        EXPECT_FALSE(displays.getRenderingSize(missing, width, height));
        EXPECT_EQ(width, -5) << "nothing written";
    }

    NSNotificationCenter::DefaultCenter().PostNotification(UIScreenDidDisconnectNotification, &second);
    EXPECT_EQ(player.getDisplayCount(), 1);
    EXPECT_FALSE(displays.getRenderingSize(1, width, height));
    // Destroyed while the second screen is still a live object, so the notification that follows
    // would find an observer if one had stayed registered.
    DisplayManager::Destroy();
    NSNotificationCenter::DefaultCenter().PostNotification(UIScreenDidConnectNotification, &second);
    EXPECT_EQ(NSNotificationCenter::DefaultCenter().ObserverCount(UIScreenDidConnectNotification), 0u)
        << "a destroyed display manager hears no more screens";
    VelmoForceSelectedRenderingAPIForTests(apiNone);
    SetScriptMessageReceiver(nullptr);
    GetPlayerServices() = savedPlayer;
    GetCameraDisplayServices() = savedDisplays;
}

// The shell's wiring leaves no host slot empty; one cleared is named.
TEST(HostServices, TheShellFillsEveryHostSlot)
{
    const PlayerServices savedPlayer = GetPlayerServices();
    const SettingsServices savedSettings = GetSettingsServices();
    const ScriptPlatformServices* savedScripts = GetScriptPlatformServices();
    const ScriptPlatformHost* savedHost = GetScriptPlatformHost();
    // The tables are emptied first; a slot filled by an earlier test would otherwise hide one that
    // the wiring leaves out.
    GetPlayerServices() = PlayerServices{};
    GetSettingsServices() = SettingsServices{};
    SetScriptPlatformServices(nullptr);
    SetScriptPlatformHost(nullptr);
    WireHostServices();
    {
        LogCapture capture;
        // The check returns the number of empty slots and logs one line for each, so a full table
        // gives 0 and a silent log.
        EXPECT_EQ(CheckServiceSlots(kSlotHost), 0);
        EXPECT_EQ(capture.GetCount(), 0u);
    }
    GetPlayerServices().selectDisplay = nullptr;
    {
        LogCapture capture;
        EXPECT_EQ(CheckServiceSlots(kSlotHost), 1);
        EXPECT_EQ(capture.GetCount(), 1u);
        EXPECT_EQ(capture.CountMessage("Missing service: PlayerServices.selectDisplay"), 1u);
    }
    GetPlayerServices() = savedPlayer;
    GetSettingsServices() = savedSettings;
    SetScriptPlatformServices(savedScripts);
    SetScriptPlatformHost(savedHost);
}

TEST(PlatformEvents, EachFlagIsDeliveredOnceInTableOrder)
{
    PlayerServices& services = GetPlayerServices();
    const auto previous = services.sendApplicationMessage;
    services.sendApplicationMessage = &RecordApplicationMessage;
    MethodRecorder receiver;
    SetScriptMessageReceiver(&receiver);
    gEngineMessages.clear();

    // Queued in a different order from the one expected: resume before pause, and the interstitial
    // before the display list and the banner. Each call only sets a flag, and delivery walks the
    // table, so pause comes out first.
    VelmoQueueApplicationResume();
    VelmoQueueApplicationPause();
    VelmoInterstitialActionBegins();
    VelmoUpdateDisplayList();
    VelmoBannerDidLoad();
    DeliverPendingPlatformEvents();
    EXPECT_EQ(gEngineMessages, (std::vector<std::string>{"OnApplicationPause true", "OnApplicationPause false"}));
    EXPECT_EQ(receiver.methods, (std::vector<std::string>{"Display.FireDisplaysUpdated",
                                                          "VelmoEngine.iOS.ADBannerView.FireBannerWasLoaded",
                                                          "VelmoEngine.iOS.ADInterstitialAd.FireInterstitialWasViewed"}));
    // Delivery clears the flags, so a second pass finds nothing to send.
    DeliverPendingPlatformEvents();
    EXPECT_EQ(gEngineMessages.size(), 2u) << "delivered once";
    EXPECT_EQ(receiver.methods.size(), 3u);

    SetScriptMessageReceiver(nullptr);
    services.sendApplicationMessage = previous;
}

// --- Life-cycle listeners and render delegates

struct TerminateOnly : LifeCycleListener
{
    int terminated = 0;
    // The mask decides which notifications the listener is registered for; an override without its
    // bit here would not be called.
    unsigned ImplementedEvents() const override { return kWillTerminate; }
    void WillTerminate(const NSNotification&) override { ++terminated; }
};

TEST(LifeCycleListener, RegistersOnlyForWhatItImplements)
{
    NSNotificationCenter& center = NSNotificationCenter::DefaultCenter();
    // Compared with the count before and not with zero, as other observers may already be
    // registered in this process.
    const size_t activeBefore = center.ObserverCount(UIApplicationDidBecomeActiveNotification);
    TerminateOnly listener;
    VelmoRegisterLifeCycleListener(&listener);
    EXPECT_EQ(center.ObserverCount(UIApplicationDidBecomeActiveNotification), activeBefore);
    center.PostNotification(UIApplicationWillTerminateNotification, nullptr);
    EXPECT_EQ(listener.terminated, 1);
    // The listener is a local, so the notification centre must let go of it before the test
    // returns.
    VelmoUnregisterLifeCycleListener(&listener);
}

// The mask comes from the constructor, so one class can play both a delegate that has the frame
// call and one that lacks it, although the method exists in both.
struct CountingDelegate : RenderPluginDelegate
{
    unsigned events;
    int frames = 0;
    int inited = 0;
    explicit CountingDelegate(unsigned e) : events(e) {}
    unsigned ImplementedEvents() const override { return events; }
    void MainDisplayInited(void* surface) override
    {
        // The base method stores the surface that MainDisplaySurface() returns; without this call
        // the delegate would count but know no surface.
        RenderPluginDelegate::MainDisplayInited(surface);
        ++inited;
    }
    void OnFrameResolved() override { ++frames; }
};

TEST(RenderPluginArrayDelegate, SkipsMembersWithoutTheCall)
{
    CountingDelegate with(kFrameResolved);
    CountingDelegate without(0);
    RenderPluginArrayDelegate array;
    array.SetDelegateArray({&with, &without});
    int surface = 0;
    // The surface reaches both members, even the one with an empty mask. Only the frame call below
    // is filtered by it.
    array.MainDisplayInited(&surface);
    array.OnFrameResolved();
    EXPECT_EQ(with.frames, 1);
    EXPECT_EQ(without.frames, 0);
    EXPECT_EQ(with.inited, 1);
    EXPECT_EQ(without.inited, 1);
    EXPECT_EQ(with.MainDisplaySurface(), &surface);
    EXPECT_EQ(array.MainDisplaySurface(), &surface);
}

TEST(FeatureFlags, DefaultsTurnGyroscopeAndPreciseTouchesOff)
{
    // Both are switched on first, so the check proves that the call turns them off and not that
    // they were off already.
    gEnableGyroscope = true;
    gEnablePreciseTouches = true;
    VelmoSetDefaultFeatureFlags();
    EXPECT_FALSE(gEnableGyroscope);
    EXPECT_FALSE(gEnablePreciseTouches);
}

// --- Asset catalog

TEST(AssetCatalog, ReadsSeeksAndRefusesWrites)
{
    const std::string folder = MakeTempFolder();
    ASSERT_EQ(system(("mkdir -p " + folder + "/fonts").c_str()), 0);
    std::ofstream(folder + "/fonts/a.ttf") << "0123456789";
    // An empty file is there on disk, yet the handler treats it as not existing, as the list of
    // missing paths below shows.
    std::ofstream(folder + "/empty") << "";
    AssetCatalogFileSystemHandler handler("res:", folder.c_str());
    // The handler answers only when this flag is set. It belongs to the process, so the old value
    // is kept and put back at the end.
    const bool oldLevel = gOSVersion9_0;
    gOSVersion9_0 = true;

    EXPECT_STREQ(handler.AssetName("res://fonts/a.ttf"), "fonts/a.ttf");
    FileSystemEntry entry;
    entry.SetPathUnbound("res:/fonts/a.ttf");
    handler.BindEntry(entry);
    EXPECT_TRUE(handler.Exists(entry));
    EXPECT_EQ(handler.Size(entry), 10u);
    EXPECT_FALSE(handler.Open(entry, kWritePermission));
    ASSERT_TRUE(handler.Open(entry, kReadPermission));
    char buffer[16] = {};
    // Starts at 99 so that the zero below is seen to be written and not left over.
    uint64_t read = 99;
    EXPECT_TRUE(handler.ReadAt(entry, 10, 4, buffer, &read));
    EXPECT_EQ(read, 0u);
    // Reading past the end succeeds with 0 bytes and moves the position to 12, beyond the 10 bytes
    // of the file. Seek is stricter: 10 is allowed and 11 is refused.
    EXPECT_TRUE(handler.ReadAt(entry, 12, 4, buffer, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(handler.Position(entry), 12u);
    EXPECT_TRUE(handler.Seek(entry, 10, kFileOriginBegin));
    EXPECT_FALSE(handler.Seek(entry, 11, kFileOriginBegin));
    // The refused seek left the position where the one before had put it.
    EXPECT_EQ(handler.Position(entry), 10u);
    // An offset from the end counts backwards: 10 - 3 = 7. The read of 16 bytes then stops at the
    // end of the file and gives the three that remain.
    EXPECT_TRUE(handler.Seek(entry, 3, kFileOriginEnd));
    EXPECT_TRUE(handler.Read(entry, 16, buffer, &read));
    EXPECT_EQ(std::string(buffer, size_t(read)), "789");
    EXPECT_TRUE(handler.Close(entry));
    // The entry is already closed, so a second close reports failure.
    EXPECT_FALSE(handler.Close(entry));

    // An empty file, a missing one and two paths that climb above the folder with "..": neither
    // Exists nor Open accepts them.
    for (const char* missing : {"res:empty", "res:nothing", "res:../etc/passwd", "res:fonts/../../x"})
    {
        SCOPED_TRACE(missing);
        FileSystemEntry other;
        other.SetPathUnbound(missing);
        EXPECT_FALSE(handler.Exists(other));
        EXPECT_FALSE(handler.Open(other, kReadPermission));
    }

    // With the flag off, even the file that was read a moment ago is reported as missing, and one
    // log line names its path without the prefix.
    gOSVersion9_0 = false;
    {
        LogCapture capture;
        EXPECT_FALSE(handler.Exists(entry));
        EXPECT_EQ(capture.CountContaining("Asset catalog file system is since iOS9 (path: \"fonts/a.ttf\")"), 1u);
    }
    gOSVersion9_0 = oldLevel;
}
}
