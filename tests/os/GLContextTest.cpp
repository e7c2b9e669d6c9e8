// The headless graphics path every drawing test relies on: SDL's offscreen
// video driver with an OpenGL 3.3 core context on the software renderer.
#include "support/DriverLeaks.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace glcontext_test {

namespace {

// Ties SDL's lifetime to a scope, so SDL_Quit also runs when a failed ASSERT returns early from
// the test. A constructor cannot return a result, so ok carries it to the caller.
struct SdlVideo {
    SdlVideo() { ok = SDL_Init(SDL_INIT_VIDEO) == 0; }
    ~SdlVideo() { SDL_Quit(); }
    // As a member it is built before the constructor body and destroyed after the destructor body,
    // so it covers both SDL_Init and SDL_Quit.
    IgnoreDriverLeaks driverLeaks;
    bool ok;
};

}  // namespace

TEST(GLContext, OffscreenCoreContextClearsAndReadsBack)
{
    // Must come before SDL_Init, which picks the video driver. The final 0 keeps a value already
    // set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SdlVideo video;
    ASSERT_TRUE(video.ok) << SDL_GetError();

    // SDL reads these attributes when it creates the window and the context, so setting them later
    // would have no effect on either.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("gl", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();

    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    // A driver may give a newer context than asked for: 3.3 becomes 33 and 4.5 becomes 45, and
    // both pass.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);

    glViewport(0, 0, 64, 48);
    glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(pixel[0], 255);
    // 0.5 * 255 is 127.5 and 0.25 * 255 is 63.75, so the stored byte depends on rounding; 1.0 has
    // an exact byte value.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 64, 1);
    EXPECT_EQ(pixel[3], 255);

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}

}  // namespace glcontext_test
