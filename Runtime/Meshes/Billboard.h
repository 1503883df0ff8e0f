#pragma once
// Billboard camera parameters: the three built-in vectors and the keyword
// billboard shaders read for the view being drawn, set by every camera render
// and replaced for a while by the shadow-map pass (BillboardParamsScope).
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct BuiltinShaderParamValues;
struct ShaderKeywordSet;
class MeshVertexFormat;

struct BillboardVectors
{
    Vector3f tangent;
    Vector3f normal;
    float angle; // heading in [0, 2 pi)
};

// Horizontal right and towards-viewer vectors and the heading of a
// world-to-camera matrix.
BillboardVectors CalculateBillboardVectors(const Matrix4x4f& worldToCamera);

// Sets or clears "BILLBOARD_FACE_CAMERA_POS" and writes "velmo_BillboardNormal",
// "velmo_BillboardTangent" and "velmo_BillboardCameraParams".
void SetBillboardCameraParams(ShaderKeywordSet& keywords, BuiltinShaderParamValues& params, bool faceCameraPosition,
                              const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition);

int GetBillboardFaceCameraPosKeyword();
// Interns the billboard property names, makes the keyword and has every
// camera render set the parameters (done by a start-up initialiser too).
void InitializeBillboardParams();
void CleanupBillboardParams();
// Position Float32 x 3, TexCoord0 Float32 x 2, TexCoord1 Float32 x 4, one
// stream of 36 bytes; null before the engine's initialisers ran.
MeshVertexFormat* GetBillboardVertexFormat();

// Saves the keyword bit and the three vectors; restores them on destruction
// only when Set was called.
class BillboardParamsScope
{
public:
    BillboardParamsScope(ShaderKeywordSet& keywords, BuiltinShaderParamValues& params);
    ~BillboardParamsScope();
    BillboardParamsScope(const BillboardParamsScope&) = delete;
    BillboardParamsScope& operator=(const BillboardParamsScope&) = delete;

    void Set(bool faceCameraPosition, const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition);

private:
    bool m_SavedKeyword;
    Vector4f m_SavedVectors[3];
    ShaderKeywordSet* m_Keywords;
    BuiltinShaderParamValues* m_Params;
    bool m_Changed = false;
};
