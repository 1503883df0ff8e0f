// A mesh drawn at once on Mesa's OpenGL ES; pixels read back at known points.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
const char* const kWhite = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0); }
#endif
)";

TEST(ImmediateMeshMesa, DrawMeshNowPutsTheQuadAtItsMatrix)
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterMeshesClassCallbacks();
    InitializeAllClasses();
    {
        MeshMesaDevice gl;
        ASSERT_TRUE(gl.IsOpen()) << gl.GetError();
        Mesh* quad = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        BuildQuadMesh(*quad); // x and y within +-0.5
        quad->UploadMeshData(false);
        ASSERT_TRUE(gl.BeginDraw(kWhite));
        Matrix4x4f at;
        at.SetTranslate(Vector3f(0.25f, 0.0f, 0.0f));
        DrawMeshNow(gl.GetChannels(), *quad, at, -1, 0);
        gl.ReadBack();
        gl.EndDraw();
        // Clip x -0.25..0.75 covers pixels 24-55, y -0.5..0.5 pixels 16-47.
        struct Point
        {
            int x, y;
            bool covered;
        };
        const Point points[] = {{26, 32, true}, {40, 18, true}, {54, 46, true}, {20, 32, false},
                                {58, 32, false}, {40, 12, false}, {40, 52, false}};
        for (const Point& p : points)
            EXPECT_EQ(p.covered ? 255 : 0, gl.Pixel(p.x, p.y)[0]) << p.x << "," << p.y;
        EXPECT_EQ(0, gl.GetGLErrorCount());
        DeleteObject(quad);
    }
    CleanupRenderManager();
    CleanupAllClasses();
    CleanupObjectModelStatics();
}
} // namespace
