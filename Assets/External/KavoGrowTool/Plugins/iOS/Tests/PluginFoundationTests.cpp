// The plug-in's JSON texts and resource bundle, its debug log and its pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZFonts.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZParentalLock.h"
#include "Platform/FontLookup/FontLookup.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/PluginBundleFixture.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/UIImage+Bundle.h"
#include "Classes/PlatformImageDecoding.h"
#include "Platform/UIKit/NSBundle.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"

namespace
{
// Checks the plug-in's helper classes against temporary bundle folders, a captured log and the
// real font measuring. Several of them keep state for the whole process: the resource bundle is
// looked up once, and the debug switch, the registered fonts and the image decoder stay as the
// last test left them. So a test that needs the bundle calls AppBundleWithPluginBundle before
// anything can trigger the lookup, the case without a bundle runs in a child process, and tests
// that turn on the switch or register fonts undo it at their end.
TEST(KZUtils, MessageJSONParsesAnyValueAndRefusesBrokenOrTooDeepTexts)
{
    // A JSON boolean has no kind of its own: it comes back as a Number whose text is "c", and
    // PlatformNumberBool reads its value.
    const PlatformObjectRef yes = KZUtils::kz_deserializeMessageJSON("true");
    ASSERT_TRUE(yes);
    EXPECT_EQ(yes->kind, PlatformObjectKind::Number);
    EXPECT_EQ(yes->text, "c");
    EXPECT_TRUE(PlatformNumberBool(*yes));
    const PlatformObjectRef three = KZUtils::kz_deserializeMessageJSON("3");
    ASSERT_TRUE(three);
    EXPECT_EQ(PlatformNumberInteger(*three), 3);
    const PlatformObjectRef pair = KZUtils::kz_deserializeMessageJSON("[1,2]");
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->kind, PlatformObjectKind::Array);
    ASSERT_EQ(pair->elements.size(), 2u);
    EXPECT_EQ(PlatformNumberInteger(*pair->elements[1]), 2);
    const PlatformObjectRef null = KZUtils::kz_deserializeMessageJSON("null");
    ASSERT_TRUE(null) << "null is a value, not a failure";
    EXPECT_EQ(null->kind, PlatformObjectKind::Null);

    // The brackets balance, so this text is well formed and can be refused only for its depth.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // An object left open, an empty text, a literal cut short and a character after a complete
    // value.
    for (const std::string& broken : {std::string("{"), std::string(""), std::string("tru"), std::string("{\"a\":1}x"), deep})
    {
        // Cuts the label, since the deep text has 200,000 characters.
        SCOPED_TRACE(broken.substr(0, 16));
        EXPECT_FALSE(KZUtils::kz_deserializeMessageJSON(broken));
    }
}

TEST(KZUtils, MessageJSONWritesCompactTextsThatReadBack)
{
    EXPECT_EQ(KZUtils::kz_serializeMessageJSON(*PlatformDictionaryWithTextKeys({{"a", PlatformString("b")}})), R"({"a":"b"})");
    // The keys are not in alphabetical order and the array mixes 1, 2.5, false and null, so the
    // round trip fails if the writer sorts keys, turns false into 0 or changes how a number is
    // written.
    const std::string text = R"({"unlocks":"yes","n":[1,2.5,false,null],"quote":"say \"hi\"\n"})";
    const PlatformObjectRef object = KZUtils::kz_deserializeMessageJSON(text);
    ASSERT_TRUE(object);
    EXPECT_EQ(KZUtils::kz_serializeMessageJSON(*object), text);
}

TEST(KZUtils, TheResourceBundleIsOpenedOnceAndTheSameEveryCall)
{
    AppBundleWithPluginBundle();
    const NSBundle* bundle = KZUtils::frameworkBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->BundlePath(), (AppBundleWithPluginBundle() / "KavoGrowTool.bundle").string());
    EXPECT_EQ(KZUtils::frameworkBundle(), bundle);
}

// Runs in the child process and returns its exit code. The folder is created between the two
// lookups, so a second null shows that the failed lookup is remembered as well; both results go to
// stderr, where the death test matches them.
int LookForMissingBundle()
{
    const std::filesystem::path app = std::filesystem::temp_directory_path() / ("KavoGrowToolNoBundle." + std::to_string(getpid()));
    std::filesystem::create_directories(app);
    NSBundle::MainBundle().SetBundlePath(app.string());
    const bool missing = KZUtils::frameworkBundle() == nullptr;
    std::filesystem::create_directories(app / "KavoGrowTool.bundle");
    const bool stillMissing = KZUtils::frameworkBundle() == nullptr;
    std::filesystem::remove_all(app);
    std::fprintf(stderr, "missing %d, after it appeared %d\n", missing, stillMissing);
    return missing && stillMissing ? 0 : 1;
}

TEST(KZUtils, WithoutTheBundleFolderNothingIsFoundAlsoAfterItAppears)
{
    // A fresh process: the bundle is looked for once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(LookForMissingBundle()), testing::ExitedWithCode(0), "missing 1, after it appeared 1");
}

TEST(KZDebug, LinesAreWrittenOnlyWhileTheSwitchIsOn)
{
    RuntimeInitialize();
    LogCapture log;
    // Set explicitly, because an earlier test may have left the switch on.
    KZDebug::setEnabled(false);
    KZDebug::log("hidden");
    EXPECT_EQ(log.GetCount(), 0u);
    KZDebug::setEnabled(true);
    EXPECT_TRUE(KZDebug::isEnabled());
    KZDebug::log("x");
    KZDebug::setEnabled(false);
    EXPECT_FALSE(KZDebug::isEnabled());
    EXPECT_EQ(log.GetCount(), 1u);
    EXPECT_EQ(log.CountMessage("KavoGrowTool.Native -> x"), 1u);
}

TEST(KZFonts, TheBundlesFontsRegisterByNameAndAMissingOneIsLoggedWithoutStoppingTheOther)
{
    RuntimeInitialize();
    const std::filesystem::path bundle = AppBundleWithPluginBundle() / "KavoGrowTool.bundle";
    LogCapture log;
    // The failure line carries KZDebug's prefix, so the switch has to be on while the fonts
    // register.
    KZDebug::setEnabled(true);
    // The missing one first: the other is still tried.
    EXPECT_FALSE(KZFonts::registerCustomFontWithName("VAGRoundedStd-Light.otf"));
    EXPECT_TRUE(KZFonts::registerCustomFontWithName("VAGRoundedStd-Black.otf"));
    KZDebug::setEnabled(false);
    EXPECT_EQ(log.CountContaining("KavoGrowTool.Native -> Failed to load font: "), 1u);
    EXPECT_EQ(log.CountContaining("VAGRoundedStd-Light.otf"), 1u);
    EXPECT_TRUE(FindRegisteredFont("VAGRoundedStd-Light").path.empty());
    // The file holds DejaVu Sans Bold, so finding it here shows that fonts are looked up by file
    // name without extension, not by the name inside the font.
    EXPECT_EQ(FindRegisteredFont("VAGRoundedStd-Black").path, (bundle / "VAGRoundedStd-Black.otf").string());

    // The gate's caption is then set in the registered face, not a stand-in's.
    KZParentalLock gate(CGRect{0, 0, 320, 568});
    FontTextExtent expected;
    ASSERT_TRUE(MeasureFontText((bundle / "VAGRoundedStd-Black.otf").string(), 0,
                                KZParentalLockMetrics::ForCurrentDevice().captionFontSize, "Hi there!", expected));
    EXPECT_EQ(gate.caption()->Frame().width, expected.width);
    EXPECT_EQ(gate.caption()->Frame().height, expected.height);
    // Registered fonts outlive the test, and a later one would measure its captions with this
    // face.
    ResetRegisteredFonts();
}

TEST(UIImageBundle, TheAppsImageWinsThenThePluginBundlesPNGAndBrokenFilesGiveNothing)
{
    InstallPlatformImageDecoder();
    AppBundleWithPluginBundle();
    const UIImageRef button = UIImageBundle::bundleImageNamed("for_parents_button");
    ASSERT_TRUE(button) << "only in the plug-in's bundle, as PNG";
    EXPECT_EQ(button->Size().width, 6.0f);
    EXPECT_EQ(button->Size().height, 3.0f);
    EXPECT_EQ(button->RGBA().size(), 6u * 3u * 4u);
    const UIImageRef arrow = UIImageBundle::bundleImageNamed("arrow");
    ASSERT_TRUE(arrow);
    // Both bundles hold an "arrow", 4 wide in the app and 2 wide in the plug-in, so the width
    // tells which one was taken.
    EXPECT_EQ(arrow->PixelWidth(), 4) << "the app's own picture wins";
    EXPECT_TRUE(UIImageBundle::bundleImageNamed("for_parents_button.png")) << "a name with its extension";
    EXPECT_FALSE(UIImageBundle::bundleImageNamed("header_tile")) << "a truncated PNG";
    EXPECT_FALSE(UIImageBundle::bundleImageNamed("no_such_picture"));
    EXPECT_FALSE(UIImageBundle::bundleImageNamed(""));
}
}
