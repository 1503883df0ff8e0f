#pragma once
// RectTransform: the transform of a UI element. Besides the local values it
// holds a rectangle defined relative to the parent's rectangle: two anchors
// (fractions of the parent rect), a size delta, an anchored position and a
// pivot. It keeps the local position consistent with these both ways: a
// change of anchors, size or pivot moves the local position to the new pivot
// point, and moving the local position through a transform setter rewrites
// the anchored position. A parent that is not a rect transform acts as an
// empty rectangle at its origin. Main thread only.
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class RectTransform : public Transform
{
    VELMO_OBJECT_CLASS(RectTransform, Transform, kClassRectTransform, false);

    explicit RectTransform(MemoryLabel label);
    ~RectTransform() override;

    // The rect in this transform's own space (x and y relative to the pivot
    // point). All four zero means not computed yet: it is recomputed first.
    Rectf GetRect();
    const Rectf& GetCachedRect() const { return m_Rect; }

    const Vector2f& GetAnchorMin() const { return m_AnchorMin; }
    const Vector2f& GetAnchorMax() const { return m_AnchorMax; }
    const Vector2f& GetAnchoredPosition() const { return m_AnchoredPosition; }
    const Vector2f& GetSizeDelta() const { return m_SizeDelta; }
    const Vector2f& GetPivot() const { return m_Pivot; }
    // Nothing happens when the value is within max(1e-6 * magnitude, 8e-5) of
    // the stored one in both components; otherwise store and update.
    void SetAnchorMin(const Vector2f& value);
    void SetAnchorMax(const Vector2f& value);
    void SetAnchoredPosition(const Vector2f& value);
    void SetSizeDelta(const Vector2f& value);
    void SetPivot(const Vector2f& value);

    // The rectangle in the parent's local space.
    Rectf CalculateRectInParentSpace();
    enum UpdateRectResult : int
    {
        kPositionMoved = 1,
        kRectChanged = 2,
    };
    // Recomputes the local position and the cached rect; UpdateRectResult bits.
    int UpdateRect();
    // UpdateRect, and on a rect change the children's updates and
    // "OnRectTransformDimensionsChange", deepest first.
    void UpdateRectAndNotify();
    // Asks the script side to reapply properties driven by layout components.
    void SendReapplyDrivenProperties();

    // Re-parenting support (Transform::SetParent).
    struct RecordedPlacement
    {
        Rectf rect;
        Vector3f worldPosition;
    };
    RecordedPlacement RecordRectAndPosition();
    void CorrectAfterReparent(const RecordedPlacement& recorded);

    // The "OnTransformChanged" handler.
    void OnTransformChanged(int mask);

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void ResetToDefaults() override;
    void Reset() override;
    void ApplyNotificationMask(uint32_t mask) override;
    void Deactivate(DeactivateMode mode) override;

    // Copies another transform's values as a rect transform does when it
    // replaces it: x and y become the anchored position.
    void TakeOverLocalValues(const Transform& source);

    // Bit 0: an animator's float write changed one of its fields.
    enum AnimationFlags : uint8_t
    {
        kChangedByAnimation = 1,
    };
    void MarkChangedByAnimation() { m_AnimationFlags |= kChangedByAnimation; }
    bool IsChangedByAnimation() const { return (m_AnimationFlags & kChangedByAnimation) != 0; }

private:
    Vector3f PivotPointInParent(const Rectf& rectInParent) const;

    Rectf m_Rect;
    Vector2f m_AnchorMin;
    Vector2f m_AnchorMax;
    Vector2f m_AnchoredPosition;
    Vector2f m_SizeDelta;
    Vector2f m_Pivot;
    uint8_t m_AnimationFlags = 0;
};

// The object when its class derives from RectTransform, else null.
RectTransform* CastToRectTransform(Object* object);

// What a rect transform needs of a sprite renderer on its game object: the
// sprite's pixel size, pixels per unit and bounds without flipping. Answered
// by the sprite module; false when the renderer holds no sprite.
struct SpriteRectInfo
{
    float pixelWidth;
    float pixelHeight;
    float pixelsToUnits;
    AABB boundsNoFlip;
};
typedef bool (*SpriteRendererRectQuery)(Component& spriteRenderer, SpriteRectInfo& out);
// Null removes the query; without one a sprite renderer counts as holding no sprite.
void SetSpriteRendererRectQuery(SpriteRendererRectQuery query);
