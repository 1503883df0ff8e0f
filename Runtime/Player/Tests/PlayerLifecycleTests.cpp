// Start-up and shutdown of the whole engine. The runtime starts once per
// process, so each case runs in a fresh process of its own (death-test
// machinery) and reports through its exit status and standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// Returns nothing, so a caller that depends on the condition afterwards tests it again itself, as
// is done below for the file handles and the build settings.
void Check(bool condition, const char* what)
{
    ProcessCheck(condition, what);
}

// The value becomes the exit status through std::exit in the tests, which expect status 0 together
// with "LIFECYCLE OK" on standard error.
int Finish()
{
    return FinishProcessChecks();
}

// The Data folder passed to the start-up is never created inside the fresh temp folder, so the
// search for a managers file must come back empty and start-up must return false.
int StartWithoutGlobalManagers()
{
    RuntimeCleanup(); // without a runtime: nothing
    Check(!IsRuntimeInitialized(), "no runtime yet");
    RuntimeInitialize();
    RuntimeInitialize(); // the second call does nothing
    const std::string folder = MakeTempFolder();
    Check(!folder.empty(), "temp folder");
    bool started = true;
    std::string console;
    {
        // The console text is copied into a string declared outside this block, because the
        // capture and what it holds are gone when the block ends.
        LogCapture capture;
        started = PlayerInitEngineNoGraphics((folder + "/Data").c_str(), folder.c_str());
        console = capture.GetConsoleText().c_str();
    }
    Check(!started, "start-up fails");
    Check(console.find("No GlobalGameManagers file was found, quitting player!\n") != std::string::npos,
          "the missing-managers line is printed");
    // The overload that takes an error_code does not throw on a file system error, so a folder
    // that cannot be removed does not change the outcome of the case.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return Finish();
}

// A managers file that is there but cannot be read (cut short, random bytes,
// a real header over random metadata) stops the start-up with a line naming it.
int StartWithDamagedGlobalManagers()
{
    RuntimeInitialize();
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    core_string error;
    Check(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
    const std::string managers = dataFolder + "/globalgamemanagers";
    // This overload throws if the file does not exist, so the case cannot continue with an
    // invented size. The buffer below gets exactly this length and the read must fill it.
    const std::uintmax_t size = std::filesystem::file_size(managers);
    std::string bytes(size, '\0');
    FILE* in = std::fopen(managers.c_str(), "rb");
    Check(in != nullptr && std::fread(bytes.data(), 1, size, in) == size, "the managers file is read");
    if (in != nullptr)
        std::fclose(in);
    // Each damage is tried in a copy of its own, so nothing is cached between them.
    struct Damage
    {
        const char* name;
        std::string bytes;
    };
    // Starts as a full copy of the good file, so its length stays right and only the bytes after
    // the header differ.
    std::string randomMetadata = bytes;
    // The fixed seed gives the same bytes on every run. The first step turns 12345 into 3554416254
    // after wrapping at 32 bits; bits 16 to 23 of that are 0xDC, which becomes byte 20.
    unsigned state = 12345;
    // Bytes 0 to 19 stay as the builder wrote them, the same 20 bytes that the "20 bytes" entry
    // keeps, so reading gets past the header before it meets nonsense.
    for (size_t i = 20; i < randomMetadata.size(); ++i)
        randomMetadata[i] = char((state = state * 1103515245u + 12345u) >> 16);
    // The position in this table is the number the test puts in VELMO_DAMAGE_CASE. A new entry
    // therefore also needs its index in the list that the test loops over.
    const Damage damages[] = {
        { "empty", std::string() },
        { "20 bytes", bytes.substr(0, 20) },
        { "100 bytes", bytes.substr(0, 100) },
        { "random metadata", randomMetadata },
    };
    // The variable must be set before this runs, since getenv gives null for an unset name and
    // atoi needs a string. The test sets only "0" to "3", which match the four entries.
    const Damage& damage = damages[std::atoi(std::getenv("VELMO_DAMAGE_CASE"))];
    // Opening with "wb" cuts the file to zero length but leaves it in place, so the "empty" case
    // has a managers file that exists and holds nothing, not a missing one.
    FILE* out = std::fopen(managers.c_str(), "wb");
    // For the empty entry fwrite returns 0, which equals the size asked for, so this check holds
    // there too.
    Check(out != nullptr && std::fwrite(damage.bytes.data(), 1, damage.bytes.size(), out) == damage.bytes.size(), damage.name);
    if (out != nullptr)
        std::fclose(out);

    bool started = true;
    std::string console;
    {
        LogCapture capture;
        started = PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str());
        console = capture.GetConsoleText().c_str();
    }
    Check(!started, "start-up fails");
    // The sentence ends with a space because the reason starts right behind it; its length is used
    // below to cut the console text at that point.
    const std::string sentence = "The global managers file '" + managers + "' cannot be read, quitting player! ";
    const size_t line = console.find(sentence);
    Check(line != std::string::npos, "the unreadable-managers line names the file");
    // The reader's reason follows on the same line and names the file too.
    const std::string reason = line != std::string::npos ? console.substr(line + sentence.size()) : std::string();
    Check(reason.find("File: \"" + managers + "\".") != std::string::npos, "the line carries the reason");
    // A damaged file and an absent one must give different messages: this is the sentence
    // StartWithoutGlobalManagers waits for, and it must not appear here.
    Check(console.find("No GlobalGameManagers file was found") == std::string::npos, "the file is not called missing");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return Finish();
}

// Every early manager this build has must load: builder data without one of
// them stops the start-up with a line naming it.
int StartWithAnEarlyManagerMissing()
{
    RuntimeInitialize();
    // The same number selects the manager the writer leaves out, the class name looked up for the
    // message and the "internal index" printed in it, so all three speak of one slot.
    const int slot = std::atoi(std::getenv("VELMO_MISSING_SLOT"));
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    {
        core_string error;
        PlayerDataOptions options;
        // Apart from the left-out slot the data is written as in the other cases, so a failed
        // start-up can be put down to that one manager.
        options.omittedManagerSlot = slot;
        Check(WritePlayerDataFolder(dataFolder.c_str(), error, {}, options), "the data folder is written");
    }
    bool started = true;
    std::string console;
    {
        LogCapture capture;
        started = PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str());
        console = capture.GetConsoleText().c_str();
    }
    Check(!started, "start-up fails");
    // The line breaks are part of the expected text: \r\n after the first sentence and after
    // "mismatching", then a plain \n at the end. Changing one of them in the message makes the
    // search fail.
    const std::string line = std::string("PlayerInitEngineNoGraphics settings: Failed to load ") +
                             GetManagerContextSlotClassName(slot) + " (internal index #" + std::to_string(slot) +
                             ").\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform "
                             "support versions.\n";
    Check(console.find(line) != std::string::npos, "the missing manager is named");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // A failed start-up ends the process (the shell exits with status 1),
    // with the engine's threads still running: no runtime clean-up here.
    return Finish();
}

// The focus message goes only to content recorded for an engine newer than
// 2.6.1f3; the gate reads the loaded build settings once, at the first focus.
std::vector<std::string> s_FocusMessages;

// As the gate is settled at the first focus call, the version must be in place before it, and a
// process can try only one version. That is why the version comes from the environment and the
// test starts a process for each.
int SendFocusForContentVersion()
{
    RuntimeInitialize();
    const char* version = std::getenv("VELMO_CONTENT_VERSION");
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    {
        core_string error;
        Check(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
    }
    Check(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
    BuildSettings* build = GetBuildSettingsPtr();
    Check(build != nullptr, "the build settings are loaded");
    if (build != nullptr)
    {
        // The builder's version is overwritten in the loaded object and its after-load step is run
        // again, so anything that step works out from the version follows the new value.
        build->m_Version = version;
        build->InitializeAfterLoad(kAwakeFromLoad);
    }
    // The lambda captures nothing and appends to the file-level list. The second argument is
    // ignored; the last one is written into the entry, giving for example
    // "OnApplicationFocus(true)".
    GetPlayerServices().sendApplicationMessage = [](const char* name, bool, bool value) {
        s_FocusMessages.push_back(std::string(name) + (value ? "(true)" : "(false)"));
    };
    SendApplicationFocus(false);
    SendApplicationFocus(true);
    // The expectation names the two versions that are not newer instead of comparing numbers.
    // Another old version added to the test's list must be added here as well, or it would be
    // expected to send messages.
    const bool newer = std::string(version) != "2.6.1f3" && std::string(version) != "1.6.0";
    // Comparing whole lists checks the order and the number of messages too: false then true for
    // "2.6.1f4", and an empty list for "2.6.1f3".
    Check(s_FocusMessages == (newer ? std::vector<std::string>{"OnApplicationFocus(false)", "OnApplicationFocus(true)"}
                                    : std::vector<std::string>{}),
          "focus messages follow the content version");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return Finish();
}

// On the device: a render texture cleared green is blitted through the
// builtin "Hidden/BlitCopy" into another and read back.
void CheckBlitThroughTheBuiltinShader()
{
    Check(HasMainThreadGfxDevice() && GetGraphicsCapabilities().supportsRenderTextures,
          "graphics start-up made a device with render textures");
    // Without a device the check above has already failed, and everything below draws, so there is
    // nothing more to try.
    if (!HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    // A frame is opened only if none is open, and only a frame opened here is ended at the bottom,
    // so the device is left in the frame state it was found in.
    const bool began = !device.IsInsideFrame();
    if (began)
        device.BeginFrame();
    Object* material = GetBlitMaterial();
    Check(material != nullptr, "the blit material is made of the builtin blit shader");
    // ProduceObject makes the bare object, so the size is set first and the after-load step comes
    // last. The textures belong to this function, which destroys them at the end.
    auto make = [](int size) {
        RenderTexture* texture =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->SetWidth(size);
        texture->SetHeight(size);
        texture->InitializeAfterLoad(kAwakeCreated);
        return texture;
    };
    // The two sizes differ, 8 against 16, so the blit has to stretch the source over the whole
    // destination; a plain copy texel by texel would cover only a quarter of it.
    RenderTexture* source = make(8);
    RenderTexture* destination = make(16);
    RenderTexture::MakeCurrentTarget(source);
    device.Clear(kGfxClearAll, ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0);
    RenderTexture::MakeCurrentTarget(destination);
    // The destination starts red so that a blit which draws nothing is noticed: untouched pixels
    // would read back with red 255 and green 0.
    device.Clear(kGfxClearAll, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    if (material != nullptr)
        Graphics::Blit(source, destination, material, -1, true, -1, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
    Texture2D* copy = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    copy->ResetToDefaults();
    Check(copy->InitTexture(16, 16, kTexFormatARGB32, 0), "a read-back texture");
    // ReadPixels takes its pixels from the current target, so the destination is made current
    // again whatever target the blit left behind.
    RenderTexture::MakeCurrentTarget(destination);
    copy->ReadPixels(0, 0, 0, 16, 16, 0, 0, false, false);
    std::vector<ColorRGBA32> pixels(16 * 16);
    // Index 8 * 16 + 8 = 136 is the pixel at column 8, row 8, in the middle; index 1 lies in the
    // first row next to a corner. Together they show that the blit reached both the centre and the
    // edge.
    Check(copy->GetPixels32(0, pixels.data(), 16 * 16) && pixels[8 * 16 + 8].g == 255 && pixels[8 * 16 + 8].r == 0 &&
              pixels[1].g == 255,
          "the blit covers the destination with the source's texels");
    // The destination is still the current target here, so it is unset before the textures are
    // destroyed; otherwise the current target would be a deleted object.
    RenderTexture::MakeCurrentTarget(nullptr);
    DestroySingleObject(copy);
    DestroySingleObject(source);
    DestroySingleObject(destination);
    if (began)
        device.EndFrame();
}

// Between the runtime's set-up and clean-up: its locals are freed before the
// memory manager goes.
void RunFramesAndShutDownInRuntime(int frames)
{
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    core_string error;
    Check(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
    // Watching starts before the engine does; the answer is read by RunFramesAndShutDown after the
    // runtime's clean-up.
    WatchForLeakReports();

    // Registries of the serialization layer are made on first use and kept
    // for the process: make them before counting.
    InitPersistentManager();
    CleanupPersistentManager();
    MakeShaderFrontEndTables();
    MakeRenderSettingsGlobals();
    // The strings declared above are alive at both snapshots, so they cannot show up as a
    // difference. Whatever is allocated from here on must be freed before the second one.
    const std::vector<int> before = SnapshotAllocationCounts();
    size_t errors = 0;
    {
        // The capture spans start-up, frames and shutdown, so messages from each of them are
        // counted. It is destroyed with this block, before the second snapshot, and only the error
        // count is carried out.
        LogCapture capture;
        Check(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        Check(PlayerInitEngineGraphics(), "start-up with graphics");
        Check(InitializeEngineGraphics(), "a second graphics start-up returns at once");
        Check(GetShaderServices().getTime != nullptr && GetShaderServices().getActiveColorSpace != nullptr,
              "the shader code reads time and colour space through the player");
        // Holds without a device as well, since the parameter values can be read only from an
        // existing one.
        Check(!HasMainThreadGfxDevice() || GetGfxDevice().GetBuiltinParamValues().vectors[84].w == 0.5f,
              "graphics start-up writes the colour-space parameters");
        Check(GetErrorShaderObject() != nullptr, "the builtin error shader is loaded");
        Check(GetClearShaderPasses() != nullptr && GetClearShaderPasses()->GetActivePassCount() == 8,
              "the builtin clear shader's eight passes clear parts of targets");
        Check(GetTimeManagerPtr() != nullptr, "the time manager is loaded");
        Check(GetTagManager() != nullptr, "the tag manager is loaded");
        Check(GetQualitySettingsPtr() != nullptr && GetBuildSettingsPtr() != nullptr && GetPlayerSettingsPtr() != nullptr,
              "the quality, build and player settings are loaded");
        Check(GetPlayerSettingsPtr() != nullptr && GetPlayerSettingsPtr()->productName == "Hair Salon",
              "the player settings are the builder's");
        Check(GetTimeManagerPtr() != nullptr && GetTimeManagerPtr()->IsPersistent(), "managers come from the file");
        Check(GetRenderLoopHooks().doRenderLoop == &DoRenderLoop, "cameras render through the render loop");
        PlayerLoadFirstScene();
        for (int i = 0; i < frames; ++i)
            PlayerLoop(false, true, nullptr);
        // With 20 frames the count must be exactly 20, so neither the start-up nor loading the
        // first scene may advance it.
        Check(GetTimeManagerPtr() != nullptr && GetTimeManagerPtr()->GetFrameCount() == frames, "every frame ran");
        Check(GetPhysicsScene() != nullptr && GetPhysicsManager() != nullptr && GetPhysicsManager()->IsPersistent(),
              "the physics scene exists and its settings come from the file");
        const PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
        Check(hooks.physicsFetchPoses != nullptr && hooks.physicsFixedStep != nullptr &&
                  hooks.physicsInterpolate != nullptr && hooks.timeScaleZero != nullptr &&
                  hooks.physicsClothUpdate != nullptr,
              "the physics fills its five frame hooks");
        // Read after the frames and just before the hook, so jobs submitted by earlier steps do
        // not count; the hook has to raise the number itself.
        const long submitted = GetPhysicsDispatcher().GetSubmittedCount();
        hooks.physicsFixedStep();
        Check(GetCompletionTask().IsDone() && GetPhysicsDispatcher().GetSubmittedCount() > submitted,
              "the fixed-step hook steps the kit scene through the job queue");
        // Shutdown runs while the capture is still alive, so a warning given during clean-up fails
        // the run too.
        Check(PlayerCleanup(true), "shutdown");
        Check(GetClearShaderPasses() == nullptr, "the clear passes are taken back at shutdown");
        for (const LogCapture::Entry& entry : capture.GetEntries())
        {
            // Everything but a plain log entry counts. Each such message goes to standard error,
            // where it can be read beside the failed check.
            if (entry.logType != kLogTypeLog)
            {
                std::fprintf(stderr, "logged: %s\n", entry.message.c_str());
                ++errors;
            }
        }
        const std::string console = capture.GetConsoleText().c_str();
        const size_t version = console.find("Initialize engine version: 5.3.4v1 (");
        Check(version != std::string::npos, "the version line is printed");
        // The search resumes one character after the first hit. If there was none, npos + 1 wraps
        // to 0 and the whole text is searched.
        Check(console.find("Initialize engine version", version + 1) == std::string::npos, "the version line is printed once");
    }
    Check(errors == 0, "no error or warning was logged");
    // A missing map is accepted, since then nothing is registered; a map that still exists must
    // count no live objects.
    Check(GetInstanceIDMap() == nullptr || GetInstanceIDMap()->GetLiveCount() == 0, "no object is left");

    // The stopped background queue object stays until the static clean-up.
    CleanupBackgroundJobQueue();
    const std::vector<int> after = SnapshotAllocationCounts();
    Check(before.size() == after.size(), "same allocators");
    Check(CompareAllocationCounts(before, after), "shutdown frees what start-up allocated");

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

int RunFramesAndShutDown(int frames)
{
    RuntimeInitialize();
    RunFramesAndShutDownInRuntime(frames);
    RuntimeCleanup();
    // Asked only after RuntimeCleanup, because a leak reported during that call would be missed by
    // an earlier question.
    Check(!WasLeakReported(), "no leak reported at runtime clean-up");
    return Finish();
}

// The blit shader's first use interns names for the process, so it runs
// apart from the allocation count of the frame run.
int BlitThroughTheBuiltinShader()
{
    RuntimeInitialize();
    {
        // The inner block frees the strings before RuntimeCleanup, for the same reason the frame
        // run has a function of its own.
        const std::string folder = MakeTempFolder();
        const std::string dataFolder = folder + "/Data";
        core_string error;
        Check(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
        Check(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        Check(PlayerInitEngineGraphics(), "start-up with graphics");
        // No player frame has run at this point, so the helper has to look after the device frame
        // itself.
        CheckBlitThroughTheBuiltinShader();
        Check(PlayerCleanup(true), "shutdown");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    RuntimeCleanup();
    return Finish();
}

// Fixture for the cases that need a process of their own. The functions above run only in the
// child processes; the test process itself just compares exit status and error output.
class PlayerLifecycle : public testing::Test
{
protected:
    // In this style the child runs the test program afresh instead of going on from a fork of the
    // parent, so it does not inherit the parent's threads or engine state.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PlayerLifecycle, StartUpStopsWithoutGlobalManagers)
{
    // Both conditions must hold: exit code 0 and a match for the text on standard error. A crash
    // or an early exit therefore fails, even with nothing reported by a check.
    EXPECT_EXIT(std::exit(StartWithoutGlobalManagers()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST_F(PlayerLifecycle, StartUpStopsOnADamagedGlobalManagersFile)
{
    for (const char* damage : { "0", "1", "2", "3" })
    {
        SCOPED_TRACE(damage);
        // The last argument allows overwriting, which each round after the first needs because the
        // variable still holds the previous value.
        setenv("VELMO_DAMAGE_CASE", damage, 1);
        EXPECT_EXIT(std::exit(StartWithDamagedGlobalManagers()), testing::ExitedWithCode(0), "LIFECYCLE OK");
    }
    // Removed afterwards so that later tests in this process, and the children they start, do not
    // see a leftover value.
    unsetenv("VELMO_DAMAGE_CASE");
}

TEST_F(PlayerLifecycle, StartUpStopsWithoutAnEarlyManager)
{
    // Player, build, graphics and quality settings and the initialise-on-load manager.
    for (int slot : {kPlayerSettingsSlot, kBuildSettingsSlot, kGraphicsSettingsSlot, kQualitySettingsSlot,
                     kRuntimeInitializeOnLoadManagerSlot})
    {
        SCOPED_TRACE(slot);
        // One slot is left out per process, so each early manager is shown to be needed on its own
        // and not only in company with the others.
        setenv("VELMO_MISSING_SLOT", std::to_string(slot).c_str(), 1);
        EXPECT_EXIT(std::exit(StartWithAnEarlyManagerMissing()), testing::ExitedWithCode(0), "LIFECYCLE OK");
    }
    unsetenv("VELMO_MISSING_SLOT");
}

TEST_F(PlayerLifecycle, FocusMessagesNeedContentNewerThan2_6_1f3)
{
    // The list sits on both sides of the limit: "2.6.1f3" itself and "1.6.0" send nothing, while
    // "2.6.1f4", one step above, and "5.3.4" send both messages.
    for (const char* version : {"2.6.1f3", "1.6.0", "2.6.1f4", "5.3.4"})
    {
        SCOPED_TRACE(version);
        setenv("VELMO_CONTENT_VERSION", version, 1);
        EXPECT_EXIT(std::exit(SendFocusForContentVersion()), testing::ExitedWithCode(0), "LIFECYCLE OK");
    }
    unsetenv("VELMO_CONTENT_VERSION");
}

TEST_F(PlayerLifecycle, StartsRunsFramesAndShutsDownCleanly)
{
    // The number of frames is also the frame count that the run expects at the end of its loop.
    EXPECT_EXIT(std::exit(RunFramesAndShutDown(20)), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
}

// Stands after the end of the unnamed namespace, whose fixture and functions can still be used by
// name in the rest of this source file.
TEST_F(PlayerLifecycle, BlitsThroughTheBuiltinBlitShader)
{
    EXPECT_EXIT(std::exit(BlitThroughTheBuiltinShader()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
