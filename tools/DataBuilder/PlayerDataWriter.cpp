#include "tools/DataBuilder/PlayerDataWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Resources/ResourceManager.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/SerializedFile/SerializedFileFormat.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "tools/DataBuilder/BuiltinResourcesWriter.h"
#include "tools/DataBuilder/ProceduralMeshes.h"
#include "tools/DataBuilder/SampleAudioClips.h"
#include "tools/DataBuilder/SampleTextures.h"
#include "tools/DataBuilder/SampleBundleWriter.h"
#include "tools/DataBuilder/SampleAnimation.h"
#include "tools/DataBuilder/ScriptFieldRecipe.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"

namespace
{
// Used as the file's name, as the external path the managers refer to, and as the place named in
// errors about prefabs.
const char kResourcesAssetsFile[] = "resources.assets";

// Objects made for the write, deleted when it ends.
class ScratchObjects
{
public:
    // Last made first: components go before the game objects they were added to.
    ~ScratchObjects()
    {
        for (auto object = m_Objects.rbegin(); object != m_Objects.rend(); ++object)
            DeleteObject(*object);
    }
    // The object belongs to this list from here on, so callers must not delete it. Null when the
    // class cannot be made; nothing is listed then, and the caller reports the error.
    Object* Produce(ClassID classID)
    {
        Object* object = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        if (object != nullptr)
        {
            object->ResetToDefaults();
            m_Objects.push_back(object);
        }
        return object;
    }
    // Takes over an object made elsewhere, as by the options' callbacks. Adopting one that Produce
    // returned would delete it twice.
    void Adopt(Object* object) { m_Objects.push_back(object); }

private:
    dynamic_array<Object*> m_Objects;
};

bool WriteFile(const SerializedFileWriter& writer, const char* folder, const char* name, core_string& error)
{
    const core_string path = AppendPathName(folder, name);
    if (writer.WriteToFile(path.c_str()))
        return true;
    error = "could not write ";
    error += path;
    return false;
}

// Writes a file holding just a default PreloadData under path ID 1.
bool WritePreloadDataFile(ScratchObjects& scratch, const char* folder, const char* name, core_string& error)
{
    Object* preloadData = scratch.Produce(kClassPreloadData);
    if (preloadData == nullptr)
    {
        error = "the PreloadData class is not registered";
        return false;
    }
    SerializedFileWriter writer;
    writer.AddObject(1, *preloadData);
    return WriteFile(writer, folder, name, error);
}

// References between the objects of one file, by the path IDs given to them.
class LocalReferences : public PersistentReferenceResolver
{
public:
    // File ID 0 means the file being written, and n its nth external in the order of the
    // AddExternal calls. A second entry for the same instance ID replaces the first.
    void Add(InstanceID instanceID, LocalIdentifierInFileType pathID, int32_t fileID = 0)
    {
        m_References[instanceID] = FileReference{fileID, pathID};
    }
    // These maps serve writing only, so the reading direction answers 0 for anything.
    InstanceID FileReferenceToInstanceID(int32_t, LocalIdentifierInFileType) override { return 0; }
    FileReference InstanceIDToFileReference(InstanceID instanceID) override
    {
        auto found = m_References.find(instanceID);
        // An object nobody added is written as a default reference and the write goes on. A
        // missing Add therefore shows up as a lost link when the data is loaded, not as an error
        // here.
        return found != m_References.end() ? found->second : FileReference{};
    }

private:
    core_map<InstanceID, FileReference, kMemTempAlloc> m_References;
};

// Bytes stored in place of stand-ins (PlayerDataStoreRawObject), by instance ID.
core_map<InstanceID, dynamic_array<uint8_t, kMemSerialization>> s_RawObjects;

// The object, or the bytes stored in its place, with its class's type.
void AddObjectOrRaw(SerializedFileWriter& writer, LocalIdentifierInFileType pathID, Object& object)
{
    auto raw = s_RawObjects.find(object.GetInstanceID());
    if (raw == s_RawObjects.end())
    {
        writer.AddObject(pathID, object);
        return;
    }
    const ClassID classID = object.GetClassID();
    if (!writer.HasType(classID))
    {
        TypeTree tree;
        GenerateTypeTree(object, tree, kNoTransferOptions);
        writer.AddType(classID, &tree);
    }
    writer.AddObjectData(pathID, classID, classID, raw->second.data(), uint32_t(raw->second.size()));
}

// Path ID of the first of the first scene's own shared assets (its shaders)
// in "sharedassets0.assets": past the sample assets, whichever of them this
// build makes.
const LocalIdentifierInFileType kFirstSceneSharedPathID =
    LocalIdentifierInFileType(kSampleMeshCount + kSampleTextureCount + kSampleClipCount + kSampleAudioClipCount + 2);

// The first scene's shared assets: its PreloadData, then the sample meshes
// and textures, clips and sounds, then the scene's own shared assets.
bool WriteSharedAssetsFile(ScratchObjects& scratch, const char* folder, const dynamic_array<Object*>& sceneShared,
                           core_string& error)
{
    // Works in two passes: the first makes the objects, gives them path IDs and lists them in the
    // PreloadData, the second adds them to the writer. The split is needed because the PreloadData
    // is added first yet refers to all the others.
    PreloadData* preloadData = ObjectCast<PreloadData>(scratch.Produce(kClassPreloadData));
    if (preloadData == nullptr)
    {
        error = "the PreloadData class is not registered";
        return false;
    }
    SerializedFileWriter writer;
    LocalReferences references;
    dynamic_array<Mesh*> meshes;
    for (size_t i = 0; i < kSampleMeshCount; ++i)
    {
        Mesh* mesh = ObjectCast<Mesh>(scratch.Produce(kClassMesh));
        if (mesh == nullptr)
        {
            error = "the Mesh class is not registered";
            return false;
        }
        kSampleMeshes[i].build(*mesh);
        mesh->SetName(kSampleMeshes[i].name);
        mesh->SetMeshCompression(kSampleMeshes[i].compression);
        // Path ID 1 is the PreloadData, hence the offset of 2 for the first mesh.
        references.Add(mesh->GetInstanceID(), LocalIdentifierInFileType(i + 2));
        preloadData->GetAssets().push_back(PPtr<Object>(mesh));
        meshes.push_back(mesh);
    }
    // The sample textures follow the meshes.
    dynamic_array<Object*> textures;
    // Collects the pixels of the textures marked as streamed, which go into one separate file;
    // without such a texture no stream file is written.
    core_string streamBytes;
    for (size_t i = 0; i < kSampleTextureCount; ++i)
    {
        Object* texture = scratch.Produce(ClassID(kSampleTextures[i].classID));
        if (!BuildSampleTexture(texture, i))
        {
            error = "the texture classes are not registered";
            return false;
        }
        if (kSampleTextures[i].streamed && !MoveSampleTextureToStream(texture, streamBytes))
        {
            error = core_string("the streamed sample texture has no pixels to write to ") + folder;
            return false;
        }
        references.Add(texture->GetInstanceID(), LocalIdentifierInFileType(kSampleMeshCount + i + 2));
        preloadData->GetAssets().push_back(PPtr<Object>(texture));
        textures.push_back(texture);
    }
    if (!streamBytes.empty())
    {
        if (!WriteWholeFile(AppendPathName(folder, kSampleStreamFile), streamBytes.data(), streamBytes.size(), error))
            return false;
    }
    // Then the sample clips.
    dynamic_array<AnimationClip*> clips;
    // With, say, three meshes and two textures, the meshes take path IDs 2 to 4, the textures 5
    // and 6, and the first clip 7.
    const size_t firstClipPathID = kSampleMeshCount + kSampleTextureCount + 2;
    for (size_t i = 0; i < kSampleClipCount; ++i)
    {
        AnimationClip* clip = ObjectCast<AnimationClip>(scratch.Produce(kClassAnimationClip));
        if (clip == nullptr)
        {
            error = "the AnimationClip class is not registered";
            return false;
        }
        BuildSpinClip(*clip, kSampleClips[i].compressed);
        references.Add(clip->GetInstanceID(), LocalIdentifierInFileType(firstClipPathID + i));
        preloadData->GetAssets().push_back(PPtr<Object>(clip));
        clips.push_back(clip);
    }
    // Then the sample sound's audio clips, when the audio classes are part of
    // this build; their encoded files go into one resource file.
    dynamic_array<Object*> audioClips;
    const size_t firstAudioClipPathID = firstClipPathID + kSampleClipCount;
    // Without a usable audio class the path IDs of the sounds stay unused. kFirstSceneSharedPathID
    // counts them either way, so the scene's shaders keep their path IDs in both kinds of build.
    if (const RegisteredClass* audioClass = LookupClassRecord(kClassAudioClip);
        audioClass != nullptr && audioClass->factory != nullptr)
    {
        core_string resourceBytes;
        for (size_t i = 0; i < kSampleAudioClipCount; ++i)
        {
            Object* clip = scratch.Produce(kClassAudioClip);
            // The bytes grow from clip to clip, so the resource file can be written only after the
            // loop.
            if (!BuildSampleAudioClip(clip, i, resourceBytes))
            {
                error = "the AudioClip class is not registered";
                return false;
            }
            references.Add(clip->GetInstanceID(), LocalIdentifierInFileType(firstAudioClipPathID + i));
            preloadData->GetAssets().push_back(PPtr<Object>(clip));
            audioClips.push_back(clip);
        }
        if (!WriteWholeFile(AppendPathName(folder, kSampleAudioResourceFile), resourceBytes.data(), resourceBytes.size(), error))
            return false;
    }
    for (size_t i = 0; i < sceneShared.size(); ++i)
    {
        // The first scene's level file refers to these by the same base and the same list order,
        // so both must stay in step with WriteObjectsFile.
        references.Add(sceneShared[i]->GetInstanceID(), kFirstSceneSharedPathID + LocalIdentifierInFileType(i));
        preloadData->GetAssets().push_back(PPtr<Object>(sceneShared[i]));
    }
    // By now the map holds the whole file, so the PreloadData can name objects that are added
    // after it.
    writer.SetReferenceResolver(&references);
    writer.AddObject(1, *preloadData);
    // These loops repeat the path ID sums of the first pass. If one of the two changes alone,
    // references point at the wrong object. The order of the loops does not affect the IDs, which
    // are given explicitly.
    for (size_t i = 0; i < sceneShared.size(); ++i)
        AddObjectOrRaw(writer, kFirstSceneSharedPathID + LocalIdentifierInFileType(i), *sceneShared[i]);
    for (size_t i = 0; i < clips.size(); ++i)
        writer.AddObject(LocalIdentifierInFileType(firstClipPathID + i), *clips[i]);
    for (size_t i = 0; i < audioClips.size(); ++i)
        writer.AddObject(LocalIdentifierInFileType(firstAudioClipPathID + i), *audioClips[i]);
    for (size_t i = 0; i < meshes.size(); ++i)
        writer.AddObject(LocalIdentifierInFileType(i + 2), *meshes[i]);
    for (size_t i = 0; i < textures.size(); ++i)
        writer.AddObject(LocalIdentifierInFileType(kSampleMeshCount + i + 2), *textures[i]);
    return WriteFile(writer, folder, "sharedassets0.assets", error);
}

// A later scene's shared assets: its PreloadData listing them, then them
// from path ID 2.
bool WriteSharedAssets(ScratchObjects& scratch, const char* folder, const char* name, const dynamic_array<Object*>& assets,
                       core_string& error)
{
    // Without assets the file is still written, holding only the PreloadData.
    PreloadData* preloadData = ObjectCast<PreloadData>(scratch.Produce(kClassPreloadData));
    if (preloadData == nullptr)
    {
        error = "the PreloadData class is not registered";
        return false;
    }
    SerializedFileWriter writer;
    LocalReferences references;
    for (size_t i = 0; i < assets.size(); ++i)
    {
        // The start at 2 matches the default firstSharedPathID of WriteScene, through which the
        // level file refers to these assets.
        references.Add(assets[i]->GetInstanceID(), LocalIdentifierInFileType(i + 2));
        preloadData->GetAssets().push_back(PPtr<Object>(assets[i]));
    }
    writer.SetReferenceResolver(&references);
    writer.AddObject(1, *preloadData);
    for (size_t i = 0; i < assets.size(); ++i)
        AddObjectOrRaw(writer, LocalIdentifierInFileType(i + 2), *assets[i]);
    return WriteFile(writer, folder, name, error);
}

// Stand-ins of the built-in rows the scenes refer to (see the header).
struct BuiltinStandIn
{
    // Points at the text in the options' builtinReferences, including a "/<class>" ending, so the
    // options must outlive the write.
    const char* name;
    InstanceID instanceID;
    // Where the row is stored in the built-in resources file, taken from the table.
    LocalIdentifierInFileType pathID;
};
dynamic_array<BuiltinStandIn> s_BuiltinStandIns;

bool MakeBuiltinStandIns(ScratchObjects& scratch, const PlayerDataOptions& options, core_string& error)
{
    s_BuiltinStandIns.clear();
    size_t rowCount = 0;
    const BuiltinResourceDescription* rows = GetBuiltinResourceTable(&rowCount);
    for (const char* reference : options.builtinReferences)
    {
        // "<row name>" is its first row, "<row name>/<class>" the row of that class.
        const char* slash = std::strrchr(reference, '/');
        // Cut at the last slash: "A/B/Shader" asks for the row "A/B" of class Shader. A row name
        // that contains a slash therefore needs its class given too.
        const std::string name = slash != nullptr ? std::string(reference, slash) : std::string(reference);
        const char* className = slash != nullptr ? slash + 1 : nullptr;
        const BuiltinResourceDescription* row =
            std::find_if(rows, rows + rowCount, [&](const BuiltinResourceDescription& r) {
                return name == r.name && (className == nullptr || std::strcmp(GetClassNameByID(r.classID), className) == 0);
            });
        // An unknown row and a class that cannot be made end in the same error, so a wrong name
        // stops the write instead of leaving an empty reference.
        Object* standIn = row != rows + rowCount ? scratch.Produce(row->classID) : nullptr;
        if (standIn == nullptr)
        {
            error = FormatString("no built-in resource %s whose class this write can make", reference);
            return false;
        }
        s_BuiltinStandIns.push_back(BuiltinStandIn{reference, standIn->GetInstanceID(), row->fileID});
    }
    return true;
}

// Every scene of the write by path, for references that name an object of
// another scene.
struct SceneRoots
{
    core_string path;
    // Points into the caller's recipes, so the list is emptied at the end of the write.
    const dynamic_array<PlayerDataGameObject>* roots;
};
dynamic_array<SceneRoots> s_Scenes;

// Used to word an error: it tells whether a name that was not found exists in another scene.
// Scenes are told apart by path; for prefabs the excluded name is the resources file, which
// normally matches none of them.
const char* SceneHoldingObject(const std::string& name, const char* except)
{
    for (const SceneRoots& scene : s_Scenes)
    {
        if (scene.path == except)
            continue;
        for (const PlayerDataGameObject& root : *scene.roots)
        {
            if (name == root.name)
                return scene.path.c_str();
            // The children of a root are one flat list whatever their depth, so this loop sees the
            // whole hierarchy.
            for (const PlayerDataChild& child : root.children)
                if (name == child.name)
                    return scene.path.c_str();
        }
    }
    return nullptr;
}

// The object a recipe's reference names among the scene's objects (see
// PlayerDataValueKind::kReference).
Object* ResolveSceneReference(const std::string& target, const dynamic_array<Object*>& sceneObjects,
                              const dynamic_array<Object*>& assets, const char* scenePath, std::string& reason)
{
    // A target has one of three forms: "builtin:<reference>", "asset:<name>", or "<object>" with
    // an optional "/<class>". On failure the result is null and the reason is filled for the
    // caller's message.
    if (target.rfind("builtin:", 0) == 0)
    {
        // Drops the eight characters of the prefix: "builtin:Golden-Lit.shader" looks up
        // "Golden-Lit.shader", which must stand in the options in exactly this form.
        const std::string name = target.substr(8);
        if (Object* standIn = FindObjectInMap(PlayerDataBuiltinStandIn(name.c_str())))
            return standIn;
        reason = "no built-in reference " + name + " in the write's options";
        return nullptr;
    }
    if (target.rfind("asset:", 0) == 0)
    {
        const std::string name = target.substr(6);
        // The first asset of that name wins. The list also holds the behaviours of the scene's
        // scriptable assets, so a reference may name those as well.
        for (Object* asset : assets)
            if (name == asset->GetName())
                return asset;
        reason = "no asset named " + name + " in the scene";
        return nullptr;
    }
    // Cut at the first slash: "Cube/MeshFilter" means the MeshFilter of Cube, and plain "Cube" the
    // game object itself, since the search then returns npos and substr takes the whole text.
    const size_t slash = target.find('/');
    const std::string objectName = target.substr(0, slash);
    const std::string className = slash == std::string::npos ? std::string() : target.substr(slash + 1);
    for (Object* object : sceneObjects)
    {
        GameObject* gameObject = ObjectCast<GameObject>(object);
        if (gameObject == nullptr || objectName != gameObject->GetName())
            continue;
        if (className.empty())
            return gameObject;
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Component& component = gameObject->GetComponentAtIndex(i);
            ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(&component);
            // A script is matched by its script class, not by the engine class it is stored as:
            // "Cube/GoldenCubeDrag" finds the behaviour running that script. Among several matches
            // the first component is taken.
            const core_string name = behaviour != nullptr ? behaviour->GetScriptClassName() : core_string(component.GetClassName());
            if (className == name.c_str())
                return &component;
        }
        // The first object of that name decides. A later one with the same name is not tried, even
        // if it has the component.
        reason = objectName + " has no " + className;
        return nullptr;
    }
    if (const char* other = SceneHoldingObject(objectName, scenePath))
        reason = "refers to " + objectName + " of another scene (" + other + ")";
    else
        reason = "no object named " + objectName + " in the scene";
    return nullptr;
}

// The root's children, each a game object with a Transform hung under its
// parent's; bones of the root's skinned renderer when the root says so.
bool AddChildren(ScratchObjects& scratch, const PlayerDataGameObject& root, GameObject& rootObject,
                 dynamic_array<Object*>& sceneObjects, void (*configureComponent)(Component&),
                 dynamic_array<GameObject*>& childObjects, core_string& error)
{
    // Grows in step with root.children, so a child's parent index can be used on it directly.
    dynamic_array<Transform*> transforms;
    dynamic_array<InstanceID> bones;
    for (const PlayerDataChild& child : root.children)
    {
        // A negative parent means the root itself, other values an earlier child. Child 2 may hang
        // under 0 or 1; an index of 2 or more is not in the list yet, gives null and ends in the
        // error below. Recipes must list parents before their children.
        Transform* parent = child.parent < 0 ? rootObject.GetTransformComponent()
                            : size_t(child.parent) < transforms.size() ? transforms[size_t(child.parent)]
                                                                       : nullptr;
        GameObject* gameObject = static_cast<GameObject*>(scratch.Produce(kClassGameObject));
        Transform* transform = ObjectCast<Transform>(scratch.Produce(kClassTransform));
        if (parent == nullptr || transform == nullptr)
        {
            error = FormatString("the child %s of %s has no parent to hang under", child.name, root.name);
            return false;
        }
        gameObject->SetName(child.name);
        gameObject->SetActive(child.active);
        gameObject->AddComponentRaw(transform);
        transform->SetParentRaw(parent);
        transform->SetLocalPosition(child.localPosition);
        transform->SetLocalScale(child.localScale);
        transform->SetLocalEulerAngles(child.localEuler);
        transforms.push_back(transform);
        // Kept parallel to root.children, because BuildRootObjects later finds the owner of a
        // child's scripts by this index.
        childObjects.push_back(gameObject);
        if (child.buildMesh != nullptr)
        {
            Mesh* mesh = ObjectCast<Mesh>(scratch.Produce(kClassMesh));
            MeshFilter* filter = ObjectCast<MeshFilter>(scratch.Produce(kClassMeshFilter));
            Component* renderer = ObjectCast<Component>(scratch.Produce(kClassMeshRenderer));
            if (mesh == nullptr || filter == nullptr || renderer == nullptr)
            {
                error = FormatString("the child %s of %s needs the mesh classes", child.name, root.name);
                return false;
            }
            child.buildMesh(*mesh);
            mesh->SetName(child.name);
            filter->SetSharedMesh(mesh);
            gameObject->AddComponentRaw(filter);
            gameObject->AddComponentRaw(renderer);
            // The callback sees a child's renderer and its listed components, but not its
            // Transform or MeshFilter, which the recipe fills by itself.
            if (configureComponent != nullptr)
                configureComponent(*renderer);
            // The mesh goes before the filter that refers to it, so it has the lower path ID.
            sceneObjects.push_back(mesh);
            sceneObjects.push_back(gameObject);
            sceneObjects.push_back(transform);
            sceneObjects.push_back(filter);
            sceneObjects.push_back(renderer);
        }
        else
        {
            sceneObjects.push_back(gameObject);
            sceneObjects.push_back(transform);
        }
        // Each child counts as a bone candidate, with or without a mesh, in recipe order.
        bones.push_back(transform->GetInstanceID());
        for (ClassID classID : child.componentClassIDs)
        {
            Component* component = ObjectCast<Component>(scratch.Produce(classID));
            if (component == nullptr)
            {
                error = FormatString("class %d of the child %s of %s is not a registered component class", classID,
                                     child.name, root.name);
                return false;
            }
            gameObject->AddComponentRaw(component);
            if (configureComponent != nullptr)
                configureComponent(*component);
            sceneObjects.push_back(component);
        }
    }
    // Finds the renderer only because the caller adds the root's own components before its
    // children.
    SkinnedMeshRenderer* skinned =
        root.childrenAreBones ? ObjectCast<SkinnedMeshRenderer>(rootObject.FindComponentExactClassID(kClassSkinnedMeshRenderer)) : nullptr;
    if (skinned != nullptr && !bones.empty())
    {
        skinned->SetBones(bones);
        // The first child is taken as the root bone, so a skeleton's recipe has to start with it.
        skinned->SetRootBone(bones[0]);
    }
    return true;
}

// The player reads a scene's objects in file order, and a script field's
// reference to an object not read yet comes back empty. So script behaviours
// go after every other object, and a behaviour another one refers to goes
// before it (in recipe order otherwise; a cycle keeps recipe order).
void OrderScriptBehavioursLast(dynamic_array<Object*>& objects,
                               const core_map<Object*, dynamic_array<Object*>, kMemTempAlloc>& targets)
{
    dynamic_array<Object*> ordered;
    dynamic_array<Object*> behaviours;
    // Splits the list into behaviours and all the rest, keeping the order within both.
    for (Object* object : objects)
        (ObjectCast<ScriptBehaviour>(object) != nullptr ? behaviours : ordered).push_back(object);
    core_map<Object*, int, kMemTempAlloc> state; // 1 visiting, 2 placed
    // Walks depth first: what a behaviour refers to is placed before the behaviour itself. If the
    // recipe has A before B and A refers to B, placing A places B first and the result is B, A;
    // the later call for B finds it placed.
    std::function<void(Object*)> place = [&](Object* behaviour) {
        int& mark = state[behaviour];
        // Also returns for a behaviour still being visited, which keeps two that refer to each
        // other from recursing forever.
        if (mark != 0)
            return;
        mark = 1;
        auto found = targets.find(behaviour);
        if (found != targets.end())
            for (Object* target : found->second)
                place(target);
        state[behaviour] = 2;
        ordered.push_back(behaviour);
    };
    for (Object* behaviour : behaviours)
        place(behaviour);
    objects.swap(ordered);
}

// Lists the behaviour under its controller state: the state's range grows
// when the state has one already, else a range of its own is added.
bool AddStateMachineBehaviour(const dynamic_array<Object*>& assets, const PlayerDataScriptableAsset& scriptable,
                              ScriptBehaviour& behaviour, core_string& error)
{
    const std::string target = scriptable.controllerState;
    // Splits "<controller>/<state>" at the first slash: "Walker/Idle" means the state Idle of the
    // controller Walker. Without a slash no controller can match and the error below is given.
    const size_t slash = target.find('/');
    AnimatorController* controller = nullptr;
    for (Object* asset : assets)
        if (AnimatorController* candidate = ObjectCast<AnimatorController>(asset);
            candidate != nullptr && slash != std::string::npos && target.compare(0, slash, candidate->GetName()) == 0 &&
            std::strlen(candidate->GetName()) == slash)
            controller = candidate;
    if (controller == nullptr)
    {
        error = FormatString("asset \"%s\": no animator controller for \"%s\"", scriptable.name, scriptable.controllerState);
        return false;
    }
    auto& behaviours = controller->GetStateMachineBehaviours();
    StateMachineBehaviourVectorDescription& description = controller->GetBehaviourVectorDescription();
    // The position the behaviour gets in the controller's list, read before it is appended. The
    // index table stores this number, and a state's range is a start and a count within that
    // table.
    const uint32_t behaviourIndex = uint32_t(behaviours.size());
    behaviours.push_back(PPtr<ScriptBehaviour>(&behaviour));
    // States are identified by the hash of their name together with the layer, so the same state
    // name on two layers gives two ranges.
    const StateKey key{kinetra::ControllerNameHash(target.substr(slash + 1)), scriptable.controllerLayer};
    auto& indices = description.m_StateMachineBehaviourIndices;
    auto found = description.m_StateMachineBehaviourRanges.find(key);
    if (found == description.m_StateMachineBehaviourRanges.end())
    {
        description.m_StateMachineBehaviourRanges.emplace(key, StateRange{uint32_t(indices.size()), 1});
        indices.push_back(behaviourIndex);
        return true;
    }
    // Insert at the end of the state's range; later ranges move up by one.
    const uint32_t at = found->second.m_StartIndex + found->second.m_Count;
    indices.insert(indices.begin() + at, behaviourIndex);
    for (auto& [otherKey, range] : description.m_StateMachineBehaviourRanges)
        if (range.m_StartIndex >= at && !(otherKey.m_StateID == key.m_StateID && otherKey.m_LayerIndex == key.m_LayerIndex))
            ++range.m_StartIndex;
    ++found->second.m_Count;
    return true;
}

// The objects a list of roots makes, in the order their file stores them.
struct BuiltObjects
{
    // Position i becomes path ID i + 1 in WriteObjectsFile, and the managers count the resources
    // the same way. Objects added later belong at the end.
    dynamic_array<Object*> objects;
    // Behaviours whose recipe gives their stored field bytes.
    core_map<Object*, const dynamic_array<uint8_t>*, kMemTempAlloc> fieldData;
    // The game object of each root, in root order.
    dynamic_array<GameObject*> roots;
};

// Makes the script assets, the scriptables' behaviours and the roots' game
// objects with their components and behaviours after `givenAssets`, sets the
// recipes' fields (references may name any of them) and orders the
// behaviours last. `scenePath` names the file in errors.
bool BuildRootObjects(ScratchObjects& scratch, const char* scenePath, const dynamic_array<PlayerDataGameObject>& roots,
                      const dynamic_array<PlayerDataScriptableAsset>& scriptables, const dynamic_array<Object*>& givenAssets,
                      const PlayerDataOptions& options, BuiltObjects& built, core_string& error)
{
    // A copy of its own, because the scriptables' behaviours are appended below for "asset:"
    // references to find.
    dynamic_array<Object*> assets(givenAssets.begin(), givenAssets.end());
    void (*configureComponent)(Component&) = options.configureComponent;
    // Assets, then script assets: they are read before what refers to them.
    dynamic_array<Object*> sceneObjects(assets.begin(), assets.end());
    // Must list the scripts in exactly the order in which the behaviours are made further down,
    // since each behaviour simply takes the next script asset.
    dynamic_array<const PlayerDataScript*> scripts;
    for (const PlayerDataScriptableAsset& scriptable : scriptables)
        scripts.push_back(&scriptable.script);
    // In the order the objects take them: a root's own, then its children's.
    size_t childScripts = 0;
    for (const PlayerDataGameObject& root : roots)
    {
        for (const PlayerDataScript& script : root.scripts)
            scripts.push_back(&script);
        for (const PlayerDataChild& child : root.children)
            for (const PlayerDataScript& script : child.scripts)
            {
                scripts.push_back(&script);
                ++childScripts;
            }
    }
    // One script asset is made per use, so a class attached to two objects is stored twice. This
    // keeps the counting by nextScript simple: use k stands at assets.size() + k.
    for (const PlayerDataScript* scriptPointer : scripts)
    {
        const PlayerDataScript& script = *scriptPointer;
        {
            ScriptAsset* asset = ObjectCast<ScriptAsset>(scratch.Produce(kClassScriptAsset));
            if (asset == nullptr)
            {
                error = "the ScriptAsset class is not registered";
                return false;
            }
            asset->SetName(script.className.c_str());
            asset->Init("", script.className, script.nameSpace, script.assemblyName, false);
            asset->SetExecutionOrder(script.executionOrder);
            sceneObjects.push_back(asset);
        }
    }
    // The script assets follow the assets, the script assets' scripts first.
    size_t nextScript = assets.size();
    struct FieldsToSet
    {
        ScriptBehaviour* behaviour;
        const char* owner; // "object \"name\"" or "asset \"name\""
        const PlayerDataScript* script;
    };
    dynamic_array<FieldsToSet> fieldsToSet;
    dynamic_array<core_string> owners;
    // The entries above keep c_str() pointers into these strings, and a reallocation would leave
    // them dangling. The sum is the exact number of strings added: one per scriptable, one per
    // root and one per child script. A new push_back has to be counted here.
    owners.reserve(scriptables.size() + roots.size() + childScripts);
    for (size_t i = 0; i < scriptables.size(); ++i)
    {
        ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(scratch.Produce(kClassScriptBehaviour));
        if (behaviour == nullptr)
        {
            error = "the ScriptBehaviour class is not registered";
            return false;
        }
        behaviour->SetName(scriptables[i].name);
        behaviour->SetScript(sceneObjects[nextScript++]->GetInstanceID());
        // Listed among the assets as well as the scene's objects, which makes the behaviour
        // reachable by its name from script fields.
        assets.push_back(behaviour);
        sceneObjects.push_back(behaviour);
        owners.push_back(FormatString("asset \"%s\"", scriptables[i].name));
        if (options.scriptFields)
            fieldsToSet.push_back(FieldsToSet{behaviour, owners.back().c_str(), &scriptables[i].script});
        // Looks through the given assets only, so the controller has to come from the options'
        // callbacks.
        if (scriptables[i].controllerState != nullptr &&
            !AddStateMachineBehaviour(givenAssets, scriptables[i], *behaviour, error))
            return false;
    }
    core_map<Object*, const dynamic_array<uint8_t>*, kMemTempAlloc>& fieldData = built.fieldData;
    for (const PlayerDataGameObject& root : roots)
    {
        Mesh* ownMesh = nullptr;
        if (root.buildMesh != nullptr)
        {
            ownMesh = ObjectCast<Mesh>(scratch.Produce(kClassMesh));
            if (ownMesh == nullptr)
            {
                error = "the Mesh class is not registered";
                return false;
            }
            root.buildMesh(*ownMesh);
            ownMesh->SetName(root.name);
            // Stored ahead of the game object and the components that use it.
            sceneObjects.push_back(ownMesh);
        }
        GameObject* gameObject = static_cast<GameObject*>(scratch.Produce(kClassGameObject));
        gameObject->SetName(root.name);
        // Added for a root without scripts too, as the reservation counts one per root.
        owners.push_back(FormatString("object \"%s\"", root.name));
        // Activated while it has no components, so nothing is woken for the write.
        gameObject->SetActive(root.active);
        sceneObjects.push_back(gameObject);
        built.roots.push_back(gameObject);
        // A root listing a rect transform (a canvas) has it in place of the transform.
        const bool rect = std::find(root.componentClassIDs.begin(), root.componentClassIDs.end(),
                                    ClassID(kClassRectTransform)) != root.componentClassIDs.end();
        dynamic_array<ClassID> classIDs;
        if (!rect)
            classIDs.push_back(kClassTransform);
        // The transform comes first and the listed components follow in recipe order, which is
        // also the order a reference by class searches.
        classIDs.insert(classIDs.end(), root.componentClassIDs.begin(), root.componentClassIDs.end());
        for (ClassID classID : classIDs)
        {
            Component* component = ObjectCast<Component>(scratch.Produce(classID));
            if (component == nullptr)
            {
                error = FormatString("class %d is not a registered component class", classID);
                return false;
            }
            gameObject->AddComponentRaw(component);
            // The root's own mesh is handed to whichever of its components can take one. Without a
            // mesh builder the links stay empty, and the callback below may still set them.
            if (SkinnedMeshRenderer* skinned = ObjectCast<SkinnedMeshRenderer>(component); skinned != nullptr && ownMesh != nullptr)
                skinned->SetMesh(ownMesh);
            if (MeshFilter* filter = ObjectCast<MeshFilter>(component); filter != nullptr && ownMesh != nullptr)
                filter->SetSharedMesh(ownMesh);
            if (MeshCollider* collider = ObjectCast<MeshCollider>(component); collider != nullptr && ownMesh != nullptr)
                collider->SetSharedMesh(ownMesh->GetInstanceID());
            // Runs after the component has its owner and its mesh, so the callback can ask for
            // both and can replace the mesh.
            if (configureComponent != nullptr)
                configureComponent(*component);
            sceneObjects.push_back(component);
        }
        for (size_t i = 0; i < root.scripts.size(); ++i)
        {
            ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(scratch.Produce(kClassScriptBehaviour));
            if (behaviour == nullptr)
            {
                error = "the ScriptBehaviour class is not registered";
                return false;
            }
            gameObject->AddComponentRaw(behaviour);
            behaviour->SetScript(sceneObjects[nextScript++]->GetInstanceID());
            sceneObjects.push_back(behaviour);
            // Keeps a pointer into the recipe, not a copy, so the roots must stay in place until
            // the file is written.
            if (!root.scripts[i].fieldData.empty())
                fieldData[behaviour] = &root.scripts[i].fieldData;
            if (options.scriptFields)
                fieldsToSet.push_back(FieldsToSet{behaviour, owners.back().c_str(), &root.scripts[i]});
        }
        dynamic_array<GameObject*> childObjects;
        // Comes after the root's components, which the bones need, and after its scripts, which
        // take their script assets before those of the children.
        if (!AddChildren(scratch, root, *gameObject, sceneObjects, configureComponent, childObjects, error))
            return false;
        for (size_t c = 0; c < root.children.size(); ++c)
            for (const PlayerDataScript& script : root.children[c].scripts)
            {
                ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(scratch.Produce(kClassScriptBehaviour));
                if (behaviour == nullptr)
                {
                    error = "the ScriptBehaviour class is not registered";
                    return false;
                }
                childObjects[c]->AddComponentRaw(behaviour);
                // Advances through the script assets in the order of the loops that collected
                // them: per root, its own scripts, then child by child.
                behaviour->SetScript(sceneObjects[nextScript++]->GetInstanceID());
                sceneObjects.push_back(behaviour);
                owners.push_back(FormatString("object \"%s\"", root.children[c].name));
                if (!script.fieldData.empty())
                    fieldData[behaviour] = &script.fieldData;
                if (options.scriptFields)
                    fieldsToSet.push_back(FieldsToSet{behaviour, owners.back().c_str(), &script});
            }
    }
    // Fields last: a reference may name any object of the scene.
    core_map<Object*, dynamic_array<Object*>, kMemTempAlloc> behaviourTargets;
    for (const FieldsToSet& entry : fieldsToSet)
    {
        std::string field, reason;
        const PlayerDataReferenceResolver resolve = [&](const std::string& target, std::string& why) {
            Object* found = ResolveSceneReference(target, sceneObjects, assets, scenePath, why);
            if (ObjectCast<ScriptBehaviour>(found) != nullptr)
                behaviourTargets[entry.behaviour].push_back(found);
            return found;
        };
        // Calls the resolver for the references among the fields; on failure it leaves the field
        // and the reason for the message below.
        if (SetScriptFieldsByName(*entry.behaviour, entry.script->fields, resolve, field, reason))
            continue;
        const core_string script = entry.script->nameSpace.empty() ? entry.script->className
                                                                   : entry.script->nameSpace + "." + entry.script->className;
        // Without a script instance the class was not found in its assembly, which explains the
        // failure better than any single field, so the reason is replaced.
        if (entry.behaviour->GetInstance() == nullptr)
            reason = "no script class " + std::string(script.c_str()) + " in " + entry.script->assemblyName.c_str();
        error = FormatString("%s: %s, script %s, field %s: %s", scenePath, entry.owner, script.c_str(),
                             field.empty() ? "-" : field.c_str(), reason.c_str());
        return false;
    }
    // Without script fields no references were resolved, and the objects keep the order in which
    // they were made.
    if (!fieldsToSet.empty())
        OrderScriptBehavioursLast(sceneObjects, behaviourTargets);
    built.objects.swap(sceneObjects);
    return true;
}

// Writes the objects under path IDs from 1 in their order; external 1 is the
// built-in resources when the options refer to rows of it, the next one the
// shared assets (from firstSharedPathID on) when there are any.
bool WriteObjectsFile(const char* folder, const char* fileName, const BuiltObjects& built, const PlayerDataOptions& options,
                      const char* sharedFileName, const dynamic_array<Object*>& sharedAssets,
                      LocalIdentifierInFileType firstSharedPathID, core_string& error)
{
    const dynamic_array<Object*>& sceneObjects = built.objects;
    const auto& fieldData = built.fieldData;
    SerializedFileWriter scene;
    LocalReferences references;
    // Done for all objects before the first is added, so an object can refer to one that comes
    // later in the file.
    for (size_t i = 0; i < sceneObjects.size(); ++i)
        references.Add(sceneObjects[i]->GetInstanceID(), static_cast<LocalIdentifierInFileType>(i + 1));
    scene.SetReferenceResolver(&references);
    if (!options.builtinReferences.empty())
    {
        // External 1: the built-in resources, under the path the loader remaps.
        FileIdentifier builtin;
        builtin.path = VELMO_DEFAULT_RESOURCES_PATH;
        scene.AddExternal(builtin);
        for (const BuiltinStandIn& standIn : s_BuiltinStandIns)
            references.Add(standIn.instanceID, standIn.pathID, 1);
    }
    if (!sharedAssets.empty())
    {
        // Next external: the scene's shared assets, from the given path ID on.
        FileIdentifier shared;
        shared.path = sharedFileName;
        scene.AddExternal(shared);
        // Externals are numbered as they are added: the shared assets are the second when the
        // built-in resources are there, otherwise the first.
        const int32_t fileID = options.builtinReferences.empty() ? 1 : 2;
        for (size_t i = 0; i < sharedAssets.size(); ++i)
            references.Add(sharedAssets[i]->GetInstanceID(), firstSharedPathID + LocalIdentifierInFileType(i), fileID);
    }
    // The recipe's field bytes have no type tree to describe them, so one such behaviour makes the
    // whole file go without type trees.
    if (!fieldData.empty())
        scene.SetTypeTreesEnabled(false);
    for (size_t i = 0; i < sceneObjects.size(); ++i)
    {
        const LocalIdentifierInFileType pathID = static_cast<LocalIdentifierInFileType>(i + 1);
        auto fields = fieldData.find(sceneObjects[i]);
        // The usual case: no stored field bytes, and the writer serialises the object itself or
        // takes its raw bytes.
        if (fields == fieldData.end())
        {
            AddObjectOrRaw(scene, pathID, *sceneObjects[i]);
            continue;
        }
        // For a behaviour with stored field bytes, its own engine part is serialised into memory,
        // the recipe's bytes are put right behind it, and the two go into the file as one object.
        BlockMemoryCacheWriter cache(kMemTempAlloc);
        WriteTransfer transfer(ResolveReferencesOption);
        // The separate transfer needs the same map, or the behaviour's links to its game object
        // and its script would not be translated to path IDs.
        transfer.SetReferenceResolver(&references);
        transfer.Begin(cache);
        sceneObjects[i]->TransferWrite(transfer);
        transfer.End();
        // The length is read after End, when the transfer has finished with the cache.
        dynamic_array<uint8_t, kMemSerialization> bytes(static_cast<size_t>(cache.GetLength()));
        cache.CopyTo(bytes.data());
        bytes.insert(bytes.end(), fields->second->begin(), fields->second->end());
        scene.AddObjectData(pathID, kClassScriptBehaviour, kClassScriptBehaviour, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    return WriteFile(scene, folder, fileName, error);
}

// standInsMade: the first scene's assets were made with the stand-ins already.
bool WriteScene(ScratchObjects& scratch, const char* folder, size_t buildIndex, const char* scenePath,
                const dynamic_array<PlayerDataGameObject>& roots, const PlayerDataOptions& options, core_string& error,
                const dynamic_array<Object*>& givenAssets = {}, bool standInsMade = false,
                const dynamic_array<Object*>& sharedAssets = {}, LocalIdentifierInFileType firstSharedPathID = 2)
{
    const core_string fileName = FormatString("level%zu", buildIndex);
    static const dynamic_array<PlayerDataScriptableAsset> kNoScriptables;
    // The list of scriptables may be shorter than the list of scenes. The fallback is static so
    // that the reference stays valid.
    const dynamic_array<PlayerDataScriptableAsset>& scriptables =
        buildIndex < options.scriptableAssets.size() ? options.scriptableAssets[buildIndex] : kNoScriptables;
    if (!standInsMade && !MakeBuiltinStandIns(scratch, options, error))
        return false;
    BuiltObjects built;
    if (!BuildRootObjects(scratch, scenePath, roots, scriptables, givenAssets, options, built, error))
        return false;
    dynamic_array<Object*>& sceneObjects = built.objects;
    // A negative slot adds nothing. Otherwise a manager of that slot's class is stored in the
    // scene file too, behind the objects already ordered.
    if (options.sceneGlobalManagerSlot >= 0)
    {
        Object* manager = scratch.Produce(GetManagerContext().classIDs[options.sceneGlobalManagerSlot]);
        if (manager == nullptr)
        {
            error = FormatString("no global manager class in slot %d", options.sceneGlobalManagerSlot);
            return false;
        }
        sceneObjects.push_back(manager);
    }

    // The scene's render settings, as stored defaults.
    Object* renderSettings = scratch.Produce(kClassRenderSettings);
    if (renderSettings == nullptr)
    {
        error = "the RenderSettings class is not registered";
        return false;
    }
    // Comes after the scene's assets are made, so the callback can use their instance IDs, for a
    // skybox material for instance.
    if (options.configureSettings != nullptr)
        options.configureSettings(*renderSettings);
    sceneObjects.push_back(renderSettings);
    // The first scene's lightmap settings, when the options give them.
    if (buildIndex == 0 && options.configureFirstSceneLightmaps != nullptr)
    {
        Object* lightmaps = scratch.Produce(kClassLightmapSettings);
        if (lightmaps == nullptr)
        {
            error = "the LightmapSettings class is not registered";
            return false;
        }
        options.configureFirstSceneLightmaps(*lightmaps);
        sceneObjects.push_back(lightmaps);
    }

    // Must match the names under which WriteAll and WriteSharedAssetsFile store these files: build
    // index 1 refers to "sharedassets1.assets".
    const core_string sharedName = FormatString("sharedassets%zu.assets", buildIndex);
    return WriteObjectsFile(folder, fileName.c_str(), built, options, sharedName.c_str(), sharedAssets, firstSharedPathID, error);
}

// Copies the assemblies into "Managed" and returns their file names.
bool CopyScriptAssemblies(const char* folder, const dynamic_array<core_string>& assemblies, dynamic_array<core_string>& names,
                          core_string& error)
{
    // Nothing to copy also means that no "Managed" directory is made.
    if (assemblies.empty())
        return true;
    const core_string managed = AppendPathName(folder, "Managed");
    if (!CreateDirectoryRecursive(managed.c_str()))
    {
        error = "could not create " + managed;
        return false;
    }
    for (const core_string& assembly : assemblies)
    {
        const core_string name = GetLastPathNameComponent(assembly.c_str());
        const core_string target = AppendPathName(managed.c_str(), name.c_str());
        std::error_code failed;
        // The overload with an error code reports a failure through the code, so it can be turned
        // into the message below instead of an exception.
        std::filesystem::copy_file(assembly.c_str(), target.c_str(), std::filesystem::copy_options::overwrite_existing, failed);
        if (failed)
        {
            error = "could not copy " + assembly + " to " + target;
            return false;
        }
        names.push_back(name);
    }
    return true;
}

// The sample's own settings over the defaults of a fresh object.
void FillSampleSettings(Object& manager, const PlayerDataOptions& options)
{
    if (BuildSettings* build = ObjectCast<BuildSettings>(&manager))
    {
        // The position of a path in this list is the scene's build index, the number in its level
        // file's name.
        build->scenes.assign(options.scenePaths.begin(), options.scenePaths.end());
        // The engine the content was made for: newer than 2.6.1f3, so the
        // player sends focus messages.
        build->m_Version = "5.3.4";
        // The box hears mouse messages.
        build->usesOnMouseEvents = true;
        // Called after the version and the flags are set, so that it works from the filled values.
        build->InitializeAfterLoad(kAwakeDefault);
    }
    else if (PlayerSettings* player = ObjectCast<PlayerSettings>(&manager))
    {
        player->companyName = "Kavo";
        player->productName = "Hair Salon";
    }
}

// The graphics settings name the built-in render-path shaders (external
// file 1, the built-in resources, which the caller added).
void LinkRenderPathShaders(ScratchObjects& scratch, GraphicsSettings& settings, SerializedFileWriter& writer,
                           LocalReferences& references)
{
    static const struct
    {
        int kind;
        const char* name;
    } kShaders[] = {{kBuiltinShaderDeferred, "Internal-DeferredShading.shader"},
                    {kBuiltinShaderDeferredReflections, "Internal-DeferredReflections.shader"},
                    {kBuiltinShaderLegacyDeferred, "Internal-PrePassLighting.shader"}};
    size_t rowCount = 0;
    const BuiltinResourceDescription* rows = GetBuiltinResourceTable(&rowCount);
    writer.SetReferenceResolver(&references);
    for (const auto& shader : kShaders)
    {
        const BuiltinResourceDescription* row = std::find_if(rows, rows + rowCount, [&](const BuiltinResourceDescription& r) {
            return std::strcmp(r.name, shader.name) == 0;
        });
        Object* standIn = row != rows + rowCount ? scratch.Produce(row->classID) : nullptr;
        // A shader missing from the table is left out without an error, and its setting keeps the
        // default.
        if (standIn == nullptr)
            continue;
        // Has to happen before the caller adds the graphics settings to the writer, or the link
        // would be stored as a default reference.
        references.Add(standIn->GetInstanceID(), row->fileID, 1);
        settings.GetBuiltinShaderSettings(shader.kind).m_Shader = standIn->GetInstanceID();
    }
}

// The script runtime of a write with script fields; stopped after the
// write's objects are gone (declared before them).
class ScriptRuntimeForWrite
{
public:
    // Takes the manager out of the context before the host stops. The manager object itself is
    // already deleted by then, so only the pointer may be touched here.
    ~ScriptRuntimeForWrite()
    {
        if (m_Manager)
            SetManagerInContext(kScriptManagerSlot, nullptr);
        if (m_Started)
            ShutdownScriptHost();
    }
    bool Start(const char* folder, core_string& error)
    {
        const core_string managed = AppendPathName(folder, "Managed");
        // The bindings are registered before the host starts over the copied assemblies, which
        // therefore have to be in place already.
        RegisterScriptBindings();
        m_Started = InitializeScriptHost(managed.c_str());
        if (!m_Started)
            error = "the script runtime did not start over " + managed;
        return m_Started;
    }
    // The script manager opens the assemblies; behaviours find their classes through it.
    void UseManager(ScriptManager& manager)
    {
        // The manager is initialised before it is put into the context, so nobody finds one there
        // that has not opened its assemblies.
        manager.InitializeAfterLoad(kAwakeDefault);
        SetManagerInContext(kScriptManagerSlot, &manager);
        m_Manager = true;
    }
    bool Started() const { return m_Started; }

private:
    bool m_Started = false;
    bool m_Manager = false;
};

const char* ScenePath(const PlayerDataOptions& options, size_t buildIndex)
{
    // The pointer belongs to the options. A scene beyond the listed paths gets an empty path,
    // which shows up in its error messages.
    return buildIndex < options.scenePaths.size() ? options.scenePaths[buildIndex].c_str() : "";
}

// Shaders go to the shared assets: a material stored in a scene file is
// integrated on its own before the scene's objects are registered, and finds
// its shader only when that is an asset loaded ahead of it.
void MoveShadersToSharedAssets(dynamic_array<Object*>& sceneAssets, dynamic_array<Object*>& sharedAssets)
{
    dynamic_array<Object*> own;
    // Order is kept on both sides, and the shaders go behind what the shared list already holds,
    // so path IDs given by position do not shift.
    for (Object* asset : sceneAssets)
        (IsDerivedFrom(asset->GetClassID(), kClassShader) ? sharedAssets : own).push_back(asset);
    sceneAssets.swap(own);
}

// The resources-folder assets, then the objects of the resource prefabs: all
// of them in "resources.assets" in the order of `built`; `resources` lists
// each asset and each prefab's root game object under its path. `roots`
// holds the prefabs' recipes while `built` is in use.
bool MakeResourceObjects(ScratchObjects& scratch, const PlayerDataOptions& options, dynamic_array<PlayerDataResource>& resources,
                         dynamic_array<PlayerDataGameObject>& roots, BuiltObjects& built, core_string& error)
{
    if (options.makeResourceAssets != nullptr)
        options.makeResourceAssets(resources);
    dynamic_array<Object*> assets;
    for (const PlayerDataResource& resource : resources)
    {
        // Adopts just what the callback made. The prefabs' root objects join the list further down
        // and are already owned, so this loop must stay ahead of that.
        scratch.Adopt(resource.asset);
        assets.push_back(resource.asset);
    }
    if (options.resourcePrefabs.empty())
    {
        built.objects = assets;
        return true;
    }
    for (const PlayerDataResourcePrefab& prefab : options.resourcePrefabs)
        roots.push_back(prefab.root);
    if (!MakeBuiltinStandIns(scratch, options, error) ||
        !BuildRootObjects(scratch, kResourcesAssetsFile, roots, {}, assets, options, built, error))
        return false;
    // The built roots follow the order of the recipes, so index i pairs a prefab's path with its
    // game object.
    for (size_t i = 0; i < options.resourcePrefabs.size(); ++i)
        resources.push_back(PlayerDataResource{options.resourcePrefabs[i].path, built.roots[i]});
    return true;
}

// The game object at the top of the object's hierarchy; null for an object
// outside any (an asset).
GameObject* HierarchyRoot(Object& object)
{
    // An object is either a game object itself or a component that knows its owner; for anything
    // else both casts fail and the result stays null.
    GameObject* gameObject = ObjectCast<GameObject>(&object);
    if (Component* component = ObjectCast<Component>(&object))
        gameObject = component->GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    while (transform != nullptr && transform->GetParent() != nullptr)
        transform = transform->GetParent();
    return transform != nullptr ? transform->GetGameObjectPtr() : gameObject;
}

// What loading a prefab must load before its behaviours are read: a script
// field's reference finds only objects already loaded, so each root lists
// its hierarchy's other objects and the file's assets in file order (the
// behaviours last, each after what it refers to).
void ListPrefabDependencies(const BuiltObjects& built, ResourceManager& manager)
{
    for (GameObject* root : built.roots)
    {
        ResourceManagerDependency dependency;
        dependency.m_Object = PPtr<Object>(root);
        for (Object* object : built.objects)
        {
            GameObject* top = HierarchyRoot(*object);
            // A null top marks an asset, and every prefab lists all assets of the file, including
            // meshes and script assets made for another prefab. Objects of other hierarchies are
            // left out, and so is the root itself.
            if (object != root && (top == nullptr || top == root))
                dependency.m_Dependencies.push_back(PPtr<Object>(object));
        }
        manager.GetDependentAssets().push_back(dependency);
    }
    // Called once, after the last entry is in.
    manager.SortDependentAssets();
}

bool WriteAll(const char* folder, const dynamic_array<PlayerDataGameObject>& firstSceneObjects,
              const PlayerDataOptions& options, core_string& error)
{
    // Declared before the scratch objects so that it is destroyed after them: the behaviours and
    // the script manager are gone before the runtime stops.
    ScriptRuntimeForWrite runtime;
    ScratchObjects scratch;
    dynamic_array<core_string> assemblyNames;
    dynamic_array<core_string> libraryNames;
    // Library assemblies are only copied. Their names stay in libraryNames, while the script
    // manager is given just the script assemblies.
    if (!CopyScriptAssemblies(folder, options.libraryAssemblies, libraryNames, error) ||
        !CopyScriptAssemblies(folder, options.scriptAssemblies, assemblyNames, error))
        return false;
    if (options.scriptFields && !runtime.Start(folder, error))
        return false;
    s_Scenes.clear();
    // The first scene is build index 0, so the later scene at position i is i + 1 here and in the
    // calls below.
    s_Scenes.push_back(SceneRoots{ScenePath(options, 0), &firstSceneObjects});
    for (size_t i = 0; i < options.laterScenes.size(); ++i)
        s_Scenes.push_back(SceneRoots{ScenePath(options, i + 1), &options.laterScenes[i]});

    SerializedFileWriter managers;
    LocalReferences managerReferences;
    // External 1: the built-in resources; 2: the resources-folder assets.
    FileIdentifier builtin;
    builtin.path = VELMO_DEFAULT_RESOURCES_PATH;
    managers.AddExternal(builtin);
    managers.SetReferenceResolver(&managerReferences);
    // Every manager first: the script manager opens the assemblies the
    // resource prefabs' behaviours need, and the resource manager lists what
    // they make.
    dynamic_array<std::pair<int, Object*>> managerObjects;
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        const ClassID classID = GetManagerContext().classIDs[slot];
        // A slot without a class, or the one the options leave out, makes no object and leaves a
        // gap in the path IDs.
        if (classID == kNoClassID || slot == options.omittedManagerSlot)
            continue;
        if (Object* manager = scratch.Produce(classID))
        {
            FillSampleSettings(*manager, options);
            // Runs after the sample's values and can override them.
            if (options.configureSettings != nullptr)
                options.configureSettings(*manager);
            if (ScriptManager* scriptManager = ObjectCast<ScriptManager>(manager))
            {
                // The names have to be set before UseManager, whose initialisation opens the
                // assemblies.
                scriptManager->SetAssemblyNames(assemblyNames);
                if (runtime.Started())
                    runtime.UseManager(*scriptManager);
            }
            managerObjects.emplace_back(slot, manager);
        }
    }
    if (managerObjects.empty())
    {
        error = "no global manager class is registered";
        return false;
    }
    dynamic_array<PlayerDataResource> resources;
    dynamic_array<PlayerDataGameObject> prefabRoots;
    BuiltObjects resourceObjects;
    if (!MakeResourceObjects(scratch, options, resources, prefabRoots, resourceObjects, error))
        return false;
    if (!resources.empty())
    {
        FileIdentifier resourcesFile;
        resourcesFile.path = kResourcesAssetsFile;
        managers.AddExternal(resourcesFile);
        // The same numbering by position that WriteObjectsFile uses for this file; the 2 relies on
        // the built-in resources having been added first.
        for (size_t i = 0; i < resourceObjects.objects.size(); ++i)
            managerReferences.Add(resourceObjects.objects[i]->GetInstanceID(), LocalIdentifierInFileType(i + 1), 2);
    }
    // A second pass, because only now do the prefabs exist that the resource manager has to list.
    // Each manager is added once its links are complete.
    for (const auto& [slot, manager] : managerObjects)
    {
        if (ResourceManager* resourceManager = ObjectCast<ResourceManager>(manager))
        {
            // Stored keys are lower case.
            for (const PlayerDataResource& resource : resources)
            {
                core_string key = resource.path;
                // A path of "Tools/Comb" is stored as "tools/comb"; only ASCII letters are
                // changed.
                for (char& c : key)
                    c = ToLowerASCII(c);
                resourceManager->GetContainer().emplace(key, PPtr<Object>(resource.asset));
            }
            ListPrefabDependencies(resourceObjects, *resourceManager);
        }
        if (GraphicsSettings* graphics = ObjectCast<GraphicsSettings>(manager))
            LinkRenderPathShaders(scratch, *graphics, managers, managerReferences);
        // The path ID is fixed by the slot, not by the position in the list: slot 0 is path ID 1,
        // and an omitted manager does not move the others.
        managers.AddObject(slot + 1, *manager);
    }
    if (!WriteFile(managers, folder, "globalgamemanagers", error))
        return false;
    if (!WritePreloadDataFile(scratch, folder, "globalgamemanagers.assets", error))
        return false;
    if (!resources.empty() &&
        !WriteObjectsFile(folder, kResourcesAssetsFile, resourceObjects, options, "", {}, 1, error))
        return false;

    // The first scene's assets may refer to built-in rows too.
    if (!MakeBuiltinStandIns(scratch, options, error))
        return false;
    dynamic_array<Object*> firstSceneAssets;
    if (options.makeFirstSceneAssets != nullptr)
        options.makeFirstSceneAssets(firstSceneAssets);
    for (Object* asset : firstSceneAssets)
        scratch.Adopt(asset);
    dynamic_array<Object*> firstSceneShared;
    MoveShadersToSharedAssets(firstSceneAssets, firstSceneShared);
    // Passes the same list and first path ID that WriteSharedAssetsFile uses at the end, so the
    // level file's references fit the file written later.
    if (!WriteScene(scratch, folder, 0, ScenePath(options, 0), firstSceneObjects, options, error, firstSceneAssets, true,
                    firstSceneShared, kFirstSceneSharedPathID))
        return false;
    for (size_t i = 0; i < options.laterScenes.size(); ++i)
    {
        const core_string index = FormatString("%zu", i + 1);
        if (!MakeBuiltinStandIns(scratch, options, error))
            return false;
        dynamic_array<Object*> sharedAssets;
        // Shared assets are asked for first, which lets the scene's own assets refer to them.
        if (options.makeLaterSharedAssets != nullptr)
            options.makeLaterSharedAssets(i + 1, sharedAssets);
        for (Object* asset : sharedAssets)
            scratch.Adopt(asset);
        dynamic_array<Object*> sceneAssets;
        if (options.makeLaterSceneAssets != nullptr)
            options.makeLaterSceneAssets(i + 1, sceneAssets);
        for (Object* asset : sceneAssets)
            scratch.Adopt(asset);
        // Any shaders join behind the assets the callback listed, so those keep their path IDs
        // from 2 on.
        MoveShadersToSharedAssets(sceneAssets, sharedAssets);
        // Both calls must see the same, final list: the first refers to the assets by position,
        // the second stores them by position.
        if (!WriteScene(scratch, folder, i + 1, ScenePath(options, i + 1), options.laterScenes[i], options, error, sceneAssets,
                        true, sharedAssets) ||
            !WriteSharedAssets(scratch, folder, ("sharedassets" + index + ".assets").c_str(), sharedAssets, error))
            return false;
    }
    if (!WriteBuiltinResourcesFile(AppendPathName(folder, "velmo default resources").c_str(), error))
        return false;
    if (!CreateDirectoryRecursive(AppendPathName(folder, "Raw").c_str()) ||
        !WriteSampleAssetBundle(AppendPathName(folder, kSampleBundleFile).c_str(), error))
        return false;
    // Still needs the raw bytes stored by the callbacks, which are dropped only after this
    // function returns.
    return WriteSharedAssetsFile(scratch, folder, firstSceneShared, error);
}
}

bool WritePlayerDataFolder(const char* folder, core_string& error, const dynamic_array<PlayerDataGameObject>& firstSceneObjects,
                           const PlayerDataOptions& options)
{
    if (!CreateDirectoryRecursive(folder))
    {
        error = "could not create ";
        error += folder;
        return false;
    }
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    // When this returns, the scratch objects are deleted and the script runtime has stopped, so
    // the classes can be taken down. The cleanup below runs after a failed write too.
    const bool written = WriteAll(folder, firstSceneObjects, options, error);
    s_Scenes.clear();
    // Bytes stored for one write do not reach the next.
    s_RawObjects.clear();
    CleanupAllClasses();
    // As at the engine's shutdown: classes register their field renames at every start-up.
    CleanupFieldRenames();
    ResetManagerContext();
    return written;
}

void PlayerDataStoreRawObject(Object& standIn, const dynamic_array<uint8_t, kMemSerialization>& bytes)
{
    // Takes effect only for assets of a scene, shared ones included, and for objects in the
    // resources file, since those go through AddObjectOrRaw. A second call for the same object
    // replaces the bytes.
    s_RawObjects[standIn.GetInstanceID()] = bytes;
}

InstanceID PlayerDataBuiltinStandIn(const char* name)
{
    // Compares the whole reference text as the options give it. The answer holds for the current
    // set only, so an ID must not be kept from one scene to the next; a name not listed gives 0.
    for (const BuiltinStandIn& standIn : s_BuiltinStandIns)
    {
        if (std::strcmp(standIn.name, name) == 0)
            return standIn.instanceID;
    }
    return 0;
}

bool WriteWholeFile(const core_string& path, const void* data, size_t size, core_string& error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // A short write counts as a failure. An empty buffer succeeds and leaves an empty file.
    const bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
    // Closing is checked as well, because buffered bytes may reach the disk only then. If the file
    // did not open, the first test ends the condition and fclose is not called.
    if (file == nullptr || std::fclose(file) != 0 || !written)
    {
        error = "could not write " + path;
        return false;
    }
    return true;
}

bool WriteDataFolderWhole(const char* folder, core_string& error, const std::function<bool(const char*, core_string&)>& write)
{
    // Also makes the parent directories, which the partial folder beside it needs.
    if (!CreateDirectoryRecursive(folder))
    {
        error = core_string("could not create ") + folder;
        return false;
    }
    const std::filesystem::path target = std::filesystem::path(folder).lexically_normal();
    // A path with a trailing slash has no file name: "out/data/" becomes "out/data". The partial
    // folder is then "out/data.partial" beside the target and not inside it, where it would be
    // deleted together with the old folder.
    const std::filesystem::path named = target.has_filename() ? target : target.parent_path();
    const std::filesystem::path partial = named.string() + ".partial";
    std::error_code failed;
    // Clears what an interrupted run may have left, so old files do not mix with the new ones.
    std::filesystem::remove_all(partial, failed);
    bool written = write(partial.c_str(), error);
    if (written)
    {
        // The old folder goes only once the new one is complete, and it has to go first, because
        // rename does not replace a directory that has contents. Being siblings, the two can be
        // swapped without copying.
        std::filesystem::remove_all(named, failed);
        if (!failed)
            std::filesystem::rename(partial, named, failed);
        if (failed)
        {
            error = core_string("could not move ") + partial.c_str() + " to " + named.c_str();
            written = false;
        }
    }
    if (!written)
    {
        // After a failure the target folder remains but is emptied, so a later step finds no data
        // rather than outdated data. The message from the failed step is kept, as errors here only
        // go to the code.
        std::filesystem::remove_all(partial, failed);
        // What an earlier build left would be taken for this one.
        for (const auto& entry : std::filesystem::directory_iterator(named, failed))
            std::filesystem::remove_all(entry.path(), failed);
    }
    return written;
}
