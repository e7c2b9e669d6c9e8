// Compact storage of a style's lengths and numbers. Each property is a
// 16-bit packed value: bits 0-2 the kind, bit 3 "lives in the store",
// bits 4-15 either an inline whole number (magnitude in 4-14, sign in 15)
// or the index of a 32-bit store entry. The first four entries live in the
// style itself; later ones in an overflow array made on first need.
#pragma once

#include "flex/engine/FlexTypes.h"

#include <cmath>
#include <cstdint>
#include <vector>

using PackedFlexValue = uint16_t;

enum FlexValueKind : uint8_t {
    kFlexKindUndefined = 0,
    kFlexKindPoint = 1,
    kFlexKindPercent = 2,
    kFlexKindNumber = 3,
    kFlexKindAuto = 4,
};

class FlexValueStore {
public:
    static constexpr uint16_t kKindMask = 0x7;
    static constexpr uint16_t kStoredBit = 0x8;
    static constexpr uint16_t kSignBit = 0x8000;
    static constexpr int32_t kInlineMax = 2047;

    FlexValueStore() = default;
    FlexValueStore(const FlexValueStore&) = delete;
    FlexValueStore& operator=(const FlexValueStore&) = delete;
    ~FlexValueStore();

    // Inline: layout reads lengths (margins above all) many times a node.
    FlexValue GetLength(PackedFlexValue packed) const
    {
        const uint8_t kind = packed & kKindMask;
        if (kind == kFlexKindUndefined) {
            return FlexValue::Undefined();
        }
        if (kind == kFlexKindAuto) {
            return FlexValue::Auto();
        }
        const float value = Decode(packed);
        if (!std::isfinite(value)) {
            return FlexValue::Undefined();
        }
        return {value, kind == kFlexKindPercent ? FlexUnit::Percent : FlexUnit::Point};
    }
    // Whether the entry is of kind undefined (it then reads as undefined).
    static bool IsUnset(PackedFlexValue packed) { return (packed & kKindMask) == kFlexKindUndefined; }
    float GetNumber(PackedFlexValue packed) const { return IsUnset(packed) ? kFlexUndefined : Decode(packed); }
    // A number of the given kind; a property that once used the store
    // keeps its entry and rewrites it.
    void StoreValue(PackedFlexValue& packed, float value, uint8_t kind);
    void Store(PackedFlexValue& packed, FlexValue value);

    // Appends an entry and gives its index.
    uint16_t Push(float value);
    // Throws std::out_of_range for an index never pushed.
    float Get(uint16_t index) const;
    uint16_t Count() const { return m_count; }

private:
    struct Overflow {
        std::vector<uint32_t> values;
    };

    uint32_t& Slot(uint16_t index);
    // A whole number inline in the packed value, else the store's entry.
    float Decode(PackedFlexValue packed) const
    {
        if (packed & kStoredBit) {
            return Get(static_cast<uint16_t>(packed >> 4));
        }
        const int32_t magnitude = (packed >> 4) & kInlineMax;
        return static_cast<float>((packed & kSignBit) ? -magnitude : magnitude);
    }

    uint16_t m_count = 0;
    uint32_t m_inline[4] = {};
    Overflow* m_overflow = nullptr;
};
