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

// How ProduceObject enters a new object into the instance-ID map.
enum ObjectCreationMode : int32_t
{
    kCreateObjectDefault = 0,          // registered under the object-map lock
    kCreateObjectFromNonMainThread = 1, // not registered; the loader registers it on integration
    kCreateObjectDefaultNoLock = 2,    // registered; the caller already holds the lock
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
