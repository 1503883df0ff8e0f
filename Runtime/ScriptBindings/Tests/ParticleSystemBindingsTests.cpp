// The particle system's internal calls on real systems, called through the
// registry as the runtime calls them (the null-proxy path needs the script
// runtime: the C# tests cover it).
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Math/Color.h"
#include "Runtime/ParticleSystem/Modules/EmissionModule.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleSceneTestSupport.h"
#include "Runtime/ScriptBindings/Tests/ScriptBindingsTestSupport.h"

namespace
{
// A script object standing for an engine object: the header, then the
// instance ID and the cached address.
struct FakeProxy
{
    // Zeroed storage that reaches just past the cached address, the last field the bodies need
    // here. The alignment keeps that pointer properly placed.
    alignas(8) unsigned char bytes[kWrapperCachedPtrOffset + sizeof(void*)] = {};
    // Only the cached address is filled in; the instance ID stays 0. The proxy does not own the
    // object.
    explicit FakeProxy(Object* object) { SetCachedPtrOnScriptingObject(Get(), object); }
    ScriptingObject* Get() { return reinterpret_cast<ScriptingObject*>(bytes); }
};

// An empty subclass that gives these tests their own suite name on top of the shared particle
// scene.
class ParticleSystemBindings : public ParticleSceneTest
{
};

TEST_F(ParticleSystemBindings, PropertiesChangeOnlyTheConstants)
{
    ParticleSystem* system = MakeParticleSystem();
    FakeProxy proxy(system);
    auto* setRate = Body<void(ScriptingObject*, float)>("VelmoEngine.ParticleSystem::set_emissionRate");
    auto* getRate = Body<float(ScriptingObject*)>("VelmoEngine.ParticleSystem::get_emissionRate");
    auto* setSize = Body<void(ScriptingObject*, float)>("VelmoEngine.ParticleSystem::set_startSize");
    auto* getSize = Body<float(ScriptingObject*)>("VelmoEngine.ParticleSystem::get_startSize");
    auto* setColor = Body<void(ScriptingObject*, const ColorRGBAf*)>("VelmoEngine.ParticleSystem::INTERNAL_set_startColor");
    auto* getColor = Body<void(ScriptingObject*, ColorRGBAf*)>("VelmoEngine.ParticleSystem::INTERNAL_get_startColor");

    // A start size given by a curve keeps the curve; the constant is its multiplier.
    MinMaxCurve& size = system->GetInitialModule().startSize;
    // Set to curve mode first, so the checks can show that the setter writes the scalar and leaves
    // the mode alone.
    size.minMaxState = kMinMaxCurveCurve;
    setSize(proxy.Get(), 3.0f);
    EXPECT_EQ(size.scalar, 3.0f);
    EXPECT_EQ(size.minMaxState, kMinMaxCurveCurve);
    EXPECT_EQ(getSize(proxy.Get()), 3.0f);
    // Must be checked before the rate is set, because setting a rate turns this flag on.
    EXPECT_FALSE(system->GetState().proceduralInvalid) << "a start size leaves culling as it was";

    setRate(proxy.Get(), -5.0f);
    // The negative rate is stored and read back unclamped; treating it as none is left to the
    // emission step tested below.
    EXPECT_EQ(system->GetEmissionModule().rate.scalar, -5.0f);
    EXPECT_EQ(getRate(proxy.Get()), -5.0f);
    EXPECT_TRUE(system->GetState().proceduralInvalid) << "a rate set by script keeps the system from being culled";
    {
        // The system's own emission counts the stored negative rate as none.
        EmissionModule& emission = system->GetEmissionModule();
        // Carried from the first call into the second, as successive steps of one system would do.
        float interval = 0.0f, accumulator = 0.0f;
        uint64_t rateCount = 0;
        EXPECT_EQ(emission.CalculateEmission(interval, accumulator, rateCount, emission.GetRandom(), Vector3f(0, 0, 0), 0.0f,
                                             1.0f, 1.0f, 5.0f),
                  0u);
        // The positive control: without it, the zero above could simply mean that these arguments
        // never emit.
        setRate(proxy.Get(), 10.0f);
        EXPECT_GT(emission.CalculateEmission(interval, accumulator, rateCount, emission.GetRandom(), Vector3f(0, 0, 0), 1.0f,
                                             2.0f, 1.0f, 5.0f),
                  0u) << "a positive rate set the same way emits";
        setRate(proxy.Get(), -5.0f);
    }

    MinMaxGradient& color = system->GetInitialModule().startColor;
    // In this mode the gradient uses both colours, so a setter that touched the minimum or the
    // mode would be noticed.
    color.minMaxState = kMinMaxGradientRandomColors;
    const uint32_t minColor = color.minColor;
    // Chosen to cover clamping and rounding: 1.5 is held at 255, -0.2 at 0, and 0.5 * 255 = 127.5
    // rounds up to 128.
    const ColorRGBAf given(1.5f, -0.2f, 0.5f, 1.0f);
    setColor(proxy.Get(), &given);
    EXPECT_EQ(ColorRGBA32::FromUInt32(color.maxColor), ColorRGBA32(255, 0, 128, 255));
    EXPECT_EQ(color.minColor, minColor);
    EXPECT_EQ(color.minMaxState, kMinMaxGradientRandomColors);
    // The getter converts from the stored bytes, so the values given are not what comes back: 1.5
    // reads as 1, -0.2 as 0 and 0.5 as 128/255, about 0.502.
    ColorRGBAf read;
    getColor(proxy.Get(), &read);
    EXPECT_EQ(read.r, 1.0f);
    EXPECT_EQ(read.g, 0.0f);
    EXPECT_FLOAT_EQ(read.b, 128.0f / 255.0f);
}

TEST_F(ParticleSystemBindings, PlayStopAndIsPlaying)
{
    auto* play = Body<ScriptingBool(ScriptingObject*)>("VelmoEngine.ParticleSystem::Internal_Play");
    auto* stop = Body<ScriptingBool(ScriptingObject*)>("VelmoEngine.ParticleSystem::Internal_Stop");
    auto* isPlaying = Body<ScriptingBool(ScriptingObject*)>("VelmoEngine.ParticleSystem::get_isPlaying");
    ParticleSystem* active = MakeParticleSystem("Active");
    ParticleSystem* inactive = MakeParticleSystem("Inactive");
    // Deactivated before play is called, so the refusal to play comes from the game object's
    // state.
    inactive->GetGameObject().SetActive(false);
    FakeProxy a(active), b(inactive);
    // The result is 0 for both systems, so it does not tell whether a system started; isPlaying
    // has to be asked for that.
    EXPECT_EQ(play(a.Get()), 0) << "the walk never stops early";
    EXPECT_EQ(play(b.Get()), 0);
    EXPECT_EQ(isPlaying(a.Get()), 1);
    EXPECT_EQ(isPlaying(b.Get()), 0) << "an inactive game object does not play";
    EXPECT_EQ(stop(a.Get()), 0);
    // Stopping is checked through the flag that ends emission, not through isPlaying.
    EXPECT_TRUE(active->GetState().stopEmitting);
}

TEST_F(ParticleSystemBindings, EmitFormsAndTheirCounts)
{
    auto* emit = Body<void(ScriptingObject*, int32_t)>("VelmoEngine.ParticleSystem::INTERNAL_CALL_Emit");
    auto* emitWith = Body<void(ScriptingObject*, const ParticleEmitParams*, int32_t)>("VelmoEngine.ParticleSystem::Internal_Emit");
    ParticleSystem* system = MakeParticleSystem();
    // Brings the system to a stop with no particles, so the exact counts below come from the emit
    // calls alone.
    system->Stop();
    system->Clear(false, false);
    FakeProxy proxy(system);

    // Zero and negative counts must add nothing, and -2 must not wrap round to a huge unsigned
    // count.
    emit(proxy.Get(), 0);
    emit(proxy.Get(), -2);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    emit(proxy.Get(), 2);
    EXPECT_EQ(system->GetParticleCount(), 2u);
    system->Clear(false, false);
    // Reset by hand, so that finding it true further down proves the next emit call set it.
    system->GetState().proceduralInvalid = false;

    ParticleEmitParams params;
    // Clears the "set" flags along with the values; only the position is then marked as given, and
    // every other property must come from the system.
    std::memset(&params, 0, sizeof(params));
    params.position = Vector3f(1, 2, 3);
    params.positionSet = true;
    emitWith(proxy.Get(), &params, 0);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_TRUE(system->IsPlaying()) << "emitting nothing still starts the system";
    EXPECT_TRUE(system->GetState().proceduralInvalid);

    // The count was 0 after the previous call, so exactly three particles are expected.
    emitWith(proxy.Get(), &params, 3);
    ParticleSystemParticles& particles = system->GetParticles();
    // An assert rather than an expect, because the loop below indexes three particles and would
    // read past the end if there were fewer.
    ASSERT_EQ(particles.GetParticleCount(), 3u);
    // Read from the system instead of written as a number, so the test does not depend on the
    // default start size.
    const float startSize = system->GetInitialModule().startSize.scalar;
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(particles.position[i], Vector3f(1, 2, 3)) << i;
        EXPECT_EQ(particles.size[i], startSize) << i << ": the initial settings fill what is not given";
        // params holds a zero lifetime that is not marked as set; a positive inverse shows that
        // the system's own lifetime was used instead.
        EXPECT_GT(particles.invStartLifetime[i], 0.0f) << i;
    }
}
} // namespace
