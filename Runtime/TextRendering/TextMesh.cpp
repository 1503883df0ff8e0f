/*
 * Turns a component's text settings into geometry a renderer can draw. ApplyToMesh requests a
 * laid-out generator from the shared cache, copies its mesh through a placement and scale matrix
 * into a mesh this component owns, then points the game object's MeshRenderer at it. Loading runs
 * that step, and so does RebuildAllTextMeshes, which the class start-up hooks into the text cache
 * callbacks. The setters only store values, so a change shows after the next ApplyToMesh.
 */
#include "Runtime/TextRendering/TextMesh.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"

using TextRenderingPrivate::Font;
using TextRenderingPrivate::TextMeshGenerator;

namespace
{
void InitializeTextMeshClass()
{
    RegisterObjectClass<TextMesh>();
    TextRenderingPrivate::TextCacheCallbacks& callbacks = TextRenderingPrivate::GetTextCacheCallbacks();
    if (!callbacks.rebuildTextMeshes.IsRegistered(&RebuildAllTextMeshes))
        callbacks.rebuildTextMeshes.Register(&RebuildAllTextMeshes);
}

void CleanupTextMeshClass()
{
    TextRenderingPrivate::GetTextCacheCallbacks().rebuildTextMeshes.Unregister(&RebuildAllTextMeshes);
}
} // namespace

TextMesh::TextMesh(MemoryLabel label) : Component(label) {}

template<class TransferFunction>
void TextMesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Text);
    TRANSFER(m_OffsetZ);
    TRANSFER(m_CharacterSize);
    TRANSFER(m_LineSpacing);
    TRANSFER(m_Anchor);
    TRANSFER(m_Alignment);
    TRANSFER(m_TabSize);
    TRANSFER(m_FontSize);
    TRANSFER(m_FontStyle);
    TRANSFER(m_RichText);
    transfer.Align();
    // The font is held as an instance ID but stored as an object reference, so a local PPtr
    // carries it: writing takes the ID from m_Font, reading puts the loaded ID back.
    PPtr<Font> font;
    font.SetInstanceID(m_Font);
    transfer.Transfer(font, "m_Font");
    m_Font = font.GetInstanceID();
    TRANSFER(m_Color);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(TextMesh)

void TextMesh::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if (GetGameObjectPtr() != nullptr)
        ApplyToMesh();
}

void TextMesh::CleanupBeforeDestroy()
{
    // The lookup by ID gives null when the mesh is already gone, so it is not destroyed twice.
    if (Mesh* mesh = GetMesh())
        DestroySingleObject(mesh);
    m_Mesh = 0;
    Super::CleanupBeforeDestroy();
}

Mesh* TextMesh::GetMesh() const
{
    return m_Mesh != 0 ? dynamic_cast<Mesh*>(FindObjectInMap(m_Mesh)) : nullptr;
}

void TextMesh::SetFont(Font* font)
{
    m_Font = font != nullptr ? font->GetInstanceID() : 0;
}

Font* TextMesh::GetFont() const
{
    return m_Font != 0 ? dynamic_cast<Font*>(FindObjectInMap(m_Font)) : nullptr;
}

void TextMesh::ApplyToMesh()
{
    Mesh* own = GetMesh();
    if (own == nullptr)
    {
        own = TextRenderingPrivate::CreateTextMesh();
        m_Mesh = own->GetInstanceID();
    }
    Font* font = GetFont();
    if (font == nullptr)
        font = TextRenderingPrivate::GetBuiltinTextFont();
    if (font == nullptr)
        return;
    // The generator belongs to the cache and can be deleted by a later purge, so its mesh is
    // copied below rather than kept.
    TextMeshGenerator* generator =
        TextMeshGenerator::Get(UTF16String(m_Text.c_str()), font, m_Anchor, m_Alignment, m_RichText, false, m_Color,
                               m_FontSize, 0.0f, m_TabSize, m_LineSpacing, 1.0f, m_FontStyle);
    if (generator == nullptr || generator->GetMesh() == nullptr)
        return;
    const Rectf& bounds = generator->GetBounds();
    // A rectangle of width -w and height 2h turns the placement into a pivot offset: with w 10 and
    // h 4, anchor 4 gives x -5 and y (8 - 4) / 2 = 2. Alignment 1 then adds 5, so x ends at 0.
    Vector2f origin = TextRenderingPrivate::GetTextPlacement(*generator, Rectf(0.0f, 0.0f, -bounds.width, 2.0f * bounds.height));
    if (m_Alignment == 1)
        origin.x += bounds.width / 2.0f;
    else if (m_Alignment == 2)
        origin.x += bounds.width;

    const float g = m_CharacterSize * font->GetPixelScale();
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(origin.x * g, origin.y * g, m_OffsetZ));
    // Layout y grows down the text while y in the scene grows upwards, hence the negative y scale.
    matrix.ScaleBasis(Vector3f(g, -g, g));
    const Mesh& source = *generator->GetMesh();
    own->CopyTransformed(source, matrix);
    own->SetBounds(TransformAABB(source.GetBounds(), matrix));

    if (GameObject* gameObject = GetGameObjectPtr())
        if (Component* renderer = gameObject->FindComponentExactClassID(kClassMeshRenderer))
            static_cast<MeshRenderer*>(renderer)->SetSharedMesh(m_Mesh);
}

// The cache returns a matching generator as it stands, so new glyph coordinates reach the meshes
// only when the old generators were deleted before this runs.
void RebuildAllTextMeshes()
{
    dynamic_array<Object*> meshes;
    FindObjectsOfClassID(kClassTextMesh, meshes, false);
    for (Object* object : meshes)
    {
        TextMesh& textMesh = static_cast<TextMesh&>(*object);
        if (textMesh.GetGameObjectPtr() != nullptr)
            textMesh.ApplyToMesh();
    }
}

void RegisterTextMeshClassCallbacks()
{
    RegisterClassCallbacks(kClassTextMesh, &InitializeTextMeshClass, nullptr, nullptr,
                           &CleanupTextMeshClass);
}
