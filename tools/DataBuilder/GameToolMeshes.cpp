/*
 * Builds the tools' models in code from boxes, cylinders, cones and spheres, and lists them in a
 * table that is searched by name. A builder makes a shape collector with a fixed number of parts,
 * adds pieces to those parts and applies the result to the mesh, where each part becomes a
 * submesh. The photo print is the exception: it writes its four corners straight into the mesh, as
 * it needs texture coordinates. Part numbers tie the code together, because the table's names and
 * colours follow the same order as the builders' submeshes.
 */
#include "tools/DataBuilder/GameToolMeshes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Meshes/Mesh.h"

namespace
{
constexpr int kToolMeshTriangles = 0;
constexpr float kToolMeshPi = 3.14159265358979f;

// Turns anticlockwise in the xy plane with x to the right and y up, leaving z alone: 90 degrees
// takes +x to +y and +y to -x.
Vector3f ToolTurnZ(const Vector3f& v, float degrees)
{
    const float a = degrees * kToolMeshPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    return Vector3f(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

// Convex pieces in submeshes. Each triangle is turned to face away from the
// centre of its piece, so the pieces need no winding of their own.
class ToolShapeParts
{
public:
    // The number of submeshes is settled here. The part passed to the piece methods must be below
    // it, as nothing checks the index.
    explicit ToolShapeParts(size_t parts) : m_Parts(parts) {}

    // A box of `size` centred on `centre`, turned by `degrees` about z.
    void Box(size_t part, const Vector3f& centre, const Vector3f& size, float degrees = 0.0f)
    {
        const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
        for (int axis = 0; axis < 3; ++axis)
            for (float sign : {1.0f, -1.0f})
            {
                const Vector3f n = axes[axis] * sign;
                const Vector3f u = axes[(axis + 1) % 3];
                const Vector3f v = axes[(axis + 2) % 3];
                Vector3f corners[4];
                for (int corner = 0; corner < 4; ++corner)
                {
                    // Bit 0 of the corner moves along u and bit 1 along v, so the corners come in
                    // the order (-,-), (+,-), (-,+), (+,+). The Quad call passes 0, 1, 3, 2 to
                    // walk round the edge; counting straight up would cross the face.
                    const float a = (corner & 1) ? 0.5f : -0.5f;
                    const float b = (corner & 2) ? 0.5f : -0.5f;
                    const Vector3f local = n * 0.5f + u * a + v * b;
                    // Scaling comes before turning so that the size is measured along the box's
                    // own axes. The other way round a leaning box would be skewed.
                    corners[corner] = centre + ToolTurnZ(Scale(local, size), degrees);
                }
                Quad(part, centre, corners[0], corners[1], corners[3], corners[2]);
            }
    }

    // A cone or cylinder along +y from `base`: radius r0 at the base, r1 at
    // the top, height h; `axisDegrees` turns its axis about z (90: along -x),
    // `alongZ` lays it along -z instead.
    void Cylinder(size_t part, const Vector3f& base, float r0, float r1, float h, float axisDegrees = 0.0f,
                  bool alongZ = false, int segments = 14)
    {
        // The height is laid along -z before the turn about z, so with alongZ the turn only spins
        // the piece about its own axis.
        auto place = [&](float radius, float angle, float y) {
            Vector3f local(radius * std::cos(angle), y, radius * std::sin(angle));
            if (alongZ)
                local = Vector3f(local.x, local.z, -local.y);
            return base + ToolTurnZ(local, axisDegrees);
        };
        // The point halfway up the axis lies inside the piece, which is what the outward test in
        // Triangle needs.
        const Vector3f centre = place(0.0f, 0.0f, h * 0.5f);
        const Vector3f bottom = place(0.0f, 0.0f, 0.0f), top = place(0.0f, 0.0f, h);
        for (int s = 0; s < segments; ++s)
        {
            const float a0 = 2.0f * kToolMeshPi * float(s) / float(segments);
            const float a1 = 2.0f * kToolMeshPi * float(s + 1) / float(segments);
            const Vector3f b0 = place(r0, a0, 0.0f), b1 = place(r0, a1, 0.0f);
            const Vector3f t0 = place(r1, a0, h), t1 = place(r1, a1, h);
            Triangle(part, centre, bottom, b0, b1);
            // With r1 at 0 the upper circle shrinks to one point. A single triangle per segment
            // then closes the side, as a quad and a top cap would add triangles without area. At
            // 14 segments a cylinder takes 56 triangles and a cone 28.
            if (r1 > 0.0f)
            {
                Quad(part, centre, b0, b1, t1, t0);
                Triangle(part, centre, top, t0, t1);
            }
            else
                Triangle(part, centre, b0, b1, top);
        }
    }

    void Sphere(size_t part, const Vector3f& centre, float radius, int rings = 8, int segments = 12)
    {
        auto at = [&](int ring, int segment) {
            const float polar = kToolMeshPi * float(ring) / float(rings);
            const float around = 2.0f * kToolMeshPi * float(segment) / float(segments);
            return centre + Vector3f(std::sin(polar) * std::cos(around), std::cos(polar), std::sin(polar) * std::sin(around)) * radius;
        };
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s)
            {
                const Vector3f a = at(r, s), b = at(r, s + 1), c = at(r + 1, s), d = at(r + 1, s + 1);
                // At the first ring a and b are both the upper pole, and at the last c and d are
                // both the lower one, so the triangle that would have no area is left out in each
                // case. The default 8 rings and 12 segments give 168 triangles.
                if (r > 0)
                    Triangle(part, centre, a, b, c);
                if (r + 1 < rings)
                    Triangle(part, centre, b, d, c);
            }
    }

    // A flat ring in the xy plane, `depth` thick, of short boxes.
    void Ring(size_t part, const Vector3f& centre, float outer, float inner, float depth, int segments = 12)
    {
        const float middle = 0.5f * (outer + inner);
        const float width = outer - inner;
        // The boxes are 15% longer than their share of the middle circle, so neighbours overlap
        // and leave no gaps at the outer edge. For the scissors' rings the middle radius is 0.018
        // and a box is about 0.0108 long.
        const float length = 2.0f * kToolMeshPi * middle / float(segments) * 1.15f;
        for (int s = 0; s < segments; ++s)
        {
            // Turning a box by its own place on the circle keeps its width radial. Each box is
            // wound about its own centre, which lets a ring with a hole be built although the
            // outward test only suits convex pieces.
            const float degrees = 360.0f * float(s) / float(segments);
            const Vector3f at = centre + ToolTurnZ(Vector3f(middle, 0, 0), degrees);
            Box(part, at, Vector3f(width, length, depth), degrees);
        }
    }

    void Apply(Mesh& mesh) const
    {
        // The vertices go in before the indices that refer to them, and the submesh count before
        // the submeshes are filled. Normals and bounds come last because they are worked out from
        // both.
        mesh.SetVertices(m_Positions.data(), uint32_t(m_Positions.size()));
        mesh.SetSubMeshCount(uint32_t(m_Parts.size()), false);
        for (size_t part = 0; part < m_Parts.size(); ++part)
            mesh.SetIndices(m_Parts[part].data(), uint32_t(m_Parts[part].size()), uint32_t(part), kToolMeshTriangles, false);
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();
    }

private:
    static Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }

    // Wound so that the face's normal (b - a) x (c - a) points away from the
    // piece's centre, the engine's front face for a convex piece.
    void Triangle(size_t part, const Vector3f& pieceCentre, const Vector3f& a, const Vector3f& b, const Vector3f& c)
    {
        const Vector3f normal = Cross(b - a, c - a);
        // The direction from the piece's centre to the triangle's middle decides the side. About
        // the origin, (0,0,1), (1,0,1), (0,1,1) has the normal (0,0,1) and a dot product of 1, so
        // it is kept; given with b and c exchanged it yields -1 and is swapped back.
        const bool outward = Dot(normal, (a + b + c) * (1.0f / 3.0f) - pieceCentre) >= 0.0f;
        // Every triangle adds three vertices of its own, even where corners coincide, so
        // neighbouring faces do not share a vertex or its normal.
        const uint32_t first = uint32_t(m_Positions.size());
        m_Positions.push_back(a);
        m_Positions.push_back(outward ? b : c);
        m_Positions.push_back(outward ? c : b);
        m_Parts[part].insert(m_Parts[part].end(), {first, first + 1, first + 2});
    }

    // The corners must follow the edge of the face in either direction, since the split runs along
    // the diagonal from a to c.
    void Quad(size_t part, const Vector3f& pieceCentre, const Vector3f& a, const Vector3f& b, const Vector3f& c,
              const Vector3f& d)
    {
        Triangle(part, pieceCentre, a, b, c);
        Triangle(part, pieceCentre, a, c, d);
    }

    // One vertex list serves all parts; the index lists below count from its start, not from the
    // start of their part.
    std::vector<Vector3f> m_Positions;
    std::vector<std::vector<uint32_t>> m_Parts;
};
} // namespace

void BuildCombMesh(Mesh& mesh)
{
    ToolShapeParts shape(1);
    shape.Box(0, Vector3f(0, 0.07f, 0), Vector3f(0.16f, 0.03f, 0.012f));
    // Twelve teeth spaced 0.01336 apart run from x -0.0735 to about 0.0735, even about the middle.
    // Their tops meet the spine's lower edge at y 0.055 and their tips end at 0.005, the height in
    // the comb's table entry.
    for (int tooth = 0; tooth < 12; ++tooth)
        shape.Box(0, Vector3f(-0.0735f + 0.01336f * float(tooth), 0.03f, 0), Vector3f(0.006f, 0.05f, 0.009f));
    shape.Apply(mesh);
}

void BuildScissorsMesh(Mesh& mesh)
{
    ToolShapeParts shape(3);
    // Blades, shanks and screw are all placed from this point, so moving it moves the whole tool.
    // A blade reaches from 0.005 below it to 0.089 above, measured along its lean.
    const Vector3f pivot(0, 0.072f, 0);
    // The blades cross at the pivot, their tips apart.
    for (float lean : {12.0f, -12.0f})
        shape.Box(0, pivot + ToolTurnZ(Vector3f(0, 0.042f, 0), lean), Vector3f(0.011f, 0.094f, 0.005f), lean);
    for (float side : {-1.0f, 1.0f})
    {
        // The ring centres lie 0.027 to either side and the outer radius is 0.023, which leaves a
        // gap of 0.008 between the rings.
        const Vector3f ring = pivot + Vector3f(side * 0.027f, -0.044f, 0);
        shape.Ring(1, ring, 0.023f, 0.013f, 0.008f);
        // The shank from the pivot down to its ring.
        const Vector3f toRing = ring + Vector3f(0, 0.018f, 0) - pivot;
        // The angle that turns +y onto toRing, given the sense of ToolTurnZ. For the right ring
        // toRing is (0.027, -0.026), so the lean is about -134 degrees and the shank about 0.037
        // long. The 0.018 added above is the middle radius of the ring, so the shank ends inside
        // its band.
        const float lean = std::atan2(-toRing.x, toRing.y) * 180.0f / kToolMeshPi;
        shape.Box(1, pivot + toRing * 0.5f, Vector3f(0.009f, std::sqrt(Dot(toRing, toRing)), 0.008f), lean);
    }
    // The screw runs from z 0.006 to -0.01 and so shows on both faces of the thinner blades and
    // rings.
    shape.Cylinder(2, pivot + Vector3f(0, 0, 0.006f), 0.006f, 0.006f, 0.016f, 0.0f, true);
    shape.Apply(mesh);
}

void BuildBrushMesh(Mesh& mesh)
{
    ToolShapeParts shape(3);
    shape.Box(0, Vector3f(0, 0.045f, 0), Vector3f(0.022f, 0.09f, 0.02f));
    shape.Box(1, Vector3f(0, 0.125f, 0), Vector3f(0.04f, 0.075f, 0.026f));
    // The bristles start at x 0.019, just inside the head's side at 0.02, and end at 0.045. The
    // rows span y 0.095 to 0.155, so the table's point (0.045, 0.125) lies at the middle of their
    // tips.
    for (int row = 0; row < 6; ++row)
        shape.Box(2, Vector3f(0.032f, 0.095f + 0.012f * float(row), 0), Vector3f(0.026f, 0.004f, 0.012f));
    shape.Apply(mesh);
}

void BuildSprayBottleMesh(Mesh& mesh)
{
    ToolShapeParts shape(3);
    shape.Cylinder(0, Vector3f(0, 0, 0), 0.028f, 0.028f, 0.085f);
    shape.Cylinder(0, Vector3f(0, 0.085f, 0), 0.024f, 0.012f, 0.012f);
    shape.Box(1, Vector3f(-0.008f, 0.108f, 0), Vector3f(0.05f, 0.024f, 0.026f));
    // The trigger under the head, leaning towards the nozzle.
    shape.Box(1, Vector3f(-0.024f, 0.086f, 0), Vector3f(0.008f, 0.03f, 0.014f), -20.0f);
    // The nozzle points along -x and overlaps the head slightly; its front at x -0.044 is just
    // short of the table's point at -0.045.
    shape.Box(2, Vector3f(-0.038f, 0.11f, 0), Vector3f(0.012f, 0.012f, 0.014f));
    shape.Apply(mesh);
}

void BuildDyeBottleMesh(Mesh& mesh)
{
    ToolShapeParts shape(3);
    // The pieces are stacked, each base at the height where the one below ends: 0.08, 0.092 and
    // 0.106. A changed height has to be carried into all the bases above it and into the table's
    // point, which is the tip at 0.142.
    shape.Cylinder(0, Vector3f(0, 0, 0), 0.026f, 0.026f, 0.08f);
    shape.Cylinder(0, Vector3f(0, 0.08f, 0), 0.026f, 0.016f, 0.012f);
    shape.Cylinder(1, Vector3f(0, 0.092f, 0), 0.018f, 0.018f, 0.014f);
    shape.Cylinder(2, Vector3f(0, 0.106f, 0), 0.01f, 0.0f, 0.036f);
    shape.Apply(mesh);
}

void BuildCameraMesh(Mesh& mesh)
{
    ToolShapeParts shape(4);
    shape.Box(0, Vector3f(0, 0.042f, 0), Vector3f(0.13f, 0.07f, 0.05f));
    shape.Box(0, Vector3f(-0.025f, 0.084f, 0), Vector3f(0.045f, 0.016f, 0.04f));
    // The camera looks along -z: the lens starts at the body's front face, z -0.025, and the
    // smaller disc after it starts where the lens ends, at -0.045. That disc is in part 0 and so
    // takes the body's colour.
    shape.Cylinder(1, Vector3f(0.005f, 0.042f, -0.025f), 0.027f, 0.027f, 0.02f, 0.0f, true);
    shape.Cylinder(0, Vector3f(0.005f, 0.042f, -0.045f), 0.017f, 0.017f, 0.004f, 0.0f, true);
    shape.Box(2, Vector3f(0.042f, 0.066f, -0.026f), Vector3f(0.026f, 0.013f, 0.004f));
    shape.Box(3, Vector3f(0.04f, 0.081f, 0), Vector3f(0.018f, 0.008f, 0.018f));
    shape.Apply(mesh);
}

void BuildTrayMesh(Mesh& mesh)
{
    ToolShapeParts shape(4);
    shape.Box(0, Vector3f(0, 0.01f, 0), Vector3f(0.15f, 0.02f, 0.06f));
    shape.Box(0, Vector3f(0, 0.026f, 0.026f), Vector3f(0.15f, 0.032f, 0.008f));
    shape.Box(1, Vector3f(-0.048f, 0.032f, -0.004f), Vector3f(0.034f, 0.016f, 0.02f));
    for (float lean : {35.0f, -35.0f})
        shape.Box(2, Vector3f(lean > 0 ? -0.009f : 0.009f, 0.036f, -0.004f), Vector3f(0.02f, 0.014f, 0.012f), lean);
    // Five petals 72 degrees apart on a circle of radius 0.011. Neighbouring centres are about
    // 0.013 apart, less than two sphere radii, so the petals merge into one flower.
    for (int petal = 0; petal < 5; ++petal)
        shape.Sphere(3, Vector3f(0.048f, 0.04f, -0.004f) + ToolTurnZ(Vector3f(0, 0.011f, 0), 72.0f * float(petal)), 0.008f, 6, 8);
    shape.Apply(mesh);
}

void BuildDotWandMesh(Mesh& mesh)
{
    ToolShapeParts shape(3);
    shape.Cylinder(0, Vector3f(0, 0, 0), 0.006f, 0.005f, 0.11f);
    // The ball's lowest point is at y 0.108, so the stick's end at 0.11 sits inside it.
    shape.Sphere(1, Vector3f(0, 0.125f, 0), 0.017f);
    const Vector3f dots[] = {Vector3f(-0.032f, 0.14f, 0), Vector3f(0.03f, 0.146f, 0), Vector3f(0.002f, 0.166f, 0)};
    for (const Vector3f& dot : dots)
        shape.Sphere(2, dot, 0.007f, 6, 8);
    shape.Apply(mesh);
}

void BuildPhotoPrintMesh(Mesh& mesh)
{
    // A unit square about the origin, left for its user to scale. The outward test of
    // ToolShapeParts would give 0 for a flat card, so winding and normals are written by hand, and
    // both must face -z.
    const Vector3f positions[] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
    const Vector3f normals[] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
    const ColorRGBA32 white[] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
                                 ColorRGBA32(255, 255, 255, 255)};
    const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Clockwise as seen from -z.
    const uint16_t triangles[] = {0, 2, 1, 0, 3, 2};
    mesh.SetVertices(positions, 4);
    mesh.SetNormals(normals, 4);
    mesh.SetColors32(white, 4);
    mesh.SetUVs(0, uv, 2, 4);
    mesh.SetSubMeshCount(1, false);
    mesh.SetIndices(triangles, 6, 0, kToolMeshTriangles, true);
    mesh.RecalculateBounds();
}

// A row gives the name, the builder, the number of parts, a name and a colour for each part, and a
// point on the model. The number must equal the one its builder passes to ToolShapeParts, and the
// names and colours must keep the submesh order: in the camera, part 2 is the flash.
const ToolModel kToolModels[] = {
    {"Comb", &BuildCombMesh, 1, {"Comb Body"}, {ColorRGBAf(0.95f, 0.8f, 0.3f, 1)}, Vector3f(0, 0.005f, 0)},
    {"Scissors", &BuildScissorsMesh, 3, {"Scissors Blades", "Scissors Rings", "Scissors Screw"},
     {ColorRGBAf(0.78f, 0.8f, 0.84f, 1), ColorRGBAf(0.95f, 0.35f, 0.3f, 1), ColorRGBAf(0.25f, 0.25f, 0.3f, 1)},
     Vector3f(0, 0.155f, 0)},
    {"Brush", &BuildBrushMesh, 3, {"Brush Handle", "Brush Head", "Brush Bristles"},
     {ColorRGBAf(0.35f, 0.75f, 0.4f, 1), ColorRGBAf(0.7f, 0.5f, 0.3f, 1), ColorRGBAf(0.98f, 0.96f, 0.9f, 1)},
     Vector3f(0.045f, 0.125f, 0)},
    {"Spray Bottle", &BuildSprayBottleMesh, 3, {"Spray Bottle Body", "Spray Bottle Head", "Spray Bottle Nozzle"},
     {ColorRGBAf(0.45f, 0.7f, 0.95f, 1), ColorRGBAf(0.97f, 0.97f, 0.97f, 1), ColorRGBAf(0.2f, 0.25f, 0.35f, 1)},
     Vector3f(-0.045f, 0.11f, 0)},
    {"Dye Bottle", &BuildDyeBottleMesh, 3, {"Dye Bottle Body", "Dye Bottle Cap", "Dye Bottle Tip"},
     {ColorRGBAf(0.75f, 0.2f, 0.45f, 1), ColorRGBAf(0.97f, 0.97f, 0.97f, 1), ColorRGBAf(0.3f, 0.15f, 0.25f, 1)},
     Vector3f(0, 0.142f, 0)},
    {"Camera", &BuildCameraMesh, 4, {"Camera Body", "Camera Lens", "Camera Flash", "Camera Button"},
     {ColorRGBAf(0.25f, 0.3f, 0.4f, 1), ColorRGBAf(0.1f, 0.1f, 0.12f, 1), ColorRGBAf(0.98f, 0.98f, 0.9f, 1),
      ColorRGBAf(0.9f, 0.25f, 0.25f, 1)},
     Vector3f(0, 0.042f, 0)},
    {"Tray", &BuildTrayMesh, 4, {"Tray Board", "Tray Clip", "Tray Bow", "Tray Flower"},
     {ColorRGBAf(1, 0.8f, 0.88f, 1), ColorRGBAf(1, 0.4f, 0.7f, 1), ColorRGBAf(0.9f, 0.2f, 0.3f, 1), ColorRGBAf(1, 0.9f, 0.3f, 1)},
     Vector3f(0, 0.03f, 0)},
    {"Dot Wand", &BuildDotWandMesh, 3, {"Dot Wand Stick", "Dot Wand Ball", "Dot Wand Dots"},
     {ColorRGBAf(0.97f, 0.97f, 0.97f, 1), ColorRGBAf(1, 0.45f, 0.75f, 1), ColorRGBAf(1, 0.85f, 0.2f, 1)},
     Vector3f(0, 0.125f, 0)},
};
const size_t kToolModelCount = sizeof(kToolModels) / sizeof(kToolModels[0]);

// Compares whole names with case and returns the first match, or null when there is none. The
// result points into the static table, so the caller must not free it; the name itself must not be
// null.
const ToolModel* FindToolModel(const char* name)
{
    for (const ToolModel& model : kToolModels)
        if (std::strcmp(model.name, name) == 0)
            return &model;
    return nullptr;
}
