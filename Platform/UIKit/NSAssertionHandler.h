#pragma once
// The assertion handler of the stand-in platform: shell misuse is reported with
// the method, the source file and the line. The default handler prints the
// report to standard error and aborts, as the platform's does; tests install
// their own to record reports.

typedef void (*NSAssertionHandlerFunction)(const char* method, const char* file, int line, const char* description);

// Null restores the default. Returns the handler that was installed.
NSAssertionHandlerFunction NSSetAssertionHandler(NSAssertionHandlerFunction handler);
void NSHandleFailureInMethod(const char* method, const char* file, int line, const char* description);
