// Bus effects with arbitrary parameters: effect structs made from params
// structs whose members hold every kind of value, and library effects of
// random types given parameter arrays (NaN, infinities, denormals, huge
// values), parameter writes between blocks, blocks of 1-8 channels and
// 1-4096 frames and device changes (rate 0 or 8000-192000 Hz, 1-8
// channels). Nothing may read or write outside a buffer; with finite
// parameters up to 1e6 and input within [-1, 1] the output stays finite.
#include "audio/AudioEffectStruct.h"
#include "audio/lib/AudioEffect.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ScriptArray.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr const char* kNames[] = {"bypass", "gain", "factor", "resolution", "mix", "time", "feedback",
                                  "cutoff", "q", "size", "damp", "rate", "intensity", "offset",
                                  "shape", "freq", "ingain", "threshold", "ratio", "attack",
                                  "release", "outgain", "locut", "eq1", "hicut"};

double Value(FuzzedDataProvider& in, bool* tame)
{
    static constexpr double kOdd[] = {NAN, INFINITY, -INFINITY, 5e-324, -5e-324, DBL_MAX, -DBL_MAX, 1e300, 0.0, -0.0};
    if (in.ConsumeBool()) {
        *tame = false;
        return kOdd[in.ConsumeIntegralInRange<size_t>(0, std::size(kOdd) - 1)];
    }
    return in.ConsumeFloatingPointInRange(-1e6, 1e6);
}

// A params struct with members of every kind of value under the names the
// effect tables use.
CScriptObject* Params(FuzzedDataProvider& in)
{
    CScriptObject* params = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(params);
    const int members = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < members; ++i) {
        const char* name = kNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
        bool tame = true;
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: params->AddReal(name, Value(in, &tame)); break;
        case 1: params->AddString(name, in.ConsumeRandomLengthString(16).c_str()); break;
        case 2: params->AddBool(name, in.ConsumeBool()); break;
        case 3: params->AddInt(name, in.ConsumeIntegral<int32_t>(), 0); break;
        case 4: params->AddInt64(name, in.ConsumeIntegral<int64_t>()); break;
        case 5: params->AddObject(name, Params(in), 0); break;
        case 6: {
            RValue array{};
            Array_CreateReals(&array, 2, 1.0, 2.0);
            params->AddRValue(name, &array, 0);
            RValue_Free(&array);
            break;
        }
        default: {
            RValue undefined{};
            RValue_SetUndefined(&undefined);
            params->AddRValue(name, &undefined, 0);
            break;
        }
        }
    }
    return params;
}

void MakeStruct(FuzzedDataProvider& in)
{
    // A value that converts to no number is a script error: a clear error.
    try {
        AudioEffectStruct::Create(in.ConsumeIntegralInRange(-1, 13), in.ConsumeBool() ? Params(in) : nullptr);
    } catch (...) {
    }
}

void RunEffect(FuzzedDataProvider& in)
{
    bool tame = true;
    const int32_t type = in.ConsumeIntegralInRange(0, 11);
    std::vector<double> values(in.ConsumeIntegralInRange(0, 8));
    for (double& v : values) v = Value(in, &tame);
    auto device = [&] {
        const int32_t rate = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(8000, 192000);
        return DeviceParameters{rate, in.ConsumeIntegralInRange(1, 8)};
    };
    DeviceParameters now = device();
    std::shared_ptr<AudioEffect> effect =
        AudioEffect_Create(type, values.data(), static_cast<int32_t>(values.size()), now);
    std::vector<float> block;
    for (int round = in.ConsumeIntegralInRange(1, 4); round > 0 && in.remaining_bytes() > 0; --round) {
        switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: effect->SetParameter(in.ConsumeIntegralInRange(-1, 8), Value(in, &tame)); break;
        case 1: effect->SetDeviceParameters(now = device()); break;
        default: break;
        }
        // Blocks never have more channels than the device.
        const int32_t channels = in.ConsumeIntegralInRange(1, now.channels);
        const int32_t frames = in.ConsumeIntegralInRange(1, 4096);
        block.assign(static_cast<size_t>(channels) * frames, 0.0f);
        for (float& v : block) v = in.ConsumeFloatingPointInRange(-1.0f, 1.0f);
        effect->Process(block.data(), channels, frames);
        for (const float v : block)
            if (tame && !std::isfinite(v)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        return true;
    }();
    (void)started;
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) MakeStruct(in);
    else RunEffect(in);
    return 0;
}
