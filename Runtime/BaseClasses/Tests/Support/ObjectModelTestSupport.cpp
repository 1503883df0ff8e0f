/*
 * Supplies the probe classes, a class table and the per-test set-up and teardown that the object
 * model tests share. Set-up initialises the global statics, and fixtures then register classes on
 * top of them. Teardown deletes leftover objects first, while classes and services are still in
 * place, and then takes the global state down. Registration puts bases before derived classes and
 * ends by initialising all classes again.
 */
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/TransferFunctions.h"

// Shared by all probes, so it counts destructions over the whole test. ObjectModelTest::SetUp
// resets it.
int TestProbe::s_Destructed = 0;

TestProbe::~TestProbe()
{
    ++s_Destructed;
}

// Lets a test run code during deletion, while the probe is still a complete object. An empty
// onCleanup is skipped because calling it would throw.
void TestProbe::CleanupBeforeDestroy()
{
    if (onCleanup)
        onCleanup(this);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestProbe)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestAsset)

namespace
{
struct ClassTableEntry
{
    ClassID id;
    ClassID base;
    const char* name;
    bool isAbstract;
};

// Rows are sorted by ID, not by inheritance: GameObject (1) comes before its base EditorExtension
// (18). Each chain of bases must end at Object, whose base is -1.
const ClassTableEntry kEngineClasses[] = {
    {0, -1, "Object", true},
    {1, 18, "GameObject", false},
    {2, 18, "Component", false},
    {3, 9, "LevelGameManager", true},
    {4, 2, "Transform", false},
    {5, 6, "TimeManager", false},
    {6, 9, "GlobalGameManager", true},
    {8, 2, "Behaviour", true},
    {9, 0, "GameManager", true},
    {11, 6, "AudioManager", false},
    {13, 6, "InputManager", false},
    {18, 0, "EditorExtension", false},
    {19, 6, "Physics2DSettings", false},
    {20, 8, "Camera", false},
    {21, 130, "Material", false},
    {23, 25, "MeshRenderer", false},
    {25, 2, "Renderer", true},
    {27, 130, "Texture", true},
    {28, 27, "Texture2D", false},
    {30, 6, "GraphicsSettings", false},
    {33, 2, "MeshFilter", false},
    {43, 130, "Mesh", false},
    {47, 6, "QualitySettings", false},
    {48, 49, "Shader", false},
    {49, 130, "TextAsset", false},
    {53, 8, "Collider2D", true},
    {54, 2, "Rigidbody", false},
    {55, 6, "PhysicsManager", false},
    {56, 2, "Collider", true},
    {64, 56, "MeshCollider", false},
    {65, 56, "BoxCollider", false},
    {74, 207, "AnimationClip", false},
    {78, 6, "TagManager", false},
    {81, 180, "AudioListener", false},
    {82, 180, "AudioSource", false},
    {83, 271, "AudioClip", false},
    {84, 27, "RenderTexture", false},
    {89, 28, "Cubemap", false},
    {91, 93, "AnimatorController", false},
    {92, 8, "GUILayer", false},
    {93, 130, "RuntimeAnimatorController", true},
    {94, 6, "ScriptMapper", false},
    {95, 320, "Animator", false},
    {96, 25, "TrailRenderer", false},
    {98, 6, "DelayedCallManager", false},
    {104, 3, "RenderSettings", false},
    {111, 8, "Animation", false},
    {114, 8, "ScriptBehaviour", false},
    {115, 49, "ScriptAsset", false},
    {116, 6, "ScriptManager", false},
    {117, 27, "Texture3D", false},
    {128, 130, "Font", false},
    {129, 6, "PlayerSettings", false},
    {130, 18, "NamedObject", true},
    {135, 56, "SphereCollider", false},
    {137, 25, "SkinnedMeshRenderer", false},
    {141, 6, "BuildSettings", false},
    {147, 6, "ResourceManager", false},
    {148, 8, "NetworkView", false},
    {149, 6, "NetworkManager", false},
    {150, 130, "PreloadData", false},
    {155, 6, "MasterServerInterface", false},
    {157, 3, "LightmapSettings", false},
    {180, 8, "AudioBehaviour", true},
    {198, 2, "ParticleSystem", false},
    {199, 25, "ParticleSystemRenderer", false},
    {200, 130, "ShaderVariantCollection", false},
    {207, 130, "Motion", true},
    {212, 25, "SpriteRenderer", false},
    {213, 130, "Sprite", false},
    {222, 2, "CanvasRenderer", false},
    {223, 8, "Canvas", false},
    {224, 4, "RectTransform", false},
    {225, 8, "CanvasGroup", false},
    {240, 130, "AudioMixer", false},
    {258, 130, "LightProbes", false},
    {271, 130, "SampleClip", false},
    {272, 130, "AudioMixerSnapshot", false},
    {273, 130, "AudioMixerGroup", false},
    {300, 6, "RuntimeInitializeOnLoadManager", false},
    {320, 8, "DirectorPlayer", true},
};

// Registers the chain of bases first, then the class. With nothing registered yet, 95 recurses
// through 320, 8, 2 and 18 to 0 and then registers 0, 18, 2, 8, 320, 95. An ID without a row
// registers nothing.
void RegisterFromTable(ClassID id)
{
    // Skips classes that were registered as the base of an earlier row or before the table was
    // read, so no ID is registered twice.
    if (LookupClassRecord(id) != nullptr)
        return;
    for (const ClassTableEntry& entry : kEngineClasses)
    {
        if (entry.id != id)
            continue;
        if (entry.base != kNoClassID)
            RegisterFromTable(entry.base);
        RegisterClass(entry.id, entry.base, entry.name, 64, nullptr, entry.isAbstract);
        return;
    }
}
}

void RegisterEngineClassTable()
{
    // Runs before the table so that classes registered here keep their own records, and the table
    // only fills the gaps.
    RegisterBaseClassesClassCallbacks();
    InitializeAllClasses();
    for (const ClassTableEntry& entry : kEngineClasses)
        RegisterFromTable(entry.id);
    // The matrix is built from what is registered when this runs.
    InitializeAllClasses();
}

void RegisterProbeClasses()
{
    // The TagManager record serves as the sign that base classes are already registered, so the
    // callbacks are not added again.
    if (LookupClassRecord(kClassTagManager) == nullptr)
        RegisterBaseClassesClassCallbacks();
    InitializeAllClasses();
    RegisterObjectClass<TestProbe>();
    RegisterObjectClass<TestAsset>();
    // The probes were added after the first call, so the class data has to be built again to
    // include them.
    InitializeAllClasses();
}

void ObjectModelTest::SetUp()
{
    InitializeObjectModelStatics();
    TestProbe::s_Destructed = 0;
}

void ObjectModelTest::TearDown()
{
    // By ID: an object's clean-up may delete others it owns.
    dynamic_array<InstanceID> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID id, Object*) { remaining.push_back(id); });
    // Each ID is looked up afresh. If an owner's clean-up already deleted its owned object, the
    // lookup gives null and the ID is skipped.
    for (InstanceID id : remaining)
        if (Object* object = FindObjectInMap(id))
            DeleteObject(object);
    // Global services and hooks are reset only after the deletions, which may still call them, and
    // so that the next test does not inherit them.
    SetPersistentObjectServices(nullptr);
    SetDefaultReferenceResolver(nullptr);
    SetImmediateDestructionDisallowed(0);
    SetObjectScriptingHooks(ObjectScriptingHooks{});
    DestroyMessageRegistry();
    CleanupAllClasses();
    // The statics go last, mirroring SetUp, where they are initialised first.
    CleanupObjectModelStatics();
}
