#pragma once
// Finding script classes and methods by name in the loaded assemblies, the
// registration of modules' look-ups that run after every assembly load, and
// the records of engine and core-library classes native code needs by name.
// Assembly names ("VelmoEngine.dll") appear only in messages: the search
// covers the core library first, then every loaded assembly in order.
#include <cstddef>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// --- Loaded assemblies (set by the script manager after opening them)
// Images in load order; null entries (empty names, unopened files) are kept.
void SetLoadedScriptImages(const dynamic_array<ScriptingImage*>& images);
const dynamic_array<ScriptingImage*>& GetLoadedScriptImages();
int GetAssemblyImageIndex(ScriptingImage* image); // -1 when not a loaded assembly
ScriptingClass* FindClassInLoadedAssemblies(const char* assembly, const char* nameSpace, const char* name);

ScriptingClass* FindManagedClass(const char* assembly, const char* nameSpace, const char* name); // silent
// Logs "Unable to find type [%s]%s.%s" when missing.
ScriptingClass* RequireManagedClass(const char* assembly, const char* nameSpace, const char* name);
ScriptingMethod* TryFindManagedMethod(const char* assembly, const char* nameSpace, const char* className, const char* method);
// Logs "Unable to find method %s in [%s]%s.%s" when missing.
ScriptingMethod* FindManagedMethod(const char* assembly, const char* nameSpace, const char* className, const char* method);

// A field of a script value the engine reads or writes in place: its name
// and its byte offset in the engine's own record.
struct ScriptFieldPlacement
{
    const char* name;
    size_t offset;
};
// True when each field of klass lies (after the object header) where the
// engine's record has it. The first that does not is logged as "<label>: the
// script field <name> does not lie at byte <offset> of the engine's <record>".
bool ScriptFieldsLieAt(ScriptingClass* klass, const ScriptFieldPlacement* fields, size_t count, const char* label,
                       const char* record);

// After-load look-ups of a module, run after every assembly load in
// registration order; the release functions run before the next load and at
// shutdown. At most 64 each.
typedef void (*ScriptingClassCallback)();
void RegisterScriptingClassCallbacks(ScriptingClassCallback afterLoad, ScriptingClassCallback release);
void RunScriptingClassAfterLoadCallbacks();
void RunScriptingClassReleaseCallbacks();

// The engine-assembly classes and methods native code uses by name. Null
// entries are missing ones; every user tests for null.
struct CommonScriptingClasses
{
    ScriptingClass* component;
    ScriptingClass* coroutine;
    ScriptingClass* iSerializationCallbackReceiver;
    ScriptingClass* scriptBehaviour;
    ScriptingClass* object;
    ScriptingClass* scriptableObject;
    ScriptingClass* serializeField;
    ScriptingClass* setupCoroutine;
    ScriptingClass* velmoException;
    ScriptingClass* waitForEndOfFrame;
    ScriptingClass* waitForFixedUpdate;
    ScriptingClass* waitForSeconds;
    ScriptingClass* collision;
    ScriptingClass* collision2D;
    // Optional value types and attributes.
    ScriptingClass* color;
    ScriptingClass* color32;
    ScriptingClass* layerMask;
    ScriptingClass* quaternion;
    ScriptingClass* rect;
    ScriptingClass* vector2;
    ScriptingClass* vector3;
    ScriptingClass* vector4;
    ScriptingClass* bounds;
    ScriptingClass* matrix4x4;
    ScriptingClass* hideInInspector;

    ScriptingMethod* onAfterDeserialize;
    ScriptingMethod* onBeforeSerialize;
    ScriptingMethod* invokeMember;
    ScriptingMethod* extractStackTrace;
    ScriptingMethod* postprocessStacktrace;
    ScriptingMethod* extractStringFromExceptionInternal;
    ScriptingMethod* setProjectFolder;
    ScriptingMethod* registerUECatcher;
    ScriptingMethod* sendReapplyDrivenProperties;
    ScriptingMethod* cameraFireOnPreCull; // null when the API has none
    ScriptingMethod* cameraFireOnPreRender;
    ScriptingMethod* cameraFireOnPostRender;
    ScriptingMethod* getParentTypeDisallowingMultipleInclusion;
    ScriptingMethod* getRequiredComponents;
    // Mouse messages: the frame's pass (one int: skip render-target cameras)
    // and the GUI's note that it used the mouse.
    ScriptingMethod* sendMouseEventsDoSendMouseEvents;
    ScriptingMethod* sendMouseEventsSetMouseMoved;
};
// Made and filled on first use; refilled after every assembly load.
const CommonScriptingClasses& GetCommonScriptingClasses();

// Core-library classes the engine uses ("mscorlib.dll").
struct CoreScriptingClasses
{
    ScriptingImage* engineImage;
    ScriptingClass* enumClass;
    ScriptingClass* iEnumerator;
    ScriptingClass* systemObject;
    ScriptingClass* intPtr;
    ScriptingClass* uInt16;
    ScriptingClass* uInt32;
    ScriptingClass* int16;
    ScriptingClass* int64;
    ScriptingClass* boolean;
    ScriptingClass* multicastDelegate;
    ScriptingClass* hashtable;
    ScriptingClass* arrayList;
    ScriptingClass* dateTime;
    ScriptingClass* iDictionary;
    ScriptingClass* iList;
    ScriptingClass* byteClass;
    ScriptingClass* charClass;
    ScriptingClass* int32;
    ScriptingClass* string;
    ScriptingClass* single;
    ScriptingClass* floatSingleArray;
    ScriptingClass* doubleClass;
    ScriptingMethod* iEnumeratorMoveNext;
    ScriptingMethod* iEnumeratorCurrent;
    ScriptingMethod* iDisposableDispose;
};
// Runs the after-load callbacks, then fills the record (missing entries are
// logged and left null).
void LoadCoreScriptingClasses(CoreScriptingClasses& record);
