// A filter's host: the shader, the uniforms it sets and the filter's
// timing, with the native methods the engine calls ("step", "layer_begin",
// "layer_end", "room_start", "room_end", "cleanup", "@@Dispose@@").
// Main thread.
#pragma once

#include "core/Matrix.h"
#include "core/ScriptObject.h"

#include <cstdint>
#include <vector>

struct EffectInfo;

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

// The filter host of an object; null for anything else.
CFilterHost* FilterHost_From(CScriptObject* object);
