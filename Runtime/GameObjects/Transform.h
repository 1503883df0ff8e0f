#pragma once
// Transform: the placement of a game object relative to its parent (local
// rotation, position and scale) and the parent/child links that make a scene a
// forest of trees. World values are derived from the chain of ancestors and
// kept per transform in two caches with their own rules: the local-to-world
// matrix (dropped by the change walk, so a value stored without a message
// leaves it as it was) and the world state the getters answer from (dropped on
// every write of a local value or a link, so the getters always see the
// current values).
//
// Composition: the local matrix is T(position) * R(rotation) * S(scale); a
// world matrix is the product of the local matrices from the root down, the
// root's leftmost. Quaternion products put the parent on the left.
//
// Changes are reported through SendTransformChanged with TransformChangeMask
// bits: "OnTransformChanged" only to game objects with a listener (the
// send-changes flag), the parent messages always. Main thread only.
#include <atomic>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/SceneRootList.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Transform : public Component
{
    VELMO_OBJECT_CLASS(Transform, Component, kClassTransform, false);

    typedef dynamic_array<ImmediatePtr<Transform>, kMemBaseObject> TransformComList;

    explicit Transform(MemoryLabel label);
    ~Transform() override;

    // ---- Hierarchy ----------------------------------------------------------
    Transform* GetParent() const { return m_Father.Get(); }
    int GetChildCount() const { return static_cast<int>(m_Children.size()); }
    // The caller checks the index.
    Transform& GetChild(int index) const { return *m_Children[index].Get(); }
    const TransformComList& GetChildrenInternal() const { return m_Children; }

    // Re-parents under the engine's rules (SetParentMode). False when refused:
    // silently for a game object being destroyed and for a cycle, with an
    // error while a parent (old or new) is being activated or deactivated.
    bool SetParent(Transform* newParent, int mode = kWorldPositionStays);
    // Moves within the parent's children; a negative or too large index means last.
    void SetSiblingIndex(int index, bool notify);
    // Leaves the parent's child list; m_Father stays (the transform is about to die).
    void RemoveFromParent(bool notify);
    // Index of the child, or GetChildCount() when it is not listed.
    int FindChildSlot(const Transform* child) const;
    // Removes the first entry equal to child; no messages.
    void RemoveChildFromList(const Transform* child);
    // Sets the parent link only (with a parent, also appends to its
    // children): no messages, checks or scene changes. For hierarchies built
    // before they wake (clones) or being torn down; the caller keeps both
    // sides consistent.
    void SetParentRaw(Transform* parent);
    // True when ancestor is this transform or one of its ancestors.
    bool IsChildOf(const Transform* ancestor) const;
    int GetDepth() const;
    // Relative lookup by names separated by "/"; ".." is the parent, a
    // leading "/" searches the active roots. Null when nothing matches.
    Transform* FindByPath(const char* path, bool activeOnly) const;
    // To this transform's game object and every descendant's, pre-order.
    void BroadcastEngineMessage(const EngineMessage& message, MessageData& data);
    // Local rotation, position, scale and scale kind; no messages, cache untouched.
    void CopyLocalValues(const Transform& source);
    // Moves a surplus transform's place and children into this one (the repair
    // of game objects with two transforms); copyValues also takes its local values.
    void MergeSurplusTransform(Transform& surplus, bool copyValues);

    // ---- Change notification -------------------------------------------------
    // Delivers mask plus this transform's pending bits to it and its subtree.
    void SendTransformChanged(int mask);
    // Flushes the pending bits of a subtree, each transform's once.
    void SendPendingTransformChanges();
    // Store without a message; set the pending bit when the value moved by
    // more than 1e-5.
    void SetLocalPositionDeferred(const Vector3f& position);
    void SetLocalRotationDeferred(const Quaternionf& rotation);
    void SetLocalScaleDeferred(const Vector3f& scale);
    int GetPendingChangeMask() const { return m_PendingChanges; }
    // Whether a change here reaches nobody now: no listener, pending bits or
    // filled matrix cache in the subtree, so a notifying setter sends nothing
    // and stores no more than a deferred one followed by its send.
    bool IsChangeUnheard() const { return IsQuiet(); }
    // Where IsChangeUnheard, for a value the caller found unequal to the
    // stored one: the notifying setter's whole effect (the store and the drop
    // of the world state; it would send nothing).
    void StoreUnheardLocalPosition(const Vector3f& position)
    {
        m_LocalPosition = position;
        if (IsWorldStateCurrent())
            DropWorldStateOfSubtree(m_LinkEpoch);
    }
    void StoreUnheardLocalRotation(const Quaternionf& rotation)
    {
        m_LocalRotation = rotation;
        if (IsWorldStateCurrent())
            DropWorldStateOfSubtree(m_LinkEpoch);
    }
    bool GetSendsTransformChanged() const { return m_SendChanges; }

    // ---- Local values ---------------------------------------------------------
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    // TransformType bits of the local scale (0, 1, 2 or 6).
    uint8_t GetScaleKind() const { return m_ScaleKind; }
    void RecomputeScaleKind();
    // Notifying setters send nothing when the value is unchanged (exact comparison).
    void SetLocalPosition(const Vector3f& position);
    void SetLocalRotation(const Quaternionf& rotation); // stored as given
    void SetLocalRotationNormalized(const Quaternionf& rotation);
    void SetLocalScale(const Vector3f& scale);
    // Degrees.
    void SetLocalEulerAngles(const Vector3f& degrees, int rotationOrder = kRotationOrderDefault);
    Vector3f GetLocalEulerAngles(int rotationOrder = kRotationOrderDefault) const;
    void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);

    // ---- World space -----------------------------------------------------------
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    // The transform type is computed along the walk (no cache).
    int GetPositionRotationAndTransformType(Vector3f& position, Quaternionf& rotation) const;
    void GetWorldRotationAndScale(Matrix3x3& out) const;
    void GetWorldScale(Matrix3x3& out) const;
    Vector3f GetLossyScale() const;
    // Through the cache; returns the TransformType bits.
    int GetLocalToWorldMatrix(Matrix4x4f& out) const;
    // The same value without filling any cache, so several threads may ask
    // while no transform changes: from this transform's cache, else from its
    // local values and its parent's cache (none for a root). -1 when the
    // parent's cache is empty too (out untouched): ask GetLocalToWorldMatrix instead.
    int ReadLocalToWorldMatrix(Matrix4x4f& out) const;
    // Asks for the memory ReadLocalToWorldMatrix reads first.
    void PrefetchLocalToWorld() const
    {
        __builtin_prefetch(&m_CacheValid);
        __builtin_prefetch(&m_LocalRotation);
        __builtin_prefetch(&m_CachedLocalToWorld);
    }
    Matrix4x4f GetLocalToWorldMatrix() const;
    // Recomputed on every call; exact only for non-zero scales.
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    int GetWorldScaleMatrix(Matrix4x4f& out) const;
    bool IsLocalToWorldCacheValid() const { return m_CacheValid; }
    // True while the world state the getters read is filled and current.
    bool IsWorldStateCurrent() const { return m_WorldValid && m_LinkEpoch == CurrentLinkEpoch(); }

    Vector3f TransformPoint(const Vector3f& point) const;
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;
    Vector3f TransformVector(const Vector3f& vector) const;
    Vector3f InverseTransformVector(const Vector3f& vector) const;

    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    void SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation);
    void SetPositionWithoutNotification(const Vector3f& position);
    void SetRotationWithoutNotification(const Quaternionf& rotation);
    // Local scale from a wanted world rotation-and-scale matrix; nothing sent.
    void SetWorldRotationAndScale(const Matrix3x3& worldRotationAndScale);
    // About a world-space axis through the transform's origin; radians.
    void RotateAround(const Vector3f& worldAxis, float radians);

    // ---- Scene roots -----------------------------------------------------------
    SceneRecord* GetScene() const { return m_Scene; }
    bool IsInSceneRootList() const { return m_RootNode.IsLinked(); }

    // ---- Object and Component operations -----------------------------------------
    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;
    uint32_t GetNotificationMask() override;
    void ApplyNotificationMask(uint32_t mask) override;

protected:
    // The local matrix: SetTRS, or SetTR when the scale kind is 0.
    void CalculateLocalMatrix(Matrix4x4f& out) const;
    // Fills this transform's cache walking up without collecting (any depth).
    void CalculateLocalToWorldMatrixSlow() const;
    void InvalidateCache() { m_CacheValid = false; }
    void InvalidateSubtreeCaches();
    void LinkIntoScene(SceneRecord* scene);
    void SetSendsTransformChanged(bool send);

    // Every write of a local value calls this: drops the world state of this
    // transform and of its subtree (a transform whose state is already
    // dropped has a dropped subtree, so the walk stops there).
    void LocalValuesChanged();
    // Links changed without the matching child list (or the other way
    // round): every transform's world state and quiet mark are dropped.
    static void LinksChangedOutOfBand() { s_LinkEpoch.fetch_add(1, std::memory_order_relaxed); }
    // Pending bits or a listener appeared here: no ancestor's subtree is quiet.
    void ClearQuietUpward() const;

    // The class is aligned to cache lines; after the base class's line each
    // group below fills one: the local values, the flags a world getter or a
    // quiet setter reads, the epoch and the links of the drop walk; the world
    // state the getters answer from; the matrix cache; the flags and the
    // child list of the change walk. A quiet setter and its drop walk touch
    // the first line of each transform they reach, a world getter the first
    // two, a matrix query the first, third and fourth.
private:
    SceneRecord* m_Scene;

protected:
    alignas(64) Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    // Valid only while m_LinkEpoch is the current epoch, as are m_WorldValid
    // and m_ValidChild.
    mutable uint32_t m_LinkEpoch;
    uint8_t m_ScaleKind;
    // Quiet: neither this transform nor any below it has a listener, pending
    // bits or a filled matrix cache, so a change walk without parent or
    // sibling bits has nothing to do there.
    mutable bool m_QuietSubtree;
    mutable bool m_WorldValid;
    mutable uint8_t m_WorldType;
    ImmediatePtr<Transform> m_Father;
    // Which children filled their world state since this transform filled
    // its own: none (null), only that one, or several (this transform itself;
    // the drop walk then reads the child list). Lets the drop walk down a
    // chain skip the child lists.
    mutable const Transform* m_ValidChild;
    // World state: rotation (the product of the local rotations), position
    // and the rotation-and-scale product of the chain.
    mutable Quaternionf m_WorldRotation;
    mutable Vector3f m_WorldPosition;
    mutable Matrix3x3 m_WorldRotationAndScale;
    mutable Matrix4x4f m_CachedLocalToWorld;
    bool m_SendChanges;
    mutable uint8_t m_CachedTransformType;
    mutable bool m_CacheValid;
    uint8_t m_PendingChanges;
    TransformComList m_Children;

private:
    friend class TransformRootList;
    static uint32_t CurrentLinkEpoch() { return s_LinkEpoch.load(std::memory_order_relaxed); }
    bool IsQuiet() const { return m_QuietSubtree && m_LinkEpoch == CurrentLinkEpoch(); }
    // Brings m_LinkEpoch to the current epoch, dropping the flags it guarded.
    void SyncLinkEpoch() const;
    // Fills the world state of this transform and the ancestors it needs.
    void UpdateWorldState() const
    {
        const uint32_t epoch = CurrentLinkEpoch();
        if (!m_WorldValid || m_LinkEpoch != epoch)
            UpdateWorldStateSlow(epoch);
    }
    void UpdateWorldStateSlow(uint32_t epoch) const;
    void ComputeWorldStateFrom(const Transform* parent) const;
    void DropWorldStateOfSubtree(uint32_t epoch);
    void SendTransformChangedWalk(int mask);
    void RemoveChildEntry(const Transform* child);

    static std::atomic<uint32_t> s_LinkEpoch;
    TransformRootListNode m_RootNode;
};

// The transform under path among the active game objects: a leading "/"
// restricts the first name to root transforms. Null when nothing matches.
Transform* FindActiveTransformByPath(const char* path);
