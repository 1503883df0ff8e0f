#pragma once
// The 2D world's queries: a 2D raycast, every crossing of a 3D ray with the
// 2D colliders, a point overlap and a circle cast. Every query keeps one hit
// per collider (the nearest), skips sensors while the settings' queries-hit-
// triggers switch is off, and keeps colliders whose layer is in the mask and
// whose world z lies within the depth range (given either way round; +-
// infinity are the largest floats). Distances of +infinity become 100000 and
// the reported fractions are scaled back to read as distances. Main thread.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Physics2D/Physics2DTypes.h"

typedef dynamic_array<RaycastHit2D, kMemTempAlloc> RaycastHits2D;
typedef dynamic_array<Collider2D*, kMemTempAlloc> Colliders2D;

// Hits along start + direction·distance, nearest first; writes at most limit.
// startInside (or the settings' queries-start-in-colliders) reports the
// colliders containing the start with fraction 0.
int Raycast2D(const Vector2f& start, const Vector2f& direction, int layerMask, bool startInside, RaycastHit2D* outHits,
              int limit, float distance, float minDepth, float maxDepth);
// Colliders whose plane z = collider z the ray crosses inside the collider,
// in the order the ray reaches the planes.
int IntersectRayAll(const Ray& ray, int layerMask, RaycastHits2D& out, float distance);
// Colliders containing the point, ascending by world z.
int OverlapPoint2D(const Vector2f& point, int layerMask, Colliders2D& out, float minDepth, float maxDepth);
// A circle of the radius swept along the direction; nearest first. Radii of
// at most 1e-4 find nothing.
int CircleCast2D(const Vector2f& start, const Vector2f& direction, int layerMask, RaycastHit2D* outHits, int limit,
                 float radius, float distance, float minDepth, float maxDepth);
