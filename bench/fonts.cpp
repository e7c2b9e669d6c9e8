// Text against raw GL: 20,000 glyphs a frame through draw_text's back end
// (the built-in font from its page; a FreeType font with a warm cache, and
// its first frame with a cold one), beside the same glyph quads computed and
// drawn from one orphaned buffer with raw GL; and string_width over 1 kB.
// Run under SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "draw/Font.h"
#include "draw/TextDraw.h"
#include "draw/TextLayout.h"
#include "gfx/DrawColour.h"
#include "gfx/TextureTable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The benchmarks share one Scene, which opens the device once and holds the line of text they
// draw. The font is chosen through the global g_TextDraw.drawFont, which each benchmark sets for
// itself because the one before leaves its own value there. The text runs go through DrawFrame,
// while the raw run computes the same quads in GlyphQuads and hands them to RawGLQuads. Frame
// benchmarks other than the cold one turn their frame count into glyphs per second through Report.
constexpr int32_t kSide = 256;
constexpr int32_t kLines = 200;
constexpr int32_t kPerLine = 100;  // 20,000 glyphs a frame

struct Scene {
    Scene()
    {
        GLBench_OpenDevice(kSide);
        // Gives the codes 33 to 122, '!' to 'z', then starts again for the last ten; all lie
        // within the 32 to 127 range the FreeType fonts are added with.
        for (int32_t i = 0; i < kPerLine; ++i) line.push_back(static_cast<char>('!' + i % 90));
        Draw_SetColour(0xFFFFFF);
    }
    std::string line;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void DrawFrame(const std::string& line)
{
    Start_Frame();
    // The rows repeat every 16 lines, at y = 0 to 240, so the 200 lines overdraw each other but
    // stay within the 256-pixel height.
    for (int32_t l = 0; l < kLines; ++l) Text_Draw(0, static_cast<float>(l % 16) * 16, line.c_str(), -1, -1);
    Graphics::Flush();
    End_Frame(true);
}

void Report(benchmark::State& state, int64_t frames)
{
    // The library divides the total by the elapsed time: 50 frames in one second would give
    // 1,000,000 glyphs/s.
    state.counters["glyphs/s"] =
        benchmark::Counter(static_cast<double>(frames) * kLines * kPerLine, benchmark::Counter::kIsRate);
}

void BM_DrawTextBuiltInFont(benchmark::State& state)
{
    Scene& s = TheScene();
    g_TextDraw.drawFont = -1;
    int64_t frames = 0;
    for (auto _ : state) DrawFrame(s.line), ++frames;
    Report(state, frames);
}
BENCHMARK(BM_DrawTextBuiltInFont)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawTextFreeTypeWarm(benchmark::State& state)
{
    Scene& s = TheScene();
    // Added once, outside the loop, so neither loading the font nor filling its cache is timed.
    g_TextDraw.drawFont = Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127);
    DrawFrame(s.line);  // every glyph cached
    int64_t frames = 0;
    for (auto _ : state) DrawFrame(s.line), ++frames;
    Report(state, frames);
    Font_Delete(g_TextDraw.drawFont);
}
BENCHMARK(BM_DrawTextFreeTypeWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first frame of a new FreeType font: every glyph rendered on first use.
void BM_DrawTextFreeTypeColdFrame(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        // A new font is added and deleted in every iteration to start with no glyphs cached; the
        // pauses keep both calls out of the time.
        state.PauseTiming();
        g_TextDraw.drawFont = Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127);
        state.ResumeTiming();
        DrawFrame(s.line);
        state.PauseTiming();
        Font_Delete(g_TextDraw.drawFont);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DrawTextFreeTypeColdFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The quads DrawLine makes for the built-in font, computed here.
void GlyphQuads(CFont& font, const std::string& line, std::vector<Vertex24>* out)
{
    // Fetched for its texel sizes, which turn glyph positions in pixels into texture coordinates.
    const TexturePage* page = GR_Texture_Get(font.TextureId(), false, false, false, true);
    out->clear();
    for (int32_t l = 0; l < kLines; ++l) {
        float x = 0;
        const float y = static_cast<float>(l % 16) * 16;
        for (char c : line) {
            // The result is used unchecked, so the line may hold only characters the font has.
            const CFontGlyph* g = font.FindGlyph(c);
            // Each quad reaches one pixel past the glyph on every side, and the texture rectangle
            // below grows alike, so the scale stays 1:1. A glyph 8 wide at x = 0 with offset 0
            // spans -1 to 9, ten pixels for ten texels.
            const float left = x + g->offset - 1, top = y + g->yoffset - 1, right = left + g->w + 2, bottom = top + g->h + 2;
            const float u0 = (g->x - 1) * page->texelWidth, u1 = (g->x + g->w + 1) * page->texelWidth;
            const float v0 = (g->y - 1) * page->texelHeight, v1 = (g->y + g->h + 1) * page->texelHeight;
            const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
            const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
            // Two triangles, 0-1-2 and 2-3-0, share the diagonal of the four corners.
            for (int k : {0, 1, 2, 2, 3, 0}) out->push_back({us[k], vs[k], 0xFFFFFFFFu, xs[k], ys[k], 0});
            x += g->shift;
        }
    }
}

void BM_RawGLGlyphs(benchmark::State& state)
{
    Scene& s = TheScene();
    // Set before Font_Resolve, which takes no argument and works from the current font.
    g_TextDraw.drawFont = -1;
    CFont& font = *Font_Resolve();
    NativeTexture* texture = GR_Texture_GetNative(font.TextureId());
    std::vector<Vertex24> vertices;
    // Room for all 120,000 vertices, so that growing the vector is never part of a frame's time.
    vertices.reserve(static_cast<size_t>(kLines) * kPerLine * 6);
    RawGLQuads raw;
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        // The quads are computed anew in each timed frame, as the text path also lays out its text
        // each time.
        GlyphQuads(font, s.line, &vertices);
        raw.Draw(texture, vertices);
        ++frames;
        End_Frame(true);
    }
    Report(state, frames);
}
BENCHMARK(BM_RawGLGlyphs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StringWidth1kB(benchmark::State& state)
{
    TheScene();
    g_TextDraw.drawFont = -1;
    std::string text;
    while (text.size() < 1024) text += "The quick brown fox jumps over the lazy dog. ";
    // The sentence is 45 characters long, so 23 copies give 1035, cut here to exactly 1024.
    text.resize(1024);
    for (auto _ : state) benchmark::DoNotOptimize(Text_StringWidth(text.c_str(), -1));
    // Rate and invert together give seconds per character, which the library prints with an SI
    // prefix, such as 5n for five nanoseconds.
    state.counters["ns/code"] = benchmark::Counter(1024.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StringWidth1kB);

}  // namespace

BENCHMARK_MAIN();
