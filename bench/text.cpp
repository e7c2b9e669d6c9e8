// Text and hashing routines on the sizes the engine feeds them.
#include "core/Hash.h"
#include "core/UTF8.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Measures UTF-8 length, character walking, name hashing and CRC-32 over generated text. The text
// is whole copies of an 18-byte unit mixing one-, two- and three-byte characters, so it never ends
// inside a character but may pass the size asked for: 16 gives 18 bytes and 4096 gives 4104. Rates
// therefore use the real size.
std::string MixedText(size_t bytes)
{
    std::string text;
    while (text.size() < bytes) text += "name_\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC ";
    return text;
}

void BM_UTF8Length(benchmark::State& state)
{
    const std::string text = MixedText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(UTF8_Length(text.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UTF8Length)->Arg(16)->Arg(4096);

void BM_UTF8Walk(benchmark::State& state)
{
    const std::string text = MixedText(4096);
    for (auto _ : state) {
        // The walk moves p forward, so each pass starts again from the front; the zero at the end
        // of the text stops it.
        const char* p = text.c_str();
        int sum = 0;
        while (int c = UTF8_NextChar(&p)) sum += c;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UTF8Walk);

void BM_MurmurName(benchmark::State& state)
{
    const std::vector<std::string> names = {"x", "image_index", "sprite_width", "phy_linear_velocity_x",
                                            "vxl_Script_player_step_event"};
    size_t i = 0;
    // Cycles through five names of different lengths, so the result is an average over them.
    for (auto _ : state) benchmark::DoNotOptimize(Hash_MurmurString(names[i++ % names.size()].c_str()));
}
BENCHMARK(BM_MurmurName);

void BM_CRC32(benchmark::State& state)
{
    const std::string data = MixedText(65536);
    for (auto _ : state) benchmark::DoNotOptimize(CRC32_Compute(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_CRC32);

}  // namespace

BENCHMARK_MAIN();
