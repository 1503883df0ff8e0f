/*
 * Keeps a forest of transforms consistent: local values, the parent link and child list that
 * describe each edge from both sides, and two kinds of derived state, the matrix cache and the
 * world state. Writing a local value drops the world state at once, while the matrix cache waits
 * for the change walk, which also delivers the messages. Deferred setters leave pending bits that
 * a later send merges into its report. Link edits made on one side only raise a shared epoch,
 * which makes every world state and quiet mark stale in one step. Quiet marks let walks skip
 * subtrees, so new listeners or pending bits must clear them upward or raise the epoch.
 */
#include "Runtime/GameObjects/Transform.h"

#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/MathTransfers.h"

namespace
{
// Lookups by path give up below this nesting.
const int kMaxFindByPathDepth = 2000;
// Counts nested FindByPath calls across all transforms. It is a plain int, which relies on lookups
// staying on the main thread.
int gFindByPathDepth = 0;

// Ties the count to scope, so each of the many early returns in FindByPath gives its level back.
struct FindByPathDepthGuard
{
    FindByPathDepthGuard() { ++gFindByPathDepth; }
    ~FindByPathDepthGuard() { --gFindByPathDepth; }
};

// Accepts null, so callers can pass a root's missing parent without a test of their own.
GameObject* GameObjectOf(const Transform* transform)
{
    return transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
}

// False for a null transform: having no parent never blocks a re-parent.
bool IsActivating(const Transform* transform)
{
    const GameObject* gameObject = GameObjectOf(transform);
    return gameObject != nullptr && gameObject->IsActivating();
}

bool IsDestroying(const Transform* transform)
{
    const GameObject* gameObject = GameObjectOf(transform);
    return gameObject != nullptr && gameObject->IsDestroying();
}

void SendToGameObject(Transform* transform, const EngineMessage& message)
{
    if (GameObject* gameObject = GameObjectOf(transform))
    {
        MessageData data;
        gameObject->SendEngineMessage(message, data);
    }
}

// component points into a longer path and is not terminated at length, hence the explicit count.
// Testing the lengths first keeps memcmp inside name and rejects prefixes: for "Arm/Hand" the
// length is 3, so "Armor" does not match.
bool NameMatches(const char* name, const char* component, size_t length)
{
    return std::strlen(name) == length && std::memcmp(name, component, length) == 0;
}
}

// A new transform starts with its position, rotation and scale bits pending and no quiet mark, so
// the first walk that reaches it reports its values as its own change.
Transform::Transform(MemoryLabel label)
    : Component(label)
    , m_Scene(nullptr)
    , m_LocalRotation(Quaternionf::identity)
    , m_LocalPosition(Vector3f::zero)
    , m_LocalScale(Vector3f::one)
    , m_LinkEpoch(0)
    , m_ScaleKind(0)
    , m_QuietSubtree(false)
    , m_WorldValid(false)
    , m_WorldType(0)
    , m_ValidChild(nullptr)
    , m_WorldRotation(Quaternionf::identity)
    , m_WorldPosition(Vector3f::zero)
    , m_CachedLocalToWorld(Matrix4x4f::identity)
    , m_SendChanges(false)
    , m_CachedTransformType(0)
    , m_CacheValid(false)
    , m_PendingChanges(kTRSChanged)
    , m_Children(TransformComList::allocator_type(label))
{
    // The root list links nodes, not transforms; the owner pointer leads from a node back to its
    // transform.
    m_RootNode.owner = this;
}

Transform::~Transform()
{
}

// Starts above every transform's own epoch (0), so nothing begins current.
std::atomic<uint32_t> Transform::s_LinkEpoch{1};

template<class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", kTransformValueFieldFlags);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", kTransformValueFieldFlags);
    transfer.Transfer(m_LocalScale, "m_LocalScale", kTransformValueFieldFlags);
    // The scale kind is not transferred, so it has to be derived again from the scale just read.
    if constexpr (TransferFunction::IsReading())
        RecomputeScaleKind();
    // With this option neither side of the links is transferred, and on reading the existing
    // father and children stay as they are.
    if ((transfer.GetFlags() & SkipHierarchyLinksOption) == 0)
    {
        transfer.Transfer(m_Children, "m_Children", kHierarchyLinkFieldFlags);
        transfer.Transfer(m_Father, "m_Father", kTransformFatherFieldFlags);
    }
    // Values and links may have been replaced wholesale.
    if constexpr (TransferFunction::IsReading())
        LinksChangedOutOfBand();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Transform)
// RectTransform runs this body before its own fields.
INSTANTIATE_TEMPLATE_TRANSFER(Transform)

// ---- Local values ----------------------------------------------------------------

void Transform::RecomputeScaleKind()
{
    const Vector3f& s = m_LocalScale;
    const float epsilon = 1e-4f;
    // Components within 1e-4 of each other count as equal. (1, 1, 1) gives no scale and (2, 2, 2)
    // uniform, but (-1, -1, -1) is classed as non-uniform with the odd-negative bit, because it
    // mirrors. With unequal components the sign of the product decides: (-1, -1, 1) has product 1
    // and gets no odd-negative bit, while (1, -1, 1) does.
    if (std::fabs(s.x - s.y) <= epsilon && std::fabs(s.y - s.z) <= epsilon)
    {
        if (std::fabs(s.x - 1.0f) <= epsilon)
            m_ScaleKind = kNoScaleTransform;
        else
            m_ScaleKind = s.x >= 0.0f ? kUniformScaleTransform : (kNonUniformScaleTransform | kOddNegativeScaleTransform);
    }
    else
        m_ScaleKind = s.x * s.y * s.z >= 0.0f ? kNonUniformScaleTransform : (kNonUniformScaleTransform | kOddNegativeScaleTransform);
}

void Transform::CopyLocalValues(const Transform& source)
{
    m_LocalRotation = source.m_LocalRotation;
    m_LocalPosition = source.m_LocalPosition;
    m_LocalScale = source.m_LocalScale;
    // Copied along with the scale it was derived from, which keeps the two in step without a
    // recomputation.
    m_ScaleKind = source.m_ScaleKind;
    LocalValuesChanged();
}

// ---- Hierarchy ---------------------------------------------------------------------

bool Transform::SetParent(Transform* newParent, int mode)
{
    Transform* oldParent = m_Father.Get();
    if (newParent == oldParent)
        return true;
    // Both refusals come before any message or edit, so a false result leaves the hierarchy
    // untouched.
    if (IsDestroying(this) || IsDestroying(newParent))
        return false;
    if (IsActivating(oldParent) || IsActivating(newParent))
    {
        ErrorStringObject("Cannot change GameObject hierarchy while activating or deactivating the parent.", GetInstanceID());
        return false;
    }
    // IsChildOf counts the transform itself, so this refuses newParent == this as well as any
    // descendant. A cycle would make the upward walks endless.
    if (newParent != nullptr && newParent->IsChildOf(this))
        return false;

    MessageData none;
    // Sent while the old links still stand, so handlers see the hierarchy as it was.
    BroadcastEngineMessage(kOnBeforeTransformParentChanged, none);

    const bool keepWorld = mode == kWorldPositionStays;
    Vector3f worldPosition;
    Quaternionf worldRotation;
    Matrix3x3 worldRotationAndScale;
    // The world values must be read before the links change; afterwards they would be computed
    // through the new parent.
    if (keepWorld)
    {
        GetPositionAndRotation(worldPosition, worldRotation);
        GetWorldRotationAndScale(worldRotationAndScale);
    }
    RectTransform* rect = GetClassID() == kClassRectTransform ? static_cast<RectTransform*>(this) : nullptr;
    RectTransform::RecordedPlacement recorded{};
    if (rect != nullptr)
        recorded = rect->RecordRectAndPosition();

    if (oldParent != nullptr)
    {
        // The plain entry removal is enough here: the world state of this subtree is dropped
        // below, and other transforms keep theirs because the epoch is not raised.
        oldParent->RemoveChildEntry(this);
        // No link to a transform that may die while the old parent stays current.
        if (oldParent->m_ValidChild == this)
            oldParent->m_ValidChild = nullptr;
    }
    if (newParent != nullptr)
    {
        newParent->m_Children.push_back(ImmediatePtr<Transform>(this));
        // The arriving subtree may hold listeners or pending bits, so the new ancestors can no
        // longer count as quiet. The old parent needs nothing, since losing a child cannot make it
        // less quiet.
        newParent->ClearQuietUpward();
    }
    m_Father = ImmediatePtr<Transform>(newParent);
    // Drops the world state that was filled through the old ancestors, possibly by the reads
    // above.
    LocalValuesChanged();

    int mask = kParentChanged;
    if (keepWorld)
    {
        // Converts the saved world placement into local values under the new parent: world x = 5
        // under an unrotated, unscaled parent at x = 2 becomes local x = 3.
        SetPositionAndRotationWithoutNotification(worldPosition, worldRotation);
        // The local scale takes the diagonal: a shear cannot be kept.
        SetWorldRotationAndScale(worldRotationAndScale);
        if (rect != nullptr)
            rect->CorrectAfterReparent(recorded);
    }
    else
        mask |= kTRSChanged;
    // The parent bit makes this walk reach every descendant, quiet or not.
    SendTransformChanged(mask);

    SendToGameObject(oldParent, kOnTransformChildrenChanged);
    SendToGameObject(newParent, kOnTransformChildrenChanged);

    // A former root leaves its scene's root list, since it now has a parent. In the opposite case
    // the transform has just become a root and, unless persistent, needs a scene to belong to.
    if (oldParent == nullptr)
        TransformRootList::Unlink(*this);
    else if (newParent == nullptr && !IsPersistent())
    {
        if (TransformSceneServices* services = GetTransformSceneServices())
        {
            if (SceneRecord* scene = services->GetActiveOrLoadingScene())
                LinkIntoScene(scene);
        }
    }

    // Handlers may have filled matrix caches while the messages ran, so the whole subtree is
    // cleared once more.
    InvalidateSubtreeCaches();
    return true;
}

void Transform::SetSiblingIndex(int index, bool notify)
{
    Transform* parent = m_Father.Get();
    if (parent == nullptr)
        return;
    TransformComList& siblings = parent->m_Children;
    const int count = static_cast<int>(siblings.size());
    // The unsigned comparison covers both bounds: -1 turns into the largest unsigned value and
    // fails, so siblings is not indexed out of range.
    if (static_cast<unsigned>(index) < static_cast<unsigned>(count) && siblings[index].Get() == this)
        return;
    // A negative index counts as too large: last.
    const int target = index >= 0 && index <= count - 1 ? index : count - 1;
    // The target was computed from the count before removal, so it is the final index. Moving A to
    // 2 in A, B, C, D leaves B, C, D and then gives B, C, A, D; the last target, 3, equals the
    // shortened size and inserts at the end.
    parent->RemoveChildEntry(this);
    siblings.insert(siblings.begin() + target, ImmediatePtr<Transform>(this));
    if (notify)
        SendTransformChanged(kSiblingOrderChanged);
}

void Transform::RemoveFromParent(bool notify)
{
    Transform* parent = m_Father.Get();
    if (parent == nullptr)
        return;
    const bool hasGameObject = GetGameObjectPtr() != nullptr;
    if (notify && hasGameObject)
    {
        MessageData none;
        BroadcastEngineMessage(kOnBeforeTransformParentChanged, none);
    }
    TransformComList& siblings = parent->m_Children;
    // Taking the last child off needs no search, which keeps removing many children from the back
    // cheap.
    if (!siblings.empty() && siblings.back().Get() == this)
        siblings.pop_back();
    else
        parent->RemoveChildEntry(this);
    // The father link stays while the parent no longer lists this transform.
    LinksChangedOutOfBand();
    if (notify && hasGameObject)
    {
        SendTransformChanged(kParentChanged);
        SendToGameObject(parent, kOnTransformChildrenChanged);
    }
}

void Transform::SetParentRaw(Transform* parent)
{
    // Only the new parent's list is edited; an entry in a previous parent's list stays.
    if (parent != nullptr)
        parent->m_Children.push_back(ImmediatePtr<Transform>(this));
    m_Father = ImmediatePtr<Transform>(parent);
    // Clears this matrix cache only, not those of descendants. The epoch raised next covers the
    // world state of them all.
    m_CacheValid = false;
    LinksChangedOutOfBand();
}

int Transform::FindChildSlot(const Transform* child) const
{
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i)
    {
        if (m_Children[i].Get() == child)
            return i;
    }
    // The count serves as "not found", so callers compare the result with GetChildCount() before
    // using it as an index.
    return count;
}

void Transform::RemoveChildFromList(const Transform* child)
{
    RemoveChildEntry(child);
    LinksChangedOutOfBand();
}

// Leaves the epoch alone, so the caller must deal with the world state itself. SetParent drops the
// moved subtree, and SetSiblingIndex puts the same child back.
void Transform::RemoveChildEntry(const Transform* child)
{
    const int slot = FindChildSlot(child);
    if (slot < GetChildCount())
        m_Children.erase(m_Children.begin() + slot);
}

bool Transform::IsChildOf(const Transform* ancestor) const
{
    // Starts at this transform, so a transform is a child of itself. A null ancestor gives false,
    // because the loop ends before null is compared.
    for (const Transform* walk = this; walk != nullptr; walk = walk->m_Father.Get())
    {
        if (walk == ancestor)
            return true;
    }
    return false;
}

int Transform::GetDepth() const
{
    // A root has depth 0, its direct children 1.
    int depth = 0;
    for (const Transform* walk = m_Father.Get(); walk != nullptr; walk = walk->m_Father.Get())
        ++depth;
    return depth;
}

Transform* Transform::FindByPath(const char* path, bool activeOnly) const
{
    FindByPathDepthGuard guard;
    if (gFindByPathDepth > kMaxFindByPathDepth)
        return nullptr;
    // The empty path ends the recursion. It also makes "Arm/" find the child Arm, since the rest
    // after the slash is empty.
    if (path == nullptr || path[0] == 0)
        return const_cast<Transform*>(this);
    // Only ".." alone or followed by a slash means the parent. A name such as "..x" falls through
    // and is compared with the children's names.
    if (path[0] == '.' && path[1] == '.')
    {
        if (path[2] == 0)
            return m_Father.Get();
        if (path[2] == '/')
            return m_Father.Get() != nullptr ? m_Father->FindByPath(path + 3, false) : nullptr;
    }
    if (path[0] == '/')
        return FindActiveTransformByPath(path);

    const char* slash = std::strchr(path, '/');
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - path) : std::strlen(path);
    for (int i = 0; i < GetChildCount(); ++i)
    {
        Transform* child = m_Children[i].Get();
        if (child == nullptr)
            continue;
        if (activeOnly)
        {
            GameObject* gameObject = child->GetGameObjectPtr();
            if (gameObject == nullptr || !gameObject->IsActiveInHierarchy())
                continue;
        }
        if (!NameMatches(child->GetName(), path, length))
            continue;
        if (slash == nullptr)
            return child;
        // Only the first level honours activeOnly.
        if (Transform* found = child->FindByPath(slash + 1, false))
            return found;
    }
    return nullptr;
}

Transform* FindActiveTransformByPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    bool rootsOnly = false;
    if (path[0] == '/')
    {
        // With a leading slash the first name must belong to a root; without one it may match an
        // active object at any depth. A path of just "/" names nothing and gives null.
        rootsOnly = true;
        ++path;
        if (path[0] == 0)
            return nullptr;
    }
    const char* slash = std::strchr(path, '/');
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - path) : std::strlen(path);
    // The tagged list is searched in full first, so a tagged object wins over an untagged one with
    // the same path.
    for (bool tagged : {true, false})
    {
        GameObjectListNode* head = GameObject::GetActiveList(tagged);
        if (head == nullptr)
            continue;
        // The list is circular and head carries no object, so the walk starts after it and ends on
        // returning to it.
        for (GameObjectListNode* node = head->next; node != head; node = node->next)
        {
            GameObject* gameObject = node->owner;
            if (!NameMatches(gameObject->GetName(), path, length))
                continue;
            Transform* transform = gameObject->GetTransformComponent();
            if (transform == nullptr || (rootsOnly && transform->GetParent() != nullptr))
                continue;
            if (slash == nullptr)
                return transform;
            // Passes true because only the first name was checked against the active lists; the
            // next level has to test for itself.
            if (Transform* found = transform->FindByPath(slash + 1, true))
                return found;
        }
    }
    return nullptr;
}

void Transform::BroadcastEngineMessage(const EngineMessage& message, MessageData& data)
{
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->SendEngineMessage(message, data);
    // The count is read again on each step, because a handler may add or remove children during
    // the broadcast.
    for (int i = 0; i < GetChildCount(); ++i)
    {
        if (Transform* child = m_Children[i].Get())
            child->BroadcastEngineMessage(message, data);
    }
}

void Transform::MergeSurplusTransform(Transform& surplus, bool copyValues)
{
    // Merging a transform with itself would end by clearing its own child list.
    if (&surplus == this)
        return;
    if (Transform* parent = surplus.m_Father.Get())
    {
        // The place is taken only by a transform without a father. If the surplus's parent is this
        // very transform, taking it would make it its own father, so the surplus is just removed
        // from the list.
        if (m_Father.Get() == nullptr && parent != this)
        {
            // This transform takes the surplus's place among its siblings.
            const int slot = parent->FindChildSlot(&surplus);
            if (slot < parent->GetChildCount())
                parent->m_Children[slot] = ImmediatePtr<Transform>(this);
            else
                parent->m_Children.push_back(ImmediatePtr<Transform>(this));
            m_Father = ImmediatePtr<Transform>(parent);
            TransformRootList::Unlink(*this);
        }
        else
            parent->RemoveChildFromList(&surplus);
    }
    else if (surplus.IsInSceneRootList() && m_Father.Get() == nullptr && !IsInSceneRootList())
    {
        // A root keeps its scene.
        if (TransformSceneServices* services = GetTransformSceneServices())
        {
            if (TransformRootList* roots = services->GetRootList(surplus.m_Scene))
            {
                // Saved before the unlink, so the push does not depend on what Unlink leaves in
                // the surplus.
                SceneRecord* scene = surplus.m_Scene;
                TransformRootList::Unlink(surplus);
                roots->PushBack(*this, scene);
            }
        }
    }
    surplus.m_Father = ImmediatePtr<Transform>();

    for (const ImmediatePtr<Transform>& entry : surplus.m_Children)
    {
        Transform* child = entry.Get();
        // Skips empty entries, this transform itself and children it already lists, so no child
        // ends up listed twice.
        if (child == nullptr || child == this || FindChildSlot(child) != GetChildCount())
            continue;
        child->m_Father = ImmediatePtr<Transform>(this);
        m_Children.push_back(ImmediatePtr<Transform>(child));
    }
    // The children now belong to this transform; emptying the list keeps walks from the surplus
    // from reaching them.
    surplus.m_Children.clear();
    surplus.m_Children.shrink_to_fit();

    if (copyValues)
    {
        if (RectTransform* rect = CastToRectTransform(this))
            rect->TakeOverLocalValues(surplus);
        else
            CopyLocalValues(surplus);
        // Nothing is sent here; the next send that reaches this transform reports the new values.
        // The epoch raised at the end also drops the quiet marks that could hide these bits from a
        // walk.
        m_PendingChanges |= kTRSChanged;
    }
    InvalidateSubtreeCaches();
    LinksChangedOutOfBand();
}

// ---- Change notification ------------------------------------------------------------

void Transform::SendTransformChanged(int mask)
{
    // Before any message: a handler reading a world value anywhere in the
    // subtree must not see the old one.
    LocalValuesChanged();
    // A quiet transform with no pending bits of its own (quiet implies none)
    // has nothing to deliver unless parent or sibling bits reach everyone.
    if ((mask & (kParentChanged | kSiblingOrderChanged)) == 0 && IsQuiet())
        return;
    SendTransformChangedWalk(mask);
}

void Transform::SendTransformChangedWalk(int mask)
{
    const int pending = m_PendingChanges;
    // Cleared before any handler runs, so bits a handler sets are kept for the next send.
    m_PendingChanges = 0;
    // For example, an incoming position bit with the ancestor bit, plus a pending rotation bit, is
    // reported here as position and rotation without the ancestor bit. Children still receive the
    // ancestor bit through childMask.
    const int combined = mask | pending;
    // Own unreported changes: the change is not only an ancestor's.
    const int reported = pending != 0 ? combined & ~kFromAncestorChanged : combined;
    // Dropped before the messages, so a handler that asks for this transform's matrix gets a fresh
    // one.
    m_CacheValid = false;

    // A parent change gets through without a listener, because the game object must hear of it
    // anyway. A change of sibling order alone gets through only where the listener flag is set.
    if (m_SendChanges || (reported & kParentChanged) != 0)
    {
        if (GameObject* gameObject = GetGameObjectPtr())
        {
            if (m_SendChanges)
            {
                MessageData data = MessageData::FromInt(reported);
                gameObject->SendEngineMessage(kOnTransformChanged, data);
            }
            if ((reported & (kParentChanged | kSiblingOrderChanged)) != 0)
            {
                gameObject->TransformParentHasChanged();
                MessageData none;
                gameObject->SendEngineMessage(kOnTransformParentChanged, none);
            }
        }
    }

    // The count is read once; the bound is re-checked because a handler may
    // remove children while the walk runs.
    // Parent and sibling bits reach every game object; other changes skip
    // quiet subtrees, where the walk would only clear what is already clear.
    const int childMask = combined | kPositionChanged | kFromAncestorChanged;
    // The position bit is added for children because turning or scaling a parent also moves
    // whatever is placed away from its origin.
    const bool reachesAll = (childMask & (kParentChanged | kSiblingOrderChanged)) != 0;
    const int count = GetChildCount();
    for (int i = 0; i < count && i < GetChildCount(); ++i)
    {
        Transform* child = m_Children[i].Get();
        if (child != nullptr && (reachesAll || !child->IsQuiet()))
            child->SendTransformChangedWalk(childMask);
    }

    // Handlers may have added listeners, pending bits or caches meanwhile:
    // judged from the state the walk leaves.
    bool quiet = !m_SendChanges && m_PendingChanges == 0 && !m_CacheValid;
    // Children have already set their own marks by now, so looking one level down is enough to
    // judge the whole subtree.
    for (int i = 0; quiet && i < GetChildCount(); ++i)
    {
        const Transform* child = m_Children[i].Get();
        quiet = child == nullptr || child->IsQuiet();
    }
    // Must come before the mark is written: syncing to a new epoch clears the mark, and a mark
    // stored under an old epoch would be ignored.
    SyncLinkEpoch();
    m_QuietSubtree = quiet;
}

// Raising the epoch touches no transform; each one notices the difference here and drops its stale
// flags when it is next used.
void Transform::SyncLinkEpoch() const
{
    const uint32_t epoch = CurrentLinkEpoch();
    if (m_LinkEpoch != epoch)
    {
        m_LinkEpoch = epoch;
        m_WorldValid = false;
        m_QuietSubtree = false;
    }
}

void Transform::ClearQuietUpward() const
{
    // A quiet transform has only quiet descendants, so above the first one that is not quiet no
    // mark can be left, and the walk may stop there.
    for (const Transform* walk = this; walk != nullptr && walk->IsQuiet(); walk = walk->m_Father.Get())
        walk->m_QuietSubtree = false;
}

void Transform::LocalValuesChanged()
{
    const uint32_t epoch = CurrentLinkEpoch();
    // State that is already dropped or stale has nothing current below it, so repeated writes
    // between two reads cost only this test.
    if (m_WorldValid && m_LinkEpoch == epoch)
        DropWorldStateOfSubtree(epoch);
}

void Transform::DropWorldStateOfSubtree(uint32_t epoch)
{
    // A current transform has current ancestors, so a dropped one has a
    // dropped subtree. Down a chain of only children this is a loop over the
    // first cache line of each; the child lists are read where several
    // children filled their state.
    Transform* walk = this;
    for (;;)
    {
        walk->m_WorldValid = false;
        // Read before it is reset, because it tells where to go next. In a chain A, B, C with all
        // states filled, the loop follows A to B to C and stops at C's null. If two children of A
        // filled theirs, A points to itself and its child list is read instead.
        const Transform* only = walk->m_ValidChild;
        walk->m_ValidChild = nullptr;
        if (only == nullptr)
            return;
        if (only == walk)
            break;
        // The recorded child may have been dropped by a write of its own since, and then its
        // subtree was dropped with it.
        if (!only->m_WorldValid || only->m_LinkEpoch != epoch)
            return;
        walk = const_cast<Transform*>(only);
    }
    for (const ImmediatePtr<Transform>& entry : walk->m_Children)
    {
        Transform* child = entry.Get();
        if (child != nullptr && child->m_WorldValid && child->m_LinkEpoch == epoch)
            child->DropWorldStateOfSubtree(epoch);
    }
}

// Switching off leaves the quiet marks alone: a missing mark only costs a visit, and the next walk
// judges it anew.
void Transform::SetSendsTransformChanged(bool send)
{
    m_SendChanges = send;
    if (send)
        ClearQuietUpward();
}

void Transform::SendPendingTransformChanges()
{
    if (m_PendingChanges != 0)
    {
        // The walk started here also collects the pending bits of every descendant, so going into
        // the children afterwards would find nothing more to send.
        SendTransformChanged(m_PendingChanges);
        return;
    }
    for (int i = 0; i < GetChildCount(); ++i)
    {
        if (Transform* child = m_Children[i].Get())
            child->SendPendingTransformChanges();
    }
}

namespace
{
// The square of 1e-5 in single precision.
const float kDeferredChangeThreshold = 1e-5f * 1e-5f;
}

void Transform::SetLocalPositionDeferred(const Vector3f& position)
{
    // Compared before the store, against the previous value. A step of 2e-5 gives 4e-10, above the
    // 1e-10 limit, and sets the bit; a step of 5e-6 gives 2.5e-11 and is stored without one.
    const bool moved = SqrMagnitude(position - m_LocalPosition) > kDeferredChangeThreshold;
    m_LocalPosition = position;
    LocalValuesChanged();
    if (moved)
    {
        m_PendingChanges |= kPositionChanged;
        // Without this, a send from an ancestor could skip the subtree as quiet and leave the new
        // bit undelivered.
        ClearQuietUpward();
    }
}

void Transform::SetLocalRotationDeferred(const Quaternionf& rotation)
{
    // q and -q are the same rotation.
    const bool moved = Dot(rotation - m_LocalRotation, rotation - m_LocalRotation) > kDeferredChangeThreshold &&
                       Dot(rotation + m_LocalRotation, rotation + m_LocalRotation) > kDeferredChangeThreshold;
    // The value is stored even when it counts as unmoved. Going from (0, 0, 0, 1) to (0, 0, 0, -1)
    // gives 4 for the difference but 0 for the sum, so no bit is set.
    m_LocalRotation = rotation;
    LocalValuesChanged();
    if (moved)
    {
        m_PendingChanges |= kRotationChanged;
        ClearQuietUpward();
    }
}

void Transform::SetLocalScaleDeferred(const Vector3f& scale)
{
    const bool moved = SqrMagnitude(scale - m_LocalScale) > kDeferredChangeThreshold;
    m_LocalScale = scale;
    LocalValuesChanged();
    if (moved)
    {
        m_PendingChanges |= kScaleChanged;
        // Reads the stored scale, so it has to follow the assignment above.
        RecomputeScaleKind();
        ClearQuietUpward();
    }
}

// Visits the whole subtree without stopping at caches that are already empty. It sends nothing and
// leaves the world state alone.
void Transform::InvalidateSubtreeCaches()
{
    m_CacheValid = false;
    for (const ImmediatePtr<Transform>& child : m_Children)
    {
        if (Transform* transform = child.Get())
            transform->InvalidateSubtreeCaches();
    }
}

// ---- Scene roots, lifecycle and repair ------------------------------------------------

void Transform::LinkIntoScene(SceneRecord* scene)
{
    // Without services, a scene or a root list for it, the transform simply stays unlinked.
    TransformSceneServices* services = GetTransformSceneServices();
    TransformRootList* roots = services != nullptr && scene != nullptr ? services->GetRootList(scene) : nullptr;
    if (roots != nullptr)
        roots->PushBack(*this, scene);
}

void Transform::CleanupBeforeDestroy()
{
    // Only roots are held in a scene's list; the node has to leave it before the transform goes
    // away.
    if (m_Father.Get() == nullptr)
        TransformRootList::Unlink(*this);
    Super::CleanupBeforeDestroy();
}

void Transform::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if (mode == kAwakeDefault)
    {
        InvalidateSubtreeCaches();
        RecomputeScaleKind();
        SendTransformChanged(kTRSChanged | kEngineUpdateChanged);
    }
    // Covers roots that no list holds yet; children belong to a scene through their root.
    if (!IsInSceneRootList() && m_Father.Get() == nullptr && !IsPersistent())
    {
        if (TransformSceneServices* services = GetTransformSceneServices())
            LinkIntoScene(services->GetLoadingOrActiveScene());
    }
}

void Transform::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_LocalRotation = Quaternionf::identity;
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
    RecomputeScaleKind();
    InvalidateCache();
    // Needed on its own, because without a game object no send follows that would drop the world
    // state.
    LocalValuesChanged();
    if (GetGameObjectPtr() != nullptr)
        SendTransformChanged(kTRSChanged);
}

void Transform::CheckConsistency()
{
    Super::CheckConsistency();

    // Infinities and NaNs become 0.
    float* values[] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                       &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z,
                       &m_LocalScale.x, &m_LocalScale.y, &m_LocalScale.z};
    for (float* value : values)
    {
        // Runs before the normalisation below, since a NaN component would make the length NaN,
        // pass the length test and spread to all four components.
        if (!std::isfinite(*value))
            *value = 0.0f;
    }
    // An all-zero quaternion has no direction to scale up, so it becomes the identity; (0, 0, 0,
    // 2) becomes (0, 0, 0, 1).
    const float length = Magnitude(m_LocalRotation);
    m_LocalRotation = length < 1e-5f ? Quaternionf::identity : m_LocalRotation / length;
    // The repairs below may edit either side of the links.
    LinksChangedOutOfBand();

    // Where the two sides disagree, the child's father link decides: a missing entry is added
    // here, and the loop below removes entries whose child names another father.
    if (Transform* parent = m_Father.Get())
    {
        if (parent->FindChildSlot(this) == parent->GetChildCount())
            parent->m_Children.push_back(ImmediatePtr<Transform>(this));
    }

    // The index advances only past an entry that is kept; after an erase the next entry has moved
    // into the same slot.
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i].Get();
        if (child == nullptr)
        {
            ErrorStringObject("CheckConsistency: Transform child can't be loaded", GetInstanceID());
            m_Children.erase(m_Children.begin() + i);
            continue;
        }
        if (child->m_Father.Get() != this)
        {
            m_Children.erase(m_Children.begin() + i);
            ErrorStringObject("CheckConsistency: Transform child has another parent", child->GetInstanceID());
            continue;
        }
        bool removed = false;
        // Keeps the first occurrence and erases later ones: A, B, A becomes A, B. The error is
        // logged once per child, however many copies there were.
        for (size_t j = i + 1; j < m_Children.size();)
        {
            if (m_Children[j].Get() == child)
            {
                m_Children.erase(m_Children.begin() + j);
                removed = true;
            }
            else
                ++j;
        }
        if (removed)
            ErrorStringObject("CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent",
                              child->GetInstanceID());
        ++i;
    }
}

// Pairs with ApplyNotificationMask: this one asks whether the game object handles the change
// message, the other stores the answer as the listener flag the change walk tests.
uint32_t Transform::GetNotificationMask()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->WillHandleMessage(kOnTransformChanged) ? uint32_t(kTransformChangedNotification) : 0u;
}

void Transform::ApplyNotificationMask(uint32_t mask)
{
    SetSendsTransformChanged((mask & kTransformChangedNotification) != 0);
}
