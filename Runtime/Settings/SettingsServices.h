#pragma once
// What the settings managers need from subsystems built elsewhere (textures,
// level of detail, screen, graphics capabilities, cursor, player
// preferences, the script host). Each owner installs its functions; every
// entry may stay null, and the managers then skip that step or answer the
// neutral value written beside it.
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

struct Vector2f;

struct SettingsServices
{
    // --- Quality settings (QualitySettings::ApplySettings, ReapplyResolution).
    void (*setAnisotropicFilteringMode)(int mode);           // 0 off, 1 per texture, 2 forced
    void (*setTextureQualityLimit)(int skippedMips, bool reloadTextures);
    bool (*hasLODManager)();                                 // null: no level-of-detail manager
    void (*setLODBias)(float bias);
    void (*setMaximumLODLevel)(int level);
    // Asks the screen manager for the resolution already requested for the
    // next frame (or the current one), so the display is set up again.
    void (*reapplyResolution)();

    // --- Player settings.
    bool (*supportsLinearColor)();                           // null: false
    bool (*hasMainThreadGraphicsDevice)();                   // null: false
    // The default cursor; a null texture (0) leaves the cursor unchanged.
    void (*setDefaultCursor)(InstanceID texture, const Vector2f& hotspot);

    // Integer player preference; null: the text preference read as a whole
    // decimal number, anything else the default.
    int (*getIntPreference)(const char* key, int defaultValue);
};

VELMO_SERVICE_RECORD(SettingsServices,
                     VELMO_SLOT(SettingsServices, setAnisotropicFilteringMode, kSlotEngine),
                     VELMO_SLOT(SettingsServices, setTextureQualityLimit, kSlotEngine),
                     VELMO_SLOT(SettingsServices, hasLODManager, kSlotEngine),
                     VELMO_SLOT(SettingsServices, setLODBias, kSlotEngine),
                     VELMO_SLOT(SettingsServices, setMaximumLODLevel, kSlotEngine),
                     VELMO_SLOT(SettingsServices, reapplyResolution, kSlotOptional), // not built yet
                     VELMO_SLOT(SettingsServices, supportsLinearColor, kSlotOptional), // no capability answer yet: gamma colour space only
                     VELMO_SLOT(SettingsServices, hasMainThreadGraphicsDevice, kSlotEngine),
                     VELMO_SLOT(SettingsServices, setDefaultCursor, kSlotOptional), // no cursor images on this platform
                     VELMO_SLOT(SettingsServices, getIntPreference, kSlotHost));

// The installed services; all null until set.
SettingsServices& GetSettingsServices();

// The integer preference through the installed reader (see above).
int GetSettingsIntPreference(const char* key, int defaultValue);

// Registers the class callbacks of the settings managers (quality, build and
// player settings, the initialise-on-load manager). Part of the engine's
// class list.
void RegisterSettingsClassCallbacks();
