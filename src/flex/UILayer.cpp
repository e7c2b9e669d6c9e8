// The UI-layer list.
#include "flex/UILayer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
std::vector<CUILayer*> g_uiLayers;
}

void CUILayer::Layout(float, float, float, float, int32_t) {}

void UILayer_Add(CUILayer* record)
{
    if (record && std::find(g_uiLayers.begin(), g_uiLayers.end(), record) == g_uiLayers.end())
        g_uiLayers.push_back(record);
}

void UILayer_Remove(CUILayer* record) { std::erase(g_uiLayers, record); }

CUILayer* UILayer_FindByName(const char* name)
{
    if (!name) return nullptr;
    for (CUILayer* u : g_uiLayers)
        if (u->name && std::strcmp(u->name, name) == 0) return u;
    return nullptr;
}

CUILayer* UILayer_FindByLayer(const CLayer* layer)
{
    for (CUILayer* u : g_uiLayers)
        if (u->layer == layer) return u;
    return nullptr;
}

void UILayer_GetLayoutSize(float* width, float* height)
{
    *width = 0;
    *height = 0;
}
