// FX objects: what a layer effect is to scripts and layers. An FX object
// keeps its host alive (a FilterHost for a filter, the constructor's struct
// for a script effect) and counts the frame it last stepped in, so that one
// shared by several layers steps once per frame. Main thread.
#pragma once

#include "core/RValue.h"
#include "core/ScriptObject.h"

#include <cstdint>

struct CLayer;
struct CRoom;
struct EffectInfo;

class CEffectInstance final : public CScriptObject {
public:
    CEffectInstance(CScriptObject* host, EffectInfo* info);
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;
    void DetachWeakRefs() override;

    CScriptObject* host = nullptr;  // kept alive through this object
    EffectInfo* info = nullptr;     // not owned
    int32_t serial = 0;
    int32_t lastSteppedFrame = -1;
};

// The FX object of a value; null for anything else.
CEffectInstance* EffectInstance_FromValue(const RValue& value);

// A new FX object for an effect name: a filter when a shader of its target
// name exists, a script effect when its constructor script does; null
// otherwise. `constructorSelf` is self of the constructor.
CEffectInstance* EffectInstance_Create(const char* name, CInstance* constructorSelf);
// The layer's effect from the room data, or from a layer named "effect_..."
// or "filter_..." without one, stored on the layer and listed in the room.
void EffectInstance_CreateForLayer(CRoom* room, CLayer* layer, CInstance* constructorSelf);
// Whether a layer name asks for the effect "_<name>" ("effect_..." or "filter_...").
bool EffectLayer_NamedAsEffect(const char* name);
