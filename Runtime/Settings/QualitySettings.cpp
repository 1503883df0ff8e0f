/*
 * Keeps the list of quality levels valid, chooses the current one and pushes its values to the
 * texture and level-of-detail code. Loading runs in a fixed order: Transfer reads the list and
 * converts older layouts, CheckConsistency repairs it, then InitializeAfterLoad lets the user
 * preference replace the stored index and calls ApplySettings. The built-in level table serves
 * construction and reset, fills in an empty list and supplies the starting values when old files
 * are converted. Calls to other systems go through optional hooks in SettingsServices, and an
 * unset hook is skipped.
 */
#include "Runtime/Settings/QualitySettings.h"

#include <cmath>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Settings/SettingsServices.h"

namespace
{
// The manager and the single level record are versioned separately, so a change to the fields of
// one does not require raising the number of the other.
const int kQualitySettingsVersion = 5;
const int kQualitySettingVersion = 2;
// Stored with most fields of the manager and of each level.
const FieldMetaFlags kQualityFieldFlags = 0x800;
const char* const kQualityPreferenceKey = "VelmoGraphicsQuality";
// The order must match the rows of the default table. These texts are also the field names under
// which old files stored their levels, so renaming one would stop those files from being read.
const char* const kDefaultLevelNames[QualitySettings::kDefaultLevelCount] = {
    "Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic",
};

int ClampQuality(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// 1, 2 or 4: three is not a valid count and becomes two.
int ClampOneTwoFour(int value)
{
    // Clamping comes first, so 3 is the one invalid value left to handle: 0 gives 1, 3 gives 2 and
    // 9 gives 4.
    value = ClampQuality(value, 1, 4);
    return value == 3 ? 2 : value;
}

// Rounds down to a supported sample count: 1 or less gives 0, 3 gives 2, 7 gives 4 and 16 gives 8.
int SnapAntiAliasing(int value)
{
    if (value <= 1)
        return 0;
    if (value <= 3)
        return 2;
    if (value <= 7)
        return 4;
    return 8;
}

// Repairs one level in place, and running it again changes nothing more. The name, the cascade
// splits, the particle budget and the upload values are left as they are.
void RepairLevel(QualitySetting& level)
{
    if (level.pixelLightCount < 0)
        level.pixelLightCount = 0;
    level.shadows = ClampQuality(level.shadows, 0, 2);
    level.shadowResolution = ClampQuality(level.shadowResolution, 0, 3);
    level.shadowProjection = ClampQuality(level.shadowProjection, 0, 1);
    level.shadowCascades = ClampOneTwoFour(level.shadowCascades);
    level.antiAliasing = SnapAntiAliasing(level.antiAliasing);
    // Written so that not-a-number becomes 0 as well.
    if (!(level.shadowDistance >= 0.0f))
        level.shadowDistance = 0.0f;
    if (!(level.shadowNearPlaneOffset >= 0.0f))
        level.shadowNearPlaneOffset = 0.0f;
    level.blendWeights = ClampOneTwoFour(level.blendWeights);
    level.textureQuality = ClampQuality(level.textureQuality, 0, 10);
    level.anisotropicTextures = ClampQuality(level.anisotropicTextures, 0, 2);
    level.vSyncCount = ClampQuality(level.vSyncCount, 0, 2);
    // The negated test also catches not-a-number, which fails every comparison and would pass a
    // plain test for less than zero.
    if (!(level.lodBias > 0.0f))
        level.lodBias = 0.0f;
    level.maximumLODLevel = ClampQuality(level.maximumLODLevel, 0, 7);
}
}

template<class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kQualitySettingVersion);
    transfer.Transfer(name, "name", kQualityFieldFlags);
    transfer.Align();
    transfer.Transfer(pixelLightCount, "pixelLightCount", kQualityFieldFlags);
    transfer.Transfer(shadows, "shadows", kQualityFieldFlags);
    transfer.Transfer(shadowResolution, "shadowResolution", kQualityFieldFlags);
    transfer.Transfer(shadowProjection, "shadowProjection", kQualityFieldFlags);
    transfer.Transfer(shadowCascades, "shadowCascades", kQualityFieldFlags);
    transfer.Transfer(shadowDistance, "shadowDistance", kQualityFieldFlags);
    transfer.Transfer(shadowNearPlaneOffset, "shadowNearPlaneOffset", kQualityFieldFlags);
    transfer.Transfer(shadowCascade2Split, "shadowCascade2Split", kQualityFieldFlags);
    transfer.Transfer(shadowCascade4Split, "shadowCascade4Split", kQualityFieldFlags | 0x200000);
    transfer.Transfer(blendWeights, "blendWeights", kQualityFieldFlags);
    transfer.Transfer(textureQuality, "textureQuality", kQualityFieldFlags);
    transfer.Transfer(anisotropicTextures, "anisotropicTextures", kQualityFieldFlags);
    transfer.Transfer(antiAliasing, "antiAliasing", kQualityFieldFlags);
    transfer.Transfer(softParticles, "softParticles", kQualityFieldFlags);
    transfer.Transfer(softVegetation, "softVegetation", 0x801);
    transfer.Transfer(realtimeReflectionProbes, "realtimeReflectionProbes", kQualityFieldFlags);
    transfer.Transfer(billboardsFaceCameraPosition, "billboardsFaceCameraPosition", kQualityFieldFlags);
    transfer.Align();
    transfer.Transfer(vSyncCount, "vSyncCount", kQualityFieldFlags);
    transfer.Transfer(lodBias, "lodBias", kQualityFieldFlags);
    transfer.Transfer(maximumLODLevel, "maximumLODLevel", kQualityFieldFlags);
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget", kQualityFieldFlags);
    transfer.Transfer(asyncUploadTimeSlice, "asyncUploadTimeSlice", kQualityFieldFlags);
    transfer.Transfer(asyncUploadBufferSize, "asyncUploadBufferSize", kQualityFieldFlags);
    transfer.Align();

    // Decided at compile time, so the conversion exists just for transfer types that can look
    // fields up in older data.
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Records of version 1 had a vertical-sync flag instead of a count;
        // without it the count read (or kept) above stays.
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            bool syncToVBL = false;
            transfer.Transfer(syncToVBL, "syncToVBL");
            // Must directly follow the transfer of syncToVBL, since it asks about the last field.
            // A stored true becomes a count of 1 and a stored false becomes 0.
            if (transfer.DidReadLastField())
                vSyncCount = syncToVBL ? 1 : 0;
        }
    }
}

QualitySettings::QualitySettings(MemoryLabel label)
    : GlobalGameManager(label)
{
    // A new object therefore starts with six levels and index 5, not with an empty list.
    ResetToDefaults();
}

// Each level starts as a constructed record, and the table then overwrites the fields it has a
// column for. The others, such as shadowProjection and the cascade splits, keep their constructed
// values in all six levels.
void QualitySettings::MakeDefaultQualityLevels(Levels& out)
{
    out.clear();
    out.resize(kDefaultLevelCount);
    struct Differences
    {
        int pixelLightCount, shadows, shadowResolution, shadowCascades;
        float shadowDistance;
        int blendWeights, textureQuality, anisotropicTextures, antiAliasing;
        bool soft, goodFlags; // soft particles; soft vegetation, reflection probes, billboards
        int vSyncCount;
        float lodBias;
        int particleRaycastBudget;
    };
    // One row per level, in the order of kDefaultLevelNames. Row 3, "Good", has two pixel lights,
    // two cascades and a shadow distance of 40, with soft particles off but the three flags behind
    // goodFlags on.
    const Differences table[kDefaultLevelCount] = {
        {0, 0, 0, 1, 15.0f, 1, 1, 0, 0, false, false, 0, 0.3f, 4},
        {0, 0, 0, 1, 20.0f, 2, 0, 0, 0, false, false, 0, 0.4f, 16},
        {1, 1, 0, 1, 20.0f, 2, 0, 1, 0, false, false, 0, 0.7f, 64},
        {2, 2, 1, 2, 40.0f, 2, 0, 1, 0, false, true, 1, 1.0f, 256},
        {3, 2, 2, 2, 70.0f, 4, 0, 2, 2, true, true, 1, 1.5f, 1024},
        {4, 2, 2, 4, 150.0f, 4, 0, 2, 2, true, true, 1, 2.0f, 4096},
    };
    for (int i = 0; i < kDefaultLevelCount; ++i)
    {
        const Differences& d = table[i];
        QualitySetting& level = out[static_cast<size_t>(i)];
        level.name = kDefaultLevelNames[i];
        level.pixelLightCount = d.pixelLightCount;
        level.shadows = d.shadows;
        level.shadowResolution = d.shadowResolution;
        level.shadowCascades = d.shadowCascades;
        level.shadowDistance = d.shadowDistance;
        level.blendWeights = d.blendWeights;
        level.textureQuality = d.textureQuality;
        level.anisotropicTextures = d.anisotropicTextures;
        level.antiAliasing = d.antiAliasing;
        level.softParticles = d.soft;
        level.softVegetation = d.goodFlags;
        level.realtimeReflectionProbes = d.goodFlags;
        level.billboardsFaceCameraPosition = d.goodFlags;
        level.vSyncCount = d.vSyncCount;
        level.lodBias = d.lodBias;
        level.particleRaycastBudget = d.particleRaycastBudget;
    }
}

void QualitySettings::ResetToDefaults()
{
    MakeDefaultQualityLevels(m_QualitySettings);
    m_CurrentQuality = kFantasticLevel;
    m_StrippedMaximumLODLevel = 0;
}

void QualitySettings::CheckConsistency()
{
    // Filling the list has to come before the index is clamped, because an empty list would give
    // an upper bound of -1. The added level is a copy of default 3, but it sits at index 0, so the
    // current index becomes 0 too.
    if (m_QualitySettings.empty())
    {
        Levels defaults;
        MakeDefaultQualityLevels(defaults);
        m_QualitySettings.push_back(defaults[kGoodLevel]);
    }
    for (QualitySetting& level : m_QualitySettings)
        RepairLevel(level);
    m_CurrentQuality = ClampQuality(m_CurrentQuality, 0, static_cast<int>(m_QualitySettings.size()) - 1);
}

void QualitySettings::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // The loader wakes global managers without a consistency pass.
    CheckConsistency();
    // The repaired index is the fallback value, so it stays in effect when no preference is
    // stored. The preference may come from a build with more levels, hence the second clamp: with
    // six levels, 9 gives 5 and -2 gives 0. The earlier repair guarantees at least one level.
    const int preferred = GetSettingsIntPreference(kQualityPreferenceKey, m_CurrentQuality);
    const int last = static_cast<int>(m_QualitySettings.size()) - 1;
    m_CurrentQuality = preferred < 0 ? 0 : (preferred < last ? preferred : last);
    ApplySettings();
}

const QualitySetting& QualitySettings::GetCurrent() const
{
    // The negative test comes first because the cast would turn a negative index into a huge
    // unsigned one. The fallback is a static, so the returned reference stays valid after the
    // call.
    if (m_CurrentQuality < 0 || static_cast<size_t>(m_CurrentQuality) >= m_QualitySettings.size())
    {
        static const QualitySetting s_Fastest;
        return s_Fastest;
    }
    return m_QualitySettings[static_cast<size_t>(m_CurrentQuality)];
}

void QualitySettings::ApplySettings()
{
    const QualitySetting& level = GetCurrent();
    const SettingsServices& services = GetSettingsServices();
    if (services.setAnisotropicFilteringMode != nullptr)
        services.setAnisotropicFilteringMode(level.anisotropicTextures);
    if (services.setTextureQualityLimit != nullptr)
        services.setTextureQualityLimit(level.textureQuality, true);
    // Level-of-detail values are pushed just when a manager for them exists, so a level applied
    // earlier than that does not reach it.
    if (services.hasLODManager != nullptr && services.hasLODManager())
    {
        if (services.setLODBias != nullptr)
            services.setLODBias(level.lodBias);
        if (services.setMaximumLODLevel != nullptr)
            services.setMaximumLODLevel(level.maximumLODLevel > m_StrippedMaximumLODLevel ? level.maximumLODLevel
                                                                                          : m_StrippedMaximumLODLevel);
    }
}

void QualitySettings::SetAntiAliasing(int value)
{
    if (m_QualitySettings.empty() || value == GetCurrent().antiAliasing)
        return;
    // Stored raw and then snapped by CheckConsistency, which repairs the other levels as well; a
    // request for 6 ends up as 4. The display is set up again last, so it sees the snapped value.
    m_QualitySettings[static_cast<size_t>(m_CurrentQuality)].antiAliasing = value;
    CheckConsistency();
    ReapplyResolution();
}

// Writes into the current level itself, so the new distance stays until it is set again. Nothing
// is pushed; readers pick it up at their next GetCurrent.
void QualitySettings::SetShadowDistance(float distance)
{
    if (m_QualitySettings.empty())
        return;
    m_QualitySettings[static_cast<size_t>(m_CurrentQuality)].shadowDistance = distance < 0.0f ? 0.0f : distance;
}

void QualitySettings::ReapplyResolution()
{
    if (GetSettingsServices().reapplyResolution != nullptr)
        GetSettingsServices().reapplyResolution();
}

// Files older than version 5 kept per-platform default levels, and before
// version 4 the six levels as fields named after them.
template<class TransferFunction>
void QualitySettings::TransferOldVersions(TransferFunction& transfer)
{
    if (transfer.IsVersionSmallerOrEqual(4))
    {
        // The initial values stand in for fields the file lacks. Of the four, mobileQuality alone
        // is used, and it replaces the index read before; the others are read and dropped.
        int standaloneQuality = 3;
        int webPlayerQuality = 3;
        int mobileQuality = 2;
        int editorQuality = 0;
        transfer.Transfer(standaloneQuality, "m_DefaultStandaloneQuality");
        transfer.Transfer(webPlayerQuality, "m_DefaultWebPlayerQuality");
        transfer.Transfer(mobileQuality, "m_DefaultMobileQuality");
        transfer.Transfer(editorQuality, "m_EditorQuality");
        m_CurrentQuality = mobileQuality;
        // Names are assigned by position, which is meaningful just for a list of exactly six
        // levels.
        if (m_QualitySettings.size() == kDefaultLevelCount)
        {
            for (int i = 0; i < kDefaultLevelCount; ++i)
                m_QualitySettings[static_cast<size_t>(i)].name = kDefaultLevelNames[i];
        }
    }
    if (transfer.IsVersionSmallerOrEqual(3))
    {
        Levels levels;
        // Starting from the defaults lets a field missing from an old level keep that level's
        // default value.
        MakeDefaultQualityLevels(levels);
        // Files of version 2 or older get projection 0 in every level, in place of the constructed
        // value 1.
        const bool noShadowProjection = transfer.IsVersionSmallerOrEqual(2);
        for (int i = 0; i < kDefaultLevelCount; ++i)
        {
            QualitySetting& level = levels[static_cast<size_t>(i)];
            transfer.Transfer(level, kDefaultLevelNames[i]);
            if (noShadowProjection)
                level.shadowProjection = 0;
        }
        m_QualitySettings = levels;
    }
}

template<class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kQualitySettingsVersion);
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality", kQualityFieldFlags);
    transfer.Transfer(m_QualitySettings, "m_QualitySettings", kQualityFieldFlags);
    // Runs after the current fields are read, because the conversion overwrites both the index and
    // the list. SetVersion comes before it so that the version queries refer to this class.
    if constexpr (TransferFunction::IsSafeReadTransfer())
        TransferOldVersions(transfer);
    transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(QualitySettings)

QualitySettings& GetQualitySettings()
{
    return *GetQualitySettingsPtr();
}

QualitySettings* GetQualitySettingsPtr()
{
    return static_cast<QualitySettings*>(GetManagerFromContext(kQualitySettingsSlot));
}

// Answers 0 when no manager is loaded, so callers need no test of their own.
float GetCurrentShadowDistance()
{
    QualitySettings* settings = GetQualitySettingsPtr();
    return settings != nullptr ? settings->GetCurrent().shadowDistance : 0.0f;
}
