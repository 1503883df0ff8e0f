/*
 * Derives horizontal billboard axes and a heading from a view matrix and writes them, with the
 * camera position and a keyword, into the shader state of the view being drawn. A static
 * registration arranges for start-up code to install the setter as a hook in the camera rendering
 * services, and for clean-up to take it out again. The scope class goes through the same setter
 * for a temporary view, then puts back what it saved at construction. The vertex format is built
 * on first request and cached.
 */
#include "Runtime/Meshes/Billboard.h"

#include <cmath>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Meshes/MeshVertexFormat.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
enum
{
    kNormal = 0,
    kTangent = 1,
    kCameraParams = 2,
};
// Indexed by the enumerators above. BillboardParamsScope walks the same 0 to 2 range, so its saved
// slots follow this order too.
const char* const kVectorNames[3] = {"velmo_BillboardNormal", "velmo_BillboardTangent", "velmo_BillboardCameraParams"};
// Interned for material and script code; the engine sets none of them.
const char* const kOtherNames[] = {
    "velmo_BillboardInfo",            "velmo_BillboardSize",            "velmo_BillboardImageTexCoords0",
    "velmo_BillboardImageTexCoords1", "velmo_BillboardImageTexCoords2", "velmo_BillboardImageTexCoords3",
    "velmo_BillboardImageTexCoords4", "velmo_BillboardImageTexCoords5", "velmo_BillboardImageTexCoords6",
    "velmo_BillboardImageTexCoords7", "velmo_BillboardImageTexCoords8", "velmo_BillboardImageTexCoords9",
    "velmo_BillboardImageTexCoords10", "velmo_BillboardImageTexCoords11", "velmo_BillboardImageTexCoords12",
    "velmo_BillboardImageTexCoords13", "velmo_BillboardImageTexCoords14", "velmo_BillboardImageTexCoords15",
};
// The three vector names come first and the 18 others follow from index 3, giving 21 entries.
FastPropertyName s_Names[3 + sizeof(kOtherNames) / sizeof(kOtherNames[0])];
MeshVertexFormat* s_VertexFormat = nullptr;

int VectorIndex(int which)
{
    static int indices[3] = {-2, -2, -2};
    // -2 marks a name not looked up yet; the answer is cached, so later calls skip the search by
    // name.
    if (indices[which] == -2)
    {
        int index = -1;
        FindBuiltinVectorParam(kVectorNames[which], index);
        indices[which] = index;
    }
    return indices[which];
}

Vector4f& VectorSlot(BuiltinShaderParamValues& params, int which)
{
    return params.vectors[VectorIndex(which)];
}

void InitializeBillboards(void*)
{
    InitializeBillboardParams();
}

void CleanupBillboards(void*)
{
    CleanupBillboardParams();
}

// The constant exists to make the registration run during static initialisation; the comma
// expression discards the call's result and yields 0.
const int g_BillboardsRegistered = (RegisterStaticInitCleanup(&InitializeBillboards, &CleanupBillboards, 1), 0);
} // namespace

void InitializeBillboardParams()
{
    // Names are interned if the registry exists, but the keyword and the hook below are set up
    // either way.
    if (IsFastPropertyNameRegistryCreated())
    {
        for (int i = 0; i < 3; ++i)
            s_Names[i].SetFromString(kVectorNames[i]);
        for (size_t i = 0; i < sizeof(kOtherNames) / sizeof(kOtherNames[0]); ++i)
            s_Names[3 + i].SetFromString(kOtherNames[i]);
    }
    // Called for its side effect: the keyword is created now instead of during the first render.
    GetBillboardFaceCameraPosKeyword();
    GetCameraRenderingServices().setBillboardCameraParams = &SetBillboardCameraParams;
}

void CleanupBillboardParams()
{
    s_VertexFormat = nullptr; // owned by the format manager
    // Clears the hook if it is still this function, so a replacement installed by other code
    // survives.
    if (GetCameraRenderingServices().setBillboardCameraParams == &SetBillboardCameraParams)
        GetCameraRenderingServices().setBillboardCameraParams = nullptr;
}

// The tangent is the matrix's third row flattened to the ground plane and turned a quarter turn;
// the normal is a quarter turn from the tangent. A third row of (0, 0, -1) gives tangent (1, 0,
// 0), normal (0, 0, -1) and atan2(-1, 0) = -pi/2, which wraps to 3 pi/2.
BillboardVectors CalculateBillboardVectors(const Matrix4x4f& V)
{
    const Vector3f r(V.Get(2, 0), V.Get(2, 1), V.Get(2, 2));
    Vector3f tangent(-r.z, 0.0f, r.x);
    const float lengthSq = tangent.x * tangent.x + tangent.z * tangent.z;
    // The limit applies to the squared length, so it corresponds to a horizontal length of 0.001.
    if (lengthSq > 0.000001f)
        tangent = tangent * (1.0f / std::sqrt(lengthSq));
    else // looking straight up or down
        tangent = Vector3f(V.Get(0, 0), V.Get(0, 1), V.Get(0, 2));
    Vector3f normal(tangent.z, 0.0f, -tangent.x);
    const float normalLength = std::sqrt(normal.x * normal.x + normal.z * normal.z);
    // After the fallback the tangent may have a y part, so this length can differ from 1; a
    // vertical tangent leaves the normal zero instead of dividing by zero.
    if (normalLength > 0.0f)
        normal = normal * (1.0f / normalLength);
    float angle = std::atan2(-tangent.x, tangent.z);
    if (angle < 0.0f)
        angle += 6.2831855f;
    return BillboardVectors{tangent, normal, angle};
}

int GetBillboardFaceCameraPosKeyword()
{
    static const int keyword = GetOrCreateShaderKeyword("BILLBOARD_FACE_CAMERA_POS");
    return keyword;
}

void SetBillboardCameraParams(ShaderKeywordSet& keywords, BuiltinShaderParamValues& params, bool faceCameraPosition,
                              const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition)
{
    const int keyword = GetBillboardFaceCameraPosKeyword();
    // Both cases write the keyword, so a setting left by the previous view can't carry over.
    if (faceCameraPosition)
        keywords.Enable(keyword);
    else
        keywords.Disable(keyword);
    const BillboardVectors v = CalculateBillboardVectors(worldToCamera);
    VectorSlot(params, kNormal) = Vector4f(v.normal.x, v.normal.y, v.normal.z, 0.0f);
    VectorSlot(params, kTangent) = Vector4f(v.tangent.x, v.tangent.y, v.tangent.z, 0.0f);
    VectorSlot(params, kCameraParams) = Vector4f(cameraPosition.x, cameraPosition.y, cameraPosition.z, v.angle);
}

MeshVertexFormat* GetBillboardVertexFormat()
{
    if (s_VertexFormat == nullptr)
    {
        VertexChannelFormats formats;
        for (int c = 0; c < kShaderChannelCount; ++c)
            formats[c] = kDefaultVertexChannelFormats[c];
        formats[int(ShaderChannel::TexCoord1)].dimension = 4;
        ChannelInfoArray channels;
        CalculateChannelLayout(ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::TexCoord0) |
                                   ChannelBit(ShaderChannel::TexCoord1),
                               formats, channels);
        // A null result is not taken as cached: the next call builds the layout and asks again.
        s_VertexFormat = GetMeshVertexFormatManager().GetVertexFormat(channels);
    }
    return s_VertexFormat;
}

// Keeps pointers to both arguments, so they must outlive the scope.
BillboardParamsScope::BillboardParamsScope(ShaderKeywordSet& keywords, BuiltinShaderParamValues& params)
    : m_SavedKeyword(keywords.IsEnabled(GetBillboardFaceCameraPosKeyword())), m_Keywords(&keywords), m_Params(&params)
{
    for (int i = 0; i < 3; ++i)
        m_SavedVectors[i] = VectorSlot(params, i);
}

BillboardParamsScope::~BillboardParamsScope()
{
    if (!m_Changed)
        return;
    if (m_SavedKeyword)
        m_Keywords->Enable(GetBillboardFaceCameraPosKeyword());
    else
        m_Keywords->Disable(GetBillboardFaceCameraPosKeyword());
    for (int i = 0; i < 3; ++i)
        VectorSlot(*m_Params, i) = m_SavedVectors[i];
}

void BillboardParamsScope::Set(bool faceCameraPosition, const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition)
{
    SetBillboardCameraParams(*m_Keywords, *m_Params, faceCameraPosition, worldToCamera, cameraPosition);
    // The saved state is taken in the constructor alone, so several calls to Set still restore the
    // values from before the first.
    m_Changed = true;
}
