#pragma once
// View-volume helpers for cameras, lights and shadows. Corner order of a
// view volume: clip-space (-1,-1,-1), (+1,-1,-1), (+1,+1,-1), (-1,+1,-1),
// then the same four at z = +1 (near face counter-clockwise from
// bottom-left, then the far face).
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Sphere.h"

// Six planes of a projection or world-to-clip matrix, normalised, facing
// inwards, in the order left, right, bottom, top, near, far.
void ExtractProjectionPlanes(const Matrix4x4f& m, Plane out[6]);

// Corners of the view volume from a clip-to-world matrix; a corner whose w
// is within 1e-7 of zero becomes the origin.
void GetFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f out[8]);
// Slice between near fraction a and far fraction b of the depth.
void InterpolateFrustumCorners(const Vector3f in[8], float a, float b, Vector3f out[8]);
// Bounding sphere from corners 0, 3, 5 and 7.
Sphere CalculateFrustumBoundingSphere(const Vector3f corners[8]);
// Sphere through four points. Coplanar points have none: then false and the
// sphere around their centroid that reaches the farthest point.
bool CalculateSphereFrom4Points(const Vector3f points[4], Vector3f& center, float& radius);
// Apex (m's translation) and the four base corners at depth a with
// half-size a / b, transformed by m.
void ComputePyramidPoints(const Matrix4x4f& m, float a, float b, Vector3f out[5]);

// Clips a convex polygon by the plane, keeping n . p + d >= 0. out needs
// room for 2 * vertexCount vertices; every new intersection is also
// appended to caps (room for vertexCount more) and capCount advanced.
// False (outCount 0) when nothing is left or vertexCount < 3.
bool ClipPolygonByPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, Vector3f* out, int& outCount,
                        Vector3f* caps, int& capCount);
// Point of segment ab on the plane; false when ab is nearly parallel
// (|n . (b - a)| <= 1e-6) or the crossing lies outside the segment.
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& out);
// Polygons (packed vertices, one vertex count per polygon) clipped by the
// plane, projected by m (division by w) and added to bounds; x and y of the
// result are clamped to [-1, 1].
void CalculateClippedPolygonsBounds(const Vector3f* vertices, const uint8_t* polygonSizes, int polygonCount,
                                    const Plane& plane, const Matrix4x4f& m, MinMaxAABB& bounds);
// The view volume cut by box, each surviving vertex followed by where it
// leaves the box when pushed against lightDirection. Appends to out.
void CalculateBoxClippedExtrudedPoints(const Vector3f corners[8], const Vector3f& lightDirection, const MinMaxAABB& box,
                                       dynamic_array<Vector3f, kMemShadow>& out);
