// Shader texts the drawing tests share.
#pragma once

// Positions through the engine's world-view-projection matrix; colour and
// texture coordinates passed on as v_colour and v_uv.
inline constexpr const char* kPassThroughVertexShader = R"(#version 330 core
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 vx_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(in_Position, 1.0) * vx_Matrices[4];
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
)";
