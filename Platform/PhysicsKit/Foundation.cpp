// Foundation, memory, errors, tasks, the physics object and materials.
#include "Platform/PhysicsKit/PhysicsKit.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "Platform/PhysicsKit/PhysicsKitInternal.h"

namespace kit
{
namespace
{
// Holds the kit's two global objects and the code that depends on them. CreateFoundation sets
// g_Foundation, and from then on KitAlloc, KitFree, Bullet's allocations and ReportError go
// through its callbacks; CreatePhysics then sets g_Physics, whose registry lists the materials.
// Release therefore runs in reverse, the physics object before the foundation. The rest is the
// reference-counted task chain that passes control from a finished task to its continuation, plus
// geometry copying, the default pair filter and defaults derived from the tolerance scale.
Foundation* g_Foundation = nullptr;
Physics* g_Physics = nullptr;

// Bullet's own objects ask for 16-byte alignment at most, which the
// allocator callback promises.
void* BulletAlloc(size_t size, int alignment)
{
    // The allocator callback takes no alignment argument, so a stricter request cannot be passed
    // on and is answered with null.
    if (alignment > 16)
    {
        KIT_ERROR(kErrorInternal, "Bullet asked for %d-byte alignment", alignment);
        return nullptr;
    }
    return KitAlloc(size, "bullet");
}

void BulletFree(void* ptr) { KitFree(ptr); }
} // namespace

bool IsFinite(float f) { return std::isfinite(f); }
bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool IsValidPose(const Transform& t)
{
    if (!IsFinite(t.p) || !std::isfinite(t.q.x) || !std::isfinite(t.q.y) || !std::isfinite(t.q.z) ||
        !std::isfinite(t.q.w))
        return false;
    // The squared length is tested, which spares a root: the 2e-3 tolerance allows the length
    // itself to be off by about 0.001. A quaternion (0, 0, 0, 1.0005) gives 1.001 and passes, (0,
    // 0, 0, 1.002) gives 1.004 and fails, as does an all-zero one.
    float len2 = t.q.x * t.q.x + t.q.y * t.q.y + t.q.z * t.q.z + t.q.w * t.q.w;
    return std::fabs(len2 - 1.0f) < 2e-3f;
}

void* KitAlloc(size_t size, const char* typeName)
{
    if (!g_Foundation)
        return nullptr;
    // A zero-byte request becomes 16 bytes, so the callback is never asked for an empty block. The
    // file and line passed are those of this call, so typeName is what tells callers apart.
    return g_Foundation->getAllocator().allocate(size == 0 ? 16 : size, typeName, __FILE__, __LINE__);
}

void KitFree(void* ptr)
{
    // Without a foundation there is no allocator to return the block to and the call does nothing,
    // so blocks must be freed before the foundation is released.
    if (ptr && g_Foundation)
        g_Foundation->getAllocator().deallocate(ptr);
}

void* KitObject::operator new(size_t size)
{
    void* p = KitAlloc(size, "kit object");
    // A plain operator new must not return null, because the constructor would then run on it;
    // failure is therefore thrown, unlike in KitAlloc.
    if (!p)
        throw std::bad_alloc();
    return p;
}

void KitObject::operator delete(void* ptr) { KitFree(ptr); }

Foundation* CreateFoundation(uint32_t version, AllocatorCallback& allocator, ErrorCallback& errors)
{
    if (version != kKitVersion)
    {
        // Failures here go straight to the caller's callback, since ReportError stays silent until
        // a foundation exists.
        errors.reportError(kErrorInvalidParameter, "CreateFoundation: version mismatch", __FILE__, __LINE__);
        return nullptr;
    }
    if (g_Foundation)
    {
        errors.reportError(kErrorInvalidOperation, "CreateFoundation: a foundation already exists", __FILE__,
                           __LINE__);
        return nullptr;
    }
    void* memory = allocator.allocate(sizeof(Foundation), "Foundation", __FILE__, __LINE__);
    if (!memory)
    {
        errors.reportError(kErrorOutOfMemory, "CreateFoundation: out of memory", __FILE__, __LINE__);
        return nullptr;
    }
    // The global placement form is needed: KitObject's operator new would ask g_Foundation for
    // memory, and that is still null here.
    Foundation* f = ::new (memory) Foundation();
    f->m_Allocator = &allocator;
    f->m_ErrorCallback = &errors;
    g_Foundation = f;
    // Done after g_Foundation is set, because BulletAlloc draws on it through KitAlloc.
    btAlignedAllocSetCustomAligned(BulletAlloc, BulletFree);
    return f;
}

Foundation* GetFoundation() { return g_Foundation; }

void Foundation::release()
{
    if (g_Physics)
        KIT_ERROR(kErrorInvalidOperation, "Foundation::release: the physics object still exists");
    // Null arguments make Bullet return to its built-in allocation functions, so it no longer
    // calls into a foundation that is going away.
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
    // Copied out first because the member cannot be read once the destructor has run, yet the
    // memory must go back to the same allocator.
    AllocatorCallback* allocator = m_Allocator;
    g_Foundation = nullptr;
    this->~Foundation();
    allocator->deallocate(this);
}

void ReportError(uint32_t code, const char* file, int line, const char* format, ...)
{
    Foundation* f = g_Foundation;
    // The code is treated as a set of bits: sharing one bit with the mask is enough to be
    // reported.
    if (!f || (f->m_ErrorMask & code) == 0)
        return;
    char message[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off; the result is still null-terminated.
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    f->m_ErrorCallback->reportError(code, message, file, line);
}

// ---- Tasks ---------------------------------------------------------------

void LightCpuTask::setContinuation(TaskManager& manager, LightCpuTask* continuation)
{
    m_TaskManager = &manager;
    // The count starts at 1 for the caller's own reference, so the task cannot be submitted while
    // it is still being set up. It is submitted when that reference and those added by its
    // predecessors have all been removed.
    __atomic_store_n(&m_RefCount, 1, __ATOMIC_RELEASE);
    m_Continuation = continuation;
    if (continuation)
        continuation->addReference();
}

void LightCpuTask::addReference() { __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL); }

void LightCpuTask::removeReference()
{
    // The atomic result lets just one thread see the count reach zero, so the task is submitted
    // once even when several predecessors finish together. A task without a manager is not
    // submitted.
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) == 0 && m_TaskManager)
        m_TaskManager->submit(*this);
}

void LightCpuTask::release()
{
    LightCpuTask* continuation = m_Continuation;
    // Cleared before the continuation is signalled: a second release then signals nothing, and a
    // link set anew while the continuation runs is not overwritten.
    m_Continuation = nullptr;
    if (continuation)
        continuation->removeReference();
}

void TaskManager::submit(BaseTask& task)
{
    if (m_Dispatcher)
    {
        m_Dispatcher->submitTask(task);
        return;
    }
    // A scene without a dispatcher runs its tasks on the submitting thread.
    task.run();
    // Releasing after run may submit the continuation, which then runs nested inside this call, so
    // a whole chain can finish before submit returns.
    task.release();
}

// ---- Geometry holder and filter defaults -----------------------------------

void GeometryHolder::Store(const Geometry& g)
{
    // The casts rely on g.type alone, so the tag must match the real class of g. An unknown tag
    // leaves a default sphere marked Invalid.
    switch (g.type)
    {
    case GeometryType::Sphere: new (&m_Sphere) SphereGeometry(static_cast<const SphereGeometry&>(g)); break;
    case GeometryType::Box: new (&m_Box) BoxGeometry(static_cast<const BoxGeometry&>(g)); break;
    case GeometryType::Capsule: new (&m_Capsule) CapsuleGeometry(static_cast<const CapsuleGeometry&>(g)); break;
    case GeometryType::ConvexMesh:
        new (&m_Convex) ConvexMeshGeometry(static_cast<const ConvexMeshGeometry&>(g));
        break;
    case GeometryType::TriangleMesh:
        new (&m_Triangles) TriangleMeshGeometry(static_cast<const TriangleMeshGeometry&>(g));
        break;
    case GeometryType::HeightField:
        new (&m_HeightField) HeightFieldGeometry(static_cast<const HeightFieldGeometry&>(g));
        break;
    default:
        new (&m_Sphere) SphereGeometry();
        m_Sphere.type = GeometryType::Invalid;
        break;
    }
}

uint16_t DefaultSimulationFilterShader(uint32_t attributes0, FilterData, uint32_t attributes1, FilterData,
                                       uint16_t& pairFlags, const void*, uint32_t)
{
    // One trigger in the pair is enough to give it trigger flags instead of contact flags.
    if ((attributes0 | attributes1) & kFilterObjectTrigger)
        pairFlags = kPairTriggerDefault;
    else
        pairFlags = kPairContactDefault;
    return kFilterDefault;
}

uint32_t ContactPair::extractContacts(ContactPairPoint* buffer, uint32_t capacity) const
{
    // With 6 contacts and room for 4, the first 4 are copied and 4 is returned.
    uint32_t n = contactCount < capacity ? contactCount : capacity;
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = points[i];
    return n;
}

SceneDesc::SceneDesc(const TolerancesScale& scale)
    : gravity(0, 0, 0), meshContactMargin(0.01f * scale.length), contactCorrelationDistance(0.025f * scale.length),
      bounceThresholdVelocity(0.2f * scale.speed), frictionOffsetThreshold(0.04f * scale.length)
{
}

bool SceneDesc::isValid() const
{
    // The filter shader is null by default, so a description is invalid until one is set. A null
    // dispatcher is accepted, since TaskManager then runs tasks inline. The comparisons also
    // reject NaN.
    return filterShader != nullptr && IsFinite(gravity) && bounceThresholdVelocity > 0 &&
           wakeCounterResetValue > 0 && solverBatchSize > 0;
}

CookingParams::CookingParams(const TolerancesScale& s)
    : skinWidth(0.025f * s.length), areaTestEpsilon(0.06f * s.length * s.length), scale(s)
{
}

// ---- Physics ---------------------------------------------------------------

Physics* CreatePhysics(uint32_t version, Foundation& foundation, const TolerancesScale& scale, bool)
{
    if (version != kKitVersion || &foundation != g_Foundation)
    {
        KIT_ERROR(kErrorInvalidParameter, "CreatePhysics: wrong version or foundation");
        return nullptr;
    }
    if (g_Physics)
    {
        KIT_ERROR(kErrorInvalidOperation, "CreatePhysics: a physics object already exists");
        return nullptr;
    }
    // The negated comparisons catch NaN as well as zero and negatives; infinity would pass them,
    // hence the finiteness test.
    if (!(scale.length > 0) || !(scale.mass > 0) || !(scale.speed > 0) || !IsFinite(Vec3(scale.length, scale.mass, scale.speed)))
    {
        KIT_ERROR(kErrorInvalidParameter, "CreatePhysics: invalid tolerance scale");
        return nullptr;
    }
    Physics* p = new Physics();
    p->m_Scale = scale;
    p->m_Registry = KitNew<Registry>();
    g_Physics = p;
    return p;
}

Physics* GetPhysics() { return g_Physics; }

bool InitExtensions(Physics& physics) { return &physics == g_Physics; }
void CloseExtensions() {}

void Physics::release()
{
    if (!m_Registry->scenes.empty())
        KIT_ERROR(kErrorInvalidOperation, "Physics::release: %u scenes still exist", unsigned(m_Registry->scenes.size()));
    // Materials go with the physics object.
    for (Material* m : m_Registry->materials)
        delete m;
    KitDelete(m_Registry);
    g_Physics = nullptr;
    delete this;
}

Material* Physics::createMaterial(float staticFriction, float dynamicFriction, float restitution)
{
    // Friction may exceed 1. Restitution needs no separate finiteness test, because its range
    // already excludes infinity and NaN.
    if (!(staticFriction >= 0) || !(dynamicFriction >= 0) || !(restitution >= 0 && restitution <= 1) ||
        !std::isfinite(staticFriction) || !std::isfinite(dynamicFriction))
    {
        KIT_ERROR(kErrorInvalidParameter, "createMaterial: invalid values (%g, %g, %g)", staticFriction,
                  dynamicFriction, restitution);
        return nullptr;
    }
    Material* m = new Material();
    m->m_StaticFriction = staticFriction;
    m->m_DynamicFriction = dynamicFriction;
    m->m_Restitution = restitution;
    m_Registry->materials.push_back(m);
    return m;
}

uint32_t Physics::getMaterials(Material** buffer, uint32_t size, uint32_t startIndex) const
{
    uint32_t total = uint32_t(m_Registry->materials.size());
    // A start equal to the count is allowed and yields 0, so a caller can page until nothing is
    // left. With 5 materials, start 3 and size 10, 2 are returned.
    if (startIndex > total)
    {
        KIT_ERROR(kErrorInvalidParameter, "getMaterials: start index %u past the count %u", startIndex, total);
        return 0;
    }
    uint32_t n = 0;
    for (uint32_t i = startIndex; i < total && n < size; ++i)
        buffer[n++] = m_Registry->materials[i];
    return n;
}

// ---- Materials -------------------------------------------------------------

void Material::release()
{
    // Shapes hold references too, so the creator's release leaves a material alive while a shape
    // uses it.
    if (--m_References != 0 || !g_Physics)
        return;
    KitVector<Material*>& list = g_Physics->m_Registry->materials;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this)
        {
            // Erasing instead of swapping with the last entry keeps the creation order that
            // getMaterials promises.
            list.erase(list.begin() + long(i));
            break;
        }
    delete this;
}

void Material::setStaticFriction(float f)
{
    // A refused value leaves the old friction in place.
    if (!(f >= 0) || !std::isfinite(f))
        return KIT_ERROR(kErrorInvalidParameter, "Material::setStaticFriction: invalid value %g", f);
    m_StaticFriction = f;
}

void Material::setDynamicFriction(float f)
{
    if (!(f >= 0) || !std::isfinite(f))
        return KIT_ERROR(kErrorInvalidParameter, "Material::setDynamicFriction: invalid value %g", f);
    m_DynamicFriction = f;
}

void Material::setRestitution(float r)
{
    if (!(r >= 0 && r <= 1))
        return KIT_ERROR(kErrorInvalidParameter, "Material::setRestitution: %g outside [0, 1]", r);
    m_Restitution = r;
}

} // namespace kit
