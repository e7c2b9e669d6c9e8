/*
 * Stores instances in append order and writes each one's slot number back into the instance, so
 * Append, Remove and Compact must keep slots and numbers in step.
 */
#include "world/InstanceList.h"

#include "world/Instance.h"

namespace {

// Squeezing pays once the holes outnumber the instances (and are not few).
constexpr size_t kFewHoles = 32;

// Grows the level table on demand, with -1 for a level where the instance has no position.
int32_t& KeptPosition(CInstance* instance, int32_t level)
{
    if (level == CInstanceList::kOwnList) return instance->m_ownListPosition;
    std::vector<int32_t>& levels = instance->m_levelPositions;
    if (levels.size() <= static_cast<size_t>(level)) levels.resize(static_cast<size_t>(level) + 1, -1);
    return levels[static_cast<size_t>(level)];
}

}  // namespace

// Moves m_head past leading holes for later calls too, which holds because Append adds only at the
// end.
CInstance* CInstanceList::First() const
{
    while (m_head < m_slots.size() && !m_slots[m_head].instance) ++m_head;
    return m_head < m_slots.size() ? m_slots[m_head].instance : nullptr;
}

void CInstanceList::Append(CInstance* instance, int32_t level)
{
    KeptPosition(instance, level) = static_cast<int32_t>(m_slots.size());
    m_slots.push_back({instance, level});
}

bool CInstanceList::Remove(CInstance* instance, int32_t level)
{
    int32_t& kept = KeptPosition(instance, level);
    const auto at = static_cast<size_t>(kept);
    if (kept < 0 || at >= m_slots.size() || m_slots[at].instance != instance || m_slots[at].level != level) return false;
    m_slots[at].instance = nullptr;
    kept = -1;
    ++m_holes;
    // With 33 holes, 32 remaining instances trigger the squeeze and 33 do not.
    if (m_holes > kFewHoles && m_holes > Count()) Compact();
    return true;
}

void CInstanceList::Clear()
{
    m_slots.clear();
    m_holes = 0;
    m_head = 0;
}

void CInstanceList::Compact()
{
    size_t to = 0;
    for (const Slot& s : m_slots) {
        if (!s.instance) continue;
        KeptPosition(s.instance, s.level) = static_cast<int32_t>(to);
        // The write position never passes the slot being read, so no unread slot is overwritten.
        m_slots[to++] = s;
    }
    m_slots.resize(to);
    m_holes = 0;
    m_head = 0;
}
