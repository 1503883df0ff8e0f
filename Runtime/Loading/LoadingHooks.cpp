/*
 * Holds the one zero-initialised hook record that GetLoadingHooks returns by reference.
 */
#include "Runtime/Loading/LoadingHooks.h"

namespace
{
LoadingHooks gLoadingHooks = {};
}

LoadingHooks& GetLoadingHooks()
{
    return gLoadingHooks;
}
