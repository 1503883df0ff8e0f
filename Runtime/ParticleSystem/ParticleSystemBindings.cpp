// The internal calls of script particle systems. Each finds its system (a
// null or dead proxy raises and touches nothing), then finishes the frame's
// particle jobs before it reads or changes the system.
#include "Runtime/ParticleSystem/ParticleSystemBindings.h"

#include "Runtime/Math/Color.h"
#include "Runtime/ParticleSystem/Modules/EmissionModule.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ScriptHost/ScriptBindingTable.h"

// The script record crosses by reference: the engine reads it in place.
static_assert(offsetof(ParticleEmitParams, axisOfRotation) == 48 && offsetof(ParticleEmitParams, startSize) == 84 &&
                  offsetof(ParticleEmitParams, startColor) == 88 && offsetof(ParticleEmitParams, startLifetime) == 100 &&
                  offsetof(ParticleEmitParams, positionSet) == 112 && offsetof(ParticleEmitParams, startLifetimeSet) == 120,
              "the script's EmitParams layout");

namespace
{
// Shared entry of the calls below. The proxy is resolved first, so a bad one costs no wait. On
// null the caller must return at once with a neutral result.
ParticleSystem* SettledSystem(ScriptingObject* self)
{
    ParticleSystem* system = GetNativeObjectOrThrow<ParticleSystem>(self);
    // The sync takes no system: it is a static call, not a wait on this system's work alone.
    if (system != nullptr)
        ParticleSystem::SyncJobs();
    return system;
}

ScriptingBool ParticleSystem_GetIsPlaying(ScriptingObject* self)
{
    ParticleSystem* system = SettledSystem(self);
    // The null test comes first, so a failed lookup gives false without a call on the system.
    return system != nullptr && system->IsPlaying();
}

float ParticleSystem_GetEmissionRate(ScriptingObject* self)
{
    ParticleSystem* system = SettledSystem(self);
    // Gives the scalar alone. For a rate driven by a curve this is its multiplier, not the rate at
    // the current time.
    return system != nullptr ? system->GetEmissionModule().rate.scalar : 0.0f;
}

// Only the constant changes: a rate given by a curve keeps it as its
// multiplier. A rate set by script keeps the system from being culled.
void ParticleSystem_SetEmissionRate(ScriptingObject* self, float value)
{
    ParticleSystem* system = SettledSystem(self);
    if (system == nullptr)
        return;
    system->GetState().proceduralInvalid = true;
    // Taken by reference, so the writes below land in the module itself and not in a copy.
    MinMaxCurve& rate = system->GetEmissionModule().rate;
    rate.scalar = value;
    // Must follow the store, so that the rebuild works from the new scalar.
    rate.RebuildFastCurves();
}

float ParticleSystem_GetStartSize(ScriptingObject* self)
{
    ParticleSystem* system = SettledSystem(self);
    // As with the rate, a size given by a curve is reported by its scalar only.
    return system != nullptr ? system->GetInitialModule().startSize.scalar : 0.0f;
}

void ParticleSystem_SetStartSize(ScriptingObject* self, float value)
{
    ParticleSystem* system = SettledSystem(self);
    if (system == nullptr)
        return;
    MinMaxCurve& size = system->GetInitialModule().startSize;
    size.scalar = value;
    // Same order as for the rate: store the scalar, then rebuild.
    size.RebuildFastCurves();
}

void ParticleSystem_GetStartColor(ScriptingObject* self, ColorRGBAf* color)
{
    // The result is written on both paths, so the caller's colour is never left unset. The module
    // keeps the colour packed in 32 bits, so a value may come back slightly changed: 0.5 falls
    // between two of the 255 steps of a channel.
    ParticleSystem* system = SettledSystem(self);
    *color = system != nullptr ? ColorRGBA32ToColorRGBAf(ColorRGBA32::FromUInt32(system->GetInitialModule().startColor.maxColor))
                               : ColorRGBAf(0, 0, 0, 0);
}

// A colour in a gradient mode keeps its gradients: only the constant changes.
void ParticleSystem_SetStartColor(ScriptingObject* self, const ColorRGBAf* color)
{
    // The script's colour is read only once the system is known to exist.
    if (ParticleSystem* system = SettledSystem(self))
        system->GetInitialModule().startColor.maxColor = ColorRGBAfToColorRGBA32(*color).GetUInt32();
}

ScriptingBool ParticleSystem_InternalPlay(ScriptingObject* system)
{
    if (ParticleSystem* native = SettledSystem(system))
        native->Play(true);
    // The result is false whether or not a system was found, so it tells the script nothing about
    // success.
    return false;
}

ScriptingBool ParticleSystem_InternalStop(ScriptingObject* system)
{
    if (ParticleSystem* native = SettledSystem(system))
        native->Stop();
    return false;
}

void ParticleSystem_Emit(ScriptingObject* self, int32_t count)
{
    // A count of zero or less passes through here and is dropped by Emit itself.
    if (ParticleSystem* system = SettledSystem(self))
        system->Emit(count);
}

void ParticleSystem_EmitWithParams(ScriptingObject* self, const ParticleEmitParams* params, int32_t count)
{
    // The record is only read. EmitWithParams makes its own copies for the particles and cuts the
    // count to the room left.
    if (ParticleSystem* system = SettledSystem(self))
        system->EmitWithParams(*params, count);
}

// Each entry ties a script method's full name to its function. Mind the two emit entries:
// INTERNAL_CALL_Emit takes a bare count, while Internal_Emit takes the record as well. The table
// has static storage, so it stays valid after registration.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::get_isPlaying", ParticleSystem_GetIsPlaying),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::get_emissionRate", ParticleSystem_GetEmissionRate),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::set_emissionRate", ParticleSystem_SetEmissionRate),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::get_startSize", ParticleSystem_GetStartSize),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::set_startSize", ParticleSystem_SetStartSize),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::INTERNAL_get_startColor", ParticleSystem_GetStartColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::INTERNAL_set_startColor", ParticleSystem_SetStartColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::Internal_Play", ParticleSystem_InternalPlay),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::Internal_Stop", ParticleSystem_InternalStop),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::INTERNAL_CALL_Emit", ParticleSystem_Emit),
    VELMO_SCRIPT_BINDING("VelmoEngine.ParticleSystem::Internal_Emit", ParticleSystem_EmitWithParams),
};
} // namespace

void RegisterParticleSystemBindings()
{
    // The functions above are local to this file, so this table is the way the script side reaches
    // them.
    RegisterScriptBindingTable(kBindings);
}
