/*
 * Turns style values into their 16-bit packed form and owns the 32-bit entries of those that do
 * not fit. Store picks the kind from the unit; StoreValue then encodes a small whole number in
 * place or calls Push, and Slot maps an index to the inline array or the overflow vector. Entries
 * are never removed or renumbered, so an index held by a packed value stays good while the store
 * lives.
 */
#include "flex/engine/FlexValueStore.h"

#include "core/MemoryManager.h"

#include <bit>
#include <new>
#include <stdexcept>

namespace {

uint16_t IndexOf(PackedFlexValue packed) { return packed >> 4; }

[[noreturn]] void ThrowBadIndex() { throw std::out_of_range("invalid flex value index"); }

}  // namespace

FlexValueStore::~FlexValueStore()
{
    if (m_overflow) {
        // Built by placement new, so the destructor has to run by hand before the memory is given
        // back.
        m_overflow->~Overflow();
        MemoryManager::Free(m_overflow);
    }
}

uint32_t& FlexValueStore::Slot(uint16_t index)
{
    if (index >= m_count) {
        ThrowBadIndex();
    }
    return index < 4 ? m_inline[index] : m_overflow->values[index - 4];
}

float FlexValueStore::Get(uint16_t index) const
{
    return std::bit_cast<float>(const_cast<FlexValueStore*>(this)->Slot(index));
}

uint16_t FlexValueStore::Push(float value)
{
    uint16_t index = m_count;
    if (index >= 4) {
        if (!m_overflow) {
            void* memory = MemoryManager::AllocOrRaise(sizeof(Overflow), __FILE__, __LINE__, false);
            if (!memory) {
                ThrowBadIndex();  // only when the raise was suppressed
            }
            m_overflow = new (memory) Overflow;
        }
        m_overflow->values.push_back(0);
    }
    ++m_count;
    Slot(index) = std::bit_cast<uint32_t>(value);
    return index;
}

void FlexValueStore::StoreValue(PackedFlexValue& packed, float value, uint8_t kind)
{
    packed = (packed & ~kKindMask) | kind;
    if (packed & kStoredBit) {
        Slot(IndexOf(packed)) = std::bit_cast<uint32_t>(value);
        return;
    }
    int32_t whole = FlexFloatToInt32(value);
    // The round trip through float rejects fractions, and NaN arrives as INT32_MIN and fails too.
    // So -5 points packs as 0x8051, while 2.5 takes an entry.
    if (static_cast<float>(whole) == value && whole >= -kInlineMax && whole <= kInlineMax) {
        uint16_t magnitude = static_cast<uint16_t>(whole < 0 ? -whole : whole);
        packed = static_cast<uint16_t>((magnitude << 4) | (whole < 0 ? kSignBit : 0) | kind);
        return;
    }
    uint16_t index = Push(value);
    packed = static_cast<uint16_t>(index * 16 + kStoredBit + kind);
}

void FlexValueStore::Store(PackedFlexValue& packed, FlexValue value)
{
    switch (value.unit) {
    case FlexUnit::Undefined:
        // The stored bit and index stay, so a later number reuses the entry.
        packed &= ~kKindMask;
        break;
    case FlexUnit::Auto:
        packed = (packed & ~kKindMask) | kFlexKindAuto;
        break;
    case FlexUnit::Point:
        StoreValue(packed, value.value, kFlexKindPoint);
        break;
    case FlexUnit::Percent:
        StoreValue(packed, value.value, kFlexKindPercent);
        break;
    }
}
