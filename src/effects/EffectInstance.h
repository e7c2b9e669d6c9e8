// FX objects: what a layer effect is to scripts and layers. A filter's host
// is a FilterHost, which draws the layer through the filter's shader; a
// script effect's host is the struct its constructor made. The engine calls
// the host's methods ("step", "room_start", "room_end", "layer_begin",
// "layer_end", "cleanup"); parameters live as the host's variables. Main
// thread.
#pragma once

#include "core/Matrix.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"

#include <cstdint>
#include <vector>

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

// The built-in "vx_" uniforms a filter sets.
enum FilterUniform : int32_t {
    FILTER_V_TIME,
    FILTER_P_TIME,
    FILTER_SURFACE_DIMENSIONS,
    FILTER_SURFACE_TEXEL_SIZE,
    FILTER_CAM_OFFSET,
    FILTER_PREMULTIPLY_ALPHA,
    FILTER_UNIFORM_COUNT,
};

class CFilterHost final : public CScriptObject {
public:
    CFilterHost(int32_t shaderSlot, EffectInfo* info);
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    int32_t shader = -1;  // the shader's slot; -1 when there is none
    EffectInfo* info = nullptr;
    int32_t tempSurface = -1;
    int64_t startTime = -1;  // microseconds of the engine clock, -1 before the first step
    int64_t elapsed = 0;
    int32_t uniforms[FILTER_UNIFORM_COUNT];
    // Per parameter: its uniform (a sampler's stage), and for samplers the
    // "<name>Dimensions" and "<name>TexelSize" uniforms (-1 otherwise).
    std::vector<int32_t> parameterHandles, dimensionHandles, texelSizeHandles;
    Matrix savedWorld{}, savedView{}, layerProjection{};
};

// The FX object of a value; null for anything else.
CEffectInstance* EffectInstance_FromValue(const RValue& value);
// The filter host of an object; null for anything else.
CFilterHost* FilterHost_From(CScriptObject* object);

// A new FX object for an effect name: a filter when a shader of its target
// name exists, a script effect when its constructor script does; null
// otherwise. `constructorSelf` is self of the constructor.
CEffectInstance* EffectInstance_Create(const char* name, CInstance* constructorSelf);
// The layer's effect from the room data, or from a layer named "effect_..."
// or "filter_..." without one, stored on the layer and listed in the room.
void EffectInstance_CreateForLayer(CRoom* room, CLayer* layer, CInstance* constructorSelf);

// Whether a layer name asks for the effect "_<name>" ("effect_..." or "filter_...").
bool EffectLayer_NamedAsEffect(const char* name);

// Runs the host's own method of that name when it holds a function, with
// self its bound self or the host and other the host.
void EffectHost_Call(CScriptObject* host, const char* method, int32_t argc, RValue* args);
// Each parameter's default (a value, or an array of two or more) as the
// host's variable of its name; a sampler's default names its sprite.
void EffectHost_ApplyDefaults(CScriptObject* host, const EffectInfo& info);
// Sets a host variable to a copy of the value (the value stays the caller's).
void EffectHost_Set(CScriptObject* host, const char* name, const RValue& value);
// Whether the host's "vxAffectsSingleLayerOnly" exists and is true.
bool EffectHost_SingleLayer(CScriptObject* host);
void EffectHost_SetSingleLayer(CScriptObject* host, bool single);
