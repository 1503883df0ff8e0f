#pragma once
// The list of root transforms a scene keeps, and what transforms need from the
// runtime scene manager. The link lives in the Transform, so linking and
// unlinking never allocate. Main thread only.
#include <cstddef>

class Transform;
struct SceneRecord; // owned by the runtime scene manager

struct TransformRootListNode
{
    TransformRootListNode* next = nullptr;
    TransformRootListNode* previous = nullptr;
    Transform* owner = nullptr;

    bool IsLinked() const { return next != nullptr; }
};

// Circular list with a sentinel head, in link order.
class TransformRootList
{
public:
    TransformRootList();
    ~TransformRootList(); // unlinks what is still listed
    TransformRootList(const TransformRootList&) = delete;
    TransformRootList& operator=(const TransformRootList&) = delete;

    // Appends the transform and records the scene as its owner; nothing when
    // it is already linked (into any list).
    void PushBack(Transform& transform, SceneRecord* scene);
    // Takes the transform out of whatever list holds it; clears its scene.
    static void Unlink(Transform& transform);
    void UnlinkAll();

    bool IsEmpty() const { return m_Head.next == &m_Head; }
    size_t Count() const;
    // Null when empty.
    Transform* GetFirst() const { return IsEmpty() ? nullptr : m_Head.next->owner; }

    template<class Visitor>
    void ForEach(Visitor&& visit) const
    {
        // The successor is read first so the visitor may unlink its transform.
        for (TransformRootListNode* node = m_Head.next; node != &m_Head;)
        {
            TransformRootListNode* next = node->next;
            visit(*node->owner);
            node = next;
        }
    }

private:
    TransformRootListNode m_Head;
};

// The runtime scene manager answers these; while none is installed, root
// transforms join no scene.
class TransformSceneServices
{
public:
    virtual ~TransformSceneServices() {}
    // Where a transform that becomes a root by re-parenting goes: the active
    // scene, else the innermost scene being loaded; null for none.
    virtual SceneRecord* GetActiveOrLoadingScene() = 0;
    // Where loaded and newly created roots go: the innermost scene being
    // loaded, else the active scene; null for none.
    virtual SceneRecord* GetLoadingOrActiveScene() = 0;
    virtual TransformRootList* GetRootList(SceneRecord* scene) = 0;
};

// Not owned; null removes the services.
void SetTransformSceneServices(TransformSceneServices* services);
TransformSceneServices* GetTransformSceneServices();
