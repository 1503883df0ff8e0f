/*
 * Holds the process-wide default resolver; the release store and acquire load let a thread that
 * gets the pointer see the resolver's earlier setup.
 */
#include "Runtime/Serialize/PersistentReferenceResolver.h"

#include <atomic>

namespace
{
std::atomic<PersistentReferenceResolver*> s_DefaultResolver{nullptr};
}

void SetDefaultReferenceResolver(PersistentReferenceResolver* resolver)
{
    s_DefaultResolver.store(resolver, std::memory_order_release);
}

PersistentReferenceResolver* GetDefaultReferenceResolver()
{
    return s_DefaultResolver.load(std::memory_order_acquire);
}
