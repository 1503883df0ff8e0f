#pragma once
// Plain types of the object model, for code that only needs IDs: no classes,
// no containers.
#include <cstdint>

typedef int32_t ClassID;
typedef int32_t InstanceID;
typedef int32_t MemoryLabel; // same type as in the memory manager

class Object;
struct ScriptingObject; // a managed wrapper, opaque to the object model

// The derivation matrix has a row and a column for every possible class ID.
enum : ClassID
{
    kClassIDLimit = 327,
    kNoClassID = -1,
};

// Class IDs of the engine classes. Fixed: they are stored in files.
enum BuiltinClassID : ClassID
{
    kClassObject = 0,
    kClassGameObject = 1,
    kClassComponent = 2,
    kClassLevelGameManager = 3,
    kClassTransform = 4,
    kClassTimeManager = 5,
    kClassGlobalGameManager = 6,
    kClassBehaviour = 8,
    kClassGameManager = 9,
    kClassAudioManager = 11,
    kClassInputManager = 13,
    kClassRetiredComponent = 17, // no longer produced; stored entries are dropped silently
    kClassEditorExtension = 18,
    kClassPhysics2DSettings = 19,
    kClassCamera = 20,
    kClassMaterial = 21,
    kClassMeshRenderer = 23,
    kClassRenderer = 25,
    kClassTexture = 27,
    kClassTexture2D = 28,
    kClassGraphicsSettings = 30,
    kClassMeshFilter = 33,
    kClassMesh = 43,
    kClassQualitySettings = 47,
    kClassShader = 48,
    kClassTextAsset = 49,
    kClassRigidbody2D = 50, // not registered here; still given its awake order
    kClassCollider2D = 53,
    kClassRigidbody = 54,
    kClassPhysicsManager = 55,
    kClassCollider = 56,
    kClassMeshCollider = 64,
    kClassBoxCollider = 65,
    kClassAnimationClip = 74,
    kClassTagManager = 78,
    kClassAudioListener = 81,
    kClassAudioSource = 82,
    kClassAudioClip = 83,
    kClassRenderTexture = 84,
    kClassCubemap = 89,
    kClassAnimatorController = 91,
    kClassGUILayer = 92,
    kClassRuntimeAnimatorController = 93,
    kClassScriptMapper = 94,
    kClassAnimator = 95,
    kClassTrailRenderer = 96,
    kClassDelayedCallManager = 98,
    kClassRenderSettings = 104,
    kClassLight = 108,
    kClassAnimation = 111,
    kClassScriptBehaviour = 114,
    kClassScriptAsset = 115,
    kClassScriptManager = 116,
    kClassTexture3D = 117,
    kClassFont = 128,
    kClassPlayerSettings = 129,
    kClassNamedObject = 130,
    kClassSphereCollider = 135,
    kClassSkinnedMeshRenderer = 137,
    kClassBuildSettings = 141,
    kClassAssetBundle = 142,
    kClassResourceManager = 147,
    kClassNetworkView = 148,
    kClassNetworkManager = 149,
    kClassPreloadData = 150,
    kClassMasterServerInterface = 155,
    kClassEarlyAwakeAsset = 156, // not registered here; its objects wake right after the global managers
    kClassLightmapSettings = 157,
    kClassAudioBehaviour = 180,
    kClassParticleSystem = 198,
    kClassParticleSystemRenderer = 199,
    kClassShaderVariantCollection = 200,
    kClassMotion = 207,
    kClassSpriteRenderer = 212,
    kClassSprite = 213,
    kClassCanvasRenderer = 222,
    kClassCanvas = 223,
    kClassRectTransform = 224,
    kClassCanvasGroup = 225,
    kClassAudioMixer = 240,
    kClassLightProbes = 258,
    kClassSampleClip = 271,
    kClassAudioMixerSnapshot = 272,
    kClassAudioMixerGroup = 273,
    kClassRuntimeInitializeOnLoadManager = 300,
    kClassDirectorPlayer = 320,
};

// Class IDs met only in stored files: the reader renumbers them to their
// current classes. 1011 and 1012 lie beyond the registry's range.
enum StoredLegacyClassID : ClassID
{
    kClassLegacyAudioMixer = 241,         // read as kClassAudioMixer
    kClassLegacyAudioMixerGroup = 243,    // read as kClassAudioMixerGroup
    kClassLegacyAudioMixerSnapshot = 245, // read as kClassAudioMixerSnapshot
    kClassRenumberedID1011 = 1011,
    kClassLegacyID1012 = 1012,            // read as kClassRenumberedID1011
};

// Hide flags, kept in bits 14-19 of an object's header word. Scripts read and
// set them as an int; the engine stores them and tests single bits.
enum HideFlags : int32_t
{
    kHideFlagsNone = 0,
    kHideInHierarchy = 1,
    kHideInInspector = 2,
    kHideDontSave = 4,         // kept through scene changes; scene unloading skips the object
    kHideNotEditable = 8,      // a generated prefab: no component may be added
    kHideDontSaveInBuild = 16,
    kHideDontUnloadUnused = 32,
    kHideFlagsAll = 0x3F,
    // Hidden and never saved: every flag but kHideInInspector.
    kHideAndDontSave = kHideInHierarchy | kHideDontSave | kHideNotEditable | kHideDontSaveInBuild | kHideDontUnloadUnused,
};
static_assert(kHideAndDontSave == 61, "objects are marked hidden-and-unsaved with the stored value 61");

// The modes Object::InitializeAfterLoad receives.
enum AwakeFromLoadMode : int
{
    kAwakeDefault = 0,     // the plain form; also a component attached to an inactive game object
    kAwakeFromLoad = 3,    // integrated by a load operation
    kAwakeCreated = 4,     // created or instantiated from code
    kAwakeActivated = 8,   // its game object became active in the hierarchy
};

// How ProduceObject enters a new object into the instance-ID map.
enum ObjectCreationMode : int32_t
{
    kCreateObjectDefault = 0,          // registered under the object-map lock
    kCreateObjectFromNonMainThread = 1, // not registered; the loader registers it on integration
    kCreateObjectDefaultNoLock = 2,    // registered; the caller already holds the lock
};

// What loading the objects of a stored file reports.
enum LoadFileResult : int32_t
{
    kLoadFileSuccess = 0,
    kLoadFileFailed = 1, // the file cannot be opened, or its path IDs do not fit the ID range
};

// Kinds passed to per-object event callbacks.
enum ObjectEventKind : int32_t
{
    kBecameVisibleEvent = 0,
    kBecameInvisibleEvent = 1,
    kWillDestroyEvent = 2,
    kAnimatorClearEvent = 3,
};

typedef void (*ObjectEventCallback)(void* userData, Object* object, int eventKind);
