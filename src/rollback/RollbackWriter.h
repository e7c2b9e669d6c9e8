// The rollback state writer: the managed instances of the running room and
// every value reachable from their variables, as bytes. Shared arrays and
// objects are written once and referred to by index afterwards; references
// to instances are written as positions in the written list, whose ids go
// to the auxiliary state. Also the walk that warns about references the
// writer will drop. Main thread.
#pragma once

#include "rollback/FlatIndex.h"
#include "rollback/StateBytes.h"

#include <cstdint>
#include <utility>
#include <unordered_set>
#include <vector>

class AnimationCurveChannel;
class CInstance;
class CScriptObject;
class CurvePoint;
struct RValue;

class RollbackWriter {
public:
    // Every instance's position is its index in the list.
    explicit RollbackWriter(const std::vector<CInstance*>& instances);

    bool WriteInstance(StateBytes& b, CInstance* instance);
    // self: the instance whose record is being written, or null.
    bool WriteValue(StateBytes& b, CInstance* self, const RValue* value);
    bool WriteObject(StateBytes& b, CInstance* self, const RValue* value);
    // True when nothing more is to be written for the object.
    bool WriteObjectHeader(StateBytes& b, CInstance* self, CScriptObject* object);
    // The set variables of the object in ascending id order; count gets how
    // many were collected.
    bool WriteVariables(StateBytes& b, CInstance* self, CScriptObject* holder, int32_t* count);
    bool WriteCurveChannel(StateBytes& b, AnimationCurveChannel* channel);
    bool WriteCurvePoint(StateBytes& b, CurvePoint* point);

private:
    bool WriteArray(StateBytes& b, CInstance* self, const RValue* value);
    void WriteReference(StateBytes& b, const RValue* value);
    bool WriteBody(StateBytes& b, CInstance* self, CScriptObject* object);
    // s32 V and V entries, V patched in afterwards.
    bool WriteVariableBlock(StateBytes& b, CInstance* self, CScriptObject* holder);

    int32_t m_nextIndex = 0;
    FlatIndex<const CScriptObject*> m_visited;
    FlatIndex<int32_t> m_positions;  // instance id -> position
    // The (id, cell) lists of the variable blocks being written, innermost last.
    std::vector<std::pair<int32_t, const RValue*>> m_scratch;
};

// The instance data of the running room: s32 N and N records. aux gets a
// block made with malloc of N + 1 int32 (N, then the ids), auxSize its
// bytes, count N.
bool Rollback_WriteInstances(StateBytes& b, uint8_t** aux, int32_t* auxSize, int32_t* count);

// The managed instances of the running room in list order.
std::vector<CInstance*> Rollback_ManagedInstances();

class RollbackRefCheck {
public:
    // Collects the ids of the running room's managed instances.
    RollbackRefCheck();

    void VisitVariables(CInstance* instance, CScriptObject* holder);
    // variableId: the instance's own variable through which the walk came.
    void VisitValue(CInstance* instance, int32_t variableId, const RValue* value);
    bool Seen(CInstance* instance, const void* pointer);

private:
    void VisitMembers(CInstance* instance, int32_t variableId, CScriptObject* holder);

    std::unordered_set<const void*> m_visited;
    std::unordered_set<int32_t> m_managedIds;
};
