#include "Runtime/Scripting/ScriptingLookup.h"

#include <cstring>

#include "Runtime/Base/CallbackArray.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
const char* const kEngineAssembly = "VelmoEngine.dll";
const char* const kEngineNamespace = "VelmoEngine";
const char* const kCoreAssembly = "mscorlib.dll";

// Written on the main thread while assemblies load, before scripts run.
dynamic_array<ScriptingImage*>& LoadedImages()
{
    static dynamic_array<ScriptingImage*> images;
    return images;
}

constinit CallbackArray<void()> g_AfterLoadCallbacks;
constinit CallbackArray<void()> g_ReleaseCallbacks;

CommonScriptingClasses* g_Common = nullptr;

void FillCommonScriptingClasses()
{
    CommonScriptingClasses* record =
        static_cast<CommonScriptingClasses*>(VELMO_MALLOC(kMemScriptManager, sizeof(CommonScriptingClasses)));
    std::memset(record, 0, sizeof(*record));
    CommonScriptingClasses* previous = g_Common;
    g_Common = record;
    if (previous != nullptr)
        VELMO_FREE(kMemScriptManager, previous);

    const char* a = kEngineAssembly;
    const char* ns = kEngineNamespace;
    CommonScriptingClasses& c = *record;
    // Record order of the look-ups; the classes of later modules come with them.
    c.component = RequireManagedClass(a, ns, "Component");
    c.coroutine = RequireManagedClass(a, ns, "Coroutine");
    c.color = FindManagedClass(a, ns, "Color");
    c.color32 = FindManagedClass(a, ns, "Color32");
    c.bounds = FindManagedClass(a, ns, "Bounds");
    c.hideInInspector = FindManagedClass(a, ns, "HideInInspector");
    c.iSerializationCallbackReceiver = RequireManagedClass(a, ns, "ISerializationCallbackReceiver");
    c.onAfterDeserialize = TryFindManagedMethod(a, ns, "ISerializationCallbackReceiver", "OnAfterDeserialize");
    c.onBeforeSerialize = TryFindManagedMethod(a, ns, "ISerializationCallbackReceiver", "OnBeforeSerialize");
    c.layerMask = FindManagedClass(a, ns, "LayerMask");
    c.matrix4x4 = FindManagedClass(a, ns, "Matrix4x4");
    c.scriptBehaviour = RequireManagedClass(a, ns, "ScriptBehaviour");
    c.object = RequireManagedClass(a, ns, "Object");
    c.quaternion = FindManagedClass(a, ns, "Quaternion");
    c.rect = FindManagedClass(a, ns, "Rect");
    c.sendReapplyDrivenProperties = TryFindManagedMethod(a, ns, "RectTransform", "SendReapplyDrivenProperties");
    c.cameraFireOnPreCull = TryFindManagedMethod(a, ns, "Camera", "FireOnPreCull");
    c.cameraFireOnPreRender = TryFindManagedMethod(a, ns, "Camera", "FireOnPreRender");
    c.cameraFireOnPostRender = TryFindManagedMethod(a, ns, "Camera", "FireOnPostRender");
    c.scriptableObject = RequireManagedClass(a, ns, "ScriptableObject");
    c.serializeField = RequireManagedClass(a, ns, "SerializeField");
    c.setupCoroutine = RequireManagedClass(a, ns, "SetupCoroutine");
    c.invokeMember = FindManagedMethod(a, ns, "SetupCoroutine", "InvokeMember");
    c.extractStackTrace = FindManagedMethod(a, ns, "StackTraceUtility", "ExtractStackTrace");
    c.postprocessStacktrace = FindManagedMethod(a, ns, "StackTraceUtility", "PostprocessStacktrace");
    c.extractStringFromExceptionInternal = FindManagedMethod(a, ns, "StackTraceUtility", "ExtractStringFromExceptionInternal");
    c.setProjectFolder = FindManagedMethod(a, ns, "StackTraceUtility", "SetProjectFolder");
    c.registerUECatcher = FindManagedMethod(a, ns, "UnhandledExceptionHandler", "RegisterUECatcher");
    c.velmoException = RequireManagedClass(a, ns, "VelmoException");
    c.vector2 = FindManagedClass(a, ns, "Vector2");
    c.vector3 = FindManagedClass(a, ns, "Vector3");
    c.vector4 = FindManagedClass(a, ns, "Vector4");
    c.waitForEndOfFrame = RequireManagedClass(a, ns, "WaitForEndOfFrame");
    c.waitForFixedUpdate = RequireManagedClass(a, ns, "WaitForFixedUpdate");
    c.waitForSeconds = RequireManagedClass(a, ns, "WaitForSeconds");
    // Script attributes of components; the script API grows them later.
    c.getParentTypeDisallowingMultipleInclusion =
        TryFindManagedMethod(a, ns, "AttributeHelperEngine", "GetParentTypeDisallowingMultipleInclusion");
    c.getRequiredComponents = TryFindManagedMethod(a, ns, "AttributeHelperEngine", "GetRequiredComponents");
    c.collision = FindManagedClass(a, ns, "Collision");
    c.sendMouseEventsDoSendMouseEvents = TryFindManagedMethod(a, ns, "SendMouseEvents", "DoSendMouseEvents");
    c.sendMouseEventsSetMouseMoved = TryFindManagedMethod(a, ns, "SendMouseEvents", "SetMouseMoved");
    c.collision2D = FindManagedClass(a, ns, "Collision2D");
}

void ReleaseCommonScriptingClasses()
{
    if (g_Common != nullptr)
        VELMO_FREE(kMemScriptManager, g_Common);
    g_Common = nullptr;
}
}

void SetLoadedScriptImages(const dynamic_array<ScriptingImage*>& images)
{
    LoadedImages().assign(images.begin(), images.end());
}

const dynamic_array<ScriptingImage*>& GetLoadedScriptImages()
{
    return LoadedImages();
}

int GetAssemblyImageIndex(ScriptingImage* image)
{
    const dynamic_array<ScriptingImage*>& images = LoadedImages();
    for (size_t i = 0; i < images.size(); ++i)
        if (image != nullptr && images[i] == image)
            return static_cast<int>(i);
    return -1;
}

ScriptingClass* FindClassInLoadedAssemblies(const char*, const char* nameSpace, const char* name)
{
    if (!scripting::IsScriptRuntimeInitialized())
        return nullptr;
    // The core library first: it wins a clash of names.
    if (ScriptingClass* klass = scripting::FindClassInImage(scripting::GetCoreLibraryImage(), nameSpace, name))
        return klass;
    for (ScriptingImage* image : LoadedImages())
        if (ScriptingClass* klass = scripting::FindClassInImage(image, nameSpace, name))
            return klass;
    return nullptr;
}

ScriptingClass* FindManagedClass(const char* assembly, const char* nameSpace, const char* name)
{
    return FindClassInLoadedAssemblies(assembly, nameSpace, name);
}

ScriptingClass* RequireManagedClass(const char* assembly, const char* nameSpace, const char* name)
{
    ScriptingClass* klass = FindClassInLoadedAssemblies(assembly, nameSpace, name);
    if (klass == nullptr)
        LogMessageFormat("", 0, kLogModeError, 0, "Unable to find type [%s]%s.%s", assembly, nameSpace, name);
    return klass;
}

ScriptingMethod* TryFindManagedMethod(const char* assembly, const char* nameSpace, const char* className, const char* method)
{
    ScriptingClass* klass = FindClassInLoadedAssemblies(assembly, nameSpace, className);
    return klass != nullptr ? scripting::GetMethodByName(klass, method, -1) : nullptr;
}

ScriptingMethod* FindManagedMethod(const char* assembly, const char* nameSpace, const char* className, const char* method)
{
    ScriptingMethod* found = TryFindManagedMethod(assembly, nameSpace, className, method);
    if (found == nullptr)
        LogMessageFormat("", 0, kLogModeError, 0, "Unable to find method %s in [%s]%s.%s", method, assembly, nameSpace, className);
    return found;
}

bool ScriptFieldsLieAt(ScriptingClass* klass, const ScriptFieldPlacement* fields, size_t count, const char* label,
                       const char* record)
{
    for (size_t i = 0; i < count; ++i)
    {
        ScriptingField* f = scripting::GetFieldByName(klass, fields[i].name);
        if (f == nullptr || size_t(scripting::GetFieldOffset(f) - kScriptObjectHeaderSize) != fields[i].offset)
        {
            ErrorStringFormat("%s: the script field %s does not lie at byte %d of the engine's %s", label,
                              fields[i].name, int(fields[i].offset), record);
            return false;
        }
    }
    return true;
}

void RegisterScriptingClassCallbacks(ScriptingClassCallback afterLoad, ScriptingClassCallback release)
{
    g_AfterLoadCallbacks.Register(afterLoad);
    g_ReleaseCallbacks.Register(release);
}

void RunScriptingClassAfterLoadCallbacks()
{
    g_AfterLoadCallbacks.Invoke();
}

void RunScriptingClassReleaseCallbacks()
{
    g_ReleaseCallbacks.Invoke();
}

const CommonScriptingClasses& GetCommonScriptingClasses()
{
    static bool s_Registered = false;
    if (g_Common == nullptr)
        FillCommonScriptingClasses();
    if (!s_Registered)
    {
        s_Registered = true;
        RegisterScriptingClassCallbacks(&FillCommonScriptingClasses, &ReleaseCommonScriptingClasses);
    }
    return *g_Common;
}

void LoadCoreScriptingClasses(CoreScriptingClasses& record)
{
    RunScriptingClassAfterLoadCallbacks();
    std::memset(&record, 0, sizeof(record));
    ScriptingClass* engineObject = FindClassInLoadedAssemblies(kEngineAssembly, kEngineNamespace, "Object");
    record.engineImage = engineObject != nullptr ? scripting::GetClassImage(engineObject) : nullptr;
    const char* a = kCoreAssembly;
    record.iEnumerator = RequireManagedClass(a, "System.Collections", "IEnumerator");
    record.systemObject = RequireManagedClass(a, "System", "Object");
    record.string = RequireManagedClass(a, "System", "String");
    record.int32 = RequireManagedClass(a, "System", "Int32");
    record.single = RequireManagedClass(a, "System", "Single");
    record.doubleClass = RequireManagedClass(a, "System", "Double");
    record.byteClass = RequireManagedClass(a, "System", "Byte");
    record.charClass = RequireManagedClass(a, "System", "Char");
    record.intPtr = RequireManagedClass(a, "System", "IntPtr");
    record.uInt16 = RequireManagedClass(a, "System", "UInt16");
    record.uInt32 = RequireManagedClass(a, "System", "UInt32");
    record.int16 = RequireManagedClass(a, "System", "Int16");
    record.int64 = RequireManagedClass(a, "System", "Int64");
    record.boolean = RequireManagedClass(a, "System", "Boolean");
    record.multicastDelegate = RequireManagedClass(a, "System", "MulticastDelegate");
    record.hashtable = RequireManagedClass(a, "System.Collections", "Hashtable");
    record.arrayList = RequireManagedClass(a, "System.Collections", "ArrayList");
    record.iList = RequireManagedClass(a, "System.Collections", "IList");
    record.iDictionary = RequireManagedClass(a, "System.Collections", "IDictionary");
    record.dateTime = RequireManagedClass(a, "System", "DateTime");
    record.iEnumeratorMoveNext = FindManagedMethod(a, "System.Collections", "IEnumerator", "MoveNext");
    record.iEnumeratorCurrent = FindManagedMethod(a, "System.Collections", "IEnumerator", "get_Current");
    record.iDisposableDispose = FindManagedMethod(a, "System", "IDisposable", "Dispose");
    record.enumClass = RequireManagedClass(a, "System", "Enum");
    if (record.single != nullptr)
        record.floatSingleArray = scripting::GetArrayClass(record.single, 1);
}
