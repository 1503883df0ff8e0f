/*
 * Feeds the unused-asset collection with the engine objects that script objects hold. A liveness
 * pass opens one reference walk; static fields and scanned behaviours are roots of that walk, and
 * each engine object wrapper it meets comes back through MarkEngineObject to the marker. The
 * marker and the walk are state of a single process-wide instance, so one pass runs at a time. The
 * same services also pass on the destruction of a script behaviour.
 */
#include "Runtime/ScriptHost/ScriptUnusedAssetRoots.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GarbageCollectorMarker.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Scripting/ScriptingReferenceWalk.h"

namespace
{
class ScriptUnusedAssetServices final : public UnusedAssetScriptServices
{
public:
    void BeginLivenessPass(GarbageCollectorMarker& marker, size_t) override
    {
        // Drops the walk of a pass that was left open, which would otherwise leak.
        EndLivenessPass();
        m_Marker = &marker;
        // One walk for the whole pass: each script object is followed once,
        // whichever root reaches it first.
        m_Walk = VELMO_NEW(ScriptingReferenceWalk, kMemScriptManager)(GetCommonScriptingClasses().object, &MarkEngineObject, this);
    }

    void MarkStaticRoots(GarbageCollectorMarker& marker) override
    {
        // With a pass already open, the walk reports to the marker given to BeginLivenessPass;
        // this argument is used only when the scope opens its own pass.
        PassScope pass(*this, marker);
        for (ScriptingImage* image : GetLoadedScriptImages())
            if (image != nullptr)
                m_Walk->WalkFromStaticFields(image);
    }

    void ScanScriptBehaviour(Object& object, GarbageCollectorMarker& marker) override
    {
        // The cast is unchecked: the caller must hand in a script behaviour.
        ScriptBehaviour& behaviour = static_cast<ScriptBehaviour&>(object);
        marker.MarkReachable(behaviour.GetScriptID());
        PassScope pass(*this, marker);
        m_Walk->WalkFrom(behaviour.GetScriptObject());
        // An object that only a coroutine's enumerator refers to is not reachable from the script
        // object, so each enumerator is a root of its own.
        for (Coroutine* coroutine = behaviour.GetActiveCoroutines().first; coroutine != nullptr; coroutine = coroutine->next)
            m_Walk->WalkFrom(coroutine->enumerator);
    }

    // May be called with no pass open; it then changes nothing.
    void EndLivenessPass() override
    {
        if (m_Walk != nullptr)
            VELMO_DELETE(m_Walk, kMemScriptManager);
        m_Walk = nullptr;
        m_Marker = nullptr;
    }

    void NotifyScriptBehaviourDestroyed(Object& object) override
    {
        // A scriptable object hears its disable first; what is still bound
        // then hears its destroy.
        ScriptBehaviour& behaviour = static_cast<ScriptBehaviour&>(object);
        if (behaviour.DisableScriptableObject())
            behaviour.WillDestroyAfterDisable();
    }

private:
    // A scan outside a liveness pass walks on its own.
    class PassScope
    {
    public:
        PassScope(ScriptUnusedAssetServices& services, GarbageCollectorMarker& marker) : m_Services(services)
        {
            // Decided before BeginLivenessPass sets the walk. Within an open pass this is false,
            // so the destructor leaves the walk to the roots that follow; otherwise the walk lasts
            // for this one scan.
            m_Own = services.m_Walk == nullptr;
            if (m_Own)
                services.BeginLivenessPass(marker, 0);
        }
        ~PassScope()
        {
            if (m_Own)
                m_Services.EndLivenessPass();
        }
        PassScope(const PassScope&) = delete;
        PassScope& operator=(const PassScope&) = delete;

    private:
        ScriptUnusedAssetServices& m_Services;
        bool m_Own;
    };

    // The walk's callback; self is the services object passed when the walk was made.
    static void MarkEngineObject(ScriptingObject* wrapper, void* self)
    {
        // A dead wrapper reads instance ID 0, which the marker ignores.
        static_cast<ScriptUnusedAssetServices*>(self)->m_Marker->MarkReachable(GetInstanceIDFromScriptingObject(wrapper));
    }

    // Borrowed from the caller, and set and cleared together with the walk.
    GarbageCollectorMarker* m_Marker = nullptr;
    // Owned; non-null means a pass is open.
    ScriptingReferenceWalk* m_Walk = nullptr;
};

ScriptUnusedAssetServices g_Services;
}

UnusedAssetScriptServices& GetScriptUnusedAssetServices()
{
    return g_Services;
}
