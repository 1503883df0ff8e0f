/*
 * Checks that quality levels are repaired, converted from older stored layouts, overridden by a
 * preference, written and read back unchanged, and pushed out through the settings services. Most
 * tests make a fresh object with its six default levels, change a level directly through the
 * editable list, and then either send the object through a file or call its live methods. Older
 * files are produced by small structs that replay the old field names and version numbers and are
 * then read into the current class. The preference and the service callbacks are shared beyond one
 * object, so values written there can reach later loads.
 */
#include <cmath>
#include <limits>
#include <string>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Settings/Tests/SettingsTestSupport.h"
#include "Runtime/Utilities/RuntimeUtilities.h"

namespace
{
class QualitySettingsTest : public SettingsTest
{
protected:
    void TearDown() override
    {
        // The preference outlives the settings object that read it. Left in place, a level chosen
        // by one test would override the stored index in the next test's load.
        SetPlayerPrefString("VelmoGraphicsQuality", "");
        SettingsTest::TearDown();
    }
};

struct ClampCase
{
    const char* field;
    int stored;
    int expected;
};

// Gives the tables a way to name a field as text. The pointer aims into the level itself, so it
// holds only until the level list is resized. An unknown name gives null, and the caller
// dereferences the result directly, so every name used in a table must be listed here.
int* IntField(QualitySetting& level, const std::string& name)
{
    if (name == "antiAliasing") return &level.antiAliasing;
    if (name == "shadowCascades") return &level.shadowCascades;
    if (name == "blendWeights") return &level.blendWeights;
    if (name == "shadows") return &level.shadows;
    if (name == "shadowResolution") return &level.shadowResolution;
    if (name == "shadowProjection") return &level.shadowProjection;
    if (name == "pixelLightCount") return &level.pixelLightCount;
    if (name == "textureQuality") return &level.textureQuality;
    if (name == "anisotropicTextures") return &level.anisotropicTextures;
    if (name == "vSyncCount") return &level.vSyncCount;
    if (name == "maximumLODLevel") return &level.maximumLODLevel;
    if (name == "particleRaycastBudget") return &level.particleRaycastBudget;
    return nullptr;
}

// Stored values come back from a file repaired into their ranges.
TEST_F(QualitySettingsTest, StoredValuesAreRepairedWhenLoaded)
{
    // Two kinds of repair are covered. Anti-aliasing, cascades and blend weights drop to the
    // nearest permitted step below: 6 and 7 samples become 4, 3 cascades become 2, and cascades
    // and weights bottom out at 1 instead of 0. The other examined fields are clamped to a range,
    // so a vSyncCount of 5 becomes 2 and a textureQuality of 11 becomes 10. A pixelLightCount of
    // 40 stays, as no upper limit applies at that size.
    const ClampCase cases[] = {
        {"antiAliasing", 3, 2}, {"antiAliasing", 6, 4}, {"antiAliasing", 16, 8}, {"antiAliasing", 1, 0},
        {"antiAliasing", -4, 0}, {"antiAliasing", 2, 2}, {"antiAliasing", 4, 4}, {"antiAliasing", 7, 4},
        {"antiAliasing", 8, 8},
        {"shadowCascades", 3, 2}, {"shadowCascades", 0, 1}, {"shadowCascades", 9, 4}, {"shadowCascades", 4, 4},
        {"blendWeights", 3, 2}, {"blendWeights", -1, 1}, {"blendWeights", 5, 4},
        {"shadows", 3, 2}, {"shadows", -1, 0}, {"shadowResolution", 4, 3}, {"shadowProjection", 2, 1},
        {"pixelLightCount", -3, 0}, {"pixelLightCount", 40, 40}, {"textureQuality", 11, 10},
        {"anisotropicTextures", 3, 2}, {"vSyncCount", 5, 2}, {"vSyncCount", -1, 0}, {"maximumLODLevel", 8, 7},
        {"particleRaycastBudget", -7, -7}, // not examined
    };
    for (const ClampCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.field << " stored " << c.stored);
        // A new object for each case keeps one bad value from carrying over into the next.
        QualitySettings* settings = Make<QualitySettings>();
        // The current level is 2 while the damaged one is 4, so the repair has to walk the whole
        // list and not just the level in use.
        settings->SetCurrentIndex(2);
        *IntField(settings->GetLevelsForEdit()[4], c.field) = c.stored;
        // The bad number was put straight into the field, because a setter such as SetAntiAliasing
        // would already have snapped it before it reached the file.
        QualitySettings* read = RoundTrip(*settings, true);
        EXPECT_EQ(*IntField(read->GetLevelsForEdit()[4], c.field), c.expected);
    }
}

TEST_F(QualitySettingsTest, FloatsBelowZeroOrNotANumberBecomeZero)
{
    // NaN compares false with everything, so a plain "less than zero" test would let it through.
    // This value makes sure the repair catches it too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float stored;
        float expectedDistance;
        float expectedBias;
    };
    // Zero is the boundary and 1.5 a valid value; both must pass unchanged, so the repair may not
    // round or raise small numbers.
    for (const Case& c : {Case{-2.0f, 0.0f, 0.0f}, Case{nan, 0.0f, 0.0f}, Case{0.0f, 0.0f, 0.0f}, Case{1.5f, 1.5f, 1.5f}})
    {
        SCOPED_TRACE(c.stored);
        QualitySettings* settings = Make<QualitySettings>();
        QualitySetting& level = settings->GetLevelsForEdit()[0];
        level.shadowDistance = c.stored;
        level.shadowNearPlaneOffset = c.stored;
        level.lodBias = c.stored;
        // The repair is called directly here, without a file. The reference taken above is read
        // again afterwards, so the repair has to work in place and must not reallocate a list that
        // is already filled.
        settings->CheckConsistency();
        EXPECT_EQ(level.shadowDistance, c.expectedDistance);
        EXPECT_EQ(level.shadowNearPlaneOffset, c.expectedDistance);
        EXPECT_EQ(level.lodBias, c.expectedBias);
    }
}

TEST_F(QualitySettingsTest, AnEmptyLevelListGetsOneGoodLevel)
{
    QualitySettings* settings = Make<QualitySettings>();
    settings->GetLevelsForEdit().clear();
    // Index 4 fits neither the empty list nor the single level that replaces it. The only valid
    // index in a list of one is 0, which is what the load must end with.
    settings->SetCurrentIndex(4);
    QualitySettings* read = RoundTrip(*settings, true);
    ASSERT_EQ(read->GetLevels().size(), 1u);
    // The replacement carries the values of the default level called Good, with 2 pixel lights and
    // 2 cascades, and not those of the first default level.
    EXPECT_EQ(read->GetLevels()[0].name, "Good");
    EXPECT_EQ(read->GetLevels()[0].pixelLightCount, 2);
    EXPECT_EQ(read->GetLevels()[0].shadowCascades, 2);
    EXPECT_EQ(read->GetCurrentIndex(), 0);
}

TEST_F(QualitySettingsTest, ThePreferenceOverridesTheStoredLevelWithinTheList)
{
    struct Case
    {
        const char* preference; // "" absent
        int expected;
    };
    // With six levels the valid indices are 0 to 5, so 9 is capped to 5 and -1 raised to 0. Text
    // that is not a whole number, such as "high" or "4.5", and 99999999999, which does not fit a
    // 32-bit integer, are ignored and leave the stored index 2.
    const Case cases[] = {{"9", 5}, {"-1", 0}, {"3", 3}, {"", 2}, {"high", 2}, {"4.5", 2}, {"99999999999", 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preference);
        // The preference has to be set before the round trip, because it is consulted while the
        // object loads.
        SetPlayerPrefString("VelmoGraphicsQuality", c.preference);
        QualitySettings* settings = Make<QualitySettings>();
        settings->SetCurrentIndex(2);
        EXPECT_EQ(RoundTrip(*settings, false)->GetCurrentIndex(), c.expected);
    }
    // An installed integer store is asked with the stored index as default.
    GetSettingsServices().getIntPreference = [](const char* key, int defaultValue) {
        // Adding one to the default proves two things at once: the stored 2 was handed over, and
        // the answer 3 was used. The text preference still holds the last case's oversized number,
        // which would have given 2, so a 3 can only come from this callback. Another key would get
        // -100 and miss the expected index.
        return std::string(key) == "VelmoGraphicsQuality" ? defaultValue + 1 : -100;
    };
    QualitySettings* settings = Make<QualitySettings>();
    settings->SetCurrentIndex(2);
    EXPECT_EQ(RoundTrip(*settings, false)->GetCurrentIndex(), 3);
}

// Compares the levels field by field, with exact float equality, since a round trip must return
// the same bits. A field added to the level has to be added here as well, or its loss in a file
// would go unnoticed.
bool FieldsEqual(const QualitySetting& a, const QualitySetting& b)
{
    return a.name == b.name && a.pixelLightCount == b.pixelLightCount && a.shadows == b.shadows &&
           a.shadowResolution == b.shadowResolution && a.shadowProjection == b.shadowProjection &&
           a.shadowCascades == b.shadowCascades && a.shadowDistance == b.shadowDistance &&
           a.shadowNearPlaneOffset == b.shadowNearPlaneOffset && a.shadowCascade2Split == b.shadowCascade2Split &&
           a.shadowCascade4Split.x == b.shadowCascade4Split.x && a.shadowCascade4Split.y == b.shadowCascade4Split.y &&
           a.shadowCascade4Split.z == b.shadowCascade4Split.z && a.blendWeights == b.blendWeights &&
           a.textureQuality == b.textureQuality && a.anisotropicTextures == b.anisotropicTextures &&
           a.antiAliasing == b.antiAliasing && a.softParticles == b.softParticles && a.softVegetation == b.softVegetation &&
           a.realtimeReflectionProbes == b.realtimeReflectionProbes &&
           a.billboardsFaceCameraPosition == b.billboardsFaceCameraPosition && a.vSyncCount == b.vSyncCount &&
           a.lodBias == b.lodBias && a.maximumLODLevel == b.maximumLODLevel &&
           a.particleRaycastBudget == b.particleRaycastBudget && a.asyncUploadTimeSlice == b.asyncUploadTimeSlice &&
           a.asyncUploadBufferSize == b.asyncUploadBufferSize;
}

TEST_F(QualitySettingsTest, EveryFieldRoundTripsThroughTheWriter)
{
    // Three combinations run: type trees in both byte orders, and no type trees in the native
    // order.
    for (bool typeTrees : {true, false})
    {
        for (bool bigEndian : {false, true})
        {
            if (!typeTrees && bigEndian)
                continue; // files without type trees are this platform's own
            SCOPED_TRACE(testing::Message() << "type trees " << typeTrees << " big endian " << bigEndian);
            QualitySettings* settings = Make<QualitySettings>();
            QualitySettings::Levels& levels = settings->GetLevelsForEdit();
            levels.resize(3); // the third one starts as "Fastest"
            // The name has 37 characters. An odd length means the alignment that the layout asks
            // for after a name has real padding to write and to skip.
            levels[1].name = "A name that is longer than twenty-two";
            levels[1].shadowCascade4Split = Vector3f(0.1f, 0.3f, 0.6f);
            // Soft vegetation is off by default at this index, so a value lost on the way cannot
            // pass by matching the default.
            levels[1].softVegetation = true;
            levels[1].billboardsFaceCameraPosition = true;
            levels[1].particleRaycastBudget = 12345;
            levels[1].asyncUploadBufferSize = 64;
            settings->SetCurrentIndex(1);
            // This value is stored behind the level list, so records read with the wrong length
            // would also show up here.
            settings->SetStrippedMaximumLODLevel(3);
            QualitySettings* read = RoundTrip(*settings, typeTrees, bigEndian);
            // The stored count has to win over the six levels that a fresh object starts with.
            ASSERT_EQ(read->GetLevels().size(), 3u);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_TRUE(FieldsEqual(read->GetLevels()[i], levels[i])) << i;
            EXPECT_EQ(read->GetCurrentIndex(), 1);
            EXPECT_EQ(read->GetStrippedMaximumLODLevel(), 3);
        }
    }
}

// Walks the generated type tree node by node and pins names, order, versions and flags. Stored
// files depend on this layout, so a change here means older files need a conversion.
TEST_F(QualitySettingsTest, TheStoredLayoutNamesVersionsAndFlags)
{
    QualitySettings* settings = Make<QualitySettings>();
    TypeTree tree;
    TypeTreeTransfer transfer(tree, kNoTransferOptions);
    settings->TransferTypeTree(transfer);
    const int root = 0;
    EXPECT_STREQ(tree.TypeName(root), "QualitySettings");
    EXPECT_EQ(tree.NodeAt(root).m_Version, 5);
    int list = tree.FirstChild(root);
    ASSERT_STREQ(tree.FieldName(list), "m_CurrentQuality");
    EXPECT_EQ(tree.NodeAt(list).m_MetaFlag, 0x800u);
    list = tree.NextSibling(list);
    ASSERT_STREQ(tree.FieldName(list), "m_QualitySettings");
    // Only the 0x800 bit is compared for the list, whereas the whole flag word of m_CurrentQuality
    // has to match.
    EXPECT_EQ(tree.NodeAt(list).m_MetaFlag & 0x800u, 0x800u);
    const int array = tree.FirstChild(list);
    EXPECT_EQ(tree.NodeAt(array).m_MetaFlag & AlignAfterFlag, 0u);
    // The array's first child is passed over; the sibling after it describes one record, the
    // layout shared by all levels.
    const int record = tree.NextSibling(tree.FirstChild(array));
    EXPECT_STREQ(tree.TypeName(record), "QualitySetting");
    EXPECT_EQ(tree.NodeAt(record).m_Version, 2);
    struct Expected
    {
        const char* field;
        uint32_t flags;
    };
    // Only fields with a telling flag combination are listed, with lodBias as the ordinary case of
    // 0x800 alone. The others add to that: softVegetation has one more bit (0x801), and three
    // fields also align the data that follows them.
    const Expected expected[] = {
        {"name", 0x800u | AlignAfterFlag}, {"shadowCascade4Split", 0x200800u}, {"softVegetation", 0x801u},
        {"billboardsFaceCameraPosition", 0x800u | AlignAfterFlag}, {"asyncUploadBufferSize", 0x800u | AlignAfterFlag},
        {"lodBias", 0x800u},
    };
    int fields = 0;
    for (int child = tree.FirstChild(record); child != TypeTree::kNone; child = tree.NextSibling(child))
    {
        ++fields;
        for (const Expected& e : expected)
        {
            if (std::string(tree.FieldName(child)) == e.field)
            {
                // ChildAlignsFlag is masked off, so alignment inside a field, such as within a
                // string, does not affect the comparison.
                EXPECT_EQ(tree.NodeAt(child).m_MetaFlag & ~ChildAlignsFlag, e.flags) << e.field;
            }
        }
    }
    // Fields outside the table are merely counted, so this total is what catches an added or
    // dropped field. It equals the number of fields that FieldsEqual compares, counting the split
    // vector as one.
    EXPECT_EQ(fields, 24);
    const int stripped = tree.NextSibling(list);
    ASSERT_STREQ(tree.FieldName(stripped), "m_StrippedMaximumLODLevel");
    EXPECT_EQ(tree.NodeAt(stripped).m_MetaFlag, 0u);
}

// The six defaults of a fresh object, in the columns that tell them apart.
TEST_F(QualitySettingsTest, AFreshObjectHasTheSixDefaultLevels)
{
    QualitySettings* settings = Make<QualitySettings>();
    // The default is the last of the six levels, not the first.
    EXPECT_EQ(settings->GetCurrentIndex(), 5);
    EXPECT_EQ(settings->GetStrippedMaximumLODLevel(), 0);
    const QualitySettings::Levels& levels = settings->GetLevels();
    ASSERT_EQ(levels.size(), 6u);
    const char* names[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    const int textureQuality[] = {1, 0, 0, 0, 0, 0};
    const int antiAliasing[] = {0, 0, 0, 0, 2, 2};
    const float shadowDistance[] = {15, 20, 20, 40, 70, 150};
    // The budget grows fourfold with each level, from 4 up to 4096.
    const int budget[] = {4, 16, 64, 256, 1024, 4096};
    const int cascades[] = {1, 1, 1, 2, 2, 4};
    for (size_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(levels[i].name, names[i]);
        EXPECT_EQ(levels[i].textureQuality, textureQuality[i]);
        EXPECT_EQ(levels[i].antiAliasing, antiAliasing[i]);
        EXPECT_EQ(levels[i].shadowDistance, shadowDistance[i]);
        EXPECT_EQ(levels[i].particleRaycastBudget, budget[i]);
        EXPECT_EQ(levels[i].shadowCascades, cascades[i]);
        // Exact comparison works because the literals are the single-precision values nearest to
        // 1/3, 1/15 and 7/15.
        EXPECT_EQ(levels[i].shadowCascade2Split, 0.33333334f);
        EXPECT_EQ(levels[i].shadowCascade4Split.x, 0.06666667f);
        EXPECT_EQ(levels[i].shadowCascade4Split.z, 0.46666667f);
        EXPECT_EQ(levels[i].softVegetation, i >= 3);
        EXPECT_EQ(levels[i].softParticles, i >= 4);
    }
}

// The service lambdas capture nothing and leave what they receive in these variables. The -1
// values mean that no call has arrived yet. The applying test expects s_MaximumLOD to be still
// untouched at first, so no earlier test may write to it.
int s_Reapplied = 0;
float s_Bias = -1.0f;
int s_MaximumLOD = -1;
int s_Anisotropic = -1;
int s_TextureLimit = -1;

TEST_F(QualitySettingsTest, AntiAliasingChangesSnapAndSetTheDisplayUpAgain)
{
    GetSettingsServices().reapplyResolution = [] { ++s_Reapplied; };
    QualitySettings* settings = Make<QualitySettings>();
    settings->SetCurrentIndex(4); // Beautiful: 2
    struct Case
    {
        int value;
        int stored;
        int reapplied;
    };
    // The counter is shared by the whole process, so it is cleared after the set-up above and
    // right before the calls that are counted.
    s_Reapplied = 0;
    // The third number is a running total. Setting 2 on a level that has 2 does nothing. Setting 3
    // snaps back to 2 yet still reapplies the display, so the requested value is compared before
    // it is snapped. Then 6 becomes 4 (total 2), 4 changes nothing, and 100 becomes 8 (total 3).
    for (const Case& c : {Case{2, 2, 0}, Case{3, 2, 1}, Case{6, 4, 2}, Case{4, 4, 2}, Case{100, 8, 3}})
    {
        SCOPED_TRACE(c.value);
        settings->SetAntiAliasing(c.value);
        EXPECT_EQ(settings->GetCurrent().antiAliasing, c.stored);
        EXPECT_EQ(s_Reapplied, c.reapplied);
    }
    EXPECT_EQ(settings->GetLevels()[3].antiAliasing, 0) << "other levels keep theirs";
}

TEST_F(QualitySettingsTest, ShadowDistanceIsNeverNegative)
{
    QualitySettings* settings = Make<QualitySettings>();
    // GetCurrentShadowDistance is a free function that finds the settings through this slot, so
    // the object has to be registered before the function can see it.
    SetManagerInContext(kQualitySettingsSlot, settings);
    settings->SetShadowDistance(-5.0f);
    EXPECT_EQ(GetCurrentShadowDistance(), 0.0f);
    settings->SetShadowDistance(33.0f);
    EXPECT_EQ(GetCurrentShadowDistance(), 33.0f);
    // Emptying the slot also tests the fallback: without settings the distance is 0 and not the
    // last 33.
    SetManagerInContext(kQualitySettingsSlot, nullptr);
    EXPECT_EQ(GetCurrentShadowDistance(), 0.0f);
}

TEST_F(QualitySettingsTest, ApplyingPushesTextureAndDetailValues)
{
    SettingsServices& services = GetSettingsServices();
    services.setAnisotropicFilteringMode = [](int mode) { s_Anisotropic = mode; };
    // Folding the reload flag into the number checks both arguments with one variable: a call
    // without reload would leave -100 instead of the limit.
    services.setTextureQualityLimit = [](int limit, bool reload) { s_TextureLimit = reload ? limit : -100; };
    services.setLODBias = [](float bias) { s_Bias = bias; };
    services.setMaximumLODLevel = [](int level) { s_MaximumLOD = level; };
    QualitySettings* settings = Make<QualitySettings>();
    settings->SetCurrentIndex(0);
    // A stripped maximum of 2 lies between the two level values tried below, so each of them
    // decides the result once.
    settings->SetStrippedMaximumLODLevel(2);

    // Without a level-of-detail manager only the texture values go out.
    settings->ApplySettings();
    EXPECT_EQ(s_Anisotropic, 0);
    EXPECT_EQ(s_TextureLimit, 1);
    // The initial -1 shows that the detail callback was not called, although it is installed.
    EXPECT_EQ(s_MaximumLOD, -1);

    services.hasLODManager = [] { return true; };
    struct Case
    {
        int maximumLODLevel;
        int expected;
    };
    // The larger of the level's own maximum and the stripped one is sent: 0 against 2 gives 2, and
    // 5 against 2 gives 5.
    for (const Case& c : {Case{0, 2}, Case{5, 5}})
    {
        settings->GetLevelsForEdit()[0].maximumLODLevel = c.maximumLODLevel;
        settings->ApplySettings();
        EXPECT_EQ(s_MaximumLOD, c.expected);
        EXPECT_FLOAT_EQ(s_Bias, 0.3f);
    }
}

// --- Older stored versions ---

struct LevelRecordV1
{
    std::string name;
    int pixelLightCount = 0;
    int shadows = 0;
    int antiAliasing = 0;
    bool syncToVBL = false;
    // Leaves the field out of the file altogether, which is different from storing false: an
    // absent field must not change the value the reader already has.
    bool hasSync = true;
    // The old record carries the type name of the current one, so the two differ by version and
    // fields and not by type.
    static const char* GetTypeString() { return "QualitySetting"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // Version 1 marks syncToVBL as a flag that the reader turns into a vSyncCount; current
        // records are version 2.
        transfer.SetVersion(1);
        transfer.Transfer(name, "name");
        transfer.Transfer(pixelLightCount, "pixelLightCount");
        transfer.Transfer(shadows, "shadows");
        transfer.Transfer(antiAliasing, "antiAliasing");
        if (hasSync)
            transfer.Transfer(syncToVBL, "syncToVBL");
        // The record can end in a single bool, so it is aligned before the next record begins.
        transfer.Align();
    }
};

// Version 4: per-platform defaults beside the list.
struct QualitySettingsV4
{
    int current = 0;
    std::vector<LevelRecordV1> levels;
    int mobile = 1;
    bool hasMobile = true;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(4);
        transfer.Transfer(current, "m_CurrentQuality");
        transfer.Transfer(levels, "m_QualitySettings");
        // Zero here and in the current index means that an expected result of 1 or 2 cannot have
        // come from either of these fields.
        int standalone = 0;
        transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
        if (hasMobile)
            transfer.Transfer(mobile, "m_DefaultMobileQuality");
    }
};

// Versions 3 and 2: the six levels as fields named after them.
struct QualitySettingsV3
{
    // A member and not a constant, so that one struct can write both versions.
    int version = 3;
    LevelRecordV1 fast;
    LevelRecordV1 fantastic;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(version);
        // Becomes the current index after the conversion, and differs from the fresh object's 5.
        int mobile = 4;
        transfer.Transfer(mobile, "m_DefaultMobileQuality");
        transfer.Transfer(fast, "Fast");
        transfer.Transfer(fantastic, "Fantastic");
    }
};

TEST_F(QualitySettingsTest, Version4FilesTakeTheMobileDefaultAndCanonicalNames)
{
    struct Case
    {
        size_t levelCount;
        bool hasMobile;
        int expectedCurrent;
        bool canonicalNames;
    };
    // Only a list of exactly six gets the canonical names; with 3 or 8 levels the stored names
    // stay. When the mobile default is absent the index becomes 2.
    for (const Case& c : {Case{6, true, 1, true}, Case{6, false, 2, true}, Case{3, true, 1, false}, Case{8, true, 1, false}})
    {
        SCOPED_TRACE(testing::Message() << c.levelCount << " levels");
        QualitySettingsV4 old;
        old.current = 0;
        old.hasMobile = c.hasMobile;
        old.levels.resize(c.levelCount);
        for (size_t i = 0; i < c.levelCount; ++i)
            old.levels[i].name = "old " + std::to_string(i);
        old.levels[0].syncToVBL = true;
        old.levels[0].pixelLightCount = 7;
        QualitySettings* read = Make<QualitySettings>();
        ASSERT_TRUE(ReadFile(WriteOldLayout(old, "QualitySettings", kClassQualitySettings), *read));
        read->InitializeAfterLoad(kAwakeFromLoad);
        ASSERT_EQ(read->GetLevels().size(), c.levelCount);
        EXPECT_EQ(read->GetCurrentIndex(), c.expectedCurrent);
        EXPECT_EQ(read->GetLevels()[0].name, c.canonicalNames ? "Fastest" : "old 0");
        EXPECT_EQ(std::string(read->GetLevels()[c.levelCount - 1].name.c_str()),
                  c.canonicalNames ? std::string("Fantastic") : "old " + std::to_string(c.levelCount - 1));
        EXPECT_EQ(read->GetLevels()[0].pixelLightCount, 7);
        EXPECT_EQ(read->GetLevels()[0].vSyncCount, 1) << "syncToVBL of a version-1 record";
        // Absent fields keep the values the record had: the fresh object's
        // levels, or the Fastest values of a record added for the stored count.
        EXPECT_EQ(read->GetLevels()[1].vSyncCount, 0);
        EXPECT_EQ(read->GetLevels()[1].particleRaycastBudget, 16);
        // Worked through for the last level: with 8 stored it is an added record with the Fastest
        // budget of 4, with 6 it is Fantastic with 4096, and with 3 it is index 2, Simple, with
        // 64.
        EXPECT_EQ(read->GetLevels()[c.levelCount - 1].particleRaycastBudget, c.levelCount > 6 ? 4 : (c.levelCount == 6 ? 4096 : 64));
    }
}

TEST_F(QualitySettingsTest, Versions3And2BuildTheSixLevelsFromNamedFields)
{
    for (int version : {3, 2})
    {
        SCOPED_TRACE(version);
        QualitySettingsV3 old;
        old.version = version;
        old.fast.pixelLightCount = 9;
        old.fast.name = "Fast";
        old.fast.syncToVBL = true;
        old.fantastic.antiAliasing = 3;
        old.fantastic.name = "Fantastic";
        // Fantastic is written without the flag while Fast has it set, so one file covers both a
        // converted count and one that is kept.
        old.fantastic.hasSync = false;
        QualitySettings* read = Make<QualitySettings>();
        ASSERT_TRUE(ReadFile(WriteOldLayout(old, "QualitySettings", kClassQualitySettings), *read));
        read->InitializeAfterLoad(kAwakeFromLoad);
        const QualitySettings::Levels& levels = read->GetLevels();
        ASSERT_EQ(levels.size(), 6u);
        EXPECT_EQ(read->GetCurrentIndex(), 4) << "the mobile default";
        EXPECT_EQ(levels[1].pixelLightCount, 9);
        EXPECT_EQ(levels[1].vSyncCount, 1);
        EXPECT_EQ(levels[5].antiAliasing, 2) << "read, then repaired";
        EXPECT_EQ(levels[5].vSyncCount, 1) << "no syncToVBL: the default level's count stays";
        EXPECT_EQ(levels[3].name, "Good") << "an absent level keeps its defaults";
        EXPECT_EQ(levels[3].pixelLightCount, 2);
        // Neither file stores a shadow projection. Version 3 leaves the default of 1, while
        // version 2 sets 0 on all six levels, including the four that have no field in the file.
        for (const QualitySetting& level : levels)
            EXPECT_EQ(level.shadowProjection, version <= 2 ? 0 : 1) << level.name;
    }
}
}
