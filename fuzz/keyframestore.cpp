// Keyframe searches over keyframe arrays as scripts may set them: unsorted,
// equal, NaN and negative frames and lengths, then random queries. Every
// answer must be -1 or an index inside the store, and every search must end.
#include "core/GarbageCollector.h"
#include "sequences/KeyframeStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxKeyframes = 16;

float TakeFloat(const uint8_t*& data, size_t& size)
{
    float f = 0;
    if (size >= sizeof f) {
        std::memcpy(&f, data, sizeof f);
        data += sizeof f;
        size -= sizeof f;
    }
    return f;
}

uint8_t TakeByte(const uint8_t*& data, size_t& size)
{
    if (size == 0) return 0;
    --size;
    return *data++;
}

void CheckRun(int32_t count, int32_t first, int32_t last)
{
    const bool none = first == -1 && last == -1;
    if (!none && (first < 0 || first >= count || last < 0 || last >= count)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The keyframes live for the whole run; each input only rewrites them.
    static SequenceKeyframeStore* store = [] {
        GC_SetMultithreaded(false);
        return new SequenceKeyframeStore();
    }();
    static SequenceKeyframe* pool[kMaxKeyframes] = {};
    std::vector<SequenceKeyframe*> keyframes;
    const size_t count = TakeByte(data, size) % (kMaxKeyframes + 1);
    for (size_t i = 0; i < count; ++i) {
        if (!pool[i]) pool[i] = new SequenceKeyframe();
        pool[i]->frame = TakeFloat(data, size);
        pool[i]->length = TakeFloat(data, size);
        pool[i]->stretch = TakeByte(data, size) & 1;
        keyframes.push_back(pool[i]);
    }
    store->SetKeyframes(keyframes);
    const int32_t n = store->GetCount();
    while (size > 0) {
        const uint8_t flags = TakeByte(data, size);
        const float length = TakeFloat(data, size), from = TakeFloat(data, size), to = TakeFloat(data, size);
        const float direction = TakeFloat(data, size), inverseStep = TakeFloat(data, size);
        const int32_t at = store->FindIndexAt(from, length);
        if (at < -1 || at >= n) std::abort();
        (void)store->GetKeyframeLength(at, length);
        int32_t first[2], last[2];
        store->GetKeyframesInRange(flags % 4, inverseStep, length, from, to, direction, first, last, flags & 4,
                                   flags & 8);
        CheckRun(n, first[0], last[0]);
        CheckRun(n, first[1], last[1]);
    }
    return 0;
}
