// The UI-layer list, the layers' room layers and their layouts.
#include "flex/UILayer.h"

#include "core/DebugConsole.h"
#include "flex/FlexPanelNodes.h"
#include "flex/engine/FlexCalculate.h"
#include "flex/engine/FlexNode.h"
#include "gfx/Surface.h"
#include "layers/AppSurface.h"
#include "layers/Camera.h"
#include "layers/Layer.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Keeps the list of UI layers and ties each one to a layer of the running room. CreateRoomLayer
// must come before Layout, which does nothing without a visible room layer; Layout then runs the
// flex calculation and places the elements from its result. The list does not own its records, so
// a record has to be removed before it is destroyed.
std::vector<CUILayer*> g_uiLayers;

// The value of a GUI offset that was not set. It is 2 to the power 31, which a float holds
// exactly, so comparing with != is reliable.
constexpr float kUnsetOffset = 2147483648.0f;

int32_t RoomLayerKind(int32_t mode)
{
    return mode == 1 ? LAYER_KIND_GUI : mode == 2 ? LAYER_KIND_VIEW_UI : LAYER_KIND_ROOM;
}

}  // namespace

// Runs the elements' destructors while the layer's own members still exist; the base class would
// clear them only afterwards.
CUILayer::~CUILayer() { elements.clear(); }

void CUILayer::CreateRoomLayer(int32_t depth)
{
    CRoom* room = g_World.room;
    if (!room || mode == 0) return;  // mode 0 is damaged data: the layer stays off the room
    layer = Layer_Create(room, depth, name, RoomLayerKind(mode));
    layer->visible = visible;
    CreateElements(layer, false);
}

void CUILayer::DestroyRoomLayer()
{
    if (!layer) return;
    // By the layer itself: a loaded room may hold another layer of its id.
    if (g_World.room && Layer_FindById(g_World.room, layer->id) == layer)
        Layer_Destroy(g_World.room, layer->id);
    else
        Layer_DestroyCarried(layer);
    // Cleared first, so that a second call returns at once.
    layer = nullptr;
    // The elements' room elements went with the layer.
    std::function<void(UILayerNode*)> forget = [&](UILayerNode* node) {
        // -1 marks an element as having no room element or instance.
        for (auto& e : node->elements) e->roomElementId = -1, e->instanceId = -1;
        node->ForEachChildContainer([&](UILayerContainer* c) { forget(c); });
    };
    forget(this);
}

void CUILayer::Layout(const UIRect& area, int32_t code)
{
    // Each area code reaches only layers of its kind: a call with kUIAreaGui passes over a view
    // layer.
    if (!layer || !layer->visible || layer->kind != code || !flexNode) return;
    try {
        PrepareMeasure();
        // The calculation takes only the area's size; where the area lies comes in later, through
        // the rectangle. Byte 60 of the style block is the start of its direction field.
        FlexNode_CalculateLayout(flexNode, area.x2 - area.x1, area.y2 - area.y1,
                                 static_cast<FlexLayoutDirection>(style[60]));
    } catch (const std::logic_error& e) {
        // The elements keep the places of the last good layout.
        g_DebugConsole.Output("UI layer \"%s\": layout failed: %s\n", name ? name : "", e.what());
        return;
    }
    UIRect rect = area;
    if (g_Gui.offsetX != kUnsetOffset) rect.x1 += g_Gui.offsetX, rect.x2 += g_Gui.offsetX;
    if (g_Gui.offsetY != kUnsetOffset) rect.y1 += g_Gui.offsetY, rect.y2 += g_Gui.offsetY;
    // Both edges move by the same amount, so the size stays as calculated: an area from 0 to 320
    // with a GUI offset of 10 and x = 5 becomes 15 to 335.
    rect.x1 += x, rect.x2 += x, rect.y1 += y, rect.y2 += y;
    PositionElements(rect, rect, false);
}

void CUILayer::LayoutByMode()
{
    if (mode == 1) Layout(UILayer_GuiRect(), kUIAreaGui);
    if (mode == 2) Layout(UILayer_GetLayoutSize(), kUIAreaView);
}

void UILayer_Add(CUILayer* record)
{
    // Null and records already listed are ignored, so adding twice does not lead to two layouts
    // per pass.
    if (record && std::find(g_uiLayers.begin(), g_uiLayers.end(), record) == g_uiLayers.end())
        g_uiLayers.push_back(record);
}

void UILayer_Remove(CUILayer* record) { std::erase(g_uiLayers, record); }

CUILayer* UILayer_FindByName(const char* name)
{
    if (!name) return nullptr;
    // The first match in list order wins when names repeat; layers without a name are skipped.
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

void UILayer_ForEach(void (*fn)(CUILayer* layer, void* context), void* context)
{
    // A copy: a layout may run scripts (measure functions) that add layers.
    const std::vector<CUILayer*> layers = g_uiLayers;
    // Layers added during the walk are not in the copy and wait for the next one.
    for (CUILayer* u : layers) fn(u, context);
}

UIRect UILayer_GetLayoutSize()
{
    const CRoom* room = g_World.room;
    if (!room) return {};
    if (room->viewsEnabled) {
        // The first visible view decides alone: its camera, else its existing surface, else its
        // port size. Later views are not looked at.
        for (const CView& v : room->views) {
            if (!v.visible) continue;
            if (const CCamera* c = CameraManager::GetCamera(v.camera)) return {0, 0, c->m_viewWidth, c->m_viewHeight};
            if (v.surfaceId != -1 && GR_Surface_Exists(v.surfaceId))
                return {0, 0, static_cast<float>(GR_Surface_GetWidth(v.surfaceId)),
                        static_cast<float>(GR_Surface_GetHeight(v.surfaceId))};
            return {0, 0, static_cast<float>(v.portWidth), static_cast<float>(v.portHeight)};
        }
    }
    // Also reached when views are enabled but none is visible.
    return {0, 0, static_cast<float>(room->width), static_cast<float>(room->height)};
}

UIRect UILayer_GuiRect()
{
    const GuiRect g = GUI_GetVisibleRect(GUI_ComputeTransform());
    return {static_cast<float>(g.left), static_cast<float>(g.top), static_cast<float>(g.right),
            static_cast<float>(g.bottom)};
}

CUILayer* UILayer_OfNode(FlexNode* node)
{
    for (; node; node = node->owner) {
        const FlexPanelUserRecord* r = FlexPanel_Record(node);
        // Container nodes are passed over on the way up. The cast relies on CUILayer being the
        // type that answers true to IsLayerRoot.
        if (r && r->owner && r->owner->IsLayerRoot()) return static_cast<CUILayer*>(r->owner);
    }
    return nullptr;
}
