/*
 * Makes the GL 3.3 core context on an SDL window, records in g_GLCaps what the driver offers
 * beyond that, and answers questions about the window and the context. GL_CreateContext has to
 * come first: it makes the context current before ReadCaps, LogDevice and SetFixedState, which all
 * call GL. The window and context are kept in g_context, and a null context there is how
 * GL_HasContext tells the other back-end code to skip its GL deletes.
 */
#include "gfx/gl/GLBackend.h"
#include "gfx/gl/GLCommon.h"

#include "core/DebugConsole.h"
#include "gfx/Graphics.h"
#include "platform/OSServices.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

GLCaps g_GLCaps;
bool g_GLDefaultFramebuffer = true;

namespace {

struct ContextState {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // Stands for "nothing set yet", so a first request such as 0 or 1 differs from it and reaches
    // SDL.
    int32_t interval = -1000;
};
ContextState g_context;

constexpr int32_t kLargestTexture = 16384;

void SetAttributes(bool robust)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // SDL asks for a 16-bit depth buffer unless told otherwise, so a window framebuffer without
    // one needs the explicit zero.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // Stored values blend as they are: no sRGB anywhere.
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
    if (robust) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
        // After a GPU reset such a context is lost for good, and the driver says so through the
        // reset status that GL_ResetHappened polls.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    }
}

bool HasExtension(const char* name)
{
    // A core profile has no single extension string; names are counted and fetched one by one.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && strcmp(e, name) == 0) return true;
    }
    return false;
}

const char* Text(GLenum name)
{
    const char* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

void ReadCaps(bool robust)
{
    GLCaps caps;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // 3.3 becomes 33 and 4.6 becomes 46, so versions compare as plain integers.
    const int version = major * 10 + minor;
    if (version >= 45 || HasExtension("GL_ARB_clip_control"))
        caps.clipControlProc = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
    // The test of the path for drivers before 4.5 runs it on any driver.
    const char* without = getenv("RAVLIN_NO_CLIP_CONTROL");
    // Unset, empty or "0" keeps clip control; another value, such as "1", drops the pointer and
    // with it caps.clipControl.
    if (without && *without && strcmp(without, "0") != 0) caps.clipControlProc = nullptr;
    caps.clipControl = caps.clipControlProc != nullptr;
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // The driver's support counts only if the context was also created with the robust attributes.
    // Otherwise resetStatusProc stays null and GL_ResetHappened answers false.
    caps.robust = robust && (version >= 45 || HasExtension("GL_KHR_robustness") || HasExtension("GL_ARB_robustness"));
    if (caps.robust) {
        caps.resetStatusProc =
            reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(SDL_GL_GetProcAddress("glGetGraphicsResetStatus"));
    }
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A driver offering 32768 is held to 16384, while one offering 8192 keeps its own limit.
    caps.maxTextureSize = std::min<int32_t>(size, kLargestTexture);
    if (version >= 46 || HasExtension("GL_ARB_texture_filter_anisotropic") ||
        HasExtension("GL_EXT_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &caps.maxAnisotropy);
    // Replaced as a whole, so no pointer or limit from an earlier context survives into this one.
    g_GLCaps = caps;
}

void LogDevice()
{
    const char* renderer = Text(GL_RENDERER);
    const bool software = strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe");
    g_OutputConsole.Output(software ? "OpenGL: Using software device\n" : "OpenGL: Using hardware device\n");
    g_OutputConsole.Output("OpenGL vendor: %s\n", Text(GL_VENDOR));
    g_OutputConsole.Output("OpenGL renderer: %s\n", renderer);
    OS_SetAdapterDescription(renderer);
    g_OutputConsole.Output("OpenGL version: %s\n", Text(GL_VERSION));
}

// Conventions of every context: no sRGB conversion, scissor always on.
void SetFixedState()
{
    glDisable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_SCISSOR_TEST);
    glBlendColor(0, 0, 0, 0);
    // Rows are taken as tightly packed. With GL's default of 4, a one-byte-per-pixel row 3 pixels
    // wide would be read as 4 bytes and the image would skew.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

}  // namespace

bool GL_CreateContext(void* window)
{
    g_context.window = static_cast<SDL_Window*>(window);
    bool robust = true;
    SetAttributes(robust);
    g_context.context = SDL_GL_CreateContext(g_context.window);
    // A driver may refuse the robust attributes, so a plain context is tried next. SetAttributes
    // resets everything first, which keeps the robust flags out of the second attempt.
    if (!g_context.context) {
        robust = false;
        SetAttributes(robust);
        g_context.context = SDL_GL_CreateContext(g_context.window);
    }
    if (!g_context.context) {
        GR_D3D_ReportFailure(GL_INVALID_OPERATION, "SDL_GL_CreateContext", __FILE__, __LINE__, SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(g_context.window, g_context.context);
    ReadCaps(robust);
    LogDevice();
    SetFixedState();
    GL_ProbeFormats();
    // A new context starts with its own swap interval. Keeping the old record would make
    // GL_SetSwapInterval drop a request equal to it.
    g_context.interval = -1000;
    g_GLDefaultFramebuffer = true;
    return true;
}

void GL_DestroyContext()
{
    if (!g_context.context) return;
    SDL_GL_MakeCurrent(g_context.window, nullptr);
    SDL_GL_DeleteContext(g_context.context);
    g_context.context = nullptr;
}

bool GL_HasContext() { return g_context.context != nullptr; }

int32_t GL_MaxTextureSize() { return g_GLCaps.maxTextureSize; }

// With a context and a status function, status is written even when no reset happened; without
// them it is left untouched.
bool GL_ResetHappened(uint32_t* status)
{
    if (!g_context.context || !g_GLCaps.resetStatusProc) return false;
    const GLenum s = g_GLCaps.resetStatusProc();
    if (status) *status = s;
    return s != GL_NO_ERROR;
}

void GL_SetSwapInterval(int32_t interval)
{
    if (interval == g_context.interval) return;
    // Recorded before the call and whatever its result, so a refused interval is not tried again
    // on each request.
    g_context.interval = interval;
    SDL_GL_SetSwapInterval(interval);  // a driver that refuses keeps its own pacing
}

void GL_SwapWindow()
{
    if (g_context.window) SDL_GL_SwapWindow(g_context.window);
}

void GL_DrawableSize(int32_t* width, int32_t* height)
{
    int w = 0, h = 0;
    if (g_context.window) SDL_GL_GetDrawableSize(g_context.window, &w, &h);
    *width = w;
    *height = h;
}

void GL_CheckError(const char* call, const char* file, int32_t line)
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    // GL can hold several error flags and returns one per call. The rest are drained so that a
    // later check does not blame them on another call; only the first is reported.
    while (glGetError() != GL_NO_ERROR) {
    }
    GR_D3D_CheckHResult(error, call, file, line);
}

float GL_RefreshRate()
{
    SDL_DisplayMode mode{};
    // SDL gives 0 for a rate it does not know, which falls back to 60 like a missing window or a
    // failed query.
    if (!g_context.window || SDL_GetWindowDisplayMode(g_context.window, &mode) != 0 || mode.refresh_rate <= 0) return 60.0f;
    return static_cast<float>(mode.refresh_rate);
}
