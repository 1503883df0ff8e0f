/*
 * Holds a scene's fog, ambient, skybox, halo, cookie and reflection settings and pushes them into
 * state shared by all rendering. ApplySettings is the central step: it derives the ambient probe,
 * writes fog to the device's built-in vectors and shader keywords, and sets global textures. It
 * runs after a default load of the instance in the manager slot and again whenever the active
 * scene changes. Transfer stores the settings and upgrades older layouts, and CheckConsistency
 * forces values into the ranges the fog code relies on. InitializeRenderSettingsClass and
 * CleanupRenderSettingsClass connect and disconnect the callbacks.
 */
#include "Runtime/RenderLoops/RenderSettings.h"

#include <cmath>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Entries are null until another layer fills them, and each is tested before it is called.
RenderSettingsServices s_RenderSettingsServices = {};

const char* const kSpotCookieResource = "Soft.psd";

// Built-in vector index of a name, looked up once per call site.
int BuiltinVector(const char* name)
{
    int index = -1;
    FindBuiltinVectorParam(name, index);
    return index;
}

// The value stays in the device's table until the next write, so a setting that is turned off has
// to be overwritten, not merely skipped.
void SetBuiltinVector(int index, const Vector4f& value)
{
    GetGfxDevice().GetBuiltinParamValues().vectors[index] = value;
}

// Alpha is not a colour channel and passes through unconverted.
ColorRGBAf LinearRGB(const ColorRGBAf& c)
{
    return ColorRGBAf(GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a);
}

// Components may come out negative; ComputeRenderingAmbientProbe uses that to take light away from
// one direction.
ColorRGBAf Difference(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return ColorRGBAf(a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a);
}

// The arguments exist to fit the event's signature. The settings are looked up again because the
// manager slot may hold a different instance after the change.
void ApplyActiveSettings(int, int)
{
    if (RenderSettings* settings = GetRenderSettingsPtr())
        settings->ApplySettings();
}
} // namespace

RenderSettingsServices& GetRenderSettingsServices()
{
    return s_RenderSettingsServices;
}

// All fields get their values from ResetToDefaults, so a new field needs a default there.
RenderSettings::RenderSettings(MemoryLabel label) : LevelGameManager(label)
{
    ResetToDefaults();
}

RenderSettings::~RenderSettings() = default;

void RenderSettings::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Fog = false;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_FogMode = kFogModeExponentialSquared;
    m_FogDensity = 0.01f;
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_AmbientSkyColor = ColorRGBAf(0.212f, 0.227f, 0.259f, 1.0f);
    m_AmbientEquatorColor = ColorRGBAf(0.114f, 0.125f, 0.133f, 1.0f);
    m_AmbientGroundColor = ColorRGBAf(0.047f, 0.043f, 0.035f, 1.0f);
    m_AmbientIntensity = 1.0f;
    // With the skybox mode and no skybox material, ComputeRenderingAmbientProbe falls back to the
    // sky colour, so fresh settings still give light although m_AmbientProbe is zero.
    m_AmbientMode = kAmbientModeSkybox;
    m_SkyboxMaterial = PPtr<Material>();
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_HaloTexture = PPtr<Texture2D>();
    // Only where the built-in list is filled: a process without it (a tool
    // writing scenes) keeps the reference empty, and applying the settings
    // points it at the built-in cookie in the player.
    m_SpotCookie = GetBuiltinResourceManager().AreNamesUnrestricted() ? GetBuiltinResource<Texture2D>(kSpotCookieResource)
                                                                       : nullptr;
    m_DefaultReflectionMode = 0;
    m_DefaultReflectionResolution = 128;
    m_ReflectionBounces = 1;
    m_ReflectionIntensity = 1.0f;
    m_CustomReflection = PPtr<Cubemap>();
    m_AmbientProbe.SetZero();
    m_GeneratedSkyboxReflection = PPtr<Cubemap>();
    m_Sun = LightReference();
    m_RenderingAmbientProbe.SetZero();
}

// The names and the order of the calls make up the stored layout, so changing either affects
// existing data. m_RenderingAmbientProbe is not stored, since ApplySettings derives it again.
template<class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    transfer.Transfer(m_Fog, "m_Fog", 0x800);
    // The bool before this takes less than a full word; the padding keeps the following fields
    // aligned.
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor", 0x800);
    transfer.Transfer(m_FogMode, "m_FogMode", 0x800);
    transfer.Transfer(m_FogDensity, "m_FogDensity", 0x800);
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart", 0x800);
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd", 0x800);
    transfer.Transfer(m_AmbientSkyColor, "m_AmbientSkyColor");
    transfer.Transfer(m_AmbientEquatorColor, "m_AmbientEquatorColor");
    transfer.Transfer(m_AmbientGroundColor, "m_AmbientGroundColor");
    transfer.Transfer(m_AmbientIntensity, "m_AmbientIntensity");
    transfer.Transfer(m_AmbientMode, "m_AmbientMode");
    transfer.Align();
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", 0x800);
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    transfer.Transfer(m_DefaultReflectionMode, "m_DefaultReflectionMode");
    transfer.Transfer(m_DefaultReflectionResolution, "m_DefaultReflectionResolution");
    transfer.Transfer(m_ReflectionBounces, "m_ReflectionBounces");
    transfer.Transfer(m_ReflectionIntensity, "m_ReflectionIntensity");
    transfer.Transfer(m_CustomReflection, "m_CustomReflection", 0x800);
    transfer.Transfer(m_AmbientProbe, "m_AmbientProbe");
    transfer.Transfer(m_GeneratedSkyboxReflection, "m_GeneratedSkyboxReflection", 0x800);
    transfer.Transfer(m_Sun, "m_Sun");

    // Compiled only for the transfer that can read older layouts. The steps build on one another
    // and must stay in this order: version 1 data passes through all three, and the mode set by
    // the first step is what the later two test.
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Older layouts: one ambient colour, intensities stored linear.
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            // The single old colour fills all three fields, and flat mode keeps the look of one
            // uniform ambient.
            transfer.Transfer(m_AmbientSkyColor, "m_AmbientLight");
            m_AmbientEquatorColor = m_AmbientSkyColor;
            m_AmbientGroundColor = m_AmbientSkyColor;
            m_AmbientMode = kAmbientModeFlat;
        }
        // In these layouts the flat colour was held in the equator field, while the code now reads
        // it from the sky field. For version 1 data the two are already equal, so nothing changes.
        if (transfer.IsVersionSmallerOrEqual(4) && m_AmbientMode == kAmbientModeFlat)
            m_AmbientSkyColor = m_AmbientEquatorColor;
        if (transfer.IsVersionSmallerOrEqual(5))
        {
            // The ambient intensity is converted only in linear colour space and outside trilight
            // mode; the reflection intensity below is converted in every case.
            if (m_AmbientMode != kAmbientModeTrilight && IsActiveColorSpaceLinear())
                m_AmbientIntensity = LinearToGammaSpace(m_AmbientIntensity);
            m_ReflectionIntensity = LinearToGammaSpace(m_ReflectionIntensity);
        }
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(RenderSettings)

void RenderSettings::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Fog and global textures are shared, so an instance that is not in the manager slot must not
    // overwrite them with its own values.
    if (mode == kAwakeDefault && GetManagerFromContext(kRenderSettingsSlot) == this)
        ApplySettings();
}

void RenderSettings::CheckConsistency()
{
    Super::CheckConsistency();
    // The fmax comes first on purpose: given a NaN it returns 0, so a broken density ends up as no
    // density instead of spreading into the shader values.
    m_FogDensity = std::fmin(std::fmax(m_FogDensity, 0.0f), 1.0f);
    m_HaloStrength = std::fmin(std::fmax(m_HaloStrength, 0.0f), 1.0f);
    if (m_DefaultReflectionResolution < 2)
        m_DefaultReflectionResolution = 2;
    // Keeps the linear range positive, as ApplyFog divides by it. A start of 50 with an end of 20
    // becomes 50 to 50.01.
    if (m_LinearFogEnd < m_LinearFogStart + 0.01f)
        m_LinearFogEnd = m_LinearFogStart + 0.01f;
    if (m_ReflectionBounces < 1)
        m_ReflectionBounces = 1;
    if (m_ReflectionBounces > 5)
        m_ReflectionBounces = 5;
}

// Fills m_RenderingAmbientProbe, which the forward path reads as its ambient light. The stored
// probe is copied unchanged, without the intensity, in custom mode or when a skybox material
// exists; otherwise a probe is built from the three colours. It must run again after any change to
// the mode, colours, intensity or skybox.
void RenderSettings::ComputeRenderingAmbientProbe()
{
    if ((m_AmbientMode == kAmbientModeSkybox && m_SkyboxMaterial.Get() != nullptr) ||
        m_AmbientMode == kAmbientModeCustom)
    {
        m_RenderingAmbientProbe = m_AmbientProbe;
        return;
    }
    const float i = m_AmbientIntensity;
    // The intensity is multiplied in before the conversion to linear, whereas ApplyAmbientToDevice
    // scales after converting.
    auto scaled = [i](const ColorRGBAf& c) { return LinearRGB(ColorRGBAf(c.r * i, c.g * i, c.b * i, c.a)); };
    const ColorRGBAf sky = scaled(m_AmbientSkyColor);
    ColorRGBAf equator = scaled(m_AmbientEquatorColor);
    ColorRGBAf ground = scaled(m_AmbientGroundColor);
    // With all three equal, both differences below are zero and only the uniform term remains.
    if (m_AmbientMode == kAmbientModeSkybox || m_AmbientMode == kAmbientModeFlat)
        equator = ground = sky;
    SphericalHarmonicsL2& sh = m_RenderingAmbientProbe;
    sh.SetZero();
    // The equator colour is the base for all directions, and the two lights add what sky and
    // ground differ by. With linear values of 0.5 for sky, 0.2 for equator and 0.1 for ground, the
    // light from above carries 0.3 and the one from below -0.1.
    sh.AddAmbient(equator);
    sh.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f), Difference(sky, equator));
    sh.AddDirectionalLight(Vector3f(0.0f, -1.0f, 0.0f), Difference(ground, equator));
}

// Writes every fog vector and keyword on each call, also with fog off, so that nothing from an
// earlier scene stays behind. The indices and keywords are looked up on the first call only.
void RenderSettings::ApplyFog()
{
    static const int kStart = BuiltinVector("velmo_FogStart");
    static const int kEnd = BuiltinVector("velmo_FogEnd");
    static const int kDensity = BuiltinVector("velmo_FogDensity");
    static const int kParams = BuiltinVector("velmo_FogParams");
    static const int kColor = BuiltinVector("velmo_FogColor");
    static const int kKeywords[3] = {GetOrCreateShaderKeyword("FOG_LINEAR"), GetOrCreateShaderKeyword("FOG_EXP"),
                                     GetOrCreateShaderKeyword("FOG_EXP2")};

    const int mode = m_Fog ? m_FogMode : kFogModeNone;
    // With fog off these values stay: a distant range, zero density and zero parameters.
    float start = 10000.0f, end = 20000.0f, density = 0.0f;
    Vector4f params(0.0f, 0.0f, 0.0f, 0.0f);
    if (mode != kFogModeNone)
    {
        start = m_LinearFogStart;
        end = m_LinearFogEnd;
        density = m_FogDensity;
        params.x = density * 1.2011224f;
        params.y = density * 1.442695f;
        const float range = end - start;
        // CheckConsistency asks for a gap of 0.01, but at a start of 1000000 a float cannot hold
        // that step and the range can be 0, so the division keeps its own test.
        if (mode == kFogModeLinear && std::fabs(range) > 0.0001f)
        {
            // Distance * z + w falls from 1 at the start to 0 at the end. For 0 to 300, z is about
            // -0.00333 and w is 1, so a distance of 150 gives 0.5.
            params.z = -1.0f / range;
            params.w = end / range;
        }
    }
    SetBuiltinVector(kStart, Vector4f(start, start, start, start));
    SetBuiltinVector(kEnd, Vector4f(end, end, end, end));
    SetBuiltinVector(kDensity, Vector4f(density, density, density, density));
    SetBuiltinVector(kParams, params);
    const ColorRGBAf color = IsActiveColorSpaceLinear() ? LinearRGB(m_FogColor) : m_FogColor;
    SetBuiltinVector(kColor, Vector4f(color.r, color.g, color.b, color.a));

    // All three are cleared first, so at most one fog keyword is on afterwards. The mode counts
    // from one and the array from zero, hence the subtraction.
    ShaderKeywordSet& keywords = GetShaderPassContext().keywords;
    for (int keyword : kKeywords)
        keywords.Disable(keyword);
    if (mode >= kFogModeLinear && mode <= kFogModeExponentialSquared)
        keywords.Enable(kKeywords[mode - 1]);
}

// Changes the stored setting, not a temporary copy. A caller that wants fog off for one pass must
// switch it back on, as RenderDeferredOpaquePass does.
void RenderSettings::SetFogEnabled(bool enabled)
{
    m_Fog = enabled;
    ApplyFog();
}

void RenderSettings::ApplyAmbientToDevice()
{
    static const int kSky = BuiltinVector("velmo_AmbientSky");
    static const int kEquator = BuiltinVector("velmo_AmbientEquator");
    static const int kGround = BuiltinVector("velmo_AmbientGround");
    static const int kLightModel = BuiltinVector("glstate_lightmodel_ambient");
    const bool linear = IsActiveColorSpaceLinear();
    const float i = m_AmbientIntensity;
    // Colours are converted only in linear colour space, and the intensity scales all four
    // components, alpha included.
    auto vector = [i, linear](const ColorRGBAf& stored) {
        const ColorRGBAf c = linear ? LinearRGB(stored) : stored;
        return Vector4f(i * c.r, i * c.g, i * c.b, i * c.a);
    };
    const Vector4f sky = vector(m_AmbientSkyColor);
    SetBuiltinVector(kSky, sky);
    SetBuiltinVector(kEquator, vector(m_AmbientEquatorColor));
    SetBuiltinVector(kGround, vector(m_AmbientGroundColor));
    // This vector carries half of the sky colour, already scaled by the intensity.
    SetBuiltinVector(kLightModel, Vector4f(sky.x * 0.5f, sky.y * 0.5f, sky.z * 0.5f, sky.w * 0.5f));
}

// Returns the stored colour times the intensity, alpha included, with no colour space conversion.
ColorRGBAf RenderSettings::GetAmbientSkyColor() const
{
    const ColorRGBAf& c = m_AmbientSkyColor;
    const float i = m_AmbientIntensity;
    return ColorRGBAf(c.r * i, c.g * i, c.b * i, c.a * i);
}

Material* RenderSettings::GetSkyboxMaterial() const
{
    return m_SkyboxMaterial.Get();
}

Texture2D* RenderSettings::GetSpotCookie() const
{
    return m_SpotCookie.Get();
}

// An explicitly assigned light wins. Otherwise the service picks one, and 0 means there is no sun.
InstanceID RenderSettings::GetSun() const
{
    if (m_Sun.id != 0)
        return m_Sun.id;
    return s_RenderSettingsServices.findMainDirectionalLight != nullptr ? s_RenderSettingsServices.findMainDirectionalLight() : 0;
}

// Computes 1 - exp(-(density * distance)^2) from the density alone, without the fog mode or the
// linear range. At density 0.01 a distance of 100 gives about 0.63; the result is 0 with fog off.
float RenderSettings::GetFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    return 1.0f - std::exp(-(m_FogDensity * m_FogDensity * distance * distance));
}

// Needs a graphics device and the shader pass context, as it writes to both. It can be called
// repeatedly: each call sets the shared values anew from the current fields.
void RenderSettings::ApplySettings()
{
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    globals.SetTexture(FastPropertyName::IndexOf("_LightTextureB0"), GetBuiltinAttenuationTexture());
    if (m_SpotCookie.Get() == nullptr)
        m_SpotCookie = GetBuiltinResource<Texture2D>(kSpotCookieResource);
    ComputeRenderingAmbientProbe();
    ApplyFog();
    Texture2D* halo = m_HaloTexture.Get();
    globals.SetTexture(FastPropertyName::IndexOf("_HaloFalloff"), halo != nullptr ? halo : GetBuiltinHaloTexture());
    if (s_RenderSettingsServices.refreshHalosAndFlares != nullptr)
        s_RenderSettingsServices.refreshHalosAndFlares();
    if (s_RenderSettingsServices.setDefaultReflection != nullptr)
    {
        // Mode 0 selects the generated skybox reflection and any other value the custom one. Only
        // the instance ID is handed over, so the cubemap is not looked up here.
        const PPtr<Cubemap>& reflection = m_DefaultReflectionMode == 0 ? m_GeneratedSkyboxReflection : m_CustomReflection;
        s_RenderSettingsServices.setDefaultReflection(reflection.GetInstanceID(), m_ReflectionIntensity);
    }
}

// The result can be null while no settings are in the manager slot, so callers have to test it.
RenderSettings* GetRenderSettingsPtr()
{
    return ObjectCast<RenderSettings>(GetManagerFromContext(kRenderSettingsSlot));
}

namespace
{
// A spot light without a cookie of its own takes the active settings' cookie.
InstanceID ActiveSpotCookie()
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    const Texture2D* cookie = settings != nullptr ? settings->GetSpotCookie() : nullptr;
    // An ID of 0 stands for no cookie, whether the settings or the cookie itself is absent.
    return cookie != nullptr ? cookie->GetInstanceID() : InstanceID(0);
}
} // namespace

// createLightSystems is tested once, here, so the service must be installed before the class is
// initialised.
void InitializeRenderSettingsClass()
{
    SetDefaultSpotCookieFunction(&ActiveSpotCookie);
    // Lets data stored under the older name reach the m_AmbientLight read in Transfer; the next
    // line does the same for the intensity.
    RegisterFieldRename("RenderSettings", "m_Ambient", "m_AmbientLight");
    RegisterFieldRename("RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity");
    if (s_RenderSettingsServices.createLightSystems != nullptr)
        s_RenderSettingsServices.createLightSystems();
    GetGlobalEventCallbacks().activeSceneChanged.Register(&ApplyActiveSettings);
}

// Takes back what InitializeRenderSettingsClass set up. The scene callback is removed before the
// light systems are destroyed, so a scene change cannot apply settings once they are gone.
void CleanupRenderSettingsClass()
{
    SetDefaultSpotCookieFunction(nullptr);
    GetGlobalEventCallbacks().activeSceneChanged.Unregister(&ApplyActiveSettings);
    if (s_RenderSettingsServices.destroyLightSystems != nullptr)
        s_RenderSettingsServices.destroyLightSystems();
}

void RegisterRenderSettingsClass()
{
    RegisterClassCallbacks(RenderSettings::kClassID, &RegisterObjectClass<RenderSettings>,
                           &InitializeRenderSettingsClass, nullptr, &CleanupRenderSettingsClass);
}
