/*
 * Keeps the one process-wide set of callback lists, hands it out by reference, and logs a fatal
 * error when a registration fails.
 */
#include "Runtime/Utilities/GlobalEventCallbacks.h"

#include "Runtime/Logging/LogAssert.h"

// Padding or an extra member would change the size and stop the build.
static_assert(sizeof(GlobalEventCallbacks) == kGlobalEventListCount * sizeof(CallbackArray<void()>),
              "GlobalEventCallbacks must hold exactly the 40 lists");

namespace
{
// Constant-initialised: every list is empty before any static constructor runs.
constinit GlobalEventCallbacks g_GlobalEventCallbacks;
}

GlobalEventCallbacks& GetGlobalEventCallbacks()
{
    return g_GlobalEventCallbacks;
}

void ReportCallbackRegistrationFailed()
{
    LogMessageToFile("Callback registration failed. Increase kMaxCallback.", 0, "", __LINE__,
                     kLogModeError | kLogModeFatal);
}
