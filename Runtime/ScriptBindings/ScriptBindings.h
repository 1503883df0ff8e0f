#pragma once
// The native bodies of the core script API (objects, components, game objects,
// behaviours, logging) and their registration.
//
// Conventions (see also RegisterInternalCall in ScriptingApi.h):
// - One body per internal-call name "VelmoEngine.<Class>::<member>"; the C#
//   member with the same name forwards to it.
// - An instance body takes the calling script object first and finds its
//   engine object with GetNativeObjectOrThrow: a null or dead proxy raises
//   NullReferenceException with an empty message and the body returns the
//   neutral value. Engine objects as arguments are read null-safe.
// - Booleans cross as ScriptingBool (one byte); value types as pointers.
// - Raising sets a pending exception and returns; the body then returns at
//   once (no C++ exceptions, destructors run).
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/ScriptHost/ScriptBindingTable.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

// Registers every body here; call once before the script host starts.
void RegisterScriptBindings();

class AsyncOperation;
// A new script operation handle of the named engine class (no constructor
// runs) taking the caller's reference to the operation; on failure the
// reference is released and the answer is null.
ScriptingObject* NewOperationHandle(const char* className, AsyncOperation* operation);

// The engine log mode of a script log type (0 error ... 4 exception; any
// other value counts as an assert).
int ScriptLogTypeToLogMode(int logType);

// The forwarder of engine log messages to Application.CallLogCallback; true
// adds it once, false removes it.
void SetScriptLogCallbackDefined(bool defined);
bool IsScriptLogCallbackDefined();

void RegisterObjectBindings();
void RegisterLogBindings();
// The rotation looking along forward with up; when up does not fit, the one
// turning +Z onto forward. False (identity) for a forward of length 1e-5 or less.
bool LookRotationOrFromZ(const Vector3f& forward, const Vector3f& up, Quaternionf& result);
// Vectors, rotations, matrices, bounds, random numbers and layer names.
void RegisterMathBindings();
// The transform and rect-transform proxies.
void RegisterTransformBindings();
// Curves, gradients and rect offsets: handle objects owning a native record
// through their first field.
void RegisterCurveBindings();
// Renderers, materials, property blocks, shaders, textures, render textures,
// sprites and the culling groups' disposal; installs the renderers' per-renderer material copies when no
// other instantiation is installed.
void RegisterRenderingBindings();
// Mesh geometry behind the readable gate.
void RegisterMeshBindings();
// Camera values, matrices, conversions, the camera lists and script renders.
void RegisterCameraBindings();
// Script playables: their native nodes, time, state and graph edits.
void RegisterPlayableBindings();

// What the application, system-information and preference bodies ask the
// host (the shell installs its own at launch). Every entry may stay null: the
// body then answers its neutral value (0, false, "", the default).
struct ScriptPlatformServices
{
    int (*processorCount)();
    const char* (*deviceName)();
    const char* (*deviceModel)();
    bool (*gyroAvailable)();
    bool (*vibrationSupported)();
    int (*internetReachability)(); // 0 none, 1 carrier data, 2 local network
    void (*frameRateChanged)(int frameRate); // the player's target frame rate (the shell: SetTargetFrameRate)
    // Preferences: the setters answer the store's own result.
    bool (*prefsSetInt)(const char* key, int value);
    bool (*prefsSetString)(const char* key, const char* value);
    int (*prefsGetInt)(const char* key, int defaultValue);
    core_string (*prefsGetString)(const char* key, const char* defaultValue);
    bool (*prefsHasKey)(const char* key);
    bool (*prefsSave)();
};

VELMO_SERVICE_RECORD(ScriptPlatformServices,
                     VELMO_SLOT(ScriptPlatformServices, processorCount, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, deviceName, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, deviceModel, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, gyroAvailable, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, vibrationSupported, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, internetReachability, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, frameRateChanged, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, prefsSetInt, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, prefsSetString, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, prefsGetInt, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, prefsGetString, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, prefsHasKey, kSlotHost),
                     VELMO_SLOT(ScriptPlatformServices, prefsSave, kSlotHost));
// Null removes them. The pointer is kept; the record must outlive its use.
void SetScriptPlatformServices(const ScriptPlatformServices* services);
const ScriptPlatformServices* GetScriptPlatformServices(); // null: none set
void RegisterApplicationBindings();
// Screen, scenes and asynchronous operations.
void RegisterApplicationServiceBindings();

// Keys, mouse, axes, touches and text composition.
void RegisterInputBindings();
// Web requests: the download object behind a script WWW.
void RegisterWWWBindings();

// JsonUtility.FromJson; also caches the JSON-read command lists of script classes.
void RegisterJsonBindings();
struct ManagedStringArg;
// The body behind FromJson: fills object (when given) or a new instance of
// klass from the text; a parse failure raises ArgumentException.
ScriptingObject* FromJsonInternal(ManagedStringArg json, ScriptingObject* object, ScriptingClass* klass);
// Parse text in place and read it into a new instance / into object; on a
// parse failure null / false with the message in error.
ScriptingObject* FromJsonNewObject(char* text, ScriptingClass* klass, core_string& error);
bool FromJsonOverwriteObject(char* text, ScriptingObject* object, core_string& error);
