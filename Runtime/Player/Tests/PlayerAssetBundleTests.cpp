// The running player takes the sample data's asset bundle as a download
// delivers it, registers it in the frame step, reads its text asset through
// the bundle's table of contents, and shuts down with the bundle still loaded.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/AssetBundles/AssetBundle.h"
#include "Runtime/AssetBundles/AssetBundleDownloadStream.h"
#include "Runtime/AssetBundles/AssetBundleManager.h"
#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/SampleBundleWriter.h"

namespace
{
// Follows one bundle from the written data folder through download, registration and lookup to
// shutdown. It runs in a child process, and its result becomes the exit code.
int RunSampleBundle()
{
    RuntimeInitialize();
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    {
        // The inner block makes the log capture, the stream and the buffers go away before the
        // runtime is cleaned up.
        core_string error;
        const bool written = WritePlayerDataFolder(dataFolder.c_str(), error);
        if (!written)
            std::fprintf(stderr, "%s\n", error.c_str());
        ProcessCheck(written, "the data folder is written");
        const std::string bundlePath = dataFolder + "/" + kSampleBundleFile;
        ProcessCheck(std::filesystem::is_regular_file(bundlePath), "the builder writes the sample bundle");

        // The path has to be set before start-up, which creates the caching manager. It lies in
        // the temporary folder and is removed along with it.
        SetCachingRootPath((folder + "/cache").c_str());
        LogCapture capture;
        ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        ProcessCheck(GetCachingManagerPtr() != nullptr, "start-up creates the download cache");
        // The test calls this slot itself further down, so it takes the same way in as the frame
        // loop.
        ProcessCheck(GetPlayerServices().updateAssetBundleStreams == &UpdateAssetBundleStreams,
                     "the frame integrates downloaded bundles");

        // The bundle arrives as a download body would, in one final piece;
        // the frame step registers it.
        std::vector<uint8_t> body(GetFileLength(bundlePath.c_str()));
        // The size check comes first, so an empty body fails here without a read.
        ProcessCheck(!body.empty() && ReadFromFile(bundlePath.c_str(), body.data(), 0, body.size()), "the sample bundle is read");
        RefPtr<WWWAssetBundleStream> stream =
            CreateAssetBundleDownloadStream(WWWAssetBundleStreamParams{"http://host/sample.bundle", Hash128(), 0, false});
        stream->FeedData(body.data(), body.size(), true);
        // Feeding the last piece must not finish the stream by itself; registration belongs to the
        // frame step called next.
        ProcessCheck(!stream->IsDone(), "the bundle waits for the frame step");
        GetPlayerServices().updateAssetBundleStreams();
        ProcessCheck(stream->IsDone() && !stream->HasFailed(), "the sample bundle loads");
        const InstanceID bundleID = static_cast<AssetBundleDownloadStream*>(stream.Get())->GetBundleID();
        // The bundle is looked up by id and may come back null, so the checks below test the
        // pointer before they use it.
        AssetBundle* bundle = ObjectCast<AssetBundle>(FindObjectInMap(bundleID));
        ProcessCheck(bundle != nullptr && GetAssetBundleManager().FindBundleByName("sample") == bundle,
                     "the bundle registers under its name");
        TextAsset* text = bundle != nullptr ? ObjectCast<TextAsset>(bundle->GetMainAsset().asset.GetObjectUnchecked()) : nullptr;
        // The null test comes first, so a bundle or asset that did not load gives a failed check
        // and not a crash. The name is compared as a string, by content and not by address.
        ProcessCheck(text != nullptr && text->GetScriptText() == kSampleBundleText && std::string(text->GetName()) == "Greeting",
                     "its main asset is the greeting text");
        ProcessCheck(FileExists("archive:/CAB-sample/CAB-sample"), "its file is mounted under its archive name");
        // Drops the download's reference while the bundle stays loaded, so shutdown has to deal
        // with a bundle that no stream holds any more.
        stream = nullptr;
        // Counted before shutdown, so this covers messages from start-up to loading and not those
        // of the cleanup.
        ProcessCheck(capture.GetCount() == 0, "nothing is logged");

        ProcessCheck(PlayerCleanup(true), "shutdown with the bundle loaded");
        // Asked after the player's cleanup but before RuntimeCleanup. The same path was found
        // earlier, so its absence now shows that shutdown unmounted it.
        ProcessCheck(!FileExists("archive:/CAB-sample/CAB-sample"), "shutdown unmounts the bundle");
        ProcessCheck(GetCachingManagerPtr() == nullptr, "shutdown removes the download cache");
        // The root path was set by this test and not by start-up, so the test takes it back
        // itself.
        SetCachingRootPath(nullptr);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    RuntimeCleanup();
    return FinishProcessChecks();
}

TEST(PlayerAssetBundles, SampleBundleLoadsFromTheDataFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only when the child exits with code 0 and its error output contains the given text,
    // so a crash part-way through counts as a failure.
    EXPECT_EXIT(std::exit(RunSampleBundle()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
}
