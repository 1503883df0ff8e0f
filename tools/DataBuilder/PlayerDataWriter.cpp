#include "tools/DataBuilder/PlayerDataWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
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
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"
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

namespace
{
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
    void Add(InstanceID instanceID, LocalIdentifierInFileType pathID, int32_t fileID = 0)
    {
        m_References[instanceID] = FileReference{fileID, pathID};
    }
    InstanceID FileReferenceToInstanceID(int32_t, LocalIdentifierInFileType) override { return 0; }
    FileReference InstanceIDToFileReference(InstanceID instanceID) override
    {
        auto found = m_References.find(instanceID);
        return found != m_References.end() ? found->second : FileReference{};
    }

private:
    core_map<InstanceID, FileReference, kMemTempAlloc> m_References;
};

// The first scene's shared assets: its PreloadData, then the sample meshes
// and textures.
bool WriteSharedAssetsFile(ScratchObjects& scratch, const char* folder, core_string& error)
{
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
        references.Add(mesh->GetInstanceID(), LocalIdentifierInFileType(i + 2));
        preloadData->GetAssets().push_back(PPtr<Object>(mesh));
        meshes.push_back(mesh);
    }
    // The sample textures follow the meshes.
    dynamic_array<Object*> textures;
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
        const core_string streamPath = AppendPathName(folder, kSampleStreamFile);
        FILE* file = std::fopen(streamPath.c_str(), "wb");
        const bool written = file != nullptr && std::fwrite(streamBytes.data(), 1, streamBytes.size(), file) == streamBytes.size();
        if (file == nullptr || std::fclose(file) != 0 || !written)
        {
            error = "could not write " + streamPath;
            return false;
        }
    }
    // Then the sample clips.
    dynamic_array<AnimationClip*> clips;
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
    if (const RegisteredClass* audioClass = LookupClassRecord(kClassAudioClip);
        audioClass != nullptr && audioClass->factory != nullptr)
    {
        core_string resourceBytes;
        for (size_t i = 0; i < kSampleAudioClipCount; ++i)
        {
            Object* clip = scratch.Produce(kClassAudioClip);
            if (!BuildSampleAudioClip(clip, i, resourceBytes))
            {
                error = "the AudioClip class is not registered";
                return false;
            }
            references.Add(clip->GetInstanceID(), LocalIdentifierInFileType(firstAudioClipPathID + i));
            preloadData->GetAssets().push_back(PPtr<Object>(clip));
            audioClips.push_back(clip);
        }
        const core_string resourcePath = AppendPathName(folder, kSampleAudioResourceFile);
        FILE* file = std::fopen(resourcePath.c_str(), "wb");
        const bool written =
            file != nullptr && std::fwrite(resourceBytes.data(), 1, resourceBytes.size(), file) == resourceBytes.size();
        if (file == nullptr || std::fclose(file) != 0 || !written)
        {
            error = "could not write " + resourcePath;
            return false;
        }
    }
    writer.SetReferenceResolver(&references);
    writer.AddObject(1, *preloadData);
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

// Stand-ins of the built-in rows the scenes refer to (see the header).
struct BuiltinStandIn
{
    const char* name;
    InstanceID instanceID;
    LocalIdentifierInFileType pathID;
};
dynamic_array<BuiltinStandIn> s_BuiltinStandIns;

bool MakeBuiltinStandIns(ScratchObjects& scratch, const PlayerDataOptions& options, core_string& error)
{
    s_BuiltinStandIns.clear();
    size_t rowCount = 0;
    const BuiltinResourceDescription* rows = GetBuiltinResourceTable(&rowCount);
    for (const char* name : options.builtinReferences)
    {
        const BuiltinResourceDescription* row = std::find_if(
            rows, rows + rowCount, [name](const BuiltinResourceDescription& r) { return std::strcmp(r.name, name) == 0; });
        Object* standIn = row != rows + rowCount ? scratch.Produce(row->classID) : nullptr;
        if (standIn == nullptr)
        {
            error = FormatString("no built-in resource named %s", name);
            return false;
        }
        s_BuiltinStandIns.push_back(BuiltinStandIn{row->name, standIn->GetInstanceID(), row->fileID});
    }
    return true;
}

// The root's children, each a game object with a Transform hung under its
// parent's; bones of the root's skinned renderer when the root says so.
bool AddChildren(ScratchObjects& scratch, const PlayerDataGameObject& root, GameObject& rootObject,
                 dynamic_array<Object*>& sceneObjects, core_string& error)
{
    dynamic_array<Transform*> transforms;
    dynamic_array<InstanceID> bones;
    for (const PlayerDataChild& child : root.children)
    {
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
        gameObject->SetActive(true);
        gameObject->AddComponentRaw(transform);
        transform->SetParentRaw(parent);
        transform->SetLocalPosition(child.localPosition);
        transforms.push_back(transform);
        bones.push_back(transform->GetInstanceID());
        sceneObjects.push_back(gameObject);
        sceneObjects.push_back(transform);
    }
    SkinnedMeshRenderer* skinned =
        root.childrenAreBones ? ObjectCast<SkinnedMeshRenderer>(rootObject.FindComponentExactClassID(kClassSkinnedMeshRenderer)) : nullptr;
    if (skinned != nullptr && !bones.empty())
    {
        skinned->SetBones(bones);
        skinned->SetRootBone(bones[0]);
    }
    return true;
}

// standInsMade: the first scene's assets were made with the stand-ins already.
bool WriteScene(ScratchObjects& scratch, const char* folder, const char* fileName, const dynamic_array<PlayerDataGameObject>& roots,
                const PlayerDataOptions& options, core_string& error, const dynamic_array<Object*>& assets = {},
                bool standInsMade = false)
{
    void (*configureComponent)(Component&) = options.configureComponent;
    if (!standInsMade && !MakeBuiltinStandIns(scratch, options, error))
        return false;
    // Assets, then script assets: they are read before what refers to them.
    dynamic_array<Object*> sceneObjects(assets.begin(), assets.end());
    for (const PlayerDataGameObject& root : roots)
    {
        for (const PlayerDataScript& script : root.scripts)
        {
            ScriptAsset* asset = ObjectCast<ScriptAsset>(scratch.Produce(kClassScriptAsset));
            if (asset == nullptr)
            {
                error = "the ScriptAsset class is not registered";
                return false;
            }
            asset->SetName(script.className.c_str());
            asset->Init("", script.className, script.nameSpace, script.assemblyName, false);
            sceneObjects.push_back(asset);
        }
    }
    // The script assets follow the assets.
    size_t nextScript = assets.size();
    core_map<Object*, const dynamic_array<uint8_t>*, kMemTempAlloc> fieldData;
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
            sceneObjects.push_back(ownMesh);
        }
        GameObject* gameObject = static_cast<GameObject*>(scratch.Produce(kClassGameObject));
        gameObject->SetName(root.name);
        // Activated while it has no components, so nothing is woken for the write.
        gameObject->SetActive(true);
        sceneObjects.push_back(gameObject);
        dynamic_array<ClassID> classIDs(1, kClassTransform);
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
            if (SkinnedMeshRenderer* skinned = ObjectCast<SkinnedMeshRenderer>(component); skinned != nullptr && ownMesh != nullptr)
                skinned->SetMesh(ownMesh);
            if (MeshFilter* filter = ObjectCast<MeshFilter>(component); filter != nullptr && ownMesh != nullptr)
                filter->SetSharedMesh(ownMesh);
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
            if (!root.scripts[i].fieldData.empty())
                fieldData[behaviour] = &root.scripts[i].fieldData;
        }
        if (!AddChildren(scratch, root, *gameObject, sceneObjects, error))
            return false;
    }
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
    if (options.configureSettings != nullptr)
        options.configureSettings(*renderSettings);
    sceneObjects.push_back(renderSettings);

    SerializedFileWriter scene;
    LocalReferences references;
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
    if (!fieldData.empty())
        scene.SetTypeTreesEnabled(false);
    for (size_t i = 0; i < sceneObjects.size(); ++i)
    {
        const LocalIdentifierInFileType pathID = static_cast<LocalIdentifierInFileType>(i + 1);
        auto fields = fieldData.find(sceneObjects[i]);
        if (fields == fieldData.end())
        {
            scene.AddObject(pathID, *sceneObjects[i]);
            continue;
        }
        BlockMemoryCacheWriter cache(kMemTempAlloc);
        WriteTransfer transfer(ResolveReferencesOption);
        transfer.SetReferenceResolver(&references);
        transfer.Begin(cache);
        sceneObjects[i]->TransferWrite(transfer);
        transfer.End();
        dynamic_array<uint8_t, kMemSerialization> bytes(static_cast<size_t>(cache.GetLength()));
        cache.CopyTo(bytes.data());
        bytes.insert(bytes.end(), fields->second->begin(), fields->second->end());
        scene.AddObjectData(pathID, kClassScriptBehaviour, kClassScriptBehaviour, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    return WriteFile(scene, folder, fileName, error);
}

// Copies the assemblies into "Managed" and returns their file names.
bool CopyScriptAssemblies(const char* folder, const dynamic_array<core_string>& assemblies, dynamic_array<core_string>& names,
                          core_string& error)
{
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
        build->scenes.assign(options.scenePaths.begin(), options.scenePaths.end());
        // The engine the content was made for: newer than 2.6.1f3, so the
        // player sends focus messages.
        build->m_Version = "5.3.4";
        build->InitializeAfterLoad(kAwakeDefault);
    }
    else if (PlayerSettings* player = ObjectCast<PlayerSettings>(&manager))
    {
        player->companyName = "Kavo";
        player->productName = "Hair Salon";
    }
}

// The graphics settings name the built-in render-path shaders (external
// file 1, the built-in resources).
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
    FileIdentifier builtin;
    builtin.path = VELMO_DEFAULT_RESOURCES_PATH;
    writer.AddExternal(builtin);
    writer.SetReferenceResolver(&references);
    for (const auto& shader : kShaders)
    {
        const BuiltinResourceDescription* row = std::find_if(rows, rows + rowCount, [&](const BuiltinResourceDescription& r) {
            return std::strcmp(r.name, shader.name) == 0;
        });
        Object* standIn = row != rows + rowCount ? scratch.Produce(row->classID) : nullptr;
        if (standIn == nullptr)
            continue;
        references.Add(standIn->GetInstanceID(), row->fileID, 1);
        settings.GetBuiltinShaderSettings(shader.kind).m_Shader = standIn->GetInstanceID();
    }
}

bool WriteAll(const char* folder, const dynamic_array<PlayerDataGameObject>& firstSceneObjects,
              const PlayerDataOptions& options, core_string& error)
{
    ScratchObjects scratch;
    dynamic_array<core_string> assemblyNames;
    if (!CopyScriptAssemblies(folder, options.scriptAssemblies, assemblyNames, error))
        return false;

    SerializedFileWriter managers;
    LocalReferences managerReferences;
    int managerCount = 0;
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        const ClassID classID = GetManagerContext().classIDs[slot];
        if (classID == kNoClassID || slot == options.omittedManagerSlot)
            continue;
        if (Object* manager = scratch.Produce(classID))
        {
            FillSampleSettings(*manager, options);
            if (options.configureSettings != nullptr)
                options.configureSettings(*manager);
            if (ScriptManager* scriptManager = ObjectCast<ScriptManager>(manager))
                scriptManager->SetAssemblyNames(assemblyNames);
            if (GraphicsSettings* graphics = ObjectCast<GraphicsSettings>(manager))
                LinkRenderPathShaders(scratch, *graphics, managers, managerReferences);
            managers.AddObject(slot + 1, *manager);
            ++managerCount;
        }
    }
    if (managerCount == 0)
    {
        error = "no global manager class is registered";
        return false;
    }
    if (!WriteFile(managers, folder, "globalgamemanagers", error))
        return false;
    if (!WritePreloadDataFile(scratch, folder, "globalgamemanagers.assets", error))
        return false;

    // The first scene's assets may refer to built-in rows too.
    if (!MakeBuiltinStandIns(scratch, options, error))
        return false;
    dynamic_array<Object*> firstSceneAssets;
    if (options.makeFirstSceneAssets != nullptr)
        options.makeFirstSceneAssets(firstSceneAssets);
    for (Object* asset : firstSceneAssets)
        scratch.Adopt(asset);
    if (!WriteScene(scratch, folder, "level0", firstSceneObjects, options, error, firstSceneAssets, true))
        return false;
    for (size_t i = 0; i < options.laterScenes.size(); ++i)
    {
        const core_string index = FormatString("%zu", i + 1);
        if (!WriteScene(scratch, folder, ("level" + index).c_str(), options.laterScenes[i], options, error) ||
            !WritePreloadDataFile(scratch, folder, ("sharedassets" + index + ".assets").c_str(), error))
            return false;
    }
    if (!WriteBuiltinResourcesFile(AppendPathName(folder, "velmo default resources").c_str(), error))
        return false;
    if (!CreateDirectoryRecursive(AppendPathName(folder, "Raw").c_str()) ||
        !WriteSampleAssetBundle(AppendPathName(folder, kSampleBundleFile).c_str(), error))
        return false;
    return WriteSharedAssetsFile(scratch, folder, error);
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
    const bool written = WriteAll(folder, firstSceneObjects, options, error);
    CleanupAllClasses();
    // As at the engine's shutdown: classes register their field renames at every start-up.
    CleanupFieldRenames();
    ResetManagerContext();
    return written;
}

InstanceID PlayerDataBuiltinStandIn(const char* name)
{
    for (const BuiltinStandIn& standIn : s_BuiltinStandIns)
    {
        if (std::strcmp(standIn.name, name) == 0)
            return standIn.instanceID;
    }
    return 0;
}
