/*
 * Holds an animation clip's curves, events and muscle clip, moves them to and from their stored
 * form, and answers for length, speed and bindings. Reading fills the lists and drops the cached
 * time range; InitializeAfterLoad then notifies the clip's users and the change callback, and
 * GetRange rebuilds the range when next asked. Animation states hang on a circular intrusive list,
 * which CleanupBeforeDestroy shows to the callback and then empties before the destructor runs.
 * The muscle clip lives in the clip's own allocator and goes with it. In playback,
 * FireAnimationEvents fires the events inside the time span just covered.
 */
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Animation.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Animation/HumanCurveTable.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/Serialize/AnimationCurveTransfer.h"
#include "Runtime/Serialize/BlobTransfers.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/Hashes.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// One callback for the whole process; null means that nobody is told. It receives the clip, or
// null for a clip being destroyed, with the list of states using it.
ClipChangedCallback g_ClipChangedCallback = nullptr;

// A range of +infinity to -infinity is the empty one: any finite candidate is below its start and
// above its end, so the first Fold replaces both. The same pair marks the cached range as not
// computed.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kAnimatorClassID = 95;
constexpr int kClassTransformID = 4;

// The CRC-32 of the text without its terminating zero, comparable with the hashed names kept in
// muscle clips and with human curve ids.
uint32_t HashText(const char* text)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text, std::strlen(text)));
}

// Folds a candidate range in; a candidate that compares unordered replaces
// the running value.
void Fold(std::pair<float, float>& range, float start, float end)
{
    // The negated tests let a NaN in, where a plain "less than" would ignore it. The next
    // candidate then replaces the NaN in turn, since comparing with it fails again.
    if (!(start >= range.first))
        range.first = start;
    if (!(end <= range.second))
        range.second = end;
}

// Works on lists whose entries name their curve "curve"; rotation curves name it m_Curve, so
// GetRange loops over those itself.
template<class Curves>
void FoldCurves(std::pair<float, float>& range, Curves& curves)
{
    for (auto& entry : curves)
    {
        const std::pair<float, float> curveRange = entry.curve.GetRange();
        Fold(range, curveRange.first, curveRange.second);
    }
}
}

// The rotation curve record of the compressed-curve code, stored as
// "QuaternionCurve" with "curve" then "path".
template<>
struct SerializeExternal<QuaternionCurve>
{
    static const char* GetTypeString() { return "QuaternionCurve"; }
    template<class TransferFunction>
    static void Transfer(QuaternionCurve& data, TransferFunction& transfer)
    {
        // The order of these calls is the order of the stored bytes, so swapping them would
        // misread existing data.
        transfer.Transfer(data.m_Curve, "curve");
        transfer.Transfer(data.m_Path, "path");
    }
};

// A null next marks a node that is in no list, so unlinking twice is harmless. Both neighbours are
// joined before the node's own pointers are cleared.
void AnimationClipStateNode::Unlink()
{
    if (next == nullptr)
        return;
    previous->next = next;
    next->previous = previous;
    previous = next = nullptr;
}

// Unlinking first keeps a node in one list at a time, so pushing it moves it from any earlier
// clip's list. It goes in just before the head, which in a circular list is the tail.
void AnimationClipStateList::push_back(AnimationClipStateNode& node)
{
    node.Unlink();
    node.previous = head.previous;
    node.next = &head;
    head.previous->next = &node;
    head.previous = &node;
}

// Nodes are unlinked one by one, not dropped by resetting the head, so each state's node ends with
// null pointers and can be linked again.
void AnimationClipStateList::clear()
{
    while (!empty())
        head.next->Unlink();
}

// Replaces the earlier callback; passing null turns the notice off.
void SetClipChangedCallback(ClipChangedCallback callback)
{
    g_ClipChangedCallback = callback;
}

void Motion::CleanupBeforeDestroy()
{
    m_UserList.Clear();
    Super::CleanupBeforeDestroy();
}

AnimationClip::AnimationClip(MemoryLabel label) : Motion(label)
{
}

// The muscle clip was built in m_Allocator's memory, so it is not deleted separately: the pointer
// is dropped and the allocator's reset releases it.
AnimationClip::~AnimationClip()
{
    m_MuscleClip = nullptr;
    m_MuscleClipSize = 0;
    m_Allocator.Reset();
    // CleanupBeforeDestroy unlinked the states; their nodes may be gone by now.
    m_StateList.head.previous = m_StateList.head.next = &m_StateList.head;
}

// The order matters: the callback needs the states still linked to reach them, and the users have
// to be told before the base class clears the user list.
void AnimationClip::CleanupBeforeDestroy()
{
    if (g_ClipChangedCallback != nullptr)
        g_ClipChangedCallback(nullptr, m_StateList);
    m_StateList.clear();
    m_UserList.SendMessage(kOnDidDeleteMotion);
    Motion::CleanupBeforeDestroy();
}

void AnimationClip::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    m_UserList.SendMessage(kOnDidModifyMotion);
    // Dropped before the callback runs, so a length or range asked for from inside it is computed
    // from the newly loaded curves.
    ClearCachedRange();
    if (g_ClipChangedCallback != nullptr)
        g_ClipChangedCallback(this, m_StateList);
}

void AnimationClip::SetName(const char* name)
{
    // The old name is copied because the base call changes what GetName returns. Users hear of a
    // real change and not of the same name set again.
    const core_string previous(GetName());
    Super::SetName(name);
    if (previous != GetName())
        m_UserList.SendMessage(kOnDidModifyMotion);
}

void AnimationClip::ClearCachedRange()
{
    m_CachedRange = {kInfinity, -kInfinity};
}

float AnimationClip::GetMuscleClipDuration() const
{
    return m_MuscleClip != nullptr ? m_MuscleClip->m_StopTime - m_MuscleClip->m_StartTime : 0.0f;
}

float AnimationClip::GetAverageAngularSpeed() const
{
    return m_MuscleClip != nullptr ? m_MuscleClip->m_AverageAngularSpeed : 0.0f;
}

Vector3f AnimationClip::GetAverageSpeed() const
{
    if (m_MuscleClip == nullptr)
        return Vector3f(0.0f, 0.0f, 0.0f);
    const kinetra::float4& speed = m_MuscleClip->m_AverageSpeed;
    return Vector3f(speed.x, speed.y, speed.z);
}

// Scales linear speed by one plus the square of half the angular speed: a speed of 2 with an
// angular speed of 1 gives 2 * (1 + 0.25) = 2.5. A clip that turns without moving yields 0, as the
// linear speed is a factor.
float AnimationClip::GetEffectiveSpeed() const
{
    const Vector3f speed = GetAverageSpeed();
    const float s = std::sqrt(speed.x * speed.x + speed.y * speed.y + speed.z * speed.z);
    const float halfAngular = GetAverageAngularSpeed() / 2.0f;
    const double squared = double(halfAngular) * double(halfAngular);
    return float(double(s) * (1.0 + squared));
}

// Looks first at the editable float curves, then, if there is a muscle clip, at the bindings that
// describe its values.
bool AnimationClip::HasHumanoidCurves() const
{
    for (const FloatCurve& curve : m_FloatCurves)
    {
        // A matching class is not enough: attributes with human curve index 0 to 13 do not count
        // here. The bindings below have no such exception, and one animator binding is enough.
        if (curve.classID == kAnimatorClassID && HumanCurveIndexFromId(HashText(curve.attribute.c_str())) > 13)
            return true;
    }
    if (m_MuscleClip != nullptr)
    {
        for (const GenericBinding& binding : m_ClipBindingConstant.genericBindings)
        {
            if (binding.classID == kAnimatorClassID)
                return true;
        }
    }
    return false;
}

bool AnimationClip::GetLoopTime() const
{
    return m_MuscleClip != nullptr && m_MuscleClip->m_LoopTime;
}

// A plain clip stands for itself alone, so the list has one entry.
dynamic_array<int32_t, kMemDynamicArray> AnimationClip::CollectClipInstanceIDs() const
{
    dynamic_array<int32_t, kMemDynamicArray> ids;
    ids.push_back(GetInstanceID());
    return ids;
}

// The span covered by all curves and events, computed once and kept until ClearCachedRange. Code
// that changes curves or events has to clear the cache, or this goes on returning the old span.
std::pair<float, float> AnimationClip::GetRange()
{
    // Both ends are compared with the empty range, which is never stored as a result because an
    // empty clip is given 0 to 1 below.
    if (!(m_CachedRange.first == kInfinity && m_CachedRange.second == -kInfinity))
        return m_CachedRange;
    std::pair<float, float> range{kInfinity, -kInfinity};
    for (QuaternionCurve& curve : m_RotationCurves)
    {
        const std::pair<float, float> curveRange = curve.m_Curve.GetRange();
        Fold(range, curveRange.first, curveRange.second);
    }
    FoldCurves(range, m_EulerCurves);
    FoldCurves(range, m_PositionCurves);
    FoldCurves(range, m_ScaleCurves);
    FoldCurves(range, m_FloatCurves);
    // An object reference holds until the next sample, so the last key's own frame is added: a
    // last key at 0.5 with 60 samples per second ends at about 0.517. The front and back keys
    // serve as the extremes, which relies on keys being in time order.
    for (const PPtrCurve& curve : m_PPtrCurves)
    {
        if (!curve.curve.empty())
            Fold(range, curve.curve.front().time, curve.curve.back().time + 1.0f / m_SampleRate);
    }
    // Events add no extra frame, and they too are taken to be in time order.
    if (!m_Events.empty())
        Fold(range, m_Events.front().time, m_Events.back().time);
    // With no curves or events to fold in, the clip gets a length of one second; this result is
    // cached like any other.
    if (range.first == kInfinity && range.second == -kInfinity)
        range = {0.0f, 1.0f};
    m_CachedRange = range;
    return range;
}

// A non-legacy clip with a muscle clip uses that clip's stop minus start. Otherwise the length is
// the end of the range, not its width: keys from 1 to 3 give 3, since playback counts from time 0.
float AnimationClip::GetLength()
{
    if (!IsLegacy() && m_MuscleClip != nullptr)
        return m_MuscleClip->m_StopTime - m_MuscleClip->m_StartTime;
    return GetRange().second;
}

// The size matters for the first call alone; later calls return the existing constant whatever
// size they pass. Space is reserved first because the constant is then created inside the
// allocator.
kinetra::ClipMuscleConstant& AnimationClip::GetOrCreateMuscleClip(uint32_t size)
{
    if (m_MuscleClip == nullptr)
    {
        m_MuscleClipSize = size;
        m_Allocator.Reserve(size);
        m_MuscleClip = kinetra::CreateClipMuscleConstant(m_Allocator);
    }
    return *m_MuscleClip;
}

void AnimationClip::CompressRotationCurves(CompressedCurves& output) const
{
    output.resize(m_RotationCurves.size());
    bool warned = false;
    for (size_t i = 0; i < m_RotationCurves.size(); ++i)
    {
        const QuaternionCurve& curve = m_RotationCurves[i];
        output[i].CompressQuaternionCurve(curve);
        // The first key is taken as the earliest. The small margin lets rounding just below zero
        // pass, so -0.000001 is accepted and -0.01 warns. One warning is logged per call, however
        // many curves are affected.
        if (!warned && !curve.m_Curve.m_Curve.empty() && curve.m_Curve.m_Curve.front().time < -0.00001f)
        {
            warned = true;
            core_string message = FormatString(
                "Animation Clip %s contains negative time keys. This may cause your animation to look wrong, as negative time keys are not supported in compressed animation clips!",
                GetName());
            LogMessageToFile(message.c_str(), 0, "", __LINE__, kLogModeLog, GetInstanceID());
        }
    }
}

// Replaces the clip's rotation curves; an empty input therefore leaves it with none.
void AnimationClip::DecompressRotationCurves(const CompressedCurves& input)
{
    m_RotationCurves.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        input[i].DecompressQuaternionCurve(m_RotationCurves[i]);
}

// Renames animator curves in place from the Motion names to the Root names, so "MotionQ.x" becomes
// "RootQ.x". The two arrays are matched by index and must keep the same order. Curves of other
// classes keep their names even when these match.
void AnimationClip::ConvertOldMotionCurves()
{
    static const char* const kMotion[7] = {"MotionT.x", "MotionT.y", "MotionT.z", "MotionQ.x", "MotionQ.y", "MotionQ.z", "MotionQ.w"};
    static const char* const kRoot[7] = {"RootT.x", "RootT.y", "RootT.z", "RootQ.x", "RootQ.y", "RootQ.z", "RootQ.w"};
    for (FloatCurve& curve : m_FloatCurves)
    {
        if (curve.classID != kAnimatorClassID)
            continue;
        for (int i = 0; i < 7; ++i)
        {
            if (curve.attribute == kMotion[i])
            {
                curve.attribute = kRoot[i];
                break;
            }
        }
    }
}

// Older clips describe their muscle-clip curves only by the binding's value
// types: position, rotation and scale triples of a transform, or one animator
// value each.
void AnimationClip::AppendMuscleBindings()
{
    if (m_MuscleClip == nullptr || m_MuscleClip->m_Clip.IsNull())
        return;
    const kinetra::ValueArrayConstant* binding = m_MuscleClip->m_Clip->m_Binding.Get();
    if (binding == nullptr || binding->m_Count == 0 || binding->m_ValueArray.IsNull())
        return;
    // The hashes are computed on the first call and reused by later ones.
    static const uint32_t kPosition = HashText("PositionX");
    static const uint32_t kQuaternion = HashText("QuaternionX");
    static const uint32_t kScale = HashText("ScaleX");
    const kinetra::ValueConstant* values = binding->m_ValueArray.Get();
    // Only the first component of a transform value makes a binding, and the rest are stepped
    // over. A position, a rotation and one animator value fill 3 + 4 + 1 = 8 entries and give
    // three bindings. Advancing by one each time would turn the remaining components into false
    // animator bindings.
    for (uint32_t i = 0; i < binding->m_Count;)
    {
        const kinetra::ValueConstant& value = values[i];
        GenericBinding generic;
        uint32_t consumed = 1;
        if (value.m_TypeID == kPosition || value.m_TypeID == kQuaternion || value.m_TypeID == kScale)
        {
            generic.path = value.m_ID;
            generic.classID = kClassTransformID;
            generic.attribute = value.m_TypeID == kPosition ? 1 : value.m_TypeID == kQuaternion ? 2 : 3;
            consumed = value.m_TypeID == kQuaternion ? 4 : 3;
        }
        else
        {
            // An animator value has no transform path, so its own id becomes the attribute, where
            // for a transform value that id is the path.
            generic.path = 0;
            generic.attribute = value.m_ID;
            generic.classID = kAnimatorClassID;
        }
        m_ClipBindingConstant.genericBindings.push_back(generic);
        i += consumed;
    }
}

// As in the transfers below, the call order fixes the stored layout, and the member names are the
// field names that a read by name looks for.
template<class TransferFunction>
void Vector3Curve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(path);
}

template<class TransferFunction>
void FloatCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(attribute);
    TRANSFER(path);
    TRANSFER(classID);
    TRANSFER(script);
}

// Stored-form tests and older clip layouts transfer curve lists of their own.
INSTANTIATE_TEMPLATE_TRANSFER(FloatCurve)

template<class TransferFunction>
void PPtrKeyframe::Transfer(TransferFunction& transfer)
{
    TRANSFER(time);
    TRANSFER(value);
}

// The same field order as FloatCurve; the difference lies in the keys, which hold object
// references in place of numbers.
template<class TransferFunction>
void PPtrCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(curve);
    TRANSFER(attribute);
    TRANSFER(path);
    TRANSFER(classID);
    TRANSFER(script);
}

template<class TransferFunction>
void GenericBinding::Transfer(TransferFunction& transfer)
{
    TRANSFER(path);
    TRANSFER(attribute);
    TRANSFER(script);
    TRANSFER(classID);
    TRANSFER(customType);
    TRANSFER(isPPtrCurve);
}

// The template's body is in this file, so other files that transfer bindings link against the
// versions instantiated here.
INSTANTIATE_TEMPLATE_TRANSFER(GenericBinding)

template<class TransferFunction>
void AnimationClipBindingConstant::Transfer(TransferFunction& transfer)
{
    TRANSFER(genericBindings);
    TRANSFER(pptrCurveMapping);
}

namespace
{
// The compressed records of a binary read, each decoded as soon as it is
// read: one record's buffers serve them all, where reading the whole array
// first allocates every record's path and bit buffers only to free them. The
// same bytes are read as the array read reads them, its count checked alike.
template<class TransferFunction, class Curves>
void ReadAndDecompressRotationCurves(TransferFunction& transfer, Curves& curves)
{
    int32_t count = 0;
    transfer.TransferBasicData(count);
    CachedReader& reader = transfer.GetCachedReader();
    // Checked before the resize, so a damaged count cannot demand a huge allocation. The product
    // is taken in 64 bits to keep a large count from wrapping to a small number. A bad count is
    // reported and the clip gets no rotation curves.
    if (count < 0 || uint64_t(count) * MinimumSerializedSize<CompressedAnimationCurve>() > reader.GetBytesLeft())
    {
        if (count != 0)
            reader.ReportCorruption();
        count = 0;
    }
    curves.resize(size_t(count));
    CompressedAnimationCurve record;
    // The one record is overwritten by each read, so it has to be decoded into its curve before
    // the next pass.
    for (int32_t i = 0; i < count; ++i)
    {
        transfer.Transfer(record, "data");
        record.DecompressQuaternionCurve(curves[size_t(i)]);
    }
}
}

// Fields 5 and 6: plain rotation curves, or (compressed clips) an empty
// field 5 and the compressed records, which the strip option leaves out.
template<class TransferFunction>
void AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    const bool strip = m_Compressed && (transfer.GetFlags() & StripCompressedRotationCurvesOption) != 0;
    // Describes the layout from empty local lists; the clip's own curves are not touched.
    if constexpr (TransferFunction::IsTypeTreeTransfer())
    {
        QuaternionCurves rotations;
        CompressedCurves compressed;
        transfer.Transfer(rotations, "m_RotationCurves", 1);
        if (!strip)
            transfer.Transfer(compressed, "m_CompressedRotationCurves", 1);
    }
    else if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
    }
    else if constexpr (TransferFunction::IsWriting())
    {
        // An uncompressed clip writes its curves followed by an empty compressed list, so both
        // fields are present in either form. A compressed clip does the reverse, and its records
        // are built just for this write.
        QuaternionCurves noRotations;
        CompressedCurves compressed;
        if (!m_Compressed)
        {
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", 1);
            transfer.Transfer(compressed, "m_CompressedRotationCurves", 1);
            return;
        }
        transfer.Transfer(noRotations, "m_RotationCurves", 1);
        if (strip)
            return;
        CompressRotationCurves(compressed);
        transfer.Transfer(compressed, "m_CompressedRotationCurves", 1);
    }
    else
    {
        CompressedCurves compressed;
        if (!m_Compressed)
        {
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", 1);
            transfer.Transfer(compressed, "m_CompressedRotationCurves", 1);
            return;
        }
        // The plain field is read even though its content is not wanted, because the reader has to
        // move past it to reach what follows.
        QuaternionCurves dropped;
        transfer.Transfer(dropped, "m_RotationCurves", 1);
        if (strip)
        {
            m_RotationCurves.clear();
            return;
        }
        if constexpr (requires { transfer.GetCachedReader(); } && !TransferFunction::IsSafeReadTransfer())
        {
            ReadAndDecompressRotationCurves(transfer, m_RotationCurves);
            return;
        }
        transfer.Transfer(compressed, "m_CompressedRotationCurves", 1);
        if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            // When the stored layout lacks the field, the curves stay as they are; decompressing
            // the empty list would clear them.
            if (!transfer.DidReadLastField())
                return;
        }
        DecompressRotationCurves(compressed);
    }
}

template<class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    TRANSFER(m_Legacy);
    // These flags come before the rotation curves because m_Compressed decides how those are read.
    // The Align call below closes the run of single-byte flags.
    transfer.Transfer(m_Compressed, "m_Compressed", 16);
    transfer.Transfer(m_UseHighQualityCurve, "m_UseHighQualityCurve", 16);
    transfer.Align();
    TransferRotationCurves(transfer);
    transfer.Transfer(m_EulerCurves, "m_EulerCurves", 1);
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", 1);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", 1);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", 1);
    transfer.Transfer(m_PPtrCurves, "m_PPtrCurves", 1);
    TRANSFER(m_SampleRate);
    TRANSFER(m_WrapMode);
    TRANSFER(m_Bounds);

    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // The muscle clip is read further down, so for a clip without one yet this test rests on
        // the float curves read above. The renaming is skipped for clips that already have
        // humanoid curves.
        if (transfer.IsVersionSmallerOrEqual(4) && !HasHumanoidCurves())
            ConvertOldMotionCurves();
        if (transfer.IsVersionSmallerOrEqual(5))
        {
            // Older layouts stored a type number in place of the legacy flag. It starts at 1, so
            // data without the field yields a legacy clip.
            int32_t animationType = 1;
            transfer.Transfer(animationType, "m_AnimationType");
            m_Legacy = animationType == 1;
        }
    }

    // The muscle clip's data has to land in the clip's own allocator, since it lives as long as
    // the clip. The transfer's former allocator is put back for the fields that follow.
    BlobAllocator* previous = transfer.GetAllocator();
    transfer.SetAllocator(&m_Allocator);
    TransferMuscleClip(transfer, m_MuscleClip, m_MuscleClipSize, m_Allocator);
    transfer.SetAllocator(previous);

    TRANSFER(m_ClipBindingConstant);
    // Runs after both the muscle clip, which it reads, and the stored bindings, to which it
    // appends.
    if constexpr (TransferFunction::IsSafeReadTransfer())
        AppendMuscleBindings();
    transfer.Transfer(m_Events, "m_Events", 1);
    // The curves and events have just been replaced, so a range computed from the old ones no
    // longer holds.
    if constexpr (TransferFunction::IsReading())
        ClearCachedRange();
}

template<class TransferFunction>
void Motion::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Motion)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(AnimationClip)

namespace
{
void InitializeAnimationClipClass()
{
    RegisterObjectClass<AnimationClip>();
    // Stored clips that call the flag m_UseCompression are read into m_Compressed.
    RegisterFieldRename("AnimationClip", "m_UseCompression", "m_Compressed");
    RegisterFieldRename("AnimationClip", "m_MuscleClipInfo", "m_AnimationClipSettings");
}
}

// Hands over the clip's class set-up as a callback instead of running it here, and registers the
// Animation component's callbacks along with it.
void RegisterAnimationClipClassCallbacks()
{
    RegisterClassCallbacks(AnimationClip::kClassID, &InitializeAnimationClipClass, nullptr, nullptr, nullptr);
    RegisterAnimationComponentClassCallbacks();
}

// Fires the events passed while time moved from one point to the other. The direction is given by
// reverse and not by comparing the times: going forward, an end before the start means that
// playback wrapped. All loops rely on m_Events being in time order.
void AnimationClip::FireAnimationEvents(Component& component, const AnimatorStateInfo* stateInfo,
                                        const AnimatorClipInfo* clipInfo, bool reverse, float from, float to)
{
    if (from == to)
        return;
    // The count is taken once; handlers may still remove events, so each
    // index is checked against the storage as it stands and the event fired
    // is a copy.
    const size_t count = m_Events.size();
    // Tests the current size, which can be below the count taken at the start once a handler has
    // removed events.
    auto live = [&](size_t index) { return index < m_Events.size(); };
    auto fire = [&](size_t index) {
        AnimationEvent event = m_Events[index];
        FireAnimationEvent(event, component, nullptr, stateInfo, clipInfo);
    };
    if (!reverse)
    {
        if (from < to)
        {
            // The start is excluded and the end included, so consecutive ranges do not fire an
            // event twice: with events at 0.2 and 0.5, the range 0.2 to 0.5 fires just the second,
            // and a next range from 0.5 leaves it alone.
            for (size_t i = 0; i < count && live(i) && m_Events[i].time <= to; ++i)
                if (m_Events[i].time > from)
                    fire(i);
            return;
        }
        // A wrapped range finishes the cycle it started in, then runs up to,
        // but not onto, its end: an event at exactly `to` belongs to neither
        // this range nor the next one, which starts after `to`.
        for (size_t i = 0; i < count && live(i); ++i)
            if (m_Events[i].time > from)
                fire(i);
        // Second half of a wrapped range: going from 0.9 to 0.1 with events at 0.05 and 0.95 fires
        // 0.95 in the loop above and then 0.05 here.
        for (size_t i = 0; i < count && live(i) && m_Events[i].time < to; ++i)
            fire(i);
        return;
    }
    if (to < from)
    {
        for (size_t i = count; i-- > 0;)
        {
            // Skips instead of stopping, because the index is falling and lower ones may still
            // exist after a removal.
            if (!live(i))
                continue;
            const float time = m_Events[i].time;
            if (time < to)
                break;
            if (time < from)
                fire(i);
            if (time <= to)
                break;
        }
        return;
    }
    // Reverse playback that wrapped past the start: going from 0.2 back to 0.8 fires an event at
    // 0.1 here first, then one at 0.9 in the loop below, so events come in the order playback
    // meets them.
    for (size_t i = count; i-- > 0;)
        if (live(i) && m_Events[i].time < from)
            fire(i);
    for (size_t i = count; i-- > 0;)
    {
        if (!live(i))
            continue;
        if (m_Events[i].time <= to)
            break;
        fire(i);
    }
}
