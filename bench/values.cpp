// Hot paths of script values: copies, releases, variable lookups, cells.
#include "core/NumberText.h"
#include "core/RValue.h"
#include "core/ValueCellPool.h"
#include "core/VariableMap.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the basic operations on script values, then number formatting and parsing against the C
// and C++ libraries. Each benchmark prepares its data before its state loop, since the library
// times only the loop. The conversion half shares two tables built on first use: sample doubles,
// and the texts JS_FormatNumber gives for them, so the parsers read what the script formatter
// wrote. NumberToText and TextToNumber hold the loops, and the variants differ only in the
// callable they pass.
void BM_CopyNumber(benchmark::State& state)
{
    RValue src{}, dst{};
    src.real = 1.5;
    src.kind = RV_NUMBER;
    for (auto _ : state) {
        RValue_Copy(&dst, &src);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyNumber);

void BM_CopyString(benchmark::State& state)
{
    RValue src{}, dst{};
    src.str = ScriptString_Create("text");
    src.kind = RV_STRING;
    // The first copy must find a destination with no string to release; later ones replace the
    // copy before them.
    dst.kind = RV_UNDEFINED;
    for (auto _ : state) {
        RValue_Copy(&dst, &src);  // releases the previous copy, takes a new one
        benchmark::ClobberMemory();
    }
    // After the loop both values still hold a string, so each is released.
    RValue_Free(&dst);
    RValue_Free(&src);
}
BENCHMARK(BM_CopyString);

void BM_VariableMapFind(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    VariableMap map;
    map.Init();
    std::vector<RValue> cells(static_cast<size_t>(n));
    // Keys step by 3 (100000, 100003, 100006, ...). The map is given pointers into cells, so the
    // vector gets its full size first and must not grow afterwards.
    for (int i = 0; i < n; ++i) map.Insert(100000 + i * 3, &cells[static_cast<size_t>(i)]);
    int i = 0;
    for (auto _ : state) {
        // The modulo keeps to keys that were inserted, so misses are not measured.
        benchmark::DoNotOptimize(map.Find(100000 + (i % n) * 3));
        ++i;
    }
}
BENCHMARK(BM_VariableMapFind)->Arg(4)->Arg(64)->Arg(4096);

void BM_CellAllocReturn(benchmark::State& state)
{
    // One round trip before the loop keeps any first-use set-up out of the timing.
    ValueCellPool_Return(ValueCellPool_Alloc());
    for (auto _ : state) {
        RValue* cell = ValueCellPool_Alloc();
        benchmark::DoNotOptimize(cell);
        ValueCellPool_Return(cell);
    }
}
BENCHMARK(BM_CellAllocReturn);

// --- Number text: ours beside the C library and the standard library -------

// A mix of what games print: whole numbers, short decimals, and doubles with
// all 17 digits over a wide range of magnitudes.
const std::vector<double>& SampleDoubles()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 random(106);
        std::vector<double> v;
        // The conversion loops wrap their index with & 4095, so this count must stay a power of
        // two and change together with that mask.
        for (int i = 0; i < 4096; ++i) {
            const uint64_t x = random();
            switch (i % 3) {
            case 0:
                v.push_back(static_cast<double>(x % 100000));
                break;
            case 1:
                // At most three decimals: x = 1234567 gives 234567 / 1000 = 234.567.
                v.push_back(static_cast<double>(x % 1000000) / 1000);
                break;
            default:
                // The shift leaves 53 bits, which a double holds exactly; ldexp then scales by a
                // power of two from -150 to 49.
                v.push_back(std::ldexp(static_cast<double>(x >> 11), static_cast<int>(x % 200) - 150));
            }
        }
        return v;
    }();
    return values;
}

const std::vector<std::string>& SampleTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (double d : SampleDoubles()) {
            char text[kNumberTextSize];
            JS_FormatNumber(d, text);
            t.emplace_back(text);
        }
        return t;
    }();
    return texts;
}

template <class Format>
void NumberToText(benchmark::State& state, Format format)
{
    const std::vector<double>& values = SampleDoubles();
    // The snprintf and to_chars callables below hard-code this size.
    char text[64];
    size_t i = 0;
    for (auto _ : state) {
        format(values[i++ & 4095], text);
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
    }
}

void BM_NumberToText_Script(benchmark::State& state)
{
    NumberToText(state, [](double d, char* out) { JS_FormatNumber(d, out); });
}
BENCHMARK(BM_NumberToText_Script);

void BM_NumberToText_Snprintf17g(benchmark::State& state)
{
    NumberToText(state, [](double d, char* out) { snprintf(out, 64, "%.17g", d); });
}
BENCHMARK(BM_NumberToText_Snprintf17g);

void BM_NumberToText_ToChars(benchmark::State& state)
{
    // to_chars writes no terminator; stopping at out + 63 leaves room for the one stored at the
    // returned end.
    NumberToText(state, [](double d, char* out) { *std::to_chars(out, out + 63, d).ptr = '\0'; });
}
BENCHMARK(BM_NumberToText_ToChars);

template <class Read>
void TextToNumber(benchmark::State& state, Read read)
{
    const std::vector<std::string>& texts = SampleTexts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read(texts[i++ & 4095]));
    }
}

void BM_TextToNumber_Script(benchmark::State& state)
{
    TextToNumber(state, [](const std::string& t) {
        RValue v;
        JS_StringToNumber(t.c_str(), false, &v);
        return v.real;
    });
}
BENCHMARK(BM_TextToNumber_Script);

void BM_TextToNumber_Strtod(benchmark::State& state)
{
    TextToNumber(state, [](const std::string& t) { return strtod(t.c_str(), nullptr); });
}
BENCHMARK(BM_TextToNumber_Strtod);

void BM_TextToNumber_FromChars(benchmark::State& state)
{
    TextToNumber(state, [](const std::string& t) {
        // from_chars leaves d untouched when it fails, so it needs a starting value.
        double d = 0;
        std::from_chars(t.data(), t.data() + t.size(), d);
        return d;
    });
}
BENCHMARK(BM_TextToNumber_FromChars);

}  // namespace

BENCHMARK_MAIN();
