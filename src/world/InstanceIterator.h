// The instances a target value names, one after another: self, other, all
// instances of the room, the global scope, an instance id, or an object
// index with its descendants (including instances that wait in the
// pending-change list and the activation-changed set). The iterator does
// not filter by flags: callers test liveness. A single target that is not
// an instance (a struct as self, the global scope) yields nothing and is
// reported by NamedANonInstance. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;
class CObjectType;

class CInstanceIterator {
public:
    CInstanceIterator(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    // The instance at the current position (moving past positions that do
    // not match); null when the iteration is over.
    CInstance* Next();
    // Steps past the current position.
    void Advance();
    // Whether the target named one object that is not an instance.
    bool NamedANonInstance() const { return m_nonInstance; }

private:
    enum State : int32_t { kSingle = -1, kAll = -2, kObjectList = 0, kPending = 1, kActivation = 2, kDeactivated = 3 };
    bool Matches(const CInstance* instance) const;
    void SetSingle(CInstance* object);
    void EnterDeactivated();

    size_t m_node = 0;  // position in the object type's with-descendants list
    CInstance* m_active = nullptr;
    CInstance* m_deactivated = nullptr;
    CObjectType* m_object = nullptr;
    CInstance* m_single = nullptr;
    int32_t m_target;
    int32_t m_state = kSingle;
    int32_t m_index = 0;
    bool m_includeDeactivated;
    bool m_nonInstance = false;
};
