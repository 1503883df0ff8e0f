#pragma once
// The UI shader as the player data carries it, for the tests and benchmarks
// that draw canvases on Mesa: (texture + _TextureSampleAdd) times the vertex
// colour, cut to the clip rectangle; velmo_GUIZTestMode picks the depth test.
inline const char* const kUIProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec4 tint;
out vec2 uv;
out vec2 canvasPosition;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; uv = in_TEXCOORD0; canvasPosition = in_POSITION0.xy; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _TextureSampleAdd;
uniform vec4 _ClipRect;
in vec4 tint;
in vec2 uv;
in vec2 canvasPosition;
out vec4 color;
void main()
{
    vec4 c = (texture(_MainTex, uv) + _TextureSampleAdd) * tint;
    vec2 inside = step(_ClipRect.xy, canvasPosition) * step(canvasPosition, _ClipRect.zw);
    c.a *= inside.x * inside.y;
    color = c;
}
#endif
)";

inline const char* const kUIShader =
    "Shader \"UI/Default\" { Properties { _MainTex (\"Sprite Texture\", 2D) = \"white\" {} "
    "_ClipRect (\"Clip Rect\", Vector) = (-32767, -32767, 32767, 32767) } "
    "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
    "Pass { Cull Off ZWrite Off ZTest [velmo_GUIZTestMode] Blend SrcAlpha OneMinusSrcAlpha "
    "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } } }";
