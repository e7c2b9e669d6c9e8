// Bytes as controller mapping text: every line parses or is refused, a
// parsed mapping's text parses back to the same text, and standard values
// from any raw values stay in their ranges. Seeds: fuzz/corpus/mapping.
#include "input/GamepadMapping.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

void CheckValues(const GamepadMapping& m, const uint8_t* data, size_t size)
{
    float axes[8], buttons[16];
    int32_t hats[2];
    for (int i = 0; i < 8; ++i) axes[i] = size ? (static_cast<int>(data[i % size]) - 128) / 128.0f : 0.0f;
    for (int i = 0; i < 16; ++i) buttons[i] = size && (data[(i + 3) % size] & 1) ? 1.0f : 0.0f;
    for (int i = 0; i < 2; ++i) hats[i] = size ? data[(i + 5) % size] & 15 : 0;
    for (int32_t t = 0; t < MAP_TARGET_COUNT; ++t) {
        const float v = GamepadMapping_Value(m, t, axes, 8, buttons, 16, hats, 2);
        Check(std::isfinite(v) && v >= -1.0f && v <= 1.0f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto m = GamepadMapping_Parse(text.c_str())) {
        const std::string once = m->ToString();
        auto again = GamepadMapping_Parse(once.c_str());
        Check(again != nullptr);
        // Names and GUIDs holding commas or colons cannot round-trip; the
        // entries after a clean name must.
        if (m->guid.find_first_of(",:") == std::string::npos && m->name.find_first_of(",:") == std::string::npos)
            Check(again->ToString() == once);
        CheckValues(*m, data, size);
    }
    GamepadMapping_AddLines(text.data(), text.size());
    GamepadMapping_Clear();
    return 0;
}
