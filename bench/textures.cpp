// Texture uploads and PNG decoding beside their plain peers: a 4096 x 4096
// RGBA page through SetupD3DTexture against one raw glTexImage2D of the same
// pixels (MB/s), PNG pages decoded by our reader against stb_image, and
// BC3 and BC7 pages decoded on the CPU (MB/s of RGBA8 out).
// Run under the offscreen driver (SDL_VIDEODRIVER=offscreen).
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"
#include "gfx/BlockDecode.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "os/Window.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "world/FrameLoop.h"

// Compares the engine's texture upload with a bare GL upload, its PNG reader with stb_image, and
// times block decoding on the CPU. The GL cases share one hidden window opened on first use; the
// PNG cases share one encoded page; all input comes from the same repeatable byte formula. Rates
// count RGBA bytes, for the decoders those produced and not those read. The macro has to stand
// before the GL header, which declares its functions only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kPage = 4096;

// Brings up video, window and graphics in the order they depend on one another: the window sizes
// are set before the window is created, and its handle then goes to GR_D3D_Init.
struct Device {
    Device()
    {
        // The last argument 0 keeps a driver already chosen in the environment. SDL reads the
        // variable when video starts, so this must come first.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const char* why = "";
        os::Video_Init(true, &why);
        WindowState* s = Window_State();
        s->clientWidth = s->clientHeight = 64;
        g_GameHeader.windowWidth = g_GameHeader.windowHeight = 64;
        g_MainWindow.handle = os::Window_Create("bench", 0, 0, 64, 64, 0, &why);
        GR_D3D_Init(g_MainWindow.handle, 0);
        g_FrameTiming.timingMethod = 2;
        Image_InstallDecoders();
    }
};

Device& TheDevice()
{
    // Built on first use, so a run filtered to PNG or block decoding opens no window.
    static Device device;
    return device;
}

std::vector<uint8_t> Page(int32_t side)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    // Keeps bits 13 to 20 of the product, giving noise that is the same on every run: byte 0 is 0,
    // byte 1 is 187, byte 2 is 119.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return rgba;
}

void BM_SetupD3DTexture(benchmark::State& state)
{
    TheDevice();
    const std::vector<uint8_t> pixels = Page(kPage);
    NativeTexture* t = Graphics::CreateTextureFromPixels(pixels.data(), static_cast<int32_t>(pixels.size()), kPage,
                                                         kPage, nullptr, TEXFORMAT_RGBA8, 0);
    for (auto _ : state) {
        // Flush and prepare form a pair: the texture is dropped first so that preparing it has an
        // upload to do.
        Graphics::FlushTexture(t);
        Graphics::PrepareTexture(t, true, 0);
        // Waits for GL to complete the work, so the upload falls inside this iteration and not a
        // later one.
        glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
    Graphics::FreeTexture(t);
}
BENCHMARK(BM_SetupD3DTexture)->Unit(benchmark::kMillisecond);

void BM_RawTexImage2D(benchmark::State& state)
{
    TheDevice();
    const std::vector<uint8_t> pixels = Page(kPage);
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPage, kPage, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // With the default filter GL expects a full mipmap chain; limiting it to level 0 makes
        // this single-level texture complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_RawTexImage2D)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& EncodedPage()
{
    // Encoded once and before either timed loop, so both decoders read identical bytes.
    static const std::vector<uint8_t> png = [] {
        const std::vector<uint8_t> pixels = Page(1024);
        std::vector<uint8_t> out;
        PNG_EncodeRGBA(pixels.data(), 1024, 1024, &out, nullptr);
        return out;
    }();
    return png;
}

void BM_PngOurReader(benchmark::State& state)
{
    const std::vector<uint8_t>& png = EncodedPage();
    for (auto _ : state) {
        int32_t w, h;
        const uint8_t* pixels = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &w, &h, false);
        // The null test comes first, so w is not read when decoding failed. The pixels are checked
        // before the reader is freed.
        if (!pixels || w != 1024) state.SkipWithError("the page did not decode");
        Image_FreePNGReader();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_PngOurReader)->Unit(benchmark::kMillisecond);

void BM_PngStbImage(benchmark::State& state)
{
    const std::vector<uint8_t>& png = EncodedPage();
    for (auto _ : state) {
        int w, h, n;
        // The final 4 asks for RGBA whatever the file holds, matching the output size counted
        // below; n receives the file's own channel count.
        stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
        if (!pixels || w != 1024) state.SkipWithError("the page did not decode");
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_PngStbImage)->Unit(benchmark::kMillisecond);

// A 1024 x 1024 page of random blocks: every BC7 mode and partition turns up.
void BM_BlockDecode(benchmark::State& state, int32_t format)
{
    constexpr int32_t kSide = 1024;
    // One block covers 4 x 4 pixels, so the page has 256 x 256 = 65,536 blocks. BC3 and BC7 blocks
    // are the same size, which lets one buffer serve both formats.
    std::vector<uint8_t> blocks(static_cast<size_t>(kSide / 4) * (kSide / 4) * kBlockBytes);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
    for (auto _ : state) {
        BlockDecode_Level(format, blocks.data(), kSide, kSide, rgba.data());
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgba.size()));
}
BENCHMARK_CAPTURE(BM_BlockDecode, BC3, TEXFORMAT_DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockDecode, BC7, TEXFORMAT_BC7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
