#pragma once
// The bridge between the animator's flat value arrays and the scene. The
// animation-set bindings merge the generic bindings of every clip a
// controller plays into one ordered value set (transform values first, the
// constant ones last) and give each clip its curve-index tables; the animator
// bindings bind that set below one animator's root (transforms by path hash,
// other values through the CurveBindingCache) and the writers store the
// evaluated arrays into the bound objects each frame.
#include <cstdint>
#include <vector>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/Kinetra/ClipValues.h"
#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Kinetra/ValueArray.h"
#include "Runtime/Meshes/MeshAnimation.h"

class AnimationClip;
class Transform;

// ---- Transform paths --------------------------------------------------------------

// One transform below an animator's root, in hierarchy order (the root first,
// then each child's subtree in child order). pathHash is the CRC-32 of the
// slash-separated path from the root (0 for the root itself), the same hash a
// GenericBinding's path holds.
struct TransformPathEntry
{
    uint32_t pathHash = 0;
    Transform* transform = nullptr;
    int32_t index = -1; // the skeleton node with that hash, or -1
};

// skeleton may be null (every index -1).
void CollectTransformPaths(Transform& root, const kinetra::Skeleton* skeleton, std::vector<TransformPathEntry>& out);

// ---- The animation set ------------------------------------------------------------

// Value-slot kinds of the runtime's value arrays; kNoSlot takes none.
enum AnimatorSlotKind : uint8_t
{
    kSlotFloat = 1,
    kSlotReference = 3,
    kSlotPosition = 6,
    kSlotRotation = 7,
    kSlotScale = 8,
    kNoSlot = 10,
};

// Per-clip index tables of ClipBindingEntry::m_IndexTables.
enum ClipIndexTable : int
{
    kPositionTable = 0,
    kQuaternionTable = 1,
    kEulerTable = 2,
    kEulerOrderTable = 3, // the Euler binding's rotation order
    kScaleTable = 4,
    kFloatTable = 5,
    kReferenceTable = 6,
};

constexpr int kClipIndexTableCount = 7;

// The 16-bit curve tables a clip playable reads for one bound clip (entry)
// over a value layout; slots: each table's value count, in table order.
// block has room for ClipCurveTableSlotCount(slots) entries (at least one):
// per value its first curve (the Euler order table: its rotation order), a
// curve index the 16-bit tables cannot hold reading as unbound. Only the
// seven index tables of the answer are set.
uint32_t ClipCurveTableSlotCount(const uint32_t (&slots)[kClipIndexTableCount]);
void FillClipCurveTables(const kinetra::ClipBindingEntry& entry, const uint32_t (&slots)[kClipIndexTableCount], int16_t* block,
                         kinetra::ClipCurveBindingTables& tables);
// For a layout of quaternions alone: true when every one of the quaternions
// values reads a whole group of four of the clip's samples, one value a
// group; groupSlots (quaternions entries) then holds each group's value.
bool MapWholeQuaternionGroups(const kinetra::Clip& clip, const kinetra::ClipMemory& memory, const int16_t* quaternionCurveIndex,
                              uint32_t quaternions, uint16_t* groupSlots);

// ClipBindingSet::m_Indices[kGravityWeightIndex]: the "GravityWeight" slot, or -1.
constexpr int kGravityWeightIndex = 0;

struct TransformBindingKey
{
    uint32_t pathHash = 0;
    uint32_t kind = 0; // 1 position, 2 rotation, 3 scale, 4 Euler rotation
};

// One clip as the set builder reads it: its generic bindings in curve order
// and its muscle clip (null: the clip contributes nothing).
struct AnimationSetClip
{
    AnimationClip* clip = nullptr;
    const GenericBinding* bindings = nullptr;
    uint32_t bindingCount = 0;
    const kinetra::ClipMuscleConstant* muscleClip = nullptr;
};

struct AnimationSetBindings
{
    uint32_t floatBindingCount = 0;
    GenericBinding* floatBindings = nullptr;
    uint32_t referenceBindingCount = 0;
    GenericBinding* referenceBindings = nullptr;
    uint32_t animatedTransformCount = 0; // these come first
    uint32_t transformBindingCount = 0;
    TransformBindingKey* transformBindings = nullptr;
    uint32_t constantValueCount = 0;
    float* constantValues = nullptr; // the constant transform bindings' values, 3 or 4 each
    kinetra::ClipBindingSet* animationSet = nullptr;
};

// Floats taken by a binding in a clip's curve layout.
uint32_t BindingCurveCount(const GenericBinding& binding);
// The merge order: transform bindings first (rotation and Euler rotation of
// one path are one key), then by reference flag, custom type, path, script, attribute.
bool AnimationSetBindingLess(const GenericBinding& a, const GenericBinding& b);

// controllerValues (the controller's parameter constant) may be null.
AnimationSetBindings* CreateAnimationSetBindings(const AnimationSetClip* clips, uint32_t clipCount, uint32_t layerCount,
                                                 const kinetra::ValueArrayConstant* controllerValues,
                                                 kinetra::memory::Allocator& allocator);
// The clips' own binding lists and muscle clips; null entries are skipped.
AnimationSetBindings* CreateAnimationSetBindings(AnimationClip* const* clips, uint32_t clipCount, uint32_t layerCount,
                                                 const kinetra::ValueArrayConstant* controllerValues,
                                                 kinetra::memory::Allocator& allocator);
void DestroyAnimationSetBindings(AnimationSetBindings* bindings, kinetra::memory::Allocator& allocator);

// One layer's mask over the set's values: every value with an empty (or no)
// skeleton mask; otherwise every float, and each other value whose identifier
// (path or attribute hash) has a mask entry of weight above 0; identifier 0
// follows any entry of weight above 0.
kinetra::ValueArrayMask* CreateLayerValueMask(const kinetra::ValueArrayConstant& values, const kinetra::SkeletonMask* skeletonMask,
                                              kinetra::memory::Allocator& allocator);
// The set of the controller's clips (instance IDs; missing clips are
// skipped) with its parameters mapped and one value mask per layer.
AnimationSetBindings* CreateControllerAnimationSet(const kinetra::ControllerConstant& controller, const InstanceID* clipIDs,
                                                   uint32_t clipCount, kinetra::memory::Allocator& allocator);

// ---- Bindings below one animator --------------------------------------------------

// A run of consecutive float bindings on one target (null: unbound), ending
// before `end`; plain when every one of them is a plain float field.
struct BoundFloatRun
{
    Object* target = nullptr;
    uint32_t end = 0;
    bool plain = false;
};

// One transform binding as the transform writers read it: its target (null:
// unbound), which values it takes (0 positions, 1 rotations, 2 scales) and
// its slot there.
struct BoundTransformStore
{
    Transform* target = nullptr;
    uint32_t lane = 0;
    uint32_t slot = 0;
};

struct AnimatorBindings
{
    uint32_t transformBindingCount = 0; // the kept ones
    BoundCurve* transformBindings = nullptr; // kind 1-4, target the transform or null
    BoundTransformStore* transformStores = nullptr; // per kept transform binding, the same targets
    uint32_t transformSlotCounts[3] = {};           // the slots the kept bindings take, per lane
    uint32_t floatBindingCount = 0;
    BoundCurve* floatBindings = nullptr;
    uint32_t referenceBindingCount = 0;
    BoundCurve* referenceBindings = nullptr;
    int32_t changeMask = 0;
    bool usesFullSetters = false;
    bool floatTargetsRect = false; // some float binding targets a RectTransform
    // For the float writer, packed: per float binding its plain field (null
    // where the binding is not a plain float or is unbound), and the runs of
    // bindings sharing a target.
    float** floatFields = nullptr;
    uint32_t floatRunCount = 0;
    BoundFloatRun* floatRuns = nullptr;
    bool floatRunsAllPlain = false; // every run plain and bound: the writer's tight loop
    bool constantsTrimmed = false;
    int32_t rootPositionSlot = -1;
    int32_t rootRotationSlot = -1;
    int32_t rootScaleSlot = -1;
    // Value memory: the set's value constant for the kept slots, the values
    // read from the scene at binding time, and per avatar skeleton node its
    // (position, rotation, scale) slots, -1 where none.
    kinetra::ValueArrayConstant* valueConstant = nullptr;
    kinetra::ValueArray* defaultValues = nullptr;
    uint32_t skeletonNodeCount = 0;
    int32_t* skeletonSlots = nullptr; // 3 per node
    // Hierarchy-less bindings: per exposed transform whether its node's scale is animated.
    uint32_t exposedScaleFlagCount = 0;
    uint8_t* exposedScaleFlags = nullptr;
    kinetra::memory::Allocator* allocator = nullptr;
};

// avatar may be null (a generic hierarchy without skeleton).
AnimatorBindings* CreateAnimatorBindings(const AnimationSetBindings& set, Transform& root, const kinetra::AvatarConstant* avatar,
                                         bool trimConstants, kinetra::memory::Allocator& allocator);
struct SkeletonTransformBindings;
// An animator without a transform hierarchy: no transform is bound (the
// evaluated skeleton pose reaches the exposed transforms instead), each
// transform value maps straight to the avatar skeleton node of its path,
// floats and references bind to the first transform whose path is that
// node's, and the defaults come from the avatar's default pose. A node has
// its scale animated when a scale binding names it, and passes that on to
// its descendants except human bones (the skeleton root passes nothing on).
// exposed may be null (no scale flags).
AnimatorBindings* CreateOptimizedAnimatorBindings(const AnimationSetBindings& set, Transform& root,
                                                  const kinetra::AvatarConstant& avatar,
                                                  const SkeletonTransformBindings* exposed, bool trimConstants,
                                                  kinetra::memory::Allocator& allocator);
// Removes the destruction callbacks, then frees through the allocator that made the record.
void DestroyAnimatorBindings(AnimatorBindings* bindings);

// The count of set transform bindings to keep: up to the last constant one
// whose stored value differs from the bound transform's by more than 0.00001
// (at least the animated count). targets[i] is transform binding i's
// transform or null.
uint32_t TrimConstantTransformBindings(const AnimationSetBindings& set, Transform* const* targets);

// Whether the root has values to write: a scale slot, or without root motion a position or rotation slot.
bool HasRootTransformValues(const AnimatorBindings& bindings, bool applyRootMotion);

// ---- The avatar skeleton's transforms ----------------------------------------------

// A direct child of the animator's root that a hierarchy-less animator
// places from the skeleton node it follows.
struct ExposedTransform
{
    Transform* transform = nullptr;
    int32_t index = -1; // the skeleton node of its own path
    int32_t node = -1;  // the node it follows: its skinned mesh's root bone, else index
};

struct SkeletonTransformBindings
{
    uint32_t nodeCount = 0;
    Transform** transforms = nullptr; // per skeleton node, null when not bound
    int32_t changeMask = 0;           // 3 when any node is bound
    uint32_t exposedCount = 0;
    ExposedTransform* exposed = nullptr;
    kinetra::SkeletonPose* pose = nullptr; // the bound transforms' local values at binding time
    kinetra::memory::Allocator* allocator = nullptr;
};

// Binds the nodes the human bones map to and the ancestors of the first
// bone's node, each to the first transform with its path below root.
SkeletonTransformBindings* BindSkeletonTransforms(Transform& root, const kinetra::AvatarConstant& avatar,
                                                  kinetra::memory::Allocator& allocator);
// The root's children whose paths name an avatar skeleton node (or whose
// skinned mesh's root bone does), for an animator without a transform hierarchy.
SkeletonTransformBindings* BindExposedTransforms(Transform& root, const kinetra::AvatarConstant& avatar,
                                                 kinetra::memory::Allocator& allocator);
void DestroySkeletonTransformBindings(SkeletonTransformBindings* bindings);
// Stores each bound node's position and normalised rotation from firstNode
// on and sets their change bits; sends nothing (safe on a worker for its own
// animator's transforms).
void WriteSkeletonPoseToTransforms(const SkeletonTransformBindings& bindings, const kinetra::SkeletonPose& pose, uint32_t firstNode);
// Hierarchy-less bindings: the avatar skeleton's local pose from the
// evaluated values, the default pose (else identity) where a node's
// component is not bound.
void SkeletonPoseFromValues(const AnimatorBindings& bindings, const kinetra::ValueArray& values,
                            const kinetra::SkeletonPose* defaultPose, kinetra::SkeletonPose& pose);
// Places each exposed transform from its node in the global pose, relative
// to node 0 (the animator's root): position and normalised rotation, and
// scale where its node's scale is animated. Sends nothing, like the writers below.
void WriteExposedTransforms(const SkeletonTransformBindings& exposed, const AnimatorBindings& bindings,
                            const kinetra::SkeletonPose& global);

// ---- Writers ------------------------------------------------------------------------

void WriteBoundFloats(const AnimatorBindings& bindings, const kinetra::ValueArray& values);
void WriteBoundReferences(const AnimatorBindings& bindings, const kinetra::ValueArray& values);
// Main thread: sends the transform's own pending changes (with its subtree,
// as any change); nothing for null or a transform with none pending, and
// unlike Transform::SendPendingTransformChanges no look below it then.
void SendOwnPendingChanges(Transform* transform);
// Main thread: writes the root's slots and sends the changes they made.
void WriteRootTransform(const AnimatorBindings& bindings, const kinetra::ValueArray& values, Transform& root, bool applyRootMotion);
// Every bound transform except root (null: none skipped); sends nothing, so
// it may run on a worker for its own animator's transforms.
void WriteBoundTransforms(const AnimatorBindings& bindings, const kinetra::ValueArray& values, const Transform* root);
// Main thread, for a caller that sends the changes afterwards
// (SendBoundTransformChanges): the same stores, except that a position or
// rotation of a transform nobody hears (Transform::IsChangeUnheard) goes
// through its notifying setter, which then has nothing to send and leaves
// no pending bits behind. True when every bound transform (root excepted:
// false when it is bound) met such a store, so none has anything to send.
bool WriteBoundTransformsToSend(const AnimatorBindings& bindings, const kinetra::ValueArray& values, const Transform* root);
// Asks for the memory the next WriteBoundTransformsToSend of these values
// reads first: the slots (a worker may have just written them) and the first
// bound transforms. No effect on any value.
void PrefetchBoundTransformWrites(const AnimatorBindings& bindings, const kinetra::ValueArray& values);
// Each bound transform's own pending changes, once (SendOwnPendingChanges).
void SendBoundTransformChanges(const AnimatorBindings& bindings);
// Writing the defaults read at binding time back restores the scene.
void WriteDefaultValuesBack(const AnimatorBindings& bindings);
