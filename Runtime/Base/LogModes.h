/*
 * Single-bit flags that let one log message carry several modes in a 32-bit integer.
 */
#pragma once
// Log message modes, shared by the log sink of this layer and the engine log.
#include <cstdint>

// Modes are combined with bitwise or, so each value has to stay one distinct bit: 0x11 is
// kLogModeError together with kLogModeFatal. Bits 0x8 and 0x20 have no name here.
enum LogMessageMode : int32_t
{
    kLogModeError = 0x1,
    kLogModeAssert = 0x2,
    kLogModeLog = 0x4,
    kLogModeFatal = 0x10,
    kLogModeAssetImportError = 0x40,
    kLogModeAssetImportWarning = 0x80,
    kLogModeScriptingError = 0x100,
    kLogModeScriptingWarning = 0x200,
    kLogModeScriptingLog = 0x400,
    kLogModeScriptCompileError = 0x800,
    kLogModeScriptCompileWarning = 0x1000,
    kLogModeStickyError = 0x2000,
    kLogModeMayIgnoreLineNumber = 0x4000,
    kLogModeReportBug = 0x8000,
    kLogModeDisplayPreviousErrorInStatusBar = 0x10000,
    kLogModeScriptingException = 0x20000,
    kLogModeDontExtractStacktrace = 0x40000,
    kLogModeShouldClearOnPlay = 0x80000,
    kLogModeGraphicsCompileError = 0x100000,
    kLogModeScriptingAssertion = 0x200000,
};
