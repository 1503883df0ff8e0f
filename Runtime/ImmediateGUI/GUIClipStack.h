#pragma once
// The nested clip rectangles of a running GUI pass, the GUI matrix and the
// mouse position in absolute screen points. Every change of the top record
// re-expresses the event's mouse position and delta in the top clip's
// coordinates; during repaint it also loads the device projection and the
// clip-texture matrix the GUI shaders cut drawing off with. Main thread only.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

struct InputEvent;

struct GUIClipRecord
{
    Rectf screenRect;   // absolute GUI points, cut to the parent's area
    Rectf rect;         // as pushed, relative to the parent
    Vector2f scrollOffset;
    Vector2f globalScrollOffset; // this record's and all its parents'
    Vector2f renderOffset;
};

class GUIClipStack
{
public:
    GUIClipStack();

    // Bracket one pass; End gives the caller its event back in screen points.
    void Begin(InputEvent& event);
    void End(InputEvent& event);
    // Offsets are copies: a corrected scroll offset does not flow back.
    void Push(InputEvent& event, const Rectf& rect, Vector2f scrollOffset, Vector2f renderOffset, bool resetOffset);
    void Pop(InputEvent& event);
    // A matrix without an inverse is refused with an error.
    void SetMatrix(InputEvent& event, const Matrix4x4f& matrix);
    // A screen point in the top record's coordinates; (0, 0) with no record.
    Vector2f Unclip(const Vector2f& point) const;
    void Clear() { m_Records.clear(); }

    int GetRecordCount() const { return int(m_Records.size()); }
    const GUIClipRecord& GetTop() const { return m_Records.back(); }
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    const Rectf& GetVisibleRect() const { return m_VisibleRect; }
    bool IsMouseInsideClip() const { return m_MouseInsideClip; }

private:
    void Apply(InputEvent& event, const GUIClipRecord& record);

    dynamic_array<GUIClipRecord, kMemEditorGui> m_Records;
    Matrix4x4f m_Matrix;
    Matrix4x4f m_InverseMatrix;
    Vector2f m_AbsoluteMousePosition;
    Vector2f m_AbsoluteLastMousePosition;
    Rectf m_VisibleRect;
    bool m_MouseInsideClip = false;
};

// A point through a matrix with its perspective divide (z = 0); (0, 0) when
// the divisor is below 1e-7.
Vector2f TransformGUIPoint(const Matrix4x4f& matrix, const Vector2f& point);

// The clip-texture matrix of a screen rectangle: its edges map to 1/16 and
// 15/16, the opaque texels of the 16 x 16 clip texture. An empty rectangle
// gives a finite matrix that sends every point onto a transparent texel.
Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& rect);
// Remembers the rectangle and loads its matrix into the device's built-in
// "_GUIClipTextureMatrix" (when a device exists).
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
