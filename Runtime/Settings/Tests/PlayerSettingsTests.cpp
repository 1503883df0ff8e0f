/*
 * Checks PlayerSettings from its stored form up to its effects on other subsystems. Older layouts
 * are written by a small struct and read back by field name, and current objects go through
 * RoundTrip in several file forms. The type tree is walked to fix the order and alignment of the
 * fields, and a recording functor shows which object references a remap visits. Tests that need
 * the screen or cursor side install captureless lambdas in the shared services table before
 * calling the settings, since a null entry there counts as a missing capability.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Settings/Tests/SettingsTestSupport.h"

namespace
{
typedef SettingsTest PlayerSettingsTest;

// A file of an older build: fields under their former names (or absent).
struct OldNamedPlayerSettings
{
    std::string identifier = "com.kavo.salon";
    // Differs from the 1.0 of a fresh object, so a rename that did not take effect would be
    // noticed.
    std::string version = "2.3";
    bool statistics = false;
    int webWidth = 800;
    int webHeight = 500;
    int renderingPath = 1;
    int colorSpace = 0;
    template<class T>
    void Transfer(T& transfer)
    {
        // The same version number as the current layout, so the fields are matched through their
        // names and not through a version step.
        transfer.SetVersion(8);
        transfer.Transfer(webWidth, "defaultWebScreenWidth");
        transfer.Transfer(webHeight, "defaultWebScreenHeight");
        // This field and the next already have their current names; the clamping test changes
        // their values to reach the range checks.
        transfer.Transfer(renderingPath, "m_RenderingPath");
        transfer.Transfer(colorSpace, "m_ActiveColorSpace");
        transfer.Transfer(statistics, "enableHWStatistics");
        transfer.Align();
        transfer.Transfer(identifier, "iPhoneBundleIdentifier");
        transfer.Transfer(version, "iPhoneBundleVersion");
    }
};

TEST_F(PlayerSettingsTest, FormerFieldNamesLoadIntoTheCurrentFields)
{
    OldNamedPlayerSettings old;
    PlayerSettings* read = Make<PlayerSettings>();
    // Needs the renames that the class callback of the player settings registers: without them the
    // stored iPhoneBundleVersion would match no field, and bundleVersion would keep its default.
    ASSERT_TRUE(ReadFile(WriteOldLayout(old, "PlayerSettings", kClassPlayerSettings), *read));
    read->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(read->bundleIdentifier, "com.kavo.salon");
    EXPECT_EQ(read->bundleVersion, "2.3");
    EXPECT_FALSE(read->submitAnalytics);
    EXPECT_EQ(read->defaultScreenWidthWeb, 800);
    EXPECT_EQ(read->defaultScreenHeightWeb, 500);
    // Fields the file does not name keep the defaults of a fresh object.
    EXPECT_EQ(read->accelerometerFrequency, 60);
    EXPECT_EQ(read->defaultScreenOrientation, 4);
    EXPECT_TRUE(read->allowedAutorotateToLandscapeLeft);
}

TEST_F(PlayerSettingsTest, RenderingPathAndColorSpaceAreClampedWhenLoaded)
{
    struct Case
    {
        int renderingPath;
        int colorSpace;
        int expectedPath;
        int expectedColorSpace;
    };
    // A path of 7 comes down to 3 and -1 goes up to 0; a colour space of 5 comes down to 1 and -2
    // goes up to 0. The last two cases lie inside the ranges 0 to 3 and 0 to 1 and must pass
    // unchanged.
    for (const Case& c : {Case{7, -2, 3, 0}, Case{-1, 5, 0, 1}, Case{2, 1, 2, 1}, Case{0, 0, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.renderingPath << ", " << c.colorSpace);
        OldNamedPlayerSettings old;
        old.renderingPath = c.renderingPath;
        old.colorSpace = c.colorSpace;
        PlayerSettings* read = Make<PlayerSettings>();
        ASSERT_TRUE(ReadFile(WriteOldLayout(old, "PlayerSettings", kClassPlayerSettings), *read));
        // The limits are checked after this step, when the object has been both read and
        // initialised.
        read->InitializeAfterLoad(kAwakeFromLoad);
        EXPECT_EQ(read->m_RenderingPath, c.expectedPath);
        EXPECT_EQ(read->m_ActiveColorSpace, c.expectedColorSpace);
    }
}

TEST_F(PlayerSettingsTest, AutoRotationIndicesOutsideTheFourAreRefusedWithAnError)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    // With these two off the answers for 0 to 3 alternate between true and false, so an index
    // shifted by one place gives a wrong result.
    settings->allowedAutorotateToPortraitUpsideDown = false;
    settings->allowedAutorotateToLandscapeLeft = false;
    struct Case
    {
        int index;
        bool expected;
        bool logged;
    };
    // 4 is the first index past the four orientations. A refused index answers false, just as a
    // disabled orientation does, so the logged flag is needed to tell them apart.
    const Case cases[] = {{0, true, false}, {1, false, false}, {2, true, false}, {3, false, false},
                          {4, false, true}, {-1, false, true}, {5, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        // Made anew for each case, so the count starts at zero and an error from an earlier index
        // is not counted again.
        LogCapture log;
        EXPECT_EQ(settings->GetAutoRotationAllowed(c.index), c.expected);
        EXPECT_EQ(log.CountMessage("orientation out of range"), c.logged ? 1u : 0u);
    }
}

TEST_F(PlayerSettingsTest, LinearColorNeedsDeviceSupport)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    // The stored wish is linear throughout; the three steps below change only what the device side
    // answers.
    settings->m_ActiveColorSpace = 1;
    EXPECT_EQ(settings->GetDesiredColorSpace(), 0) << "no capabilities installed";
    GetSettingsServices().supportsLinearColor = [] { return false; };
    EXPECT_EQ(settings->GetDesiredColorSpace(), 0);
    // The answer changes on the very next call, so the settings must ask the service each time and
    // not remember an earlier reply.
    GetSettingsServices().supportsLinearColor = [] { return true; };
    EXPECT_EQ(settings->GetDesiredColorSpace(), 1);
}

TEST_F(PlayerSettingsTest, AspectRatiosKeepEachFlagInItsPlace)
{
    // One flag is off per round: with off at 2 only the third may come back false. Two flags
    // stored in swapped places would fail here, while a test with equal flags would pass.
    for (int off = 0; off < AspectRatios::kKindCount; ++off)
    {
        SCOPED_TRACE(off);
        PlayerSettings* settings = Make<PlayerSettings>();
        settings->m_SupportedAspectRatios.enabled[off] = false;
        for (bool typeTrees : {true, false})
        {
            PlayerSettings* read = RoundTrip(*settings, typeTrees);
            for (int kind = 0; kind < AspectRatios::kKindCount; ++kind)
                EXPECT_EQ(read->m_SupportedAspectRatios.enabled[kind], kind != off) << kind;
        }
    }
    // Stored order: 4:3, 5:4, 16:10, 16:9, Others.
    PlayerSettings* settings = Make<PlayerSettings>();
    // The round trips alone would also succeed if writing and reading used the same wrong order,
    // so the names are compared with a fixed list as well.
    TypeTree tree;
    TypeTreeTransfer transfer(tree, kNoTransferOptions);
    settings->TransferTypeTree(transfer);
    std::vector<std::string> names;
    for (int child = tree.FirstChild(0); child != TypeTree::kNone; child = tree.NextSibling(child))
    {
        if (std::string(tree.FieldName(child)) != "m_SupportedAspectRatios")
            continue;
        // The flags are the children of the field's node, and their order in the tree is the order
        // in the file.
        for (int flag = tree.FirstChild(child); flag != TypeTree::kNone; flag = tree.NextSibling(flag))
            names.push_back(tree.FieldName(flag));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"4:3", "5:4", "16:10", "16:9", "Others"}));
}

TEST_F(PlayerSettingsTest, AFreshObjectWritesTheDefaultsAndReadsThemBack)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    settings->companyName = "Kavo";
    // 4.5 has an exact binary form, so the plain comparison below is sound.
    settings->cursorHotspot = Vector2f(3.0f, 4.5f);
    settings->prepareIOSForRecording = true;
    // The bytes are not symmetric: a missing swap in the big-endian round would give 0xF0FFFFFF.
    settings->xboxSpeechDB = 0xFFFFFFF0u;
    // This is the last stored field, so a wrong size or padding anywhere before it tends to show
    // here when the file has no type tree.
    settings->cloudEnabled = true;
    settings->organizationId = "org";
    struct Case
    {
        bool typeTrees;
        bool bigEndian;
    };
    for (const Case& c : {Case{true, false}, Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(testing::Message() << "type trees " << c.typeTrees << " big endian " << c.bigEndian);
        PlayerSettings* read = RoundTrip(*settings, c.typeTrees, c.bigEndian);
        // This and the following checks up to the preloaded assets concern values the test never
        // set: they went through the file as defaults.
        EXPECT_EQ(read->bundleIdentifier, "com.Company.ProductName");
        EXPECT_EQ(read->bundleVersion, "1.0");
        EXPECT_EQ(read->accelerometerFrequency, 60);
        EXPECT_EQ(read->defaultScreenOrientation, 4);
        EXPECT_EQ(read->defaultScreenWidth, 1024);
        EXPECT_EQ(read->defaultScreenHeight, 768);
        EXPECT_EQ(read->iosShowActivityIndicatorOnLoading, -1);
        EXPECT_EQ(read->macFullscreenMode, 2);
        EXPECT_TRUE(read->n3dsEnableSharedListOpt);
        EXPECT_TRUE(read->psp2AcquireBGM);
        EXPECT_EQ(read->wiiUGamePadMSAA, 1);
        EXPECT_TRUE(read->preloadedAssets.empty());
        EXPECT_EQ(read->companyName, "Kavo");
        EXPECT_EQ(read->cursorHotspot.y, 4.5f);
        EXPECT_TRUE(read->prepareIOSForRecording);
        EXPECT_FALSE(read->overrideIPodMusic);
        EXPECT_EQ(read->xboxSpeechDB, 0xFFFFFFF0u);
        EXPECT_EQ(read->organizationId, "org");
        EXPECT_TRUE(read->cloudEnabled);
    }
}

TEST_F(PlayerSettingsTest, TheStoredLayoutHasEightyNineFieldsWithTheirAlignments)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    TypeTree tree;
    TypeTreeTransfer transfer(tree, kNoTransferOptions);
    settings->TransferTypeTree(transfer);
    EXPECT_EQ(tree.NodeAt(0).m_Version, 8);
    // The bool and int fields that are followed by padding. Adding a field after one of them, or
    // moving an Align, changes which name belongs here and also breaks files read by position.
    const std::vector<std::string> aligned = {
        "AndroidProfiler", "useOnDemandResources", "accelerometerFrequency", "m_Stereoscopic3D",
        "disableDepthAndStencilBuffers", "allowFullscreenSwitch", "d3d11FullscreenMode", "xboxEnableHeadOrientation",
        "xboxEnableGuest", "xboxEnablePIXSampling", "ignoreAlphaClear", "psp2AcquireBGM", "wiiUAllowScreenCapture",
        "xboxOneDisableKinectGpuReservation", "virtualRealitySupported",
    };
    // Counts the direct children of the root only; the parts of a nested field, such as the aspect
    // ratio flags, do not add to it.
    int fields = 0;
    std::string last;
    for (int child = tree.FirstChild(0); child != TypeTree::kNone; child = tree.NextSibling(child))
    {
        ++fields;
        const std::string name = tree.FieldName(child);
        const std::string type = tree.TypeName(child);
        // Overwritten in each round, so it ends up holding the name of the final field.
        last = name;
        const bool isAligned = (tree.NodeAt(child).m_MetaFlag & AlignAfterFlag) != 0;
        // Both directions are checked: a listed field must carry the mark, and one that is not
        // listed must not. Fields of other types are left out of the comparison.
        if (type == "bool" || type == "int")
        {
            EXPECT_EQ(isAligned, std::find(aligned.begin(), aligned.end(), name) != aligned.end()) << name;
        }
        if (name == "cursorHotspot")
        {
            // The mask tests this single bit, so other flags on the node do not matter.
            EXPECT_EQ(tree.NodeAt(child).m_MetaFlag & 0x200000u, 0x200000u);
        }
        if (name == "defaultCursor" || name == "ps3SplashScreen")
        {
            EXPECT_EQ(type, "PPtr<Texture2D>");
        }
    }
    EXPECT_EQ(fields, 89);
    EXPECT_EQ(last, "cloudEnabled");
}

// Keeps the IDs in the order they are visited and answers each with a value 1000 higher, so that
// both the visit and a write-back can be seen from outside.
class RecordingRemap : public GenerateIDFunctor
{
public:
    InstanceID GenerateInstanceID(InstanceID id, FieldMetaFlags) override
    {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceID> seen;
};

TEST_F(PlayerSettingsTest, RemappingVisitsTheCursorSplashScreensAndPreloadedAssets)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    // The IDs rise in the order in which the fields are expected to be visited, so the recorded
    // list proves the order as well as the coverage.
    settings->defaultCursor.instanceID = 2;
    settings->m_VirtualRealitySplashScreen.instanceID = 4;
    settings->ps3SplashScreen.instanceID = 6;
    settings->preloadedAssets = {PPtr<Object>::FromInstanceID(8), PPtr<Object>::FromInstanceID(10)};
    // The round without write-back comes first: had it stored its results, the second round would
    // see 1002 instead of 2.
    for (bool writeBack : {false, true})
    {
        RecordingRemap functor;
        RemapTransfer transfer(kNoTransferOptions, functor, writeBack);
        settings->TransferRemap(transfer);
        EXPECT_EQ(functor.seen, (std::vector<InstanceID>{2, 4, 6, 8, 10}));
    }
    // 2 plus 1000 once; a second write-back would have given 2002.
    EXPECT_EQ(settings->defaultCursor.instanceID, 1002) << "written back once";
    EXPECT_EQ(settings->preloadedAssets[1].GetInstanceID(), 1010);
}

// At file level because a lambda stored in a plain function pointer cannot capture locals. The
// starting value -1 means that the service has not been called.
InstanceID s_CursorTexture = -1;
Vector2f s_Hotspot;

TEST_F(PlayerSettingsTest, TheDefaultCursorIsSetOnlyWithAGraphicsDevice)
{
    GetSettingsServices().setDefaultCursor = [](InstanceID texture, const Vector2f& hotspot) {
        s_CursorTexture = texture;
        s_Hotspot = hotspot;
    };
    PlayerSettings* settings = Make<PlayerSettings>();
    settings->defaultCursor.instanceID = 44;
    settings->cursorHotspot = Vector2f(1.0f, 2.0f);
    // The cursor function is already installed, so the value can stay at -1 only because no
    // graphics device is reported.
    settings->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(s_CursorTexture, -1) << "no device";
    GetSettingsServices().hasMainThreadGraphicsDevice = [] { return true; };
    // Now the device is there but the object counts as created, not loaded, which must leave the
    // cursor alone too.
    settings->InitializeAfterLoad(kAwakeCreated);
    EXPECT_EQ(s_CursorTexture, -1) << "not after a load";
    // With both conditions met, the texture and the hotspot reach the service together.
    settings->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(s_CursorTexture, 44);
    EXPECT_EQ(s_Hotspot.y, 2.0f);
}
}
