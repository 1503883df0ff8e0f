// The built-in resources and the unused-asset collection in the running
// player, on a data folder written by the data builder's writer. This
// program has no texture class, so a stand-in registered before start-up
// reads the builder's name-only texture records.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Resources/ResourceManager.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/UI/DefaultUIMaterial.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// Registered under the engine's texture class ID, so every record of that class in the data files
// is made as this type, and a lookup by kClassTexture2D finds it.
class StandInTexture2D : public NamedObject
{
    VELMO_OBJECT_CLASS(StandInTexture2D, NamedObject, kClassTexture2D, false);
    explicit StandInTexture2D(MemoryLabel label) : NamedObject(label) {}
};
template<class TransferFunction>
void StandInTexture2D::Transfer(TransferFunction& transfer)
{
    // Reads only what the base class stores, which matches records that hold a name and nothing
    // more. A field added here would read beyond such a record.
    Super::Transfer(transfer);
}
VELMO_IMPLEMENT_OBJECT_TRANSFERS(StandInTexture2D)

int RunBuiltinResources()
{
    RuntimeInitialize();
    const std::string folder = MakeTempFolder();
    const std::string dataFolder = folder + "/Data";
    {
        // The engine string and the log capture belong to this block, so both are gone before
        // RuntimeCleanup runs.
        core_string error;
        const bool written = WritePlayerDataFolder(dataFolder.c_str(), error);
        // The check below prints only its own text, so the writer's reason goes to stderr here.
        if (!written)
            std::fprintf(stderr, "%s\n", error.c_str());
        ProcessCheck(written, "the data folder is written");
        ProcessCheck(std::filesystem::is_regular_file(dataFolder + "/velmo default resources"),
                     "the builder writes the built-in resources file");

        // Has to come before start-up, since the class list is built there from the registered
        // callbacks. The data folder is already written at this point.
        RegisterClassCallbacks(StandInTexture2D::kClassID, &RegisterObjectClass<StandInTexture2D>, nullptr, nullptr, nullptr);
        // Starts after the writer has run, so its messages do not count. The count only grows: all
        // checks for zero messages have to stay above the request for the font, which logs one.
        LogCapture capture;
        ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        // The name is asked for before the built-in table is ready. The call has to return null
        // without the not-found message that a failed lookup gives later.
        ProcessCheck(GetBuiltinResource(kClassTexture2D, "Cube.fbx") == nullptr && capture.GetCount() == 0,
                     "before graphics start-up a resource is not looked up");
        ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
        ProcessCheck(capture.GetCount() == 0, "start-up logs nothing");
        Object* spriteMaterial = GetBuiltinResource(kClassMaterial, "Sprites-Default.mat");
        ProcessCheck(spriteMaterial != nullptr && SpriteRenderer::GetDefaultSpriteMaterial() == spriteMaterial->GetInstanceID(),
                     "graphics start-up makes the built-in sprite material the sprite renderers' default");
        ProcessCheck(GetBuiltinResource(kClassShader, "Sprites-Default.shader") != nullptr && capture.GetCount() == 0,
                     "the sprite shader loads without a message");
        Shader* uiShader = ObjectCast<Shader>(GetBuiltinResource(kClassShader, "UI/UI-Default.shader"));
        ProcessCheck(uiShader != nullptr && capture.GetCount() == 0, "the UI shader loads without a message");
        // Compared by the shader's instance ID with the shader fetched by name above, so a
        // material that fell back to another shader would be noticed.
        Material* uiMaterial = UI::GetDefaultUIMaterial();
        ProcessCheck(uiMaterial != nullptr && uiShader != nullptr &&
                         uiMaterial->GetShaderInstanceID() == uiShader->GetInstanceID() && uiShader->IsSupported() &&
                         capture.GetCount() == 0,
                     "the default UI material draws with the built-in UI shader");

        const BuiltinResourceManager& builtins = GetBuiltinResourceManager();
        // The number is the size of the built-in table and has to follow when an entry is added or
        // removed. The manager reference is used again after shutdown, where the count has to be
        // zero.
        ProcessCheck(builtins.GetEntryCount() == 81 && builtins.AreNamesUnrestricted(), "the built-in table is filled");
        Object* soft = GetBuiltinResource(kClassTexture2D, "Soft.psd");
        ProcessCheck(soft != nullptr && std::string(soft->GetName()) == "Soft.psd" && soft->GetClassID() == kClassTexture2D,
                     "Soft.psd is read from the sample data's built-in file");
        // Two names of the same class have to give two objects, which a lookup going by class
        // alone would not do.
        ProcessCheck(soft != nullptr && GetBuiltinResource(kClassTexture2D, "GameSkin/slidert humb hover.png") != soft,
                     "each name is its own object");
        // No font class is registered here, so the entry exists but no object can be made for it.
        // Exactly one message is expected.
        ProcessCheck(GetBuiltinResource(kClassFont, "Arial.ttf") == nullptr &&
                         capture.CountMessage("The resource Arial.ttf could not be loaded from the resource file!") == 1,
                     "a class this program lacks gives the not-found message");
        Object* cube = GetBuiltinResource(kClassMesh, "Cube.fbx");
        ProcessCheck(cube != nullptr && cube->GetClassID() == kClassMesh && std::string(cube->GetName()) == "Cube.fbx",
                     "the built-in meshes load as meshes");
        const Mesh* cubeMesh = dynamic_cast<const Mesh*>(cube);
        // Every side of the cube has its own four corners, because the normals differ from side to
        // side: 6 * 4 = 24 vertices. Two triangles a side give 6 * 2 * 3 = 36 indices.
        ProcessCheck(cubeMesh != nullptr && cubeMesh->GetVertexCount() == 24 && cubeMesh->GetIndexCount() == 36 &&
                         cubeMesh->HasChannel(ShaderChannel::Normal) && cubeMesh->HasChannel(ShaderChannel::TexCoord0),
                     "the built-in cube carries its geometry");
        const Mesh* sphere = dynamic_cast<const Mesh*>(GetBuiltinResource(kClassMesh, "New-Sphere.fbx"));
        // Only lower bounds are checked, so the sphere may be divided more finely without a change
        // here.
        ProcessCheck(sphere != nullptr && sphere->GetVertexCount() > 100 && sphere->GetBounds().m_Extent.y > 0.49f,
                     "the built-in sphere carries its geometry");

        ProcessCheck(GetResourceManagerPtr() != nullptr, "the resource manager is loaded with the global managers");
        ProcessCheck(GetLoadingHooks().collectUnusedAssets != nullptr, "start-up installs the collection");
        const InstanceID softID = soft != nullptr ? soft->GetInstanceID() : 0;
        // Nothing in the scene uses Soft.psd, so the collection would take it if built-in objects
        // were not exempt. The result must also say that deletion was not skipped, or the survival
        // would prove nothing.
        const UnusedAssetsResult result = UnloadUnusedAssets(true);
        ProcessCheck(!result.deletionSkipped && FindObjectInMap(softID) == soft, "built-in objects are never unloaded");
        ProcessCheck(PlayerCleanup(true), "shutdown");
        ProcessCheck(builtins.GetEntryCount() == 0, "shutdown empties the built-in table");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    RuntimeCleanup();
    return FinishProcessChecks();
}

TEST(PlayerResources, BuiltinResourcesLoadFromTheSampleDataAndSurviveCollections)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunBuiltinResources()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
}
