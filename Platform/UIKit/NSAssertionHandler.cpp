/*
 * Routes assertion reports through one global handler, which starts as the default and is never
 * null.
 */
#include "Platform/UIKit/NSAssertionHandler.h"

#include <cstdio>
#include <cstdlib>

namespace
{
void DefaultHandler(const char* method, const char* file, int line, const char* description)
{
    std::fprintf(stderr, "*** Assertion failure in %s, %s:%d\n%s\n", method, file, line, description);
    std::fflush(stderr);
    std::abort();
}

NSAssertionHandlerFunction gHandler = &DefaultHandler;
}

NSAssertionHandlerFunction NSSetAssertionHandler(NSAssertionHandlerFunction handler)
{
    NSAssertionHandlerFunction previous = gHandler;
    gHandler = handler != nullptr ? handler : &DefaultHandler;
    return previous;
}

void NSHandleFailureInMethod(const char* method, const char* file, int line, const char* description)
{
    // Null texts become empty strings, so a handler can print them with %s. If the installed
    // handler returns, so does this call.
    gHandler(method != nullptr ? method : "", file != nullptr ? file : "", line, description != nullptr ? description : "");
}
