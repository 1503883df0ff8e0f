#include "tools/DataBuilder/BuiltinResourcesWriter.h"
#include "tools/DataBuilder/BuiltinShaders.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "tools/DataBuilder/BuiltinSkin.h"
#include "tools/DataBuilder/ProceduralMeshes.h"
#include "tools/DataBuilder/SampleTextures.h"

namespace
{
// A stored string: 32-bit length, the bytes, zero bytes up to a multiple of 4.
void AppendStoredString(dynamic_array<uint8_t, kMemSerialization>& out, const char* text)
{
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(length >> shift));
    out.insert(out.end(), text, text + length);
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// The stored shape of a named object: only m_Name.
struct NameOnlyRecord
{
    core_string m_Name;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Name);
    }
};

// The tree of a name-only record whose root names the class.
void MakeNameOnlyTree(ClassID classID, TypeTree& tree)
{
    NameOnlyRecord record;
    const char* className = GetClassNameByID(classID);
    TypeTreeTransfer transfer(tree, kNoTransferOptions, &record, static_cast<int32_t>(sizeof(record)));
    transfer.TransferRoot(record, className[0] != '\0' ? className : "NamedObject");
}

// The built-in dynamic font: DejaVu Sans at 16 pixels under the name the
// engine asks for ("Arial.ttf"), drawn with the material and texture rows of
// the same name; the material draws the font texture with the font shader.
bool BuildBuiltinFont(const BuiltinResourceDescription* table, const std::vector<Object*>& produced, size_t row,
                      TextRenderingPrivate::Font* unregisteredFont, BuiltinShaderReferences& references,
                      core_string& error)
{
    TextRenderingPrivate::Font* font = produced[row] != nullptr && produced[row] == unregisteredFont
                                           ? unregisteredFont
                                           : ObjectCast<TextRenderingPrivate::Font>(produced[row]);
    if (font == nullptr || std::strcmp(table[row].name, "Arial.ttf") != 0)
        return true;
    std::ifstream in(VELMO_BUILTIN_FONT_FILE, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty())
    {
        error = "could not read the built-in font file " VELMO_BUILTIN_FONT_FILE;
        return false;
    }
    font->SetConvertCase(TextRenderingPrivate::kDynamicFontConvertCase);
    font->GetFontData().assign(data.begin(), data.end());
    font->GetFontNames().assign(1, core_string("DejaVu Sans"));
    font->SetFontSize(16);
    Material* material = nullptr;
    Texture2D* fontTexture = nullptr;
    for (size_t i = 0; i < produced.size(); ++i)
    {
        if (produced[i] == nullptr || std::strcmp(table[i].name, table[row].name) != 0)
            continue;
        if (Material* found = ObjectCast<Material>(produced[i]))
        {
            material = found;
            font->SetDefaultMaterial(PPtr<Material>(material));
        }
        else if (Texture2D* texture = ObjectCast<Texture2D>(produced[i]))
        {
            // The glyphs are made at run time: the stored texture is one
            // empty texel of the font texture's format.
            if (!texture->InitTexture(1, 1, kTexFormatAlpha8, 0))
            {
                error = "could not make the built-in font's texture";
                return false;
            }
            font->SetTexturePPtr(PPtr<Texture>(texture));
            fontTexture = texture;
        }
    }
    if (material != nullptr)
    {
        if (Shader* shader = references.MakeShaderStandIn("Font.shader"))
            material->SetShader(shader);
        // The shader is a stand-in while writing: the texture goes straight
        // into the stored map.
        if (fontTexture != nullptr)
            material->GetSavedProperties()
                .m_TexEnvs[FastPropertyName(FastPropertyName::IndexOf("_MainTex"))]
                .m_Texture.instanceID = fontTexture->GetInstanceID();
    }
    return true;
}

// The builder writes the built-in font without registering the font class,
// whose set-up (FreeType, a field rename) would outlive the writing in the
// processes that write data and then run the player: the object is made
// directly and never enters the object map.
TextRenderingPrivate::Font* MakeUnregisteredFont()
{
    TextRenderingPrivate::Font* font = VELMO_NEW(TextRenderingPrivate::Font, kMemBaseObject)(kMemBaseObject);
    font->SetClassIDInternal(kClassFont);
    font->ResetToDefaults();
    return font;
}

// The built-in skin behaviour runs the engine's GUISkin script, whose row is
// a script asset of the same file; its styles are filled when the script
// runtime runs for the write (a write without one keeps the bare object).
bool LinkBuiltinSkin(const BuiltinResourceDescription* table, const std::vector<Object*>& produced, core_string& error)
{
    ScriptBehaviour* skin = nullptr;
    ScriptAsset* script = nullptr;
    for (size_t i = 0; i < produced.size(); ++i)
    {
        if (std::strcmp(table[i].name, "GameSkin/GameSkin.guiskin") == 0)
            skin = ObjectCast<ScriptBehaviour>(produced[i]);
        else if (std::strcmp(table[i].name, "GUISkin") == 0)
            script = ObjectCast<ScriptAsset>(produced[i]);
    }
    if (skin == nullptr || script == nullptr || !scripting::IsScriptRuntimeInitialized())
        return true;
    script->Init("", "GUISkin", "VelmoEngine", "VelmoEngine.dll", false);
    skin->SetScript(script->GetInstanceID());
    if (skin->GetInstance() == nullptr)
    {
        // No engine assembly: the bare object as before.
        skin->SetScript(0);
        return true;
    }
    const auto textureID = [&](const char* name) -> InstanceID {
        for (size_t i = 0; i < produced.size(); ++i)
            if (produced[i] != nullptr && table[i].classID == kClassTexture2D && std::strcmp(table[i].name, name) == 0)
                return produced[i]->GetInstanceID();
        return 0;
    };
    return BuildBuiltinSkin(*skin, textureID, error);
}

Object* ProduceForWrite(ClassID classID)
{
    const RegisteredClass* record = LookupClassRecord(classID);
    if (record == nullptr || record->factory == nullptr)
        return nullptr;
    Object* object = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    if (object != nullptr)
        object->ResetToDefaults();
    return object;
}
}

bool WriteBuiltinResourcesFile(const char* path, core_string& error)
{
    SerializedFileWriter writer;
    BuiltinShaderReferences references; // outlives the write
    writer.SetReferenceResolver(&references);
    dynamic_array<Object*> written;
    size_t count = 0;
    const BuiltinResourceDescription* table = GetBuiltinResourceTable(&count);
    // Every object this build can make exists before any is written, so
    // objects can refer to later rows of the same file.
    std::vector<Object*> produced(count, nullptr);
    TextRenderingPrivate::Font* builtinFont = nullptr; // made outside the class registry
    for (size_t i = 0; i < count; ++i)
    {
        if (table[i].classID == kClassShader)
            continue; // shaders are written by their own path below
        produced[i] = ProduceForWrite(table[i].classID);
        if (produced[i] != nullptr)
            references.localObjects[produced[i]->GetInstanceID()] = table[i].fileID;
        else if (table[i].classID == kClassFont)
            produced[i] = builtinFont = MakeUnregisteredFont();
    }
    bool built = LinkBuiltinSkin(table, produced, error);
    for (size_t i = 0; i < count && built; ++i)
        built = produced[i] == nullptr || BuildBuiltinFont(table, produced, i, builtinFont, references, error);
    if (!built)
    {
        for (Object* object : produced)
            if (object != nullptr && object != builtinFont)
                DeleteObject(object);
        VELMO_DELETE(builtinFont, kMemBaseObject);
        return false;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const BuiltinResourceDescription& row = table[i];
        if (row.classID == kClassShader && WriteBuiltinShader(writer, row.fileID, row.name))
            continue;
        if (Object* object = produced[i] != nullptr ? produced[i] : ProduceForWrite(row.classID))
        {
            object->SetName(row.name);
            if (Mesh* mesh = ObjectCast<Mesh>(object))
                BuildBuiltinMesh(row.name, *mesh);
            LinkBuiltinMaterialToShaderRow(*object, row.name, references);
            if (!BuildBuiltinTexture(row.name, object))
                BuildBuiltinSkinTexture(row.name, object);
            writer.AddObject(row.fileID, *object);
            written.push_back(object);
            continue;
        }
        if (!writer.HasType(row.classID))
        {
            TypeTree tree;
            MakeNameOnlyTree(row.classID, tree);
            writer.AddType(row.classID, &tree);
        }
        dynamic_array<uint8_t, kMemSerialization> data;
        AppendStoredString(data, row.name);
        writer.AddObjectData(row.fileID, row.classID, row.classID, data.data(), static_cast<uint32_t>(data.size()));
    }
    for (Object* object : written)
        if (object != builtinFont)
            DeleteObject(object);
    VELMO_DELETE(builtinFont, kMemBaseObject);
    if (writer.WriteToFile(path))
        return true;
    error = "could not write ";
    error += path;
    return false;
}
