/*
 * Holds the GLSL of the built-in pipelines and compiles each one when GL_BuiltinProgram is first
 * asked for it. One vertex text and one fragment text serve them all, with defines switching
 * texture coordinates, normals and lighting on. Link ties the uniform blocks to fixed binding
 * points, so buffers bound there serve whichever of these programs is in use. Results stay in
 * g_pipelines until GL_ReleaseBuiltinShaders clears them; a failed build is reported and leaves
 * program 0, on which the draw functions return false.
 */
#include "gfx/gl/GLShaders.h"

#include "gfx/Graphics.h"
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLCommon.h"

#include <cstring>
#include <string>

namespace {

// Matrices are row-major for row vectors and uploaded as they are, so GLSL
// sees their transposes and `M * v` computes the engine's v x M. Without
// clip control the origin and depth range are fixed here (clipfix.x = 1).
constexpr const char* kVertexCommon = R"(
layout(std140) uniform ModelViewProjectionConstantBuffer {
    mat4 worldmat;
    mat4 worldviewmat;
    mat4 worldviewprojmat;
    vec4 clipfix;
};
layout(std140) uniform VertexMaterialConstantBuffer {
    int lightingenable;
    int fogenable;
    float fogstart;
    float rcpfogrange;
};
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
#ifdef TEXCOORD
layout(location = 2) in vec2 in_TexCoord;
#endif
#ifdef NORMAL
layout(location = 3) in vec3 in_Normal;
#endif
out vec4 v_Colour;
out vec3 v_TexCoord;

#ifdef LIT
layout(std140) uniform LightingConstantBuffer {
    vec4 ambientcol;
    vec4 m_dirlights[16];
    vec4 m_pointlights[16];
};
vec4 Light(vec4 colour)
{
    if (lightingenable == 0) return colour;
    vec3 N = normalize(mat3(worldmat) * in_Normal);
    vec3 P = (worldmat * vec4(in_Position, 1.0)).xyz;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        sum += max(dot(-N, m_dirlights[2 * i].xyz), 0.0) * m_dirlights[2 * i + 1].rgb;
        vec3 d = P - m_pointlights[2 * i].xyz;
        float len = length(d);
        if (len < m_pointlights[2 * i].w && len > 0.0)
            sum += max(dot(-N, d / len), 0.0) * m_pointlights[2 * i + 1].rgb;
    }
    return vec4(min(sum * colour.rgb + ambientcol.rgb, vec3(1.0)), colour.a);
}
#else
vec4 Light(vec4 colour) { return colour; }
#endif

void main()
{
    vec4 position = vec4(in_Position, 1.0);
    vec4 clip = worldviewprojmat * position;
    if (clipfix.x != 0.0) {
        clip.y = -clip.y;
        clip.z = 2.0 * clip.z - clip.w;
    }
    gl_Position = clip;
    float fog = fogenable != 0 ? ((worldviewmat * position).z - fogstart) * rcpfogrange : 0.0;
    v_Colour = Light(in_Colour);
#ifdef TEXCOORD
    v_TexCoord = vec3(in_TexCoord, fog);
#else
    v_TexCoord = vec3(fog, 0.0, 0.0);
#endif
}
)";

constexpr const char* kPixelCommon = R"(
layout(std140) uniform PixelMaterialConstantBuffer {
    int fogenable;
    vec3 fogcol;
    int alphatestenable;
    float alpharef;
    vec2 pad;
} ps;
in vec4 v_Colour;
in vec3 v_TexCoord;
layout(location = 0) out vec4 o_Colour;
#ifdef TEXCOORD
uniform sampler2D simpleTexture;
#endif

void main()
{
#ifdef TEXCOORD
    vec4 c = texture(simpleTexture, v_TexCoord.xy) * v_Colour;
    float fog = v_TexCoord.z;
#else
    vec4 c = v_Colour;
    float fog = v_TexCoord.x;
#endif
    if (ps.alphatestenable != 0 && c.a <= ps.alpharef) discard;
    if (ps.fogenable != 0) c.rgb = c.rgb + clamp(fog, 0.0, 1.0) * (ps.fogcol - c.rgb);
    o_Colour = c;
}
)";

// Entry p belongs to pipeline p, so the order has to follow BuiltinPipeline. LIT needs NORMAL
// beside it, because Light reads in_Normal.
constexpr const char* kDefines[PIPELINE_COUNT] = {
    "",
    "#define TEXCOORD\n",
    "#define TEXCOORD\n#define NORMAL\n",
    "#define TEXCOORD\n#define NORMAL\n#define LIT\n",
};

struct Pipelines {
    GLuint programs[PIPELINE_COUNT] = {};
    bool built[PIPELINE_COUNT] = {};  // tried since the device (re)started; 0 above when it failed
    // Index 0 is the vertex stage and 1 the fragment stage. Releasing the programs leaves these
    // texts in place for a rebuild.
    std::string sources[PIPELINE_COUNT][2];
    bool broken = false;
};
Pipelines g_pipelines;

void BuildSources()
{
    for (int p = 0; p < PIPELINE_COUNT; ++p) {
        // GLSL wants #version ahead of everything but comments and blanks, so the defines follow
        // it.
        const std::string head = std::string("#version 330 core\n") + kDefines[p];
        g_pipelines.sources[p][0] = head + kVertexCommon;
        // The untextured fragment stage serves the 16-byte pipeline only.
        g_pipelines.sources[p][1] = (p == PIPELINE_16 ? std::string("#version 330 core\n") : std::string("#version 330 core\n#define TEXCOORD\n")) + kPixelCommon;
    }
}

}  // namespace

std::string GL_InfoLog(uint32_t object, bool program)
{
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the closing zero, so a log of "bad" reports 4. At least one byte is kept,
    // so an empty log still leaves a valid string for strlen below.
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    program ? glGetProgramInfoLog(object, length, nullptr, log.data()) : glGetShaderInfoLog(object, length, nullptr, log.data());
    log.resize(strlen(log.c_str()));
    return log;
}

namespace {

void ReportBuildFailure(const std::string& log)
{
    GR_D3D_ReportFailure(GL_INVALID_OPERATION, "", __FILE__, __LINE__, log.c_str());
}

GLuint Compile(GLenum kind, const std::string& source)
{
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    ReportBuildFailure(GL_InfoLog(shader, false));
    glDeleteShader(shader);
    return 0;
}

void BindBlock(GLuint program, const char* name, GLuint binding)
{
    const GLuint index = glGetUniformBlockIndex(program, name);
    // A block that a program lacks has no index and is passed over, such as LightingConstantBuffer
    // in the unlit pipelines.
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, binding);
}

GLuint Link(GLuint vs, GLuint fs)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Link takes over both shaders and drops them whether or not linking succeeds, so Build must
    // not delete them after calling it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        ReportBuildFailure(GL_InfoLog(program, true));
        glDeleteProgram(program);
        return 0;
    }
    BindBlock(program, "ModelViewProjectionConstantBuffer", UBO_MATRICES);
    BindBlock(program, "VertexMaterialConstantBuffer", UBO_VERTEX_MATERIAL);
    BindBlock(program, "LightingConstantBuffer", UBO_LIGHTS);
    BindBlock(program, "PixelMaterialConstantBuffer", UBO_PIXEL_MATERIAL);
    // The sampler's unit is stored in the program itself, so setting it once here is enough. It
    // needs the program in use, and the reset to 0 below is why GL_BuiltinProgram saves and
    // restores the current one.
    glUseProgram(program);
    const GLint sampler = glGetUniformLocation(program, "simpleTexture");
    if (sampler >= 0) glUniform1i(sampler, 0);
    glUseProgram(0);
    return program;
}

GLuint Build(int p)
{
    // With broken set, the vertex text cannot compile and the build takes the ordinary failure
    // path.
    const std::string vertex = g_pipelines.broken ? "#version 330 core\nthis is not GLSL\n" : g_pipelines.sources[p][0];
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
    // Compiled even when the vertex stage failed, so the errors of both stages are reported in one
    // go.
    GLuint fs = Compile(GL_FRAGMENT_SHADER, g_pipelines.sources[p][1]);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    return Link(vs, fs);
}

}  // namespace

// Affects only later builds: a pipeline already built keeps its program until
// GL_ReleaseBuiltinShaders clears it.
void GL_BreakBuiltinSource(bool broken) { g_pipelines.broken = broken; }

// Each pipeline is built by its first draw: a game that never draws with
// one (or never draws, as a headless run) does not wait for its compile.
void GL_CreateBuiltinShaders() { GL_ReleaseBuiltinShaders(); }

void GL_ReleaseBuiltinShaders()
{
    for (int p = 0; p < PIPELINE_COUNT; ++p) {
        if (g_pipelines.programs[p] && GL_HasContext()) glDeleteProgram(g_pipelines.programs[p]);
        g_pipelines.programs[p] = 0;
        // Clearing this gives a pipeline that failed another try at its next draw.
        g_pipelines.built[p] = false;
    }
}

uint32_t GL_BuiltinProgram(BuiltinPipeline pipeline)
{
    if (g_pipelines.built[pipeline]) return g_pipelines.programs[pipeline];
    g_pipelines.built[pipeline] = true;  // a failure is reported once
    // BuildSources fills all the texts together, so the first one stands for the whole set.
    if (g_pipelines.sources[0][0].empty()) BuildSources();
    // The build leaves the program of the draw in progress bound.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    g_pipelines.programs[pipeline] = Build(pipeline);
    glUseProgram(static_cast<GLuint>(current));
    return g_pipelines.programs[pipeline];
}

// Works without a context, as it only joins strings. The pointer stays valid because the texts are
// built once and not changed afterwards.
const char* GL_BuiltinSource(BuiltinPipeline pipeline, bool vertex)
{
    if (g_pipelines.sources[0][0].empty()) BuildSources();
    return g_pipelines.sources[pipeline][vertex ? 0 : 1].c_str();
}
