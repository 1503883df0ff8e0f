/*
 * Makes a procedural material with its archive and one texture, whose pixels are computed here,
 * and describes a quad that shows it. The steps share s_Material: MakeSampleProceduralAssets
 * creates the objects and records the material's instance ID, AddSampleProceduralQuad adds the
 * quad's description to the scene, and ConfigureSampleProcedural hands the ID to the quad's
 * renderer. The assets therefore have to be made before the components are configured. The quad is
 * recognised by kQuadName alone, which ties the last two steps together.
 */
#include "tools/DataBuilder/SampleProcedural.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterial.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/TextureFormat.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
const char kQuadName[] = "Procedural Quad";
const int kSize = 16;
// Stays 0 until MakeSampleProceduralAssets has got to its end; a renderer configured before that
// is given 0.
InstanceID s_Material = 0;

// The package the material was generated from: a two-colour checker.
const char kSamplePackage[] = R"(graph Tiles
input 1 $outputsize int2 4 4
input 2 $randomseed int1 0
output 10 checker 4 250 210 90 255 90 160 200 255
)";

// What the kit made of the package at 16 x 16: four cells a side, gold and
// blue, stored as the baked top level.
void BakeTiles(ProceduralTexture& texture)
{
    // A reference to the texture's own buffer, so the pixels are written in place: 16 * 16 * 4 =
    // 1024 bytes.
    std::vector<uint8_t>& pixels = texture.GetBakedData();
    pixels.resize(size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            // Texel (5, 2) lies in cell (1, 0), an odd sum, and is blue; texel (5, 6) lies in cell
            // (1, 1), an even sum, and is gold.
            const bool gold = ((x / 4) + (y / 4)) % 2 == 0;
            uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
            p[0] = gold ? 250 : 90;
            p[1] = gold ? 210 : 160;
            p[2] = gold ? 90 : 200;
            p[3] = 255;
        }
    // Size and format have to describe the bytes laid out above, four to a texel.
    texture.SetBakedParameters(TextureParameters{kSize, kSize, 1, kTexFormatRGBA32});
}
// The shader multiplies by the vertex colour: a white quad.
void BuildWhiteQuad(Mesh& mesh)
{
    BuildQuadMesh(mesh);
    const ColorRGBA32 white[4] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
                                  ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255)};
    // The count matches the quad's four vertices, which BuildQuadMesh has to make first.
    mesh.SetColors32(white, 4);
}
} // namespace

void MakeSampleProceduralAssets(dynamic_array<Object*>& assets, InstanceID shader)
{
    auto* archive = dynamic_cast<SubstanceArchive*>(ProduceObject(kClassSubstanceArchive, 0, kMemBaseObject, kCreateObjectDefault));
    auto* texture = dynamic_cast<ProceduralTexture*>(ProduceObject(kClassProceduralTexture, 0, kMemBaseObject, kCreateObjectDefault));
    auto* material = dynamic_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    // Checked before anything is filled in: on failure the asset list and s_Material stay as they
    // were.
    if (archive == nullptr || texture == nullptr || material == nullptr)
        return;
    archive->SetName("Sample Package");
    archive->SetAssembly(kSamplePackage);
    texture->ResetToDefaults();
    texture->SetName("Tiles_Diffuse");
    // The upper half holds 10, the output's number in kSamplePackage, and the lower half 0. The
    // cast comes first because a 32-bit value cannot be shifted by 32.
    texture->GetInfo().textureUID = uint64_t(10) << 32;
    texture->GetInfo().format = 1; // raw
    BakeTiles(*texture);
    material->ResetToDefaults();
    material->SetName("Tiles");
    material->SetShader(PPtr<Shader>::FromInstanceID(shader).Get());
    material->GetSavedProperties().m_TexEnvs[FastPropertyName(FastPropertyName::IndexOf("_MainTex"))].m_Texture.instanceID =
        texture->GetInstanceID();
    material->SetPackage(archive->GetInstanceID());
    material->GetTextures().push_back(texture->GetInstanceID());
    material->SetLoadingBehavior(3);
    ProceduralMaterialData& data = material->GetData();
    data.prototypeName = "Tiles";
    // The two inputs repeat the package's input lines: identifier 1 with the value 4 4, then
    // identifier 2, whose value is not set here.
    SubstanceInput size;
    size.name = "$outputsize";
    size.internalType = 8;
    size.internalIdentifier = 1;
    size.value.scalar[0] = size.value.scalar[1] = 4;
    SubstanceInput seed;
    seed.name = "$randomseed";
    seed.internalType = 4;
    seed.internalIdentifier = 2;
    seed.internalIndex = 1;
    data.inputs = {size, seed};
    texture->SetMaterial(*material);
    assets.push_back(archive);
    assets.push_back(texture);
    assets.push_back(material);
    s_Material = material->GetInstanceID();
}

void AddSampleProceduralQuad(dynamic_array<PlayerDataGameObject>& scene)
{
    PlayerDataGameObject quad;
    quad.name = kQuadName;
    quad.componentClassIDs.push_back(kClassMeshFilter);
    quad.componentClassIDs.push_back(kClassMeshRenderer);
    quad.buildMesh = &BuildWhiteQuad;
    scene.push_back(quad);
}

void ConfigureSampleProcedural(Component& component)
{
    // Components of other objects pass through unchanged, so the caller need not pick out the
    // quad's.
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr || std::strcmp(gameObject->GetName(), kQuadName) != 0)
        return;
    if (Renderer* renderer = dynamic_cast<Renderer*>(&component))
        renderer->SetMaterialInstanceIDAt(0, s_Material);
    // High on the right, above the cube: the lower part of the view stays clear.
    if (Transform* transform = dynamic_cast<Transform*>(&component))
    {
        transform->SetLocalPosition(Vector3f(2.9f, 1.3f, 5));
        transform->SetLocalScale(Vector3f(0.7f, 0.7f, 0.7f));
    }
}
