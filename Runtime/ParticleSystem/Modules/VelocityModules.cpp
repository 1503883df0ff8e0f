// The modules of the velocity pass: Rotation, Velocity, InheritVelocity,
// Force, ExternalForces, ClampVelocity and RotationBySpeed, with their stored
// forms and the integrated forms the replay uses.
#include <algorithm>
#include <cmath>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/SpeedTreeWind.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
// Each module has its own offset, so one particle's seed gives every module here a different
// random sequence. Where a module has both Update and ApplyIntegrated, both must use the same
// offset, or a replayed particle would pick different curve values from a stepped one. Changing an
// offset changes the look of every particle whose module uses random curves.
constexpr uint32_t kVelocityOffset = 0xE0FBD834u;
constexpr uint32_t kForceOffset = 0x12460F3Bu;
constexpr uint32_t kClampOffset = 0x13371337u;
constexpr uint32_t kInheritOffset = 0x0033E627u;
constexpr uint32_t kRotationOffset = 0x6AED452Eu;
constexpr uint32_t kRotationBySpeedOffset = 0xDEC4AEA1u;

// The three per-particle random fractions of a module: the first three
// outputs of a generator seeded with the particle's seed plus the offset.
struct Fractions
{
    float r[3];
    // The sum is unsigned and wraps: seed 0x20000000 plus kVelocityOffset gives 0x00FBD834. The
    // same seed and offset give the same three fractions on every call, so nothing has to be
    // stored per particle.
    Fractions(uint32_t seed, uint32_t offset)
    {
        XorShiftRandom random(seed + offset);
        for (float& v : r)
            v = RandomFloat01(random.Next());
    }
};

// The matrix taking a module's vectors into simulation space, or null when
// the module's space is the simulation's (world unless moveWithTransform).
const Matrix4x4f* SpaceConversion(bool moduleInWorld, const ParticleSystemMainSettings& settings,
                                  const ParticleSystemState& state)
{
    // A local module in a world simulation needs localToWorld, and a world module in a local
    // simulation needs worldToLocal. The result points into state rather than at a copy, so it is
    // valid only as long as state is, and ClampVelocityModule::Update relies on that address to
    // tell which matrix it got.
    const bool worldSimulation = !settings.moveWithTransform;
    if (moduleInWorld == worldSimulation)
        return nullptr;
    return worldSimulation ? &state.localToWorld : &state.worldToLocal;
}

Vector3f Convert(const Matrix4x4f* m, const Vector3f& v)
{
    // Null means the spaces already agree, so callers can pass the result of SpaceConversion
    // straight in. This is for directions and rates such as velocities and forces; positions go
    // through MultiplyPoint3 instead.
    return m != nullptr ? m->MultiplyVector3(v) : v;
}

Vector3f Add(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z);
}

Vector3f Mul(const Vector3f& a, float s)
{
    return Vector3f(a.x * s, a.y * s, a.z * s);
}

// The ways a loop can read its curves. The choice depends on the curves alone and not on a
// particle, so it is made once before the loop. Only the fast random and slow forms use the random
// fraction.
enum LoopForm
{
    kFormConstant,
    kFormFastRandom,
    kFormFast,
    kFormSlow,
};

// The loop of the three-curve modules (Velocity, Force), chosen once per call.
LoopForm ChooseVectorForm(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z)
{
    if (x.minMaxState == kMinMaxCurveConstant && y.minMaxState == kMinMaxCurveConstant &&
        z.minMaxState == kMinMaxCurveConstant)
        return kFormConstant;
    // One axis without fast curves sends all three to the slow form, because the loop has a single
    // form for the whole vector. The fast evaluators must not be reached for a curve whose
    // hasFastCurves is false.
    if (!x.hasFastCurves || !y.hasFastCurves || !z.hasFastCurves)
        return kFormSlow;
    if (x.IsRandom() && y.IsRandom() && z.IsRandom())
        return kFormFastRandom;
    return kFormFast;
}

// The loop of a single curve (Clamp, Inherit, Rotation), chosen once per call.
LoopForm ChooseCurveForm(const MinMaxCurve& curve)
{
    if (curve.minMaxState == kMinMaxCurveConstant)
        return kFormConstant;
    if (!curve.hasFastCurves)
        return kFormSlow;
    // Constants are already gone here, so a plain curve takes the form without a random fraction
    // and every other state, random constants included, is blended by one.
    return curve.minMaxState == kMinMaxCurveCurve ? kFormFast : kFormFastRandom;
}

// The form must come from ChooseCurveForm for this same curve: the fast cases do not check
// hasFastCurves again. The constant case ignores both t and r, and the plain fast case ignores r,
// so callers may pass any value there.
float EvaluateForm(LoopForm form, MinMaxCurve& curve, float t, float r)
{
    switch (form)
    {
        case kFormConstant:
            return curve.scalar;
        case kFormFastRandom:
            return curve.EvaluateFastRandom(t, r);
        case kFormFast:
            return curve.EvaluateFast(t);
        default:
            return curve.EvaluateSlow(t, r);
    }
}

// The three-curve loop: value(i) for each particle, converted, handed to apply.
template<class Apply>
void ForEachCurveVector(MinMaxCurve* curves[3], const Matrix4x4f* conversion, const ParticleSystemParticles& ps,
                        size_t from, size_t to, uint32_t offset, Apply apply)
{
    // The particle range is half open, so from equal to to does nothing. The callback gets the
    // particle index and a vector already in simulation space, and decides itself whether to add
    // it to a velocity or to scale it by the time step.
    MinMaxCurve& x = *curves[0];
    MinMaxCurve& y = *curves[1];
    MinMaxCurve& z = *curves[2];
    const LoopForm form = ChooseVectorForm(x, y, z);
    if (form == kFormConstant)
    {
        // Constant axes give every particle the same vector, so the matrix product is done once
        // outside the loop.
        const Vector3f v = Convert(conversion, Vector3f(x.scalar, y.scalar, z.scalar));
        for (size_t i = from; i < to; ++i)
            apply(i, v);
        return;
    }
    for (size_t i = from; i < to; ++i)
    {
        // relativeAge counts in percent of the lifetime while the curves run over 0 to 1: an age
        // of 50 reads them at t = 0.5.
        const float t = ps.relativeAge[i] * 0.01f;
        Vector3f v;
        if (form == kFormFast)
            v = Vector3f(x.EvaluateFast(t), y.EvaluateFast(t), z.EvaluateFast(t));
        else
        {
            // The fractions are built only in the branch that uses them, as they cost three
            // generator steps per particle. Index 0, 1 and 2 belong to x, y and z, the same
            // pairing the integrated forms use.
            const Fractions f(ps.randomSeed[i], offset);
            if (form == kFormFastRandom)
                v = Vector3f(x.EvaluateFastRandom(t, f.r[0]), y.EvaluateFastRandom(t, f.r[1]),
                             z.EvaluateFastRandom(t, f.r[2]));
            else
                v = Vector3f(x.EvaluateSlow(t, f.r[0]), y.EvaluateSlow(t, f.r[1]), z.EvaluateSlow(t, f.r[2]));
        }
        apply(i, Convert(conversion, v));
    }
}

// The integral forms of one curve over normalised time: (max, min) sides.
struct CurveIntegrals
{
    bool fast;
    TwoPieceCubic twoPiece[2];
    TwoPieceCubic twoPieceDouble[2];
    PiecewiseCubic piecewise[2];
    PiecewiseCubic piecewiseDouble[2];

    void Build(const MinMaxCurve& curve, bool useFast, bool doubleIntegral)
    {
        // useFast may be true only if the curve has fast curves. With doubleIntegral false the
        // double forms are not integrated, so DoubleIntegral may be called only after a build that
        // asked for them.
        fast = useFast;
        if (fast)
        {
            for (int k = 0; k < 2; ++k)
            {
                twoPiece[k] = curve.fastCurves[k];
                twoPiece[k].MakeIntegral();
                if (doubleIntegral)
                {
                    twoPieceDouble[k] = curve.fastCurves[k];
                    twoPieceDouble[k].MakeDoubleIntegral();
                }
            }
            return;
        }
        curve.MakePiecewiseCubics(piecewise[0], piecewise[1]);
        // The copies are taken before the loop below, since MakeIntegral changes piecewise in
        // place and the double integral has to start from the plain curve.
        piecewiseDouble[0] = piecewise[0];
        piecewiseDouble[1] = piecewise[1];
        for (int k = 0; k < 2; ++k)
        {
            piecewise[k].MakeIntegral();
            if (doubleIntegral)
                piecewiseDouble[k].MakeDoubleIntegral();
        }
    }
    // (1 - r) * min integral + r * max integral at t.
    float Integral(float t, float r) const
    {
        // With a min integral of 1, a max integral of 3 and r = 0.25, the result is 0.75 * 1 +
        // 0.25 * 3 = 1.5. The integrals can be blended instead of the curves because r stays fixed
        // for the particle's whole life.
        const float hi = fast ? twoPiece[0].EvaluateIntegral(t) : piecewise[0].EvaluateIntegral(t);
        const float lo = fast ? twoPiece[1].EvaluateIntegral(t) : piecewise[1].EvaluateIntegral(t);
        return (1.0f - r) * lo + r * hi;
    }
    float DoubleIntegral(float t, float r) const
    {
        const float hi = fast ? twoPieceDouble[0].EvaluateDoubleIntegral(t) : piecewiseDouble[0].EvaluateDoubleIntegral(t);
        const float lo = fast ? twoPieceDouble[1].EvaluateDoubleIntegral(t) : piecewiseDouble[1].EvaluateDoubleIntegral(t);
        return (1.0f - r) * lo + r * hi;
    }
};

// The integral forms of three axes: the fast forms when all three have them.
void BuildAxisIntegrals(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z, bool doubleIntegral,
                        CurveIntegrals out[3])
{
    // One flag covers the three axes, matching ChooseVectorForm, where a single axis without fast
    // curves also moves the others off the fast path.
    const bool fast = x.hasFastCurves && y.hasFastCurves && z.hasFastCurves;
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    for (int a = 0; a < 3; ++a)
        out[a].Build(*curves[a], fast, doubleIntegral);
}

// The box around a box's eight corners turned by the 3x3 part of m.
void RotateBox(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& m)
{
    Matrix4x4f rotation = m;
    // The box holds displacements or velocities, not places, so the translation is cleared;
    // otherwise the distance of the system from the origin would be added to the box.
    rotation.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
    const MinMaxAABB turned = TransformAABBCorners(MinMaxAABB(boxMin, boxMax), rotation);
    boxMin = turned.m_Min;
    boxMax = turned.m_Max;
}

// The box of a three-curve module: per axis the curve's range (range gives
// it: single or double integral) times scale, turned when the module is in
// world space.
void CurveBox(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z,
              void (MinMaxCurve::*range)(float&, float&) const, float scale, bool inWorldSpace,
              const Matrix4x4f& worldToLocal, Vector3f& boxMin, Vector3f& boxMax)
{
    // The scale turns normalised time into seconds: the lifetime for a single integral, its square
    // for a double one. A range of -1 to 2 with a lifetime of 5 gives -5 to 10. The scale must not
    // be negative, or the min and max sides would change places.
    float lo[3], hi[3];
    (x.*range)(lo[0], hi[0]);
    (y.*range)(lo[1], hi[1]);
    (z.*range)(lo[2], hi[2]);
    boxMin = Vector3f(lo[0] * scale, lo[1] * scale, lo[2] * scale);
    boxMax = Vector3f(hi[0] * scale, hi[1] * scale, hi[2] * scale);
    // The curve ranges are in the module's own space. Only a world space module needs turning for
    // the box to come out in local space.
    if (inWorldSpace)
        RotateBox(boxMin, boxMax, worldToLocal);
}

// Names and order are part of the stored form, so a reordered or renamed field no longer matches
// data already written. Callers follow the trailing bool, or a further bool of their own, with
// Align.
template<class TransferFunction>
void TransferAxes(MinMaxCurve& x, MinMaxCurve& y, MinMaxCurve& z, bool& inWorldSpace, TransferFunction& transfer)
{
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(inWorldSpace, "inWorldSpace");
}

// The arrays a rotation module writes, x, y, z in that order: z always, x
// and y with separate axes when the storage has them (null otherwise).
void RotationTargets(bool separateAxes, bool has3D, float* x, float* y, float* z, float* targets[3])
{
    // Separate axes on storage without 3D rotation fall back to z alone. The callers skip null
    // targets, so the x and y arrays are not touched in that case.
    const bool three = separateAxes && has3D;
    targets[0] = three ? x : nullptr;
    targets[1] = three ? y : nullptr;
    targets[2] = z;
}

// Rotation and RotationBySpeed: value(t) of each applied axis times the
// particle's rotation sign, added to the axis's angular velocity.
template<class Time>
void AddSpin(MinMaxCurve* curves[3], bool separateAxes, ParticleSystemParticles& ps, size_t from, size_t to,
             float randomizeRotationDirection, uint32_t offset, Time time)
{
    // Without rotational speed in the storage there is nothing to add to, so the module has no
    // effect on the step.
    if (!ps.usesRotationalSpeed)
        return;
    float* targets[3];
    RotationTargets(separateAxes, ps.uses3DRotation, ps.angularVelocityX.data(), ps.angularVelocityY.data(),
                    ps.angularVelocity.data(), targets);
    // Without separate axes the loop starts at 2, so only the z curve is applied. A null target
    // skips an axis that the storage does not hold.
    for (int axis = separateAxes ? 0 : 2; axis < 3; ++axis)
    {
        if (targets[axis] == nullptr)
            continue;
        MinMaxCurve& curve = *curves[axis];
        const LoopForm form = ChooseCurveForm(curve);
        for (size_t i = from; i < to; ++i)
        {
            // The sign depends on the seed, so a particle keeps its direction from step to step
            // and gets the same one in ApplyIntegrated. The random fraction below is also per
            // particle and not per axis: with separate axes, all of them sit at the same point
            // between their min and max curves.
            const float s = InitialModule::RotationSign(ps.randomSeed[i], randomizeRotationDirection);
            float value;
            if (form == kFormConstant)
                value = curve.scalar;
            else
                value = EvaluateForm(form, curve, time(i),
                                     RandomFloat01(ParticleRandomValue(ps.randomSeed[i], offset)));
            targets[axis][i] += s * value;
        }
    }
}
} // namespace

// ---- Rotation

void RotationModule::Update(const ParticleSystemMainSettings&, const ParticleSystemState&, ParticleSystemParticles& ps,
                            size_t from, size_t to, float randomizeRotationDirection)
{
    // The z axis curve is the member named curve, and it also serves as the only one when
    // separateAxes is off. The array order has to match RotationTargets.
    MinMaxCurve* curves[3] = {&x, &y, &curve};
    AddSpin(curves, separateAxes, ps, from, to, randomizeRotationDirection, kRotationOffset,
            [&ps](size_t i) { return ps.relativeAge[i] * 0.01f; });
}

void RotationModule::ApplyIntegrated(const ParticleSystemState&, ParticleSystemParticles& ps,
                                     float randomizeRotationDirection)
{
    // Gives in one go the angle that Update's angular velocity would build up over the particle's
    // age. It therefore writes to the rotation arrays and not to angularVelocity, and covers all
    // particles instead of a range.
    MinMaxCurve* curves[3] = {&x, &y, &curve};
    float* targets[3];
    RotationTargets(separateAxes, ps.uses3DRotation, ps.rotationX.data(), ps.rotationY.data(), ps.rotation.data(),
                    targets);
    for (int axis = separateAxes ? 0 : 2; axis < 3; ++axis)
    {
        if (targets[axis] == nullptr)
            continue;
        CurveIntegrals integral;
        // Each axis picks fast or piecewise integrals by itself, because a rotation axis is
        // evaluated alone, unlike the vector modules.
        integral.Build(*curves[axis], curves[axis]->hasFastCurves, false);
        for (size_t i = 0; i < ps.GetParticleCount(); ++i)
        {
            const float t = ps.relativeAge[i] * 0.01f;
            const float r = RandomFloat01(ParticleRandomValue(ps.randomSeed[i], kRotationOffset));
            const float s = InitialModule::RotationSign(ps.randomSeed[i], randomizeRotationDirection);
            // Dividing by invStartLifetime multiplies by the lifetime. A curve that is 90
            // throughout, at t = 0.5 with an inverse lifetime of 0.25, adds 90 * 0.5 / 0.25 = 180
            // times the sign.
            targets[axis][i] += s * integral.Integral(t, r) / ps.invStartLifetime[i];
        }
    }
}

template<class TransferFunction>
void RotationModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(curve, "curve");
    transfer.Transfer(separateAxes, "separateAxes");
    transfer.Align();
}

void RotationBySpeedModule::Update(const ParticleSystemMainSettings&, const ParticleSystemState&,
                                   ParticleSystemParticles& ps, size_t from, size_t to,
                                   float randomizeRotationDirection)
{
    const Vector2f so = SpeedRangeToScaleOffset(range);
    MinMaxCurve* curves[3] = {&x, &y, &curve};
    // The curve is read by speed here and not by age. The speed includes animatedVelocity as it
    // stands at this call, so modules that add to it, such as Velocity and InheritVelocity, must
    // run earlier for their part to count. Clamping to 0..1 makes speeds outside the range read
    // the curve's ends.
    AddSpin(curves, separateAxes, ps, from, to, randomizeRotationDirection, kRotationBySpeedOffset, [&](size_t i) {
        const Vector3f v = Add(ps.velocity[i], ps.animatedVelocity[i]);
        return std::clamp(Magnitude(v) * so.x + so.y, 0.0f, 1.0f);
    });
}

void RotationBySpeedModule::CheckConsistency()
{
    // Keeps the upper speed above the lower one, so that the range has a width to scale by: (5, 5)
    // becomes (5, 5.001), and a reversed (5, 2) becomes the same.
    range.y = std::max(range.y, range.x + 0.001f);
}

template<class TransferFunction>
void RotationBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(curve, "curve");
    transfer.Transfer(separateAxes, "separateAxes");
    transfer.Align();
    TransferRange(range, transfer);
}

// ---- Velocity

void VelocityModule::Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                            ParticleSystemParticles& ps, size_t from, size_t to)
{
    MinMaxCurve* curves[3] = {&x, &y, &z};
    // The curve velocity goes into animatedVelocity and not into velocity. It is the value for
    // this moment, so adding it to the lasting velocity would make it pile up from step to step.
    Vector3f* animated = ps.animatedVelocity.data();
    ForEachCurveVector(curves, SpaceConversion(inWorldSpace, settings, state), ps, from, to, kVelocityOffset,
                       [animated](size_t i, const Vector3f& v) { animated[i] = Add(animated[i], v); });
}

void VelocityModule::ApplyIntegrated(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                                     ParticleSystemParticles& ps)
{
    CurveIntegrals integrals[3];
    BuildAxisIntegrals(x, y, z, false, integrals);
    const Matrix4x4f* conversion = SpaceConversion(inWorldSpace, settings, state);
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        const float t = ps.relativeAge[i] * 0.01f;
        const Fractions f(ps.randomSeed[i], kVelocityOffset);
        const float lifetime = 1.0f / ps.invStartLifetime[i];
        // The integral over normalised time times the lifetime is the distance covered so far. A
        // curve that is 2 throughout, with a lifetime of 4 and t = 0.5, gives 2 * 0.5 * 4 = 4.
        Vector3f displacement(integrals[0].Integral(t, f.r[0]) * lifetime, integrals[1].Integral(t, f.r[1]) * lifetime,
                              integrals[2].Integral(t, f.r[2]) * lifetime);
        // Position needs the integral, but animatedVelocity needs the curve's value at the current
        // age. Both use the same fractions, so the distance and the speed belong to the same
        // blended curve.
        Vector3f velocity(x.Evaluate(t, f.r[0]), y.Evaluate(t, f.r[1]), z.Evaluate(t, f.r[2]));
        ps.position[i] = Add(ps.position[i], Convert(conversion, displacement));
        ps.animatedVelocity[i] = Add(ps.animatedVelocity[i], Convert(conversion, velocity));
    }
}

void VelocityModule::GetBoundsContribution(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& worldToLocal,
                                           float lifetime) const
{
    CurveBox(x, y, z, &MinMaxCurve::IntegralRange, lifetime, inWorldSpace, worldToLocal, boxMin, boxMax);
}

template<class TransferFunction>
void VelocityModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    TransferAxes(x, y, z, inWorldSpace, transfer);
    transfer.Align();
}

// ---- Inherit velocity

void InheritVelocityModule::Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                                   ParticleSystemParticles& ps, size_t from, size_t to)
{
    // In a local simulation the particles already move along with the transform, so adding the
    // emitter's velocity would count that movement twice.
    if (settings.moveWithTransform)
        return;
    const bool atBirth = m_Mode == 0;
    const bool constants = m_Curve.minMaxState == kMinMaxCurveConstant || m_Curve.minMaxState == kMinMaxCurveRandomConstants;
    // At birth with constants the spawn pass applied it once; a curve at
    // birth needs the recorded emitter velocities.
    if (atBirth && (constants || !ps.usesEmitterVelocity))
        return;
    Vector3f* animated = ps.animatedVelocity.data();
    const LoopForm form = ChooseCurveForm(m_Curve);
    if (form == kFormConstant)
    {
        // Reached only when the mode is not at birth, as a constant at birth has returned above.
        // The emitter's current velocity is then the same for every particle and the product is
        // made once. Random constants still take the loop below, since each particle blends its
        // own factor.
        const Vector3f add = Mul(state.emitterVelocity, m_Curve.scalar);
        for (size_t i = from; i < to; ++i)
            animated[i] = Add(animated[i], add);
        return;
    }
    for (size_t i = from; i < to; ++i)
    {
        const float t = ps.relativeAge[i] * 0.01f;
        const float r = RandomFloat01(ParticleRandomValue(ps.randomSeed[i], kInheritOffset));
        // At birth, each particle scales the emitter velocity recorded for it; otherwise all
        // follow the emitter's present one. The reference to ps.emitterVelocity is valid only
        // because the check above has made sure that the storage uses it.
        const Vector3f& source = atBirth ? ps.emitterVelocity[i] : state.emitterVelocity;
        animated[i] = Add(animated[i], Mul(source, EvaluateForm(form, m_Curve, t, r)));
    }
}

template<class TransferFunction>
void InheritVelocityModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_Curve, "m_Curve");
}

// ---- Force

void ForceModule::Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                         ParticleSystemParticles& ps, size_t from, size_t to, float dt)
{
    // Force changes the lasting velocity, scaled by dt, so its effect adds up over steps, unlike
    // VelocityModule, which writes to animatedVelocity.
    const Matrix4x4f* conversion = SpaceConversion(inWorldSpace, settings, state);
    Vector3f* velocity = ps.velocity.data();
    if (randomizePerFrame)
    {
        for (size_t i = from; i < to; ++i)
        {
            const float t = ps.relativeAge[i] * 0.01f;
            // These draws come from the module's own generator, not the particle's seed, so each
            // call gives new values. Three are taken per particle, in x, y, z order, so the result
            // depends on the particles processed before and cannot be worked out from a particle's
            // age.
            const float r0 = RandomFloat01(random.Next());
            const float r1 = RandomFloat01(random.Next());
            const float r2 = RandomFloat01(random.Next());
            const Vector3f f = Convert(conversion, Vector3f(x.Evaluate(t, r0), y.Evaluate(t, r1), z.Evaluate(t, r2)));
            velocity[i] = Add(velocity[i], Mul(f, dt));
        }
        return;
    }
    MinMaxCurve* curves[3] = {&x, &y, &z};
    ForEachCurveVector(curves, conversion, ps, from, to, kForceOffset,
                       [velocity, dt](size_t i, const Vector3f& f) { velocity[i] = Add(velocity[i], Mul(f, dt)); });
}

bool ForceModule::CanIntegrate() const
{
    // A force drawn anew each step has no fixed curve to integrate, and all three axes must fit
    // the piecewise cubic that BuildAxisIntegrals falls back on. ApplyIntegrated should be used
    // only when this is true.
    return !randomizePerFrame && x.FitsPiecewiseCubic() && y.FitsPiecewiseCubic() && z.FitsPiecewiseCubic();
}

void ForceModule::ApplyIntegrated(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                                  ParticleSystemParticles& ps)
{
    CurveIntegrals integrals[3];
    BuildAxisIntegrals(x, y, z, true, integrals);
    const Matrix4x4f* conversion = SpaceConversion(inWorldSpace, settings, state);
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        const float t = ps.relativeAge[i] * 0.01f;
        const float L = 1.0f / ps.invStartLifetime[i];
        const Fractions f(ps.randomSeed[i], kForceOffset);
        // The pointers step through x, y and z as an array, which relies on Vector3f holding its
        // three floats next to each other in that order.
        Vector3f dv, dp;
        float* v = &dv.x;
        float* p = &dp.x;
        for (int a = 0; a < 3; ++a)
        {
            // For a force of 2 throughout, a lifetime of 3 and t = 1, the integral is 2 and dv is
            // 3 * 2 = 6; the double integral is 1 and dp is 9 * 1 = 9, which equals half of 2 * 3
            // * 3. The path due to the start velocity is not part of dp.
            v[a] = L * integrals[a].Integral(t, f.r[a]);
            p[a] = L * L * integrals[a].DoubleIntegral(t, f.r[a]);
        }
        ps.position[i] = Add(ps.position[i], Convert(conversion, dp));
        ps.velocity[i] = Add(ps.velocity[i], Convert(conversion, dv));
    }
}

void ForceModule::GetBounds(Vector3f& boxMin, Vector3f& boxMax, const Matrix4x4f& worldToLocal, float lifetime) const
{
    CurveBox(x, y, z, &MinMaxCurve::DoubleIntegralRange, lifetime * lifetime, inWorldSpace, worldToLocal, boxMin,
             boxMax);
}

template<class TransferFunction>
void ForceModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    TransferAxes(x, y, z, inWorldSpace, transfer);
    transfer.Transfer(randomizePerFrame, "randomizePerFrame");
    transfer.Align();
}

// ---- External forces (wind zones)

void ExternalForcesModule::AllocateWindRecords(ParticleSystemState& state)
{
    // Sizes the records, which PrepareWind then fills and Update reads. A null zone list gives
    // zero records, and Update then returns at once.
    const dynamic_array<WindZone*>* zones = GetWindZoneList();
    state.windRecords.resize(zones != nullptr ? zones->size() : 0);
}

void ExternalForcesModule::PrepareWind(ParticleSystemState& state)
{
    const dynamic_array<WindZone*>* zones = GetWindZoneList();
    if (zones == nullptr)
        return;
    // The loop ends at the shorter of the two lists, so a zone list that changed in size after the
    // allocation is not read or written past its end. Update works on these copied values and does
    // not touch the zones or their transforms.
    for (size_t k = 0; k < state.windRecords.size() && k < zones->size(); ++k)
    {
        const WindZone& zone = *(*zones)[k];
        WindRecord& record = state.windRecords[k];
        record.position = Vector3f(0.0f, 0.0f, 0.0f);
        record.axis = Vector3f(0.0f, 0.0f, 1.0f);
        if (zone.transform != nullptr)
        {
            record.position = zone.transform->GetPosition();
            // Column 2 of the local to world matrix is the transform's z axis in world space, the
            // same direction as the default axis used when a zone has no transform.
            const Vector4f column = zone.transform->GetLocalToWorldMatrix().GetColumn(2);
            record.axis = Vector3f(column.x, column.y, column.z);
        }
        record.mode = zone.mode;
        record.radius = zone.radius;
        // Zones here have no pulse: the strength is the main wind.
        record.strength = zone.windMain;
    }
}

void ExternalForcesModule::Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                                  ParticleSystemParticles& ps, size_t from, size_t to, float dt)
{
    if (state.windRecords.empty())
        return;
    // The sphere test takes a centre and half extents: bounds from -1 to 3 on an axis give a
    // centre of 1 and an extent of 2. The bounds are compared with a zone already converted, so
    // they have to be in simulation space.
    const Vector3f center = Mul(Add(state.boundsMin, state.boundsMax), 0.5f);
    const Vector3f extent = Mul(Vector3f(state.boundsMax.x - state.boundsMin.x, state.boundsMax.y - state.boundsMin.y,
                                         state.boundsMax.z - state.boundsMin.z),
                                0.5f);
    const AABB box(center, extent);
    const Matrix4x4f* conversion = settings.moveWithTransform ? &state.worldToLocal : nullptr;
    Vector3f* velocity = ps.velocity.data();
    for (const WindRecord& record : state.windRecords)
    {
        const float s = record.strength * multiplier;
        if (record.mode == 0)
        {
            // A directional zone pushes all particles alike, so the push is worked out once,
            // without position, radius or bounds.
            const Vector3f push = Mul(Convert(conversion, record.axis), s * dt);
            for (size_t i = from; i < to; ++i)
                velocity[i] = Add(velocity[i], push);
        }
        else if (record.mode == 1)
        {
            // A position needs the matrix's translation too, so it goes through MultiplyPoint3,
            // while the axis above is only turned as a vector.
            const Vector3f c = conversion != nullptr ? conversion->MultiplyPoint3(record.position) : record.position;
            if (!IntersectAABBSphere(box, Sphere(c, record.radius)))
                continue;
            for (size_t i = from; i < to; ++i)
            {
                const Vector3f v(c.x - ps.position[i].x, c.y - ps.position[i].y, c.z - ps.position[i].z);
                const float len = Magnitude(v);
                // A particle almost at the zone's centre has no usable direction; the zero vector
                // leaves its velocity unchanged and avoids a division by zero.
                const Vector3f dir = len > 1e-5f ? Mul(v, 1.0f / len) : Vector3f(0.0f, 0.0f, 0.0f);
                // The strength falls with the square of the distance: halfway out, k = 0.5 leaves
                // 1 - 0.25 = 0.75 of it. From the radius outwards k is held at 1 and the force is
                // zero, which is also why a zone whose sphere misses the box can be skipped.
                const float k = std::clamp(len / record.radius, 0.0f, 1.0f);
                velocity[i] = Add(velocity[i], Mul(dir, s * (1.0f - k * k) * dt));
            }
        }
    }
}

void ExternalForcesModule::FreeWindRecords(ParticleSystemState& state)
{
    state.windRecords.clear();
}

template<class TransferFunction>
void ExternalForcesModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(multiplier, "multiplier");
}

// ---- Clamp velocity

void ClampVelocityModule::Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                                 ParticleSystemParticles& ps, size_t from, size_t to, float dt)
{
    // Makes damping independent of the step length: what is left of the excess over a fixed limit
    // is (1 - dampen) to the power 30 * dt. With dampen 0.1, a step of 1/30 gives d = 0.1 and a
    // step of 1/15 gives 1 - 0.81 = 0.19, the same as two short steps.
    const float d = 1.0f - std::pow(1.0f - dampen, 30.0f * dt);
    // Speeds up to the limit pass unchanged, and faster ones move towards it by the part d: s =
    // 10, L = 4 and d = 0.25 give 1 + 7.5 = 8.5. It expects s without a sign, so the axis branch
    // passes absolute values.
    auto limit = [d](float s, float L) { return s > L ? d * L + (1.0f - d) * s : s; };
    Vector3f* velocity = ps.velocity.data();
    const Vector3f* animated = ps.animatedVelocity.data();
    if (!separateAxis)
    {
        const LoopForm form = ChooseCurveForm(magnitude);
        for (size_t i = from; i < to; ++i)
        {
            const Vector3f v = Add(velocity[i], animated[i]);
            const float s = Magnitude(v);
            const Vector3f dir = s > 1e-5f ? Mul(v, 1.0f / s) : Vector3f(0.0f, 0.0f, 0.0f);
            const float t = ps.relativeAge[i] * 0.01f;
            const float r = form == kFormConstant ? 0.0f : RandomFloat01(ParticleRandomValue(ps.randomSeed[i], kClampOffset));
            const float L = EvaluateForm(form, magnitude, t, r);
            const Vector3f w = Mul(dir, limit(s, L));
            // The limit applies to the total velocity, but only the lasting part is stored. Taking
            // the animated part off again makes the sum of both equal w. A curve velocity above
            // the limit can therefore leave a lasting velocity that points against it.
            velocity[i] = Vector3f(w.x - animated[i].x, w.y - animated[i].y, w.z - animated[i].z);
        }
        return;
    }
    const Matrix4x4f* m1 = SpaceConversion(inWorldSpace, settings, state);
    // m2 is the way back from the space m1 leads to. The address comparison works because
    // SpaceConversion returns a pointer to one of these two members of state.
    const Matrix4x4f* m2 = m1 == nullptr ? nullptr : (m1 == &state.localToWorld ? &state.worldToLocal : &state.localToWorld);
    for (size_t i = from; i < to; ++i)
    {
        const float t = ps.relativeAge[i] * 0.01f;
        const Fractions f(ps.randomSeed[i], kClampOffset);
        const float limits[3] = {x.Evaluate(t, f.r[0]), y.Evaluate(t, f.r[1]), z.Evaluate(t, f.r[2])};
        Vector3f v = Convert(m1, Add(velocity[i], animated[i]));
        float* c = &v.x;
        // Each axis is limited by its size and gets its sign back: with L = 4 and d = 1, a
        // component of -10 becomes -4.
        for (int a = 0; a < 3; ++a)
            c[a] = std::copysign(limit(std::fabs(c[a]), limits[a]), c[a]);
        // The animated part is taken off in the measuring space.
        const Vector3f animatedThere = Convert(m1, animated[i]);
        const Vector3f w(v.x - animatedThere.x, v.y - animatedThere.y, v.z - animatedThere.z);
        velocity[i] = Convert(m2, w);
    }
}

void ClampVelocityModule::CheckConsistency()
{
    dampen = std::clamp(dampen, 0.0f, 1.0f);
    for (MinMaxCurve* curve : {&x, &y, &z, &magnitude})
    {
        // A negative limit makes no sense for a speed, so the scalars are held at zero or above.
        // The fast curves are rebuilt afterwards so that they follow the changed scalar.
        curve->scalar = std::max(curve->scalar, 0.0f);
        curve->RebuildFastCurves();
    }
}

template<class TransferFunction>
void ClampVelocityModule::Transfer(TransferFunction& transfer)
{
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(magnitude, "magnitude");
    transfer.Transfer(separateAxis, "separateAxis");
    transfer.Transfer(inWorldSpace, "inWorldSpace");
    transfer.Align();
    transfer.Transfer(dampen, "dampen");
}

// The Transfer templates are defined in this source file, so they have to be instantiated here for
// other files to link to them. A new module with a Transfer here needs its own line.
VELMO_INSTANTIATE_MODULE_TRANSFERS(RotationModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(RotationBySpeedModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(VelocityModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(InheritVelocityModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(ForceModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(ExternalForcesModule)
VELMO_INSTANTIATE_MODULE_TRANSFERS(ClampVelocityModule)
