// The room's layer walk in the draw phase: the elements of every visible
// layer from the deepest, the draw-event passes over the instances on the
// layers (with the shortcut for a single instance), and the per-layer
// steps around them (view state, shader, effect hooks, begin and end
// scripts). Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class CInstance;
struct CLayer;
struct CLayerBackgroundElement;
struct LayerBackgroundSettings;
struct DrawBounds;

struct LayerDrawState {
    bool forceDepth = false;  // every layer draws at forcedDepth
    float forcedDepth = 0;
};
extern LayerDrawState g_LayerDraw;

constexpr float kLayerDepthLimit = 16000.0f;

void Layer_DrawAll(const DrawBounds& bounds, int32_t kindMask);
// An instance drawn as the layer walk draws it: its Draw event, else its
// sprite, with the instance as the current drawing instance.
void Layer_DrawInstanceItself(CInstance* instance);
void Layer_DrawEventPass(const DrawBounds& bounds, int32_t eventNumber, int32_t kindMask);
// True when it cleared the target before the first pre-draw event.
bool Layer_PreDrawPass(const DrawBounds& bounds, bool clear);

// A background: its sprite tiled over the view bounds from the layer's
// offset, or else its colour over the whole render target.
void Layer_DrawBackgroundElement(const DrawBounds& bounds, const CLayer* layer, const CLayerBackgroundElement* e);
// A colour background's vertex colour: the blend colour with the alpha
// truncated to a byte (0 below 0, 0xFF from 1 up).
uint32_t Layer_BackgroundColour(const LayerBackgroundSettings& s);

// A text element in its own transform (the world matrix untouched when
// origin, scale, angle and position are all neutral).
struct CLayerTextElement;
void Layer_DrawTextElement(const CLayerTextElement* e);

void Layer_ApplyShader(int32_t shader);
void Layer_ResetShader(int32_t shader);
// Runs the layer's effect method ("layer_begin", "layer_end") as a draw
// event of that number with the layer as the current layer.
void Layer_CallEffectHook(CLayer* layer, const char* hook, int32_t eventNumber);

// The layer effects above the layers. Unfilled: an effect does nothing.
struct LayerEffectHooks {
    // Calls the effect value's method of that name with the layer id.
    void (*call)(const RValue& effect, const char* method, int32_t layerId) = nullptr;
};
LayerEffectHooks& Layer_EffectHooks();
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t eventNumber);

// Fills the room draw's passes.
void LayerDraw_Install();
