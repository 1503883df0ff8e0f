/*
 * Lays out a rectangle relative to its parent's rectangle and keeps the transform's local position
 * at the pivot. Anchors, anchored position, size delta and pivot are the inputs; UpdateRect
 * derives m_Rect and the local position from them. Each setter ends in UpdateRectAndNotify, which
 * passes a changed rectangle down to the children before telling its own game object. In the other
 * direction, OnTransformChanged turns an outside move of the local position back into an anchored
 * position, and the engine-update bit keeps the two paths from feeding each other.
 */
#include "Runtime/GameObjects/RectTransform.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Serialize/MathTransfers.h"

namespace
{
const FieldMetaFlags kRectFieldFlags = 0x200000;

SpriteRendererRectQuery gSpriteQuery = nullptr;

// Equal within max(1e-6 * magnitude, 8e-5) in both components.
bool ApproximatelyEqual(const Vector2f& stored, const Vector2f& value)
{
    for (int i = 0; i < 2; ++i)
    {
        // For 100 against 100.00005 the tolerance is 1e-4, so they count as equal; near zero the
        // fixed 8e-5 takes over. The negated test makes a NaN count as different.
        const float tolerance = std::max(1e-6f * std::max(std::fabs(stored[i]), std::fabs(value[i])), 8e-5f);
        if (!(std::fabs(value[i] - stored[i]) < tolerance))
            return false;
    }
    return true;
}

// Updates the rect-transform children of parent, deepest changes first.
void UpdateChildRects(Transform& parent)
{
    const int count = parent.GetChildCount();
    // Handlers called in the loop may change the child list. The starting count leaves out
    // children added meanwhile, and the live count keeps the index inside a list that shrank.
    for (int i = 0; i < count && i < parent.GetChildCount(); ++i)
    {
        // Plain transforms are skipped together with their subtrees.
        RectTransform* child = CastToRectTransform(&parent.GetChild(i));
        if (child == nullptr)
            continue;
        // A child that only moved ends the descent, because its own children depend on its
        // rectangle, which is relative to its pivot.
        if ((child->UpdateRect() & RectTransform::kRectChanged) != 0)
        {
            UpdateChildRects(*child);
            MessageData none;
            child->SendEngineMessage(kOnRectTransformDimensionsChange, none);
        }
    }
}
}

void SetSpriteRendererRectQuery(SpriteRendererRectQuery query)
{
    gSpriteQuery = query;
}

RectTransform* CastToRectTransform(Object* object)
{
    return object != nullptr && IsDerivedFrom(object->GetClassID(), kClassRectTransform) ? static_cast<RectTransform*>(object) : nullptr;
}

RectTransform::RectTransform(MemoryLabel label)
    : Transform(label)
    , m_Rect(0.0f, 0.0f, 0.0f, 0.0f)
    , m_AnchorMin(0.5f, 0.5f)
    , m_AnchorMax(0.5f, 0.5f)
    , m_AnchoredPosition(0.0f, 0.0f)
    , m_SizeDelta(100.0f, 100.0f)
    , m_Pivot(0.5f, 0.5f)
{
    // Its own "OnTransformChanged" handler needs every change.
    SetSendsTransformChanged(true);
}

RectTransform::~RectTransform()
{
}

template<class TransferFunction>
void RectTransform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_AnchorMin, "m_AnchorMin", kRectFieldFlags);
    transfer.Transfer(m_AnchorMax, "m_AnchorMax", kRectFieldFlags);
    transfer.Transfer(m_AnchoredPosition, "m_AnchoredPosition", kRectFieldFlags);
    transfer.Transfer(m_SizeDelta, "m_SizeDelta", kRectFieldFlags);
    transfer.Transfer(m_Pivot, "m_Pivot", kRectFieldFlags);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(RectTransform)

Rectf RectTransform::GetRect()
{
    // An all-zero rectangle, as set by the constructor, stands for one not yet computed. One that
    // really is all zero is just computed again on each call.
    if (m_Rect.x == 0.0f && m_Rect.y == 0.0f && m_Rect.width == 0.0f && m_Rect.height == 0.0f)
        UpdateRect();
    return m_Rect;
}

void RectTransform::SetAnchorMin(const Vector2f& value)
{
    if (ApproximatelyEqual(m_AnchorMin, value))
        return;
    m_AnchorMin = value;
    UpdateRectAndNotify();
}

void RectTransform::SetAnchorMax(const Vector2f& value)
{
    if (ApproximatelyEqual(m_AnchorMax, value))
        return;
    m_AnchorMax = value;
    UpdateRectAndNotify();
}

void RectTransform::SetAnchoredPosition(const Vector2f& value)
{
    // A value within tolerance is dropped entirely, so writing back a nearly equal position sets
    // off no update or message.
    if (ApproximatelyEqual(m_AnchoredPosition, value))
        return;
    m_AnchoredPosition = value;
    UpdateRectAndNotify();
}

void RectTransform::SetSizeDelta(const Vector2f& value)
{
    if (ApproximatelyEqual(m_SizeDelta, value))
        return;
    m_SizeDelta = value;
    UpdateRectAndNotify();
}

void RectTransform::SetPivot(const Vector2f& value)
{
    if (ApproximatelyEqual(m_Pivot, value))
        return;
    m_Pivot = value;
    UpdateRectAndNotify();
}

Rectf RectTransform::CalculateRectInParentSpace()
{
    // Without a RectTransform parent this stays zero and the anchors have no effect. For a parent
    // (-100, -50, 200, 100), anchors and pivot at 0.5, anchored position (10, 0) and size delta
    // (100, 100), the result is (-40, -50, 100, 100).
    Rectf parentRect(0.0f, 0.0f, 0.0f, 0.0f);
    if (RectTransform* parent = CastToRectTransform(GetParent()))
        parentRect = parent->GetRect();
    const float minX = parentRect.x + parentRect.width * m_AnchorMin.x;
    const float minY = parentRect.y + parentRect.height * m_AnchorMin.y;
    const float maxX = parentRect.x + parentRect.width * m_AnchorMax.x;
    const float maxY = parentRect.y + parentRect.height * m_AnchorMax.y;
    return Rectf(minX + m_AnchoredPosition.x - m_SizeDelta.x * m_Pivot.x, minY + m_AnchoredPosition.y - m_SizeDelta.y * m_Pivot.y,
                 maxX - minX + m_SizeDelta.x, maxY - minY + m_SizeDelta.y);
}

Vector3f RectTransform::PivotPointInParent(const Rectf& rectInParent) const
{
    // For the rectangle (-40, -50, 100, 100) and a pivot of 0.5 this gives (10, 0). The z value is
    // kept, since the layout works in x and y only.
    return Vector3f(rectInParent.x + rectInParent.width * m_Pivot.x, rectInParent.y + rectInParent.height * m_Pivot.y, m_LocalPosition.z);
}

int RectTransform::UpdateRect()
{
    const Rectf rectInParent = CalculateRectInParentSpace();
    const Vector3f pivot = PivotPointInParent(rectInParent);
    int result = 0;
    if (m_LocalPosition != pivot)
    {
        m_LocalPosition = pivot;
        m_PendingChanges |= kPositionChanged;
        // The engine-update bit keeps the own handler from feeding the move back.
        SendTransformChanged(kPositionChanged | kEngineUpdateChanged);
        result |= kPositionMoved;
    }
    // Stored relative to the pivot: x is -40 - 10 = -50. A pure move shifts both terms alike, so
    // it reports kPositionMoved without kRectChanged.
    const Rectf rect(rectInParent.x - pivot.x, rectInParent.y - pivot.y, rectInParent.width, rectInParent.height);
    if (rect != m_Rect)
    {
        m_Rect = rect;
        result |= kRectChanged;
    }
    return result;
}

void RectTransform::UpdateRectAndNotify()
{
    if ((UpdateRect() & kRectChanged) == 0)
        return;
    UpdateChildRects(*this);
    MessageData none;
    SendEngineMessage(kOnRectTransformDimensionsChange, none);
}

void RectTransform::SendReapplyDrivenProperties()
{
    ComponentScriptServices* services = GetComponentScriptServices();
    if (services != nullptr && GetManagerFromContext(kScriptManagerSlot) != nullptr)
        services->SendReapplyDrivenProperties(*this);
}

RectTransform::RecordedPlacement RectTransform::RecordRectAndPosition()
{
    // Has to be taken before the parent changes, as CorrectAfterReparent compares the new
    // placement with it.
    return RecordedPlacement{GetRect(), GetPosition()};
}

void RectTransform::CorrectAfterReparent(const RecordedPlacement& recorded)
{
    // Works out the rectangle under the new parent first, so that the difference in size can be
    // measured.
    UpdateRect();
    // Keep the size the rectangle had under the old parent.
    m_SizeDelta.x += recorded.rect.width - m_Rect.width;
    m_SizeDelta.y += recorded.rect.height - m_Rect.height;
    // The new size can shift the pivot's offset, so the rectangle is brought up to date before the
    // position is read.
    UpdateRect();
    const Vector3f d = recorded.worldPosition - GetPosition();
    const Transform* space = GetParent() != nullptr ? GetParent() : this;
    const Matrix4x4f n = space->GetWorldToLocalMatrix();
    // Here d is a difference between two points, so the matrix's translation column is left out.
    m_AnchoredPosition.x += n.Get(0, 0) * d.x + n.Get(0, 1) * d.y + n.Get(0, 2) * d.z;
    m_AnchoredPosition.y += n.Get(1, 0) * d.x + n.Get(1, 1) * d.y + n.Get(1, 2) * d.z;
    UpdateRectAndNotify();
}

void RectTransform::OnTransformChanged(int mask)
{
    if ((mask & kParentChanged) != 0)
    {
        UpdateRectAndNotify();
        return;
    }
    // A position change that is neither engine bookkeeping nor a sibling move.
    if ((mask & (kPositionChanged | kEngineUpdateChanged | kSiblingOrderChanged)) == kPositionChanged)
    {
        // Adds the gap between the actual position and the expected pivot. With anchored position
        // and pivot at 10 and the transform moved to 25, the result is 25 + 10 - 10 = 25, and the
        // next UpdateRect finds the position already in place.
        const Vector3f pivot = PivotPointInParent(CalculateRectInParentSpace());
        SetAnchoredPosition(Vector2f(m_LocalPosition.x + m_AnchoredPosition.x - pivot.x, m_LocalPosition.y + m_AnchoredPosition.y - pivot.y));
    }
}

void RectTransform::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // The rectangle is not transferred, so it is derived here from the loaded inputs.
    UpdateRectAndNotify();
    SendReapplyDrivenProperties();
}

void RectTransform::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_AnchorMin = Vector2f(0.5f, 0.5f);
    m_AnchorMax = Vector2f(0.5f, 0.5f);
    m_AnchoredPosition = Vector2f(0.0f, 0.0f);
    m_SizeDelta = Vector2f(100.0f, 100.0f);
    m_Pivot = Vector2f(0.5f, 0.5f);
}

void RectTransform::Reset()
{
    Super::Reset();
    GameObject* gameObject = GetGameObjectPtr();
    Component* spriteRenderer = gameObject != nullptr ? gameObject->FindComponentExactClassID(kClassSpriteRenderer) : nullptr;
    if (spriteRenderer == nullptr)
        return;
    SpriteRectInfo sprite;
    // Without a query function, or when it fails, the size falls back to one unit each way and the
    // pivot is untouched.
    if (gSpriteQuery == nullptr || !gSpriteQuery(*spriteRenderer, sprite))
    {
        SetSizeDelta(Vector2f(1.0f, 1.0f));
        return;
    }
    // A sprite 200 pixels wide at 100 pixels per unit becomes 2 units wide.
    const float width = sprite.pixelWidth / sprite.pixelsToUnits;
    const float height = sprite.pixelHeight / sprite.pixelsToUnits;
    SetSizeDelta(Vector2f(width, height));
    // Both values are divisors below, so an empty sprite keeps the pivot it has.
    if (width == 0.0f || height == 0.0f)
        return;
    // The pivot sits where the sprite's own origin is.
    const Vector3f min = sprite.boundsNoFlip.GetMin();
    // With a width of 2 and a minimum of -1 the pivot is 0.5; with a minimum of 0 it is 0, the
    // left edge.
    SetPivot(Vector2f(-min.x / width, -min.y / height));
}

void RectTransform::ApplyNotificationMask(uint32_t)
{
    // The mask is ignored, so change messages stay on even when no component claims them.
    SetSendsTransformChanged(true);
}

void RectTransform::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    if (mode == kDeactivateRemoveComponent)
    {
        MessageData none;
        BroadcastEngineMessage(kOnRectTransformRemoved, none);
    }
    SendReapplyDrivenProperties();
}

void RectTransform::TakeOverLocalValues(const Transform& source)
{
    CopyLocalValues(source);
    // With equal anchors and no parent rectangle the pivot lands exactly on the anchored position,
    // so the next UpdateRect leaves the copied local position where it was.
    m_AnchoredPosition = Vector2f(source.GetLocalPosition().x, source.GetLocalPosition().y);
}
