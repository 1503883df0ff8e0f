/*
 * Answers point, ray and circle queries against the Box2D world and turns fixtures back into
 * colliders. Each entry point tidies its arguments, then runs a callback object that Box2D feeds
 * with fixtures; all of these pass through one shared filter before they count. Rays take an exact
 * hit per fixture, while the circle cast first gathers fixtures from a swept box and measures them
 * afterwards. The 3D ray query reuses the 2D raycast on the ray's projection and then checks each
 * collider's own depth plane. Callback objects hold references to the caller's result arrays, so
 * the arrays must outlive them.
 */
#include "Runtime/Physics2D/Physics2DQueries.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_time_of_impact.h>
#include <box2d/b2_world.h>

#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"

namespace
{
// Stands in for an infinite distance and is also the factor that turns fractions back into
// distances in CopyHits, so both uses must share one value.
const float kInfiniteDistance = 100000.0f;
// Compared with squared lengths: a segment shorter than about 1.2e-7 counts as a point.
const float kMinimumSquaredLength = 1.4210855e-14f; // 2^-46

// Inclusive at both ends, with minimum not above maximum once PrepareDepthRange has run.
struct DepthRange
{
    float minimum, maximum;
};

// Accepts the bounds in either order: (5, -5) becomes (-5, 5). Infinities passed the wrong way
// round are just swapped and still admit every finite z. A NaN bound survives and makes the
// comparisons in PassesFilter fail, so nothing is found.
DepthRange PrepareDepthRange(float minimum, float maximum)
{
    if (minimum == -INFINITY)
        minimum = -FLT_MAX;
    if (maximum == INFINITY)
        maximum = FLT_MAX;
    if (!(minimum < maximum))
        std::swap(minimum, maximum);
    return DepthRange{minimum, maximum};
}

// A collider without a game object or transform counts as lying at z 0, which lets the sort
// comparisons call this without checks of their own.
float WorldZ(const Collider2D& collider)
{
    GameObject* gameObject = collider.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    return transform != nullptr ? transform->GetPosition().z : 0.0f;
}

// Read from the settings on each call, so a change takes effect at the next query. Without a
// settings object the answer is true.
bool QueriesHitTriggers()
{
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    return settings == nullptr || settings->m_QueriesHitTriggers;
}

bool QueriesStartInColliders()
{
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    return settings == nullptr || settings->m_QueriesStartInColliders;
}

// The filter every query applies to the fixtures it meets.
bool PassesFilter(b2Fixture* fixture, int layerMask, const DepthRange& depth)
{
    // The cheapest test comes first, before the collider and its transform are looked up.
    if (fixture->IsSensor() && !QueriesHitTriggers())
        return false;
    Collider2D* collider = GetCollider2DOfFixture(fixture);
    GameObject* gameObject = collider != nullptr ? collider->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr)
        return false;
    // The unsigned shift keeps layer 31 well defined. Layer 5 tests bit 0x20, and a mask of -1
    // admits all 32 layers.
    if ((static_cast<uint32_t>(layerMask) & (1u << gameObject->GetLayer())) == 0)
        return false;
    const float z = WorldZ(*collider);
    // Both ends are included, so a range such as (2, 2) still finds colliders at exactly z 2.
    return z >= depth.minimum && z <= depth.maximum;
}

// A zero vector stays zero instead of being divided by its length. A raycast with such a direction
// has no extent and can report just the colliders at its start.
Vector2f Normalized(const Vector2f& v)
{
    const float length = Magnitude(v);
    return length > 0.0f ? v / length : Vector2f(0.0f, 0.0f);
}

// Box2D calls this for fixtures whose broad-phase box meets the query box. Those boxes are larger
// than the shapes, so TestPoint has to make the final decision.
class OverlapPointQuery2D : public b2QueryCallback
{
public:
    OverlapPointQuery2D(const Vector2f& point, int layerMask, const DepthRange& depth, Colliders2D& results)
        : m_Point(point), m_LayerMask(layerMask), m_Depth(depth), m_Results(results)
    {
    }
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (!PassesFilter(fixture, m_LayerMask, m_Depth))
            return true;
        Collider2D* collider = GetCollider2DOfFixture(fixture);
        // A collider may own several fixtures but is listed once. Looking it up first also saves
        // the exact test for its remaining fixtures.
        if (std::find(m_Results.begin(), m_Results.end(), collider) != m_Results.end())
            return true;
        // Box2D edges and chains have no interior and answer false here, so colliders made just of
        // them are not found by a point.
        if (fixture->TestPoint(b2Vec2(m_Point.x, m_Point.y)))
            m_Results.push_back(collider);
        // Returning false would end the query at this fixture and lose overlapping colliders
        // behind it.
        return true;
    }

private:
    Vector2f m_Point;
    int m_LayerMask;
    DepthRange m_Depth;
    Colliders2D& m_Results;
};

// Shared by the public point query and by the raycast, which uses it to find colliders around its
// start.
int OverlapPointInRange(const Vector2f& point, int layerMask, Colliders2D& out, const DepthRange& depth)
{
    // Cleared before the world check, so a caller reusing its array sees no stale colliders when
    // there is no world.
    out.clear();
    b2World* world = GetBox2DWorld();
    if (world == nullptr)
        return 0;
    OverlapPointQuery2D query(point, layerMask, depth, out);
    b2AABB box;
    // A box of zero size is enough, because Box2D's overlap test counts touching bounds.
    box.lowerBound = box.upperBound = b2Vec2(point.x, point.y);
    world->QueryAABB(&query, box);
    // The broad phase reports in no useful order. Colliders at the same z keep the order in which
    // they were reported.
    std::stable_sort(out.begin(), out.end(), [](Collider2D* a, Collider2D* b) { return WorldZ(*a) < WorldZ(*b); });
    return static_cast<int>(out.size());
}

// Collects hits from two sources: colliders that contain the start, found by a point overlap, and
// fixtures that Box2D reports along the segment. Both go into one array with one entry per
// collider. Run does not clear that array, so callers hand in an empty one.
class Raycast2DQuery : public b2RayCastCallback
{
public:
    Raycast2DQuery(int layerMask, const DepthRange& depth, const Vector2f& start, const Vector2f& end, RaycastHits2D& results)
        : m_LayerMask(layerMask), m_Depth(depth), m_Start(start), m_End(end), m_Results(results)
    {
    }

    int Run(bool startInside)
    {
        const float lengthSquared = SqrMagnitude(m_End - m_Start);
        const bool hasLength = lengthSquared > kMinimumSquaredLength;
        // Either the caller or the settings can ask for start overlaps. They must be added before
        // the ray is cast: their fraction 0 then blocks any later crossing of the same collider
        // from replacing them.
        if (startInside || QueriesStartInColliders())
        {
            Colliders2D inside;
            OverlapPointInRange(m_Start, m_LayerMask, inside, m_Depth);
            // There is no surface at the start point, so the normal points back along the ray, or
            // is zero when the ray has no length.
            const Vector2f normal = hasLength ? Normalized(m_Start - m_End) : Vector2f(0.0f, 0.0f);
            for (Collider2D* collider : inside)
                m_Results.push_back(RaycastHit2D{m_Start, m_Start, normal, 0.0f, 0.0f, collider});
        }
        b2World* world = GetBox2DWorld();
        // Box2D asserts that a ray has a length above zero, so a point-like segment stops at the
        // overlaps found above.
        if (hasLength && world != nullptr)
            world->RayCast(this, b2Vec2(m_Start.x, m_Start.y), b2Vec2(m_End.x, m_End.y));
        // Box2D walks its tree, not the ray, so hits arrive unordered. The stable sort keeps start
        // overlaps in their ascending z order, since they share fraction 0.
        std::stable_sort(m_Results.begin(), m_Results.end(),
                         [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.fraction < b.fraction; });
        return static_cast<int>(m_Results.size());
    }

    // The return value steers Box2D: -1 ignores the fixture, 0 would stop the ray, a fraction
    // would shorten it to that point, and 1 carries on at full length.
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        if (!PassesFilter(fixture, m_LayerMask, m_Depth))
            return -1.0f;
        Collider2D* collider = GetCollider2DOfFixture(fixture);
        const Vector2f p(point.x, point.y);
        const float distance = fraction > 0.0f ? Magnitude(p - m_Start) : 0.0f;
        for (RaycastHit2D& hit : m_Results)
        {
            if (hit.collider != collider)
                continue;
            // Keeps the nearest crossing of a collider with several fixtures or chain segments:
            // crossings at 0.6 and then 0.25 leave one hit at 0.25, in the same array slot.
            if (fraction < hit.fraction)
            {
                hit.point = hit.centroid = p;
                hit.normal = Vector2f(normal.x, normal.y);
                hit.distance = distance;
                hit.fraction = fraction;
            }
            return 1.0f;
        }
        m_Results.push_back(RaycastHit2D{p, p, Vector2f(normal.x, normal.y), distance, fraction, collider});
        return 1.0f; // every fixture along the segment
    }

private:
    int m_LayerMask;
    DepthRange m_Depth;
    Vector2f m_Start, m_End;
    RaycastHits2D& m_Results;
};

// One fixture the swept box met.
struct CastCandidate
{
    b2Fixture* fixture;
    // Stays -1 until a child shape is hit; Run drops candidates that still have -1 after the exact
    // test.
    int32_t childIndex;
    float fraction;
    float distance;
    Vector2f centroid;
    b2Rot rotation;
    b2Transform bodyTransform;
};

// Sweeps a convex shape from start to end without turning it. Run gathers fixtures near the path,
// finds the earliest contact of each, sorts them by fraction and then builds contact points. A
// subclass supplies the shape and the matching manifold function, and must keep the shape alive
// while Run works.
class Cast2DQueryBase : public b2QueryCallback
{
public:
    Cast2DQueryBase(const Vector2f& start, const Vector2f& end, float angle, int layerMask, const DepthRange& depth,
                    RaycastHits2D& results)
        : m_Start(start), m_End(end), m_Angle(angle), m_LayerMask(layerMask), m_Depth(depth), m_Results(results)
    {
    }
    ~Cast2DQueryBase() override = default;

    bool ReportFixture(b2Fixture* fixture) override
    {
        // Just gathers; the exact tests wait until the tree query is over. The values -1 and
        // FLT_MAX mark a fixture not yet hit.
        if (PassesFilter(fixture, m_LayerMask, m_Depth))
            m_Candidates.push_back(CastCandidate{fixture, -1, FLT_MAX, 0.0f, Vector2f(0.0f, 0.0f), b2Rot(0.0f), fixture->GetBody()->GetTransform()});
        return true;
    }

    int Run(bool startInside)
    {
        // Has to come before the world query, which needs the swept box. It cannot move to the
        // constructor, because it calls the virtual CastShape and the subclass does not exist yet
        // at that point.
        Prepare();
        m_Results.clear();
        m_Candidates.clear();
        b2World* world = GetBox2DWorld();
        if (world == nullptr)
            return 0;
        world->QueryAABB(this, m_SweptBox);
        const bool inside = startInside || QueriesStartInColliders();
        b2DistanceProxy castProxy;
        castProxy.Set(m_CastShape, 0);
        for (size_t c = 0; c < m_Candidates.size();)
        {
            CastCandidate& candidate = m_Candidates[c];
            const b2Shape* shape = candidate.fixture->GetShape();
            const b2Body* body = candidate.fixture->GetBody();
            // Upper end of the search, lowered to the nearest hit so far. After child 0 is hit at
            // 0.4, child 1 is searched over 0 to 0.4 only, so a later hit cannot be farther than
            // an earlier one.
            float maximum = 1.0f;
            for (int child = 0; child < shape->GetChildCount(); ++child)
            {
                // A proxy points at the shape's vertices, or for a chain child at a buffer inside
                // the proxy itself, so target must outlive the copies made of it below.
                b2DistanceProxy target;
                target.Set(shape, child);
                float hitFraction = -1.0f;
                // Tests the start pose by plain distance, so a shape already touching there is
                // reported with fraction 0 and needs no sweep.
                if (inside)
                {
                    b2DistanceInput input;
                    input.proxyA = castProxy;
                    input.proxyB = target;
                    input.transformA = m_StartTransform;
                    input.transformB = body->GetTransform();
                    input.useRadii = true;
                    b2SimplexCache cache;
                    // b2Distance reads the cache as a starting guess; a count of 0 tells it there
                    // is none.
                    cache.count = 0;
                    b2DistanceOutput output;
                    b2Distance(&output, &cache, &input);
                    // The small tolerance lets shapes that just touch at the start count as
                    // overlapping despite rounding.
                    if (output.distance <= 2.5e-5f)
                        hitFraction = 0.0f;
                }
                if (hitFraction < 0.0f)
                {
                    b2TOIInput input;
                    input.proxyA = castProxy;
                    input.proxyB = target;
                    input.sweepA = m_Sweep;
                    // The target stands still during the sweep, so its start and end poses are
                    // equal. A Box2D sweep moves the centre of mass, so the world centre has to be
                    // paired with the local centre to give back the body's position.
                    input.sweepB.localCenter = body->GetLocalCenter();
                    input.sweepB.c0 = input.sweepB.c = body->GetWorldCenter();
                    input.sweepB.a0 = input.sweepB.a = body->GetAngle();
                    input.sweepB.alpha0 = 0.0f;
                    input.tMax = maximum;
                    b2TOIOutput output;
                    b2TimeOfImpact(&output, &input);
                    // Separated and failed results are misses. An initial overlap counts only if
                    // start overlaps were asked for.
                    if (output.state == b2TOIOutput::e_touching || (inside && output.state == b2TOIOutput::e_overlapped))
                        hitFraction = output.t;
                }
                if (hitFraction < 0.0f)
                    continue;
                // The fraction maps straight to a place on the path: from (0, 0) to (10, 0), a hit
                // at 0.3 puts the centre at (3, 0) and the distance at 3.
                const Vector2f centre = m_Start + (m_End - m_Start) * hitFraction;
                candidate.fraction = hitFraction;
                candidate.centroid = centre;
                candidate.distance = Magnitude(centre - m_Start);
                candidate.rotation = b2Rot(m_Angle);
                candidate.childIndex = child;
                maximum = hitFraction;
            }
            if (candidate.childIndex < 0)
            {
                // The next candidate slides into this index, so c must not advance. The candidate
                // reference is stale from here on.
                m_Candidates.erase(m_Candidates.begin() + static_cast<std::ptrdiff_t>(c));
                continue;
            }
            ++c;
        }
        // With the nearest first, the first usable candidate of a collider becomes its hit, and
        // the results need no sort of their own.
        std::stable_sort(m_Candidates.begin(), m_Candidates.end(),
                         [](const CastCandidate& a, const CastCandidate& b) { return a.fraction < b.fraction; });
        for (const CastCandidate& candidate : m_Candidates)
        {
            Collider2D* collider = GetCollider2DOfFixture(candidate.fixture);
            RaycastHit2D* existing = nullptr;
            for (RaycastHit2D& hit : m_Results)
                if (hit.collider == collider)
                    existing = &hit;
            if (existing != nullptr && existing->fraction <= candidate.fraction)
                continue;
            // Places the cast shape where it stopped, so that the manifold describes the contact
            // at the moment of impact.
            b2Transform castTransform;
            castTransform.p = b2Vec2(candidate.centroid.x, candidate.centroid.y);
            castTransform.q = candidate.rotation;
            b2Manifold manifold;
            // Cleared up front so that a shape type the subclass does not handle reads as no
            // contact.
            manifold.pointCount = 0;
            const b2Shape* shape = candidate.fixture->GetShape();
            CollideWithCastShape(manifold, shape, candidate.childIndex, candidate.bodyTransform, castTransform);
            // Without a contact point there is no position or normal to report. The collider is
            // not marked as done, so another of its fixtures may still supply the hit.
            if (manifold.pointCount < 1)
                continue;
            b2WorldManifold world;
            // The radii move the point from the shapes' cores to their surfaces; Box2D returns the
            // middle between the two surfaces.
            world.Initialize(&manifold, candidate.bodyTransform, shape->m_radius, castTransform, m_CastShape->m_radius);
            // The cast shape is always the second shape: the normal already
            // points from the hit collider toward it.
            const RaycastHit2D hit{candidate.centroid, Vector2f(world.points[0].x, world.points[0].y),
                                   Vector2f(world.normal.x, world.normal.y), candidate.distance, candidate.fraction, collider};
            if (existing != nullptr)
                *existing = hit;
            else
                m_Results.push_back(hit);
        }
        return static_cast<int>(m_Results.size());
    }

protected:
    virtual const b2Shape* CastShape() = 0;
    // The library's manifold of the hit child (first) against the cast shape.
    virtual void CollideWithCastShape(b2Manifold& manifold, const b2Shape* shape, int child, const b2Transform& shapeTransform,
                                      const b2Transform& castTransform) = 0;

private:
    void Prepare()
    {
        if (m_Prepared)
            return;
        m_CastShape = CastShape();
        m_StartTransform.Set(b2Vec2(m_Start.x, m_Start.y), m_Angle);
        b2Transform endTransform;
        endTransform.Set(b2Vec2(m_End.x, m_End.y), m_Angle);
        b2AABB startBox, endBox;
        m_CastShape->ComputeAABB(&startBox, m_StartTransform, 0);
        m_CastShape->ComputeAABB(&endBox, endTransform, 0);
        // The angle does not change along the path, so the box around the start and end boxes also
        // covers the poses between them.
        m_SweptBox.Combine(startBox, endBox);
        // With the local centre at zero, the sweep's centre is the shape's own origin. The start
        // and end can then be used directly, and the time of impact equals the fraction of the
        // path.
        m_Sweep.localCenter.SetZero();
        m_Sweep.c0 = b2Vec2(m_Start.x, m_Start.y);
        m_Sweep.c = b2Vec2(m_End.x, m_End.y);
        m_Sweep.a0 = m_Sweep.a = m_Angle;
        m_Sweep.alpha0 = 0.0f;
        m_Prepared = true;
    }

    Vector2f m_Start, m_End;
    float m_Angle;
    int m_LayerMask;
    DepthRange m_Depth;
    // Points into the subclass object and is not owned here; set by Prepare.
    const b2Shape* m_CastShape = nullptr;
    b2Transform m_StartTransform;
    b2AABB m_SweptBox;
    b2Sweep m_Sweep;
    RaycastHits2D& m_Results;
    dynamic_array<CastCandidate, kMemTempAlloc> m_Candidates;
    bool m_Prepared = false;
};

// Casts a circle, which needs no angle, so the base is given 0.
class CircleCast2DQuery final : public Cast2DQueryBase
{
public:
    CircleCast2DQuery(const Vector2f& start, const Vector2f& end, int layerMask, const DepthRange& depth, float radius,
                      RaycastHits2D& results)
        : Cast2DQueryBase(start, end, 0.0f, layerMask, depth, results), m_Radius(radius)
    {
    }

protected:
    const b2Shape* CastShape() override
    {
        // The circle sits at its local origin, so its transform alone says where its centre is.
        m_Circle.m_p.SetZero();
        m_Circle.m_radius = m_Radius;
        return &m_Circle;
    }
    void CollideWithCastShape(b2Manifold& manifold, const b2Shape* shape, int child, const b2Transform& shapeTransform,
                              const b2Transform& castTransform) override
    {
        // Box2D's circle functions take the circle as their second shape, which gives the argument
        // order the base class relies on for the normal's direction.
        switch (shape->GetType())
        {
            case b2Shape::e_circle:
                b2CollideCircles(&manifold, static_cast<const b2CircleShape*>(shape), shapeTransform, &m_Circle, castTransform);
                break;
            case b2Shape::e_polygon:
                b2CollidePolygonAndCircle(&manifold, static_cast<const b2PolygonShape*>(shape), shapeTransform, &m_Circle,
                                          castTransform);
                break;
            case b2Shape::e_edge:
                b2CollideEdgeAndCircle(&manifold, static_cast<const b2EdgeShape*>(shape), shapeTransform, &m_Circle, castTransform);
                break;
            case b2Shape::e_chain:
            {
                // Chains have no collision function of their own. The child index found by the
                // sweep selects the segment to copy into a temporary edge.
                b2EdgeShape edge;
                static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
                b2CollideEdgeAndCircle(&manifold, &edge, shapeTransform, &m_Circle, castTransform);
                break;
            }
            default:
                manifold.pointCount = 0;
                break;
        }
    }

private:
    b2CircleShape m_Circle;
    float m_Radius;
};

// An infinite distance is 100000 along the direction.
float FiniteDistance(float distance)
{
    return distance == INFINITY ? kInfiniteDistance : distance;
}

// The results are sorted, so cutting them at limit keeps the nearest hits.
int CopyHits(const RaycastHits2D& results, RaycastHit2D* outHits, int limit, bool infinite)
{
    const int count = std::min(limit, static_cast<int>(results.size()));
    for (int i = 0; i < count; ++i)
    {
        outHits[i] = results[static_cast<size_t>(i)];
        // An infinite cast ran over 100000 units, so a fraction of 0.00025 is returned as 25, the
        // distance travelled.
        if (infinite)
            outHits[i].fraction *= kInfiniteDistance;
    }
    return count;
}
}

int Raycast2D(const Vector2f& start, const Vector2f& direction, int layerMask, bool startInside, RaycastHit2D* outHits,
              int limit, float distance, float minDepth, float maxDepth)
{
    if (limit <= 0 || outHits == nullptr)
        return 0;
    // Unit length makes distance count in world units, whatever the length of the direction passed
    // in.
    const Vector2f unit = Normalized(direction);
    const float d = FiniteDistance(distance);
    Vector2f end = start + unit * d;
    // The squared length of a huge finite distance can overflow a float: 1e30 squared is 1e60.
    // Such a ray is cut to 100000 units, and its fractions stay between 0 and 1 because CopyHits
    // rescales only infinite casts.
    if (!std::isfinite(Magnitude(end - start)))
        end = start + unit * kInfiniteDistance;
    RaycastHits2D results;
    Raycast2DQuery query(layerMask, PrepareDepthRange(minDepth, maxDepth), start, end, results);
    query.Run(startInside);
    return CopyHits(results, outHits, limit, distance == INFINITY);
}

int OverlapPoint2D(const Vector2f& point, int layerMask, Colliders2D& out, float minDepth, float maxDepth)
{
    return OverlapPointInRange(point, layerMask, out, PrepareDepthRange(minDepth, maxDepth));
}

// Finds candidates with a 2D raycast along the ray's projection, limited to the depths it spans,
// then tests each at its own z plane. For origin (0, 0, -10), direction (0, 0, 1) and distance 20,
// the depths run from -10 to 10; a collider at z 0 around the origin is met at t 10 and gets
// fraction 10 / 20 = 0.5.
int IntersectRayAll(const Ray& ray, int layerMask, RaycastHits2D& out, float distance)
{
    out.clear();
    const float length = Magnitude(ray.direction);
    const Vector3f direction = length > 0.0f ? ray.direction / length : Vector3f(0.0f, 0.0f, 0.0f);
    const float d = FiniteDistance(distance);
    const float z0 = ray.origin.z;
    const float z1 = z0 + d * direction.z;
    if (std::fabs(z0 - z1) <= 1e-6f)
        return 0; // the ray crosses no depth
    const Vector2f start(ray.origin.x, ray.origin.y);
    const Vector2f end = start + Vector2f(direction.x, direction.y) * d;
    RaycastHits2D hits;
    Raycast2DQuery query(layerMask, PrepareDepthRange(z0, z1), start, end, hits);
    // Start overlaps are forced on whatever the settings say. A ray straight along z projects to a
    // single point, so all its candidates come from that overlap.
    if (query.Run(true) == 0)
        return 0;
    const bool ascending = z1 > z0;
    // The order along the 2D projection says nothing about depth, so the hits are sorted again by
    // z, downwards when the ray travels towards lower z.
    std::stable_sort(hits.begin(), hits.end(), [ascending](const RaycastHit2D& a, const RaycastHit2D& b) {
        return ascending ? WorldZ(*a.collider) < WorldZ(*b.collider) : WorldZ(*a.collider) > WorldZ(*b.collider);
    });
    const Vector3f planeNormal(0.0f, 0.0f, z0 < z1 ? 1.0f : -1.0f);
    // With a unit direction, the plane intersection's t is a distance in world units.
    const Ray unitRay(ray.origin, direction);
    for (RaycastHit2D& hit : hits)
    {
        // The collider's plane z = its world z, facing along the ray.
        const Plane plane(planeNormal, -WorldZ(*hit.collider) * planeNormal.z);
        float t;
        if (!IntersectRayPlane(unitRay, plane, &t))
            continue;
        const Vector2f p(ray.origin.x + t * direction.x, ray.origin.y + t * direction.y);
        // Crossing the outline in projection is not enough: a slanted ray may pass over the
        // collider at another depth and miss it at its own plane.
        if (!hit.collider->ContainsPoint(p))
            continue;
        hit.point = p;
        // A t of 10 is stored as 0.5 for a distance of 20, and as 10 for an infinite one. The
        // normal and centroid remain those of the 2D query.
        hit.distance = hit.fraction = distance == INFINITY ? t : t / distance;
        out.push_back(hit);
    }
    return static_cast<int>(out.size());
}

int CircleCast2D(const Vector2f& start, const Vector2f& direction, int layerMask, RaycastHit2D* outHits, int limit,
                 float radius, float distance, float minDepth, float maxDepth)
{
    // Written as a negated comparison so that a NaN radius is refused too.
    if (!(radius > 0.0001f) || limit <= 0 || outHits == nullptr)
        return 0;
    const Vector2f unit = Normalized(direction);
    const Vector2f end = start + unit * FiniteDistance(distance);
    RaycastHits2D results;
    CircleCast2DQuery query(start, end, layerMask, PrepareDepthRange(minDepth, maxDepth), radius, results);
    // Passing false leaves it to the settings alone whether colliders touching the circle at its
    // start are reported.
    query.Run(false);
    return CopyHits(results, outHits, limit, distance == INFINITY);
}
