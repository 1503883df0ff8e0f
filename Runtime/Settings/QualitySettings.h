#pragma once
// The project's quality levels (context slot 11): an ordered list of named
// records, each a full set of rendering-quality values, and the index of the
// current one. Readers take the current level's fields at their point of
// use; nothing switches to another level after loading. Main thread only.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Vector3.h"

// One quality level. A constructed record holds the "Fastest" values.
struct QualitySetting
{
    core_string name = "Fastest";
    int pixelLightCount = 0;
    int shadows = 0;
    int shadowResolution = 0;
    int shadowProjection = 1;
    int shadowCascades = 1;
    float shadowDistance = 15.0f;
    float shadowNearPlaneOffset = 2.0f;
    float shadowCascade2Split = 1.0f / 3.0f;
    Vector3f shadowCascade4Split = Vector3f(1.0f / 15.0f, 0.2f, 7.0f / 15.0f);
    int blendWeights = 1;
    int textureQuality = 1;
    int anisotropicTextures = 0;
    int antiAliasing = 0;
    bool softParticles = false;
    bool softVegetation = false;
    bool realtimeReflectionProbes = false;
    bool billboardsFaceCameraPosition = false;
    int vSyncCount = 0;
    float lodBias = 0.3f;
    int maximumLODLevel = 0;
    int particleRaycastBudget = 4;
    int asyncUploadTimeSlice = 2;
    int asyncUploadBufferSize = 4;

    static constexpr bool kMightContainPPtr = false;
    DECLARE_SERIALIZE(QualitySetting)
};

class QualitySettings : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(QualitySettings, GlobalGameManager, kClassQualitySettings, false);

    enum
    {
        kDefaultLevelCount = 6,
        kGoodLevel = 3,
        kFantasticLevel = 5,
    };
    typedef dynamic_array<QualitySetting, kMemBaseObject> Levels;

    explicit QualitySettings(MemoryLabel label);

    // The six default levels, "Fantastic" current.
    void ResetToDefaults() override;
    // Clamps every level's values into their ranges, gives an empty list one
    // "Good" level and keeps the current index inside the list.
    void CheckConsistency() override;
    // Repairs the loaded values, picks the current level (the preference
    // "VelmoGraphicsQuality" over the stored index) and applies it.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    // Pushes the current level into the texture and level-of-detail code.
    void ApplySettings();
    // Script setter: a new value is stored, snapped to 0, 2, 4 or 8 and the
    // display is set up again; the current value changes nothing.
    void SetAntiAliasing(int value);
    // Lights replace the distance while they prepare shadows; negative is 0.
    void SetShadowDistance(float distance);
    void ReapplyResolution();

    // A constructed "Fastest" record while the list is empty (before repair).
    const QualitySetting& GetCurrent() const;
    int GetCurrentIndex() const { return m_CurrentQuality; }
    const Levels& GetLevels() const { return m_QualitySettings; }
    int GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }

    // For tools and tests that build settings to write.
    Levels& GetLevelsForEdit() { return m_QualitySettings; }
    void SetCurrentIndex(int index) { m_CurrentQuality = index; }
    void SetStrippedMaximumLODLevel(int level) { m_StrippedMaximumLODLevel = level; }

    // The six default levels, "Fastest" first.
    static void MakeDefaultQualityLevels(Levels& out);

private:
    template<class TransferFunction>
    void TransferOldVersions(TransferFunction& transfer);

    Levels m_QualitySettings;
    int m_StrippedMaximumLODLevel = 0;
    int m_CurrentQuality = 0;
};

// The manager in context slot 11; the Ptr form answers null when none is loaded.
QualitySettings& GetQualitySettings();
QualitySettings* GetQualitySettingsPtr();
// The current level's shadow distance.
float GetCurrentShadowDistance();
