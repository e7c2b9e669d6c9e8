/*
 * Gives scripts random draws and seeding on top of the generator in core/Random. Real draws scale
 * a generator value, while integer draws go through Draw63 and DrawBelow, which join two 32-bit
 * outputs and reduce them by modulo. Both random_set_seed and randomise ask RefuseReseed first, so
 * a read-only seed stays as it is. Random_NoteStartCounter belongs before the first randomise,
 * since its reading is part of the clock seed.
 */
#include "stdlib/RandomBuiltins.h"

#include "core/Error.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "os/Clock.h"
#include "startup/GameSpeed.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t g_startCounter = 0;

// The 63-bit draw: the first 32 bits low, the second high without its top bit.
uint64_t Draw63()
{
    // Separate statements fix which draw becomes the low half; within one expression the order of
    // the two calls would be unspecified, and the same seed could give other numbers.
    const uint64_t low = Random_Next32();
    const uint64_t high = Random_Next32();
    return ((high << 32) | low) & 0x7FFFFFFFFFFFFFFFull;
}

// r mod span for a span of 1 .. 2^64 (0 standing for 2^64).
uint64_t DrawBelow(uint64_t span) { return span == 0 ? Draw63() : Draw63() % span; }

// Returns true after raising, so that callers skip the reseed even if Error_Raise returns.
bool RefuseReseed()
{
    if (!Random_SeedIsReadOnly()) return false;
    Error_Raise("The random number seed is set to be read-only");
    return true;
}

uint32_t ClockSeed()
{
    const uint64_t t = static_cast<uint64_t>(Timing_Time() + g_startCounter);
    const uint32_t hi = static_cast<uint32_t>(t >> 32);
    const uint32_t lo = static_cast<uint32_t>(t);
    // Folds the 64-bit reading into 32 bits. For t = 0x100020003, hi + lo is 0x00020004; xor with
    // bits 16 to 31 (0x0002) gives 0x00020006, and xor with lo << 16 (0x00030000) gives
    // 0x00010006.
    return (hi + lo) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^ (lo << 16);
}

void F_Random(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, Random_Real(QZGR(args, 0)));
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double a = QZGR(args, 0);
    const double b = QZGR(args, 1);
    const double lo = b <= a ? b : a;
    const double span = b <= a ? a - b : b - a;
    // The draw times 2^-32 lies in [0, 1). random_range(5, 2) has lo 2 and span 3, so a draw of
    // 0x80000000 gives 2 + 0.5 * 3 = 3.5.
    Result_Real(result, lo + Random_Next32() * 0x1p-32 * span);
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Returned as a double, so integers beyond 2^53 in magnitude may be rounded.
    Result_Real(result, static_cast<double>(Random_IntUpTo(QZGI64(args, 0))));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int64_t a = QZGI64(args, 0);
    Result_Real(result, static_cast<double>(Random_IntRange(a, QZGI64(args, 1))));
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, 0.0);
    const uint32_t seed = QZGU32(args, 0);
    if (!RefuseReseed()) Random_SetSeed(seed);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, static_cast<double>(g_Random.seed));
}

void F_Randomise(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, 0.0);
    if (RefuseReseed()) return;
    Result_Real(result, static_cast<double>(Random_SetSeed(ClockSeed())));
}

void F_Choose(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc <= 0) {
        Result_Real(result, 0.0);
        return;
    }
    const float pick = std::floor(static_cast<float>(Random_Real(static_cast<double>(argc))));
    // The cast to float can round a draw just below argc up to argc, hence the cap: with three
    // arguments 2.99999999 becomes 3.0f and picks index 2.
    const int32_t index = std::min(static_cast<int32_t>(pick), argc - 1);
    RValue_InitCopy(&result, &args[index]);
}

}  // namespace

void Random_NoteStartCounter() { g_startCounter = os::Clock_Micros(); }

int64_t Random_IntUpTo(int64_t n)
{
    // The span n + 1 (or |n| + 1) may reach 2^63 and so is taken unsigned.
    if (n >= 0) return static_cast<int64_t>(DrawBelow(static_cast<uint64_t>(n) + 1));
    // For n = -5 the span is 6, and a draw of 0 to 5 is negated to 0 to -5. Negating as unsigned
    // also covers INT64_MIN.
    return static_cast<int64_t>(0 - DrawBelow((0 - static_cast<uint64_t>(n)) + 1));
}

int64_t Random_IntRange(int64_t a, int64_t b)
{
    const int64_t lo = std::min(a, b);
    // For -3 and 4 the span is 8, and lo plus a draw of 0 to 7 gives -3 to 4.
    const uint64_t span = static_cast<uint64_t>(std::max(a, b)) - static_cast<uint64_t>(lo) + 1;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + DrawBelow(span));
}

void InitRandomFunctions()
{
    Function_Add("random", F_Random, 1);
    Function_Add("random_range", F_RandomRange, 2);
    Function_Add("irandom", F_IRandom, 1);
    Function_Add("irandom_range", F_IRandomRange, 2);
    Function_Add("random_set_seed", F_RandomSetSeed, 1);
    Function_Add("random_get_seed", F_RandomGetSeed, 0);
    Function_Add("randomise", F_Randomise, 0);
    Function_Add("randomize", F_Randomise, 0);
    Function_Add("choose", F_Choose, -1);
}
