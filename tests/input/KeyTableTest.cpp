// The virtual-key numbers of SDL keys, and the per-step update's promise to
// allocate nothing.
#include "support/MainThread.h"

#include "core/MemoryManager.h"
#include "input/IOState.h"
#include "os/Events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Counts the C heap's allocations of this program.
extern "C" void* __libc_malloc(size_t size);
// These are glibc's own allocators under their internal names. Calling them lets the replacements
// below forward a request without calling themselves.
extern "C" void* __libc_calloc(size_t count, size_t size);
namespace {
// A plain counter without locking, meant for comparing two readings around a stretch of code on
// one thread.
long g_mallocs = 0;
}
// This definition takes the place of malloc for the whole program, so calls from libraries count
// too, including operator new where it is built on malloc. realloc is not replaced and goes
// uncounted.
extern "C" void* malloc(size_t size)
{
    ++g_mallocs;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    ++g_mallocs;
    return __libc_calloc(count, size);
}
// Tells the test that the counter exists. Under the address and thread sanitizers, which bring
// their own malloc, the replacements are left out and the count is not checked.
#define RAVLIN_COUNTS_MALLOC 1
#endif

namespace key_table_test {

namespace {

TEST(KeyTable, SdlKeysGiveTheirVirtualKeys)
{
    // Each row gives the SDL key, the physical key, the Num Lock state and the expected number.
    // Function keys run on without a gap, 111 + n, so F24 is 135. Keypad digits depend on Num
    // Lock: 9 gives 105 with it and 33, Page Up, without. Left and right Shift share 16.
    const struct {
        SDL_Keycode sym;
        SDL_Scancode scan;
        bool numLock;
        int32_t key;
    } cases[] = {
        {SDLK_a, SDL_SCANCODE_A, false, 65},
        {SDLK_a, SDL_SCANCODE_Q, false, 65},  // the layout decides for ASCII keys
        {SDLK_z, SDL_SCANCODE_Z, false, 90},
        {SDLK_0, SDL_SCANCODE_0, false, 48},
        {SDLK_9, SDL_SCANCODE_9, false, 57},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, false, 32},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, false, 13},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false, 27},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, false, 8},
        {SDLK_TAB, SDL_SCANCODE_TAB, false, 9},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, false, 46},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, false, 186},
        {SDLK_MINUS, SDL_SCANCODE_MINUS, false, 189},
        {SDLK_SLASH, SDL_SCANCODE_SLASH, false, 191},
        {0xE9, SDL_SCANCODE_2, false, 50},  // not ASCII: the physical key
        {SDLK_F1, SDL_SCANCODE_F1, false, 112},
        {SDLK_F12, SDL_SCANCODE_F12, false, 123},
        {SDLK_F13, SDL_SCANCODE_F13, false, 124},
        {SDLK_F24, SDL_SCANCODE_F24, false, 135},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, false, 37},
        {SDLK_UP, SDL_SCANCODE_UP, false, 38},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, false, 39},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, false, 40},
        {SDLK_HOME, SDL_SCANCODE_HOME, false, 36},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, false, 34},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, true, 96},
        {SDLK_KP_9, SDL_SCANCODE_KP_9, true, 105},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, true, 110},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, false, 45},
        {SDLK_KP_4, SDL_SCANCODE_KP_4, false, 37},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, false, 12},
        {SDLK_KP_9, SDL_SCANCODE_KP_9, false, 33},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, false, 46},
        {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, false, 106},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, false, 13},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false, 16},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, false, 16},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, false, 17},
        {SDLK_LALT, SDL_SCANCODE_LALT, false, 18},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, false, 20},
        {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, false, 144},
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.key, os::Key_ToVirtual(c.sym, c.scan, c.numLock)) << SDL_GetScancodeName(c.scan) << " " << c.sym;
}

TEST(KeyTable, TheStepUpdateAllocatesNothing)
{
    // A key, a character, a mouse button, a touch and a locked mouse are set up first, so that the
    // update has something to process in each of these areas.
    IO_Reset();
    IO_Init();
    IO_KeyDown(65, false);
    IO_CharInput('x');
    IO_MouseButtonDown(1, 2, 3);
    IO_TouchDown(9, 4, 5);
    g_IOState.mouseLocked = 1;
    const InputHooks saved = Input_Hooks();
    // Stands in for the window, which this test does not create, with a fixed client size of 64 x
    // 48.
    Input_Hooks().clientSize = [](int32_t* width, int32_t* height) {
        *width = 64;
        *height = 48;
        return true;
    };
    // Both readings are taken after the setup, so allocations made by IO_Init or the first events
    // do not count.
    const int64_t bytes = MemoryManager::BytesInUse();
#ifdef RAVLIN_COUNTS_MALLOC
    const long mallocs = g_mallocs;
#endif
    for (int i = 0; i < 200; ++i) {
        IO_Update();
        IO_SnapshotTouches();
    }
    // Equal bytes show that no memory was kept. The malloc count below is stricter, since it also
    // catches a block that is allocated and freed within one step.
    EXPECT_EQ(bytes, MemoryManager::BytesInUse());
#ifdef RAVLIN_COUNTS_MALLOC
    EXPECT_EQ(mallocs, g_mallocs);
#endif
    // The hooks are global, so the saved set goes back for the tests that follow.
    Input_Hooks() = saved;
    IO_Reset();
}

}  // namespace

}  // namespace key_table_test
