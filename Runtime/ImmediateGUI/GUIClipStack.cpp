/*
 * Maps nested GUI rectangles to absolute ones and keeps the current event expressed in the
 * innermost of them. Begin captures the absolute mouse positions and seeds a huge bottom record.
 * Push, Pop and SetMatrix then change the records or the matrix and finish in Apply, which
 * recomputes mouse position, delta and visible rectangle from the captured values, so rounding
 * does not build up over many changes. For a repaint event Apply also loads viewport, projection
 * and view, and passes the visible rectangle to SetGUIClipRect. Push is refused until Begin has
 * run, and End puts the absolute values back into the event.
 */
#include "Runtime/ImmediateGUI/GUIClipStack.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// "_GUIClipTextureMatrix" in the device's built-in matrix table.
constexpr int kBuiltinMatrixGUIClipTexture = 13;

// One value shared by every GUIClipStack and written only by SetGUIClipRect; draw recorders get
// their clip from it.
Rectf s_GUIClipRect;

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

void RenderTargetSize(float& width, float& height)
{
    // An active render texture takes precedence over the screen. With neither, the size is 0 x 0,
    // which the caller takes as nothing to set up.
    if (RenderTexture* active = RenderTexture::GetActive())
    {
        width = float(active->GetWidth());
        height = float(active->GetHeight());
        return;
    }
    ScreenManager* screen = GetScreenManagerPtr();
    width = screen != nullptr ? float(screen->GetWidth()) : 0.0f;
    height = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
}

// The repaint's device set-up for one record: viewport, projection of the
// record's area through the GUI matrix, identity view, clip texture matrix.
void LoadRepaintProjection(const GUIClipRecord& record, const Matrix4x4f& matrix, const Rectf& visibleRect)
{
    if (!HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    const float w = std::max(record.screenRect.width, 0.0f);
    const float h = std::max(record.screenRect.height, 0.0f);
    float W = 0.0f, H = 0.0f;
    RenderTargetSize(W, H);
    // Both sizes are divisors below. Returning here also leaves the remembered clip rectangle as
    // it was.
    if (W <= 0.0f || H <= 0.0f)
        return;
    const Vector2f p = TransformGUIPoint(
        matrix, Vector2f(record.screenRect.x - record.renderOffset.x, record.screenRect.y - record.renderOffset.y));
    // K shrinks the record to its share of the target and moves it into place. With an identity
    // matrix, no offsets, one pixel per point, a record at x 100 with width 200 and a target 800
    // wide, the scale is 0.25 and the shift 25. Local x 0 goes to 25, an eighth of the projected
    // 200 and so pixel 100; local x 200 goes to 75, which is pixel 300.
    Matrix4x4f K = Identity();
    K[0] = w / W;
    K[5] = h / H;
    K[12] = w / W * p.x;
    K[13] = h / H * p.y;
    SetViewportFromRect(Rectf(0.0f, 0.0f, W, H));
    const Vector2f q = TransformGUIPoint(matrix, Vector2f(-record.scrollOffset.x, -record.scrollOffset.y));
    const float ql = w / W * q.x;
    const float qt = h / H * q.y;
    const float ppp = GetCurrentGUIState().pixelsPerPoint;
    // y grows downwards: the projection of the rectangle from qt down, with
    // its y axis turned over (top edge qt, bottom edge qt + height).
    Matrix4x4f ortho;
    MakeRectOrthoMatrix(Rectf(ql, qt, record.screenRect.width / ppp, record.screenRect.height / ppp), ortho);
    ortho.Get(1, 1) = -ortho.Get(1, 1);
    ortho.Get(1, 3) = -ortho.Get(1, 3);
    // Applied right to left: a point passes the GUI matrix first, then K, then the projection.
    device.SetProjectionMatrix(ortho * (K * matrix));
    device.SetViewMatrix(Identity());
    SetGUIClipRect(visibleRect);
}
}

Vector2f TransformGUIPoint(const Matrix4x4f& m, const Vector2f& point)
{
    const float w = m[3] * point.x + m[7] * point.y + m[15];
    // Written as a negated comparison so that a NaN divisor also ends in (0, 0).
    if (!(std::fabs(w) > 1e-7f))
        return Vector2f(0.0f, 0.0f);
    return Vector2f((m[0] * point.x + m[4] * point.y + m[12]) / w, (m[1] * point.x + m[5] * point.y + m[13]) / w);
}

Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& rect)
{
    // An empty side would divide by zero and give inf * 0 = NaN at its
    // origin; instead every point of that axis lands on texel 0, which is
    // transparent, so nothing draws.
    Matrix4x4f m = Identity();
    const bool wide = rect.width > 0.0f;
    const bool tall = rect.height > 0.0f;
    // For x 100 and width 200 the scale is 0.004375 and the offset 0.0625 - 0.4375 = -0.375, so
    // 100 maps to 0.0625 and 300 to 0.9375.
    m.Get(0, 0) = wide ? 0.875f / rect.width : 0.0f;
    m.Get(1, 1) = tall ? 0.875f / rect.height : 0.0f;
    m.Get(0, 3) = wide ? 0.0625f - rect.x * m.Get(0, 0) : 0.0f;
    m.Get(1, 3) = tall ? 0.0625f - rect.y * m.Get(1, 1) : 0.0f;
    m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    return m;
}

void SetGUIClipRect(const Rectf& rect)
{
    // Stored before the device check, so GetGUIClipRect answers correctly without a device too.
    s_GUIClipRect = rect;
    if (HasMainThreadGfxDevice())
        GetGfxDevice().GetBuiltinParamValues().matrices[kBuiltinMatrixGUIClipTexture] = MakeGUIClipTextureMatrix(rect);
}

const Rectf& GetGUIClipRect()
{
    return s_GUIClipRect;
}

GUIClipStack::GUIClipStack()
    : m_Matrix(Identity()), m_InverseMatrix(Identity()), m_AbsoluteMousePosition(0.0f, 0.0f),
      m_AbsoluteLastMousePosition(0.0f, 0.0f)
{
}

void GUIClipStack::Begin(InputEvent& event)
{
    m_AbsoluteMousePosition = event.mousePosition;
    m_AbsoluteLastMousePosition = event.mousePosition - event.delta;
    m_Matrix = Identity();
    m_InverseMatrix = Identity();
    m_Records.clear();
    GUIClipRecord bottom;
    // The origin of -10000 and the scroll offset of 10000 cancel out, so local coordinates in the
    // bottom record equal screen points. Its global offset stays zero to keep that 10000 out of
    // the children's sums.
    bottom.screenRect = Rectf(-10000.0f, -10000.0f, 40000.0f, 40000.0f);
    bottom.rect = bottom.screenRect;
    bottom.scrollOffset = Vector2f(10000.0f, 10000.0f);
    bottom.globalScrollOffset = Vector2f(0.0f, 0.0f);
    bottom.renderOffset = Vector2f(0.0f, 0.0f);
    m_Records.push_back(bottom);
    Apply(event, m_Records.back());
}

void GUIClipStack::Push(InputEvent& event, const Rectf& r, Vector2f scroll, Vector2f render, bool resetOffset)
{
    if (m_Records.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    // This reference points into the array and must not be used after the push_back below, which
    // may move the records.
    const GUIClipRecord& T = m_Records.back();
    float left = r.x + T.screenRect.x + T.scrollOffset.x;
    float top = r.y + T.screenRect.y + T.scrollOffset.y;
    float right = T.scrollOffset.x + T.screenRect.x + r.x + r.width;
    float bottom = T.scrollOffset.y + T.screenRect.y + r.y + r.height;
    // The part cut off at the left or top goes into the scroll offset, so the content does not
    // shift. A child at x -20 in an unscrolled parent at 100 starts at 80: left becomes 100 and
    // the scroll -20, and absolute 100 is then local 20.
    if (left < T.screenRect.x)
    {
        scroll.x += left - T.screenRect.x;
        left = T.screenRect.x;
    }
    if (top < T.screenRect.y)
    {
        scroll.y += top - T.screenRect.y;
        top = T.screenRect.y;
    }
    right = std::min(right, T.screenRect.x + T.screenRect.width);
    bottom = std::min(bottom, T.screenRect.y + T.screenRect.height);
    // A child wholly outside its parent gets size zero, never a negative one.
    const float width = std::max(left, right) - left;
    const float height = std::max(top, bottom) - top;

    GUIClipRecord record;
    record.rect = r;
    if (!resetOffset)
    {
        record.screenRect = Rectf(left, top, width, height);
        record.scrollOffset = scroll;
        record.globalScrollOffset = T.globalScrollOffset + scroll;
        record.renderOffset = T.renderOffset + render;
    }
    else
    {
        // The small addend keeps a scale of zero from dividing by zero. The caller's scroll offset
        // is replaced by the matrix's translation over its scale, and the area is resized about
        // its centre: at scale 2 a width of 200 becomes about 100 and left moves by about 50.
        const float sx = 1.0f / (m_Matrix[0] + 1e-6f);
        const float sy = 1.0f / (m_Matrix[5] + 1e-6f);
        scroll = Vector2f(m_Matrix[12] * sx, m_Matrix[13] * sy);
        record.screenRect = Rectf(left + width * (1.0f - sx) * 0.5f, top + height * (1.0f - sy) * 0.5f, width * sx, height * sy);
        record.scrollOffset = scroll;
        record.globalScrollOffset = T.globalScrollOffset + scroll;
        record.renderOffset = Vector2f(record.screenRect.x + scroll.x + render.x, record.screenRect.y + scroll.y + render.y);
    }
    m_Records.push_back(record);
    Apply(event, m_Records.back());
}

void GUIClipStack::Pop(InputEvent& event)
{
    // The bottom record can't be popped here; only End or Clear removes it.
    if (m_Records.size() < 2)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    m_Records.pop_back();
    Apply(event, m_Records.back());
}

void GUIClipStack::Apply(InputEvent& event, const GUIClipRecord& record)
{
    event.mousePosition = Unclip(m_AbsoluteMousePosition);
    // The hit test runs in absolute GUI points, with the matrix undone but origin and scroll not
    // yet subtracted.
    const Vector2f inside = TransformGUIPoint(m_InverseMatrix, m_AbsoluteMousePosition);
    m_MouseInsideClip = m_Records.back().screenRect.Contains(inside.x, inside.y);
    // A scroll wheel event keeps the delta it came with; for other types it becomes the movement
    // in local coordinates.
    if (event.type != kGUIEventScrollWheel)
        event.delta = event.mousePosition - Unclip(m_AbsoluteLastMousePosition);
    m_VisibleRect = Rectf(-record.scrollOffset.x, -record.scrollOffset.y, record.screenRect.width, record.screenRect.height);
    if (event.type == kGUIEventRepaint)
        LoadRepaintProjection(record, m_Matrix, m_VisibleRect);
}

Vector2f GUIClipStack::Unclip(const Vector2f& point) const
{
    if (m_Records.empty())
        return Vector2f(0.0f, 0.0f);
    const Vector2f v = TransformGUIPoint(m_InverseMatrix, point);
    const GUIClipRecord& top = m_Records.back();
    return Vector2f(v.x - top.screenRect.x - top.scrollOffset.x, v.y - top.screenRect.y - top.scrollOffset.y);
}

void GUIClipStack::SetMatrix(InputEvent& event, const Matrix4x4f& matrix)
{
    // Inverted into a local first, so a refused matrix leaves both members unchanged and still
    // matching.
    Matrix4x4f inverse;
    if (!InvertMatrix4x4(matrix, inverse))
    {
        ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by 0 on Z-axis?");
        return;
    }
    m_Matrix = matrix;
    m_InverseMatrix = inverse;
    if (!m_Records.empty())
        Apply(event, m_Records.back());
}

void GUIClipStack::End(InputEvent& event)
{
    // Used and ignored events skip the balance checks, so no error is logged for them whatever the
    // record count.
    if (event.type != kGUIEventIgnore && event.type != kGUIEventUsed)
    {
        if (m_Records.empty())
        {
            ErrorString("GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced)");
            return;
        }
        if (m_Records.size() > 1)
            ErrorString("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)");
    }
    if (!m_Records.empty())
        m_Records.pop_back();
    // Begin derived the last position as position minus delta, so this difference gives back the
    // original delta, for the scroll wheel as well.
    event.delta = m_AbsoluteMousePosition - m_AbsoluteLastMousePosition;
    event.mousePosition = m_AbsoluteMousePosition;
}
