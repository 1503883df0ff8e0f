/*
 * Finds engine resources by class and name and loads them on request. InitializeBuiltinResources
 * fills the single global manager from a fixed table and then sorts it, which has to follow the
 * last registration because FindInstanceID uses a binary search. GetBuiltinResource turns the pair
 * into an instance ID, loads the object and checks its class. Failed pairs go into a second sorted
 * list, so that each is reported once and its file is not read again. Static initialisation or the
 * first use makes the manager, and a registered cleanup deletes it.
 */
#include "Runtime/Resources/BuiltinResourceManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

const char* const kBuiltinResourcesPath = "Library/velmo default resources";

namespace
{
// Rows may stand in any order, since the manager sorts its own copy. A name alone is not unique:
// Arial.ttf stands for a material, a font and a texture, so a lookup needs the class as well.
const BuiltinResourceDescription kBuiltinResources[] = {
    {17, "Internal-ErrorShader.shader", kClassShader},
    {62, "Camera-DepthNormalTexture.shader", kClassShader},
    {64, "Internal-PrePassCollectShadows.shader", kClassShader},
    {65, "Internal-CombineDepthNormals.shader", kClassShader},
    {66, "Internal-BlitCopy.shader", kClassShader},
    {68, "Internal-Clear.shader", kClassShader},
    {69, "Internal-Colored.shader", kClassShader},
    {102, "Internal-Flare.shader", kClassShader},
    {105, "Internal-Halo.shader", kClassShader},
    {12100, "Internal-CubeBlend.shader", kClassShader},
    {12101, "Internal-CubeCopy.shader", kClassShader},
    {12102, "Internal-CubeBlur.shader", kClassShader},
    {10001, "Soft.psd", kClassTexture2D},
    {9000, "Internal-GUITextureClip.shader", kClassShader},
    {9001, "Internal-GUITextureClipText.shader", kClassShader},
    {9002, "Internal-GUITexture.shader", kClassShader},
    {9003, "Internal-GUITextureBlit.shader", kClassShader},
    {10100, "Arial.ttf", kClassMaterial},
    {10101, "Font.shader", kClassShader},
    {10102, "Arial.ttf", kClassFont},
    {10103, "Arial.ttf", kClassTexture2D},
    {10202, "Cube.fbx", kClassMesh},
    {10206, "New-Cylinder.fbx", kClassMesh},
    {10207, "New-Sphere.fbx", kClassMesh},
    {10208, "New-Capsule.fbx", kClassMesh},
    {10209, "New-Plane.fbx", kClassMesh},
    {10210, "Quad.fbx", kClassMesh},
    {10211, "icosphere.fbx", kClassMesh},
    {10212, "icosahedron.fbx", kClassMesh},
    {10213, "pyramid.fbx", kClassMesh},
    {10200, "Sphere.fbx", kClassMesh},
    {10203, "Cylinder.fbx", kClassMesh},
    {10204, "Plane.fbx", kClassMesh},
    {10205, "Capsule.fbx", kClassMesh},
    {10401, "EscToExit_back.png", kClassTexture2D},
    {10402, "EscToExit_text.png", kClassTexture2D},
    {10411, "WarningSign.psd", kClassTexture2D},
    {10753, "Sprites-Default.shader", kClassShader},
    {9210, "Internal-DeferredShading.shader", kClassShader},
    {9211, "Internal-DeferredReflections.shader", kClassShader},
    {9212, "Internal-PrePassLighting.shader", kClassShader},
    {10754, "Sprites-Default.mat", kClassMaterial},
    {10770, "UI/UI-Default.shader", kClassShader},
    {11000, "GameSkin/GameSkin.guiskin", kClassScriptBehaviour},
    {11001, "GameSkin/box.png", kClassTexture2D},
    {11002, "GameSkin/button active.png", kClassTexture2D},
    {11003, "GameSkin/button hover.png", kClassTexture2D},
    {11004, "GameSkin/button on hover.png", kClassTexture2D},
    {11005, "GameSkin/button on.png", kClassTexture2D},
    {11006, "GameSkin/button.png", kClassTexture2D},
    {11007, "GameSkin/horizontal scrollbar thumb.png", kClassTexture2D},
    {11008, "GameSkin/horizontal scrollbar.png", kClassTexture2D},
    {11009, "GameSkin/horizontalslider.png", kClassTexture2D},
    {11010, "GameSkin/slider thumb active.png", kClassTexture2D},
    {11011, "GameSkin/slider thumb.png", kClassTexture2D},
    {11012, "GameSkin/slidert humb hover.png", kClassTexture2D},
    {11013, "GameSkin/toggle active.png", kClassTexture2D},
    {11014, "GameSkin/toggle hover.png", kClassTexture2D},
    {11015, "GameSkin/toggle on hover.png", kClassTexture2D},
    {11016, "GameSkin/toggle on.png", kClassTexture2D},
    {11017, "GameSkin/toggle on active.png", kClassTexture2D},
    {11018, "GameSkin/toggle.png", kClassTexture2D},
    {11019, "GameSkin/vertical scrollbar thumb.png", kClassTexture2D},
    {11020, "GameSkin/vertical scrollbar.png", kClassTexture2D},
    {11021, "GameSkin/verticalslider.png", kClassTexture2D},
    {11022, "GameSkin/window on.png", kClassTexture2D},
    {11023, "GameSkin/window.png", kClassTexture2D},
    {11024, "GameSkin/textfield.png", kClassTexture2D},
    {11025, "GameSkin/textfield on.png", kClassTexture2D},
    {11026, "GameSkin/textfield hover.png", kClassTexture2D},
    {11998, "DeveloperConsole", kClassScriptAsset},
    {11999, "UserAuthorizationDialog", kClassScriptAsset},
    {12001, "GUISkin", kClassScriptAsset},
    // The golden test scene's shaders (the data builder's golden option).
    {13000, "Golden-Lit.shader", kClassShader},
    {13001, "Golden-Transparent.shader", kClassShader},
    {13002, "Golden-Skybox.shader", kClassShader},
    // The sample scene's particles: vertex colour times the texture, blended.
    {13010, "Sample-Particle.shader", kClassShader},
    // The sample scene's lit surfaces, with a realtime-lightmap variant.
    {13011, "Sample-GILit.shader", kClassShader},
    // The realtime GI overlay's shaders.
    {13020, "Unlit-Color.shader", kClassShader},
    {13021, "GIDebug-TextureUV.shader", kClassShader},
    {13022, "GIDebug-UV1sAsPositions.shader", kClassShader},
};

// Names that may be asked for before the list is filled; they then log the
// not-found message like any missing resource.
const char* const kEarlyNames[] = {
    "Internal-Halo.shader", "Internal-GUITexture.shader", "Soft.psd",
    "UI/UI-Default.shader", "UI/UI-DefaultFont.shader", "Normal-Diffuse.shader",
};

// Null until the first creation and again after the cleanup.
BuiltinResourceManager* gManager = nullptr;

void CreateManager(void*)
{
    // The first use may already have made the manager, in which case this keeps it together with
    // its entries.
    if (gManager == nullptr)
        gManager = VELMO_NEW(BuiltinResourceManager, kMemResource)();
}

void DestroyManager(void*)
{
    if (gManager != nullptr)
        VELMO_DELETE(gManager, kMemResource);
    // The reset lets a later CreateManager or GetBuiltinResourceManager call make a fresh manager
    // rather than use the deleted one.
    gManager = nullptr;
}

// The comma expression runs the registration as a side effect of initialising the constant, whose
// own value is just 0.
[[maybe_unused]] const int s_Registered = (RegisterStaticInitCleanup(&CreateManager, &DestroyManager, 0), 0);

// Orders by name in byte order, then by class. Sorting and searching both go through this
// function, so a change to the order reaches both. The three Arial.ttf entries end up side by
// side, ordered by class ID.
bool EntryLess(const BuiltinResourceManager::Entry& entry, const char* name, ClassID classID)
{
    const int order = std::strcmp(entry.name, name);
    return order < 0 || (order == 0 && entry.classID < classID);
}

bool IsEarlyName(const char* name)
{
    for (const char* early : kEarlyNames)
    {
        if (std::strcmp(early, name) == 0)
            return true;
    }
    return false;
}
}

BuiltinResourceManager& GetBuiltinResourceManager()
{
    // Programs that run no static initialisers (tools, tests) make it here.
    if (gManager == nullptr)
        CreateManager(nullptr);
    return *gManager;
}

const BuiltinResourceDescription* GetBuiltinResourceTable(size_t* count)
{
    *count = sizeof(kBuiltinResources) / sizeof(kBuiltinResources[0]);
    // The table is static storage: callers neither free it nor need to copy it, and count must not
    // be null.
    return kBuiltinResources;
}

void BuiltinResourceManager::RegisterResource(int64_t fileID, const char* name, ClassID classID)
{
    PersistentManager* persistent = GetPersistentManagerPtr();
    // The instance ID is worked out here, once, from the current path, so the path must be set
    // before anything is registered. Without a persistent manager the entry keeps ID 0.
    const InstanceID id = persistent != nullptr ? persistent->GetInstanceIDForPath(m_Path, fileID) : 0;
    // The entry stores the name pointer itself, so the string must live as long as the entry; the
    // table's literals do. The new entry lands at the end, and lookups need SortEntries to run
    // again.
    m_Entries.push_back(Entry{name, classID, fileID, id});
    // A failure noted before may find its entry now.
    dynamic_array<std::pair<ClassID, core_string>, kMemResource>().swap(m_Failures);
}

void BuiltinResourceManager::SortEntries()
{
    // A stable sort keeps equal pairs in the order they were registered, so the first one
    // registered is the one a lookup finds.
    std::stable_sort(m_Entries.begin(), m_Entries.end(),
                     [](const Entry& a, const Entry& b) { return EntryLess(a, b.name, b.classID); });
}

InstanceID BuiltinResourceManager::FindInstanceID(ClassID classID, const char* name) const
{
    auto found = std::lower_bound(m_Entries.begin(), m_Entries.end(), name,
                                  [classID](const Entry& entry, const char* key) { return EntryLess(entry, key, classID); });
    // The search returns the first entry not below the key, which may be the end or just a
    // neighbour. Asking for Cube.fbx as a font, for example, must not return the mesh, so name and
    // class are compared again.
    if (found == m_Entries.end() || found->classID != classID || std::strcmp(found->name, name) != 0)
        return 0;
    return found->instanceID;
}

void BuiltinResourceManager::UnloadAll()
{
    for (const Entry& entry : m_Entries)
    {
        // Looks only at objects already in the map, so unloading never loads a resource just to
        // destroy it.
        if (Object* object = FindObjectInMap(entry.instanceID))
            DestroySingleObject(object);
    }
    // The storage too: shutdown frees what start-up allocated.
    dynamic_array<Entry, kMemResource>().swap(m_Entries);
    // After this both lists are empty, and resources have to be registered again before a lookup
    // can succeed.
    dynamic_array<std::pair<ClassID, core_string>, kMemResource>().swap(m_Failures);
}

namespace
{
// Where the (class, name) pair is or would go in the sorted failures, and
// whether it is there.
template<class Failures>
std::pair<decltype(std::declval<Failures&>().begin()), bool> FindFailure(Failures& failures, ClassID classID, const char* name)
{
    // The key holds a plain character pointer, so a lookup builds no string. The function is a
    // template so that HasFailed can pass the const list and NoteFailure the mutable one, whose
    // iterator it then inserts at.
    auto found = std::lower_bound(failures.begin(), failures.end(), std::make_pair(classID, name),
                                  [](const std::pair<ClassID, core_string>& failure, const std::pair<ClassID, const char*>& key) {
                                      // Failures sort by class first and name second, the reverse
                                      // of the resource entries, so the two lists cannot share a
                                      // comparison.
                                      return failure.first != key.first ? failure.first < key.first
                                                                        : std::strcmp(failure.second.c_str(), key.second) < 0;
                                  });
    return {found, found != failures.end() && found->first == classID && std::strcmp(found->second.c_str(), name) == 0};
}
}

bool BuiltinResourceManager::HasFailed(ClassID classID, const char* name) const
{
    return FindFailure(m_Failures, classID, name).second;
}

// The result is true only the first time a pair is noted, which the caller uses to report it once.
bool BuiltinResourceManager::NoteFailure(ClassID classID, const char* name)
{
    const auto [at, noted] = FindFailure(m_Failures, classID, name);
    if (noted)
        return false;
    // Inserting at the place the search found keeps the list sorted without another sort. The name
    // is copied, because the caller's string may not outlive the call.
    m_Failures.insert(at, std::make_pair(classID, core_string(name)));
    return true;
}

void InitializeBuiltinResources()
{
    BuiltinResourceManager& manager = GetBuiltinResourceManager();
    // The path comes first because RegisterResource derives each instance ID from it.
    manager.SetResourcePath(kBuiltinResourcesPath);
    manager.SetNamesUnrestricted(true);
    size_t count = 0;
    const BuiltinResourceDescription* table = GetBuiltinResourceTable(&count);
    for (size_t i = 0; i < count; ++i)
        manager.RegisterResource(table[i].fileID, table[i].name, table[i].classID);
    manager.SortEntries();
}

Object* GetBuiltinResource(ClassID classID, const char* name)
{
    // An empty string stands in for null, as the comparisons below need a real string; the error
    // message can print it too.
    if (name == nullptr)
        name = "";
    BuiltinResourceManager& manager = GetBuiltinResourceManager();
    // Before InitializeBuiltinResources has run, any name outside the early list gets null without
    // a message.
    if (!manager.AreNamesUnrestricted() && !IsEarlyName(name))
        return nullptr;
    // An unknown pair gives ID 0 and carries on, so that it is reported below like a resource that
    // fails to load.
    const InstanceID instanceID = manager.FindInstanceID(classID, name);
    // After a failure the file is not read again for this pair. Failures are
    // noted once the table is filled, so that what start-up notes shutdown
    // frees; the few early names report each time.
    const bool noted = manager.AreNamesUnrestricted();
    const bool failed = noted && manager.HasFailed(classID, name);
    // After a failure only the map is consulted. An object that has since appeared there by other
    // means is still returned, without touching the file.
    Object* object = failed ? FindObjectInMap(instanceID) : DereferenceInstanceID(instanceID);
    // The class check lets callers cast the result to the class they asked for. An object of an
    // unrelated class is treated as a failure.
    if (object != nullptr && IsDerivedFrom(object->GetClassID(), classID))
        return object;
    // For a missing resource the first call finds nothing noted, tries to load, notes the pair and
    // logs. The second call sees the note, skips the load, gets false from NoteFailure and returns
    // null quietly. Registering another resource clears the notes, so the pair is then tried and
    // reported anew.
    if (!noted || manager.NoteFailure(classID, name))
        ErrorStringFormat("The resource %s could not be loaded from the resource file!", name);
    return nullptr;
}
