// What the layer subsystem's own files share and no other folder needs.
#pragma once

#include "core/ScriptObject.h"
#include "layers/Layer.h"

// The collected holder a layer gets once a struct or method is stored in
// its begin script, end script or effect, so that the collector reaches
// those values through it.
class CLayerWrapper : public CScriptObject {
public:
    explicit CLayerWrapper(CLayer* layer);

    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;

    CLayer* m_layer;
};

// Lets go of the layer's wrapper: the collector frees it.
void Layer_DisposeWrapper(CLayer* layer);
