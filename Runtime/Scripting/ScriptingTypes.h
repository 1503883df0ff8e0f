#pragma once
// Opaque handles of the script runtime. The engine passes them around
// unchanged; only Runtime/Scripting knows what they are.
#include <cstdint>

struct ScriptingObject;   // any script object (strings, arrays, exceptions too)
struct ScriptingClass;    // a class, value type, enumeration, interface or array
struct ScriptingMethod;
struct ScriptingField;
struct ScriptingType;     // type descriptor; carries an element-type code
struct ScriptingImage;    // one loaded assembly
struct ScriptingDomain;
struct ScriptingThread;

typedef uint32_t ScriptingGCHandle; // 0 is no handle

// A script boolean crossing an internal call: one byte, any non-zero value is
// true. Results are written as 0 or 1.
typedef uint8_t ScriptingBool;
inline bool IsScriptingTrue(ScriptingBool value) { return value != 0; }

// Method search flags of FindMethodWithFlags.
enum ScriptingMethodSearchFlags : int
{
    kSearchInstanceOnly = 1,
    kSearchStaticOnly = 2,
    kSearchNoParameters = 4,
    kSearchThisClassOnly = 8,
};

// Memory layout the engine relies on (64-bit): object header, string length
// and characters, array elements, and the two fields of engine-object wrappers.
enum : int
{
    kScriptObjectHeaderSize = 16,
    kScriptStringLengthOffset = 16,
    kScriptStringCharsOffset = 20,
    kScriptArrayDataOffset = 32,
    kWrapperInstanceIDOffset = 16,
    kWrapperCachedPtrOffset = 24,
};
