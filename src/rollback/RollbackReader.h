// The rollback state reader: puts the running room's managed instances
// back as the instance data describes (reusing those that still exist,
// destroying those that did not exist, creating again those that are
// gone), rebuilds script values with their sharing, and reads instance data
// into stand-alone instances for comparisons. Every read is bounded: bytes
// that run short or do not make sense end the load with the reader's
// message. Main thread.
#pragma once

#include "rollback/StateBytes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class AnimationCurve;
class AnimationCurveChannel;
class CInstance;
class CScriptObject;
class CurvePoint;
struct RValue;

class RollbackReader {
public:
    // detached: the instances read belong to no room and join no lists.
    explicit RollbackReader(std::vector<int32_t> savedIds, bool detached = false);

    bool ReadInstance(StateReader& r, CInstance* instance, bool isNew);
    // self: the instance being read, or null. out holds nothing counted.
    bool ReadValue(StateReader& r, CInstance* self, CScriptObject* holder, RValue* out);
    bool ReadVariable(StateReader& r, CInstance* self, CScriptObject* holder);
    bool ReadObject(StateReader& r, CInstance* self, CScriptObject* holder, RValue* out);
    // True when the object is complete (nothing more to read for it).
    bool ResolveReference(StateReader& r, CInstance* self, CScriptObject* holder, CScriptObject** out,
                          int32_t objectKind);
    CScriptObject* CreateObject(int32_t objectKind, CScriptObject* holder);
    bool ReadCurve(StateReader& r, AnimationCurve* curve);
    bool ReadCurveChannel(StateReader& r, AnimationCurveChannel* channel);
    bool ReadCurvePoint(StateReader& r, CurvePoint* point);

    // Fills the instance references whose instance was not there when read;
    // raises for one that is still missing.
    bool ResolvePendingReferences();

private:
    struct Pending {
        RValue* value;
        CScriptObject* holder;
        int32_t id;
        int32_t objectIndex;
    };

    bool ReadArray(StateReader& r, CInstance* self, RValue* out);
    bool ReadObjectBody(StateReader& r, CInstance* self, CScriptObject* object);
    bool ReadVariableBlock(StateReader& r, CInstance* self, CScriptObject* holder);
    bool ReadMethodHeader(StateReader& r, CInstance* self, CScriptObject* holder, CScriptObject** out);
    bool ReadReference(StateReader& r, RValue* out, uint32_t kindWord);
    void Register(int32_t index, CScriptObject* object);
    bool Raise(const char* message);

    std::vector<int32_t> m_savedIds;
    bool m_detached;
    std::unordered_map<int32_t, CScriptObject*> m_objects;
    std::vector<Pending> m_pending;
};

// Restores the running room from the instance data; aux is the auxiliary
// state the writer handed out (null for none).
bool Rollback_ReadInstances(StateReader& r, const uint8_t* aux, int32_t auxSize);

// Reads the instance data into new instances that belong to no room; the
// caller releases them (Instance_ReleaseDetached).
bool Rollback_ReadDetachedInstances(StateReader& r, std::vector<CInstance*>* out);
