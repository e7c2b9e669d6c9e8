// Installs the UI layers into the program: the UILR chunk's owner, the
// layers' room layers at the first room start and their end with the game,
// the layouts at their places in the frame's drawing, and the flexpanel
// built-ins.
#include "flex/Flex.h"

#include "flex/FlexPanelBuiltins.h"
#include "flex/FlexPanelNodes.h"
#include "flex/UILRLoad.h"
#include "flex/UILayer.h"
#include "layers/Layer.h"
#include "layers/LayerUIHooks.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "world/UILayerHooks.h"

namespace {

// Set once the UI layers have room layers in the running game.
bool g_roomLayersCreated = false;

void UILayersRoomStart(CRoom*)
{
    if (g_roomLayersCreated) return;
    UILR_Reload();  // after a game end
    const UIRect gui = UILayer_GuiRect(), view = UILayer_GetLayoutSize();
    struct Areas {
        UIRect gui, view;
        int32_t depth = 1;
    } areas{gui, view};
    UILayer_ForEach(
        [](CUILayer* u, void* context) {
            auto* a = static_cast<Areas*>(context);
            u->CreateRoomLayer(a->depth++);
            if (u->mode == 1) u->Layout(a->gui, kUIAreaGui);
            if (u->mode == 2) u->Layout(a->view, kUIAreaView);
        },
        &areas);
    g_roomLayersCreated = true;
}

// At the game's end, and when the game is freed without one (a headless
// run): the UI layers' room layers go with the layers, wherever they are
// (in the room, or carried once the room was cleared).
void GameEnd()
{
    UILayer_ForEach([](CUILayer* u, void*) { u->DestroyRoomLayer(); }, nullptr);
    UILayer_DestroyLoaded();
    g_roomLayersCreated = false;
}

void LayoutView(float w, float h)
{
    UIRect area{0, 0, w, h};
    UILayer_ForEach([](CUILayer* u, void* a) { u->Layout(*static_cast<UIRect*>(a), kUIAreaView); }, &area);
}

void LayoutGui()
{
    UIRect area = UILayer_GuiRect();
    UILayer_ForEach([](CUILayer* u, void* a) { u->Layout(*static_cast<UIRect*>(a), kUIAreaGui); }, &area);
}

void LayoutLayer(const CLayer* layer)
{
    CUILayer* u = UILayer_FindByLayer(layer);
    if (!u) return;
    if (layer->kind == LAYER_KIND_GUI) u->Layout(UILayer_GuiRect(), kUIAreaGui);
    else u->Layout(UILayer_GetLayoutSize(), kUIAreaView);
}

float* Offset(const CLayer* layer, bool y)
{
    CUILayer* u = UILayer_FindByLayer(layer);
    return u ? (y ? &u->y : &u->x) : nullptr;
}

bool RootNode(const char* name, int32_t* id)
{
    const CUILayer* u = UILayer_FindByName(name);
    if (u) *id = u->rootNode;
    return u != nullptr;
}

}  // namespace

void Flex_Install()
{
    Load_SetChunkOwner(Wad_Tag("UILR"), UILR_Load);
    // Freed in reverse: the loaded layers first, then what scripts left.
    Program_Steps().freeGame.Add(FlexPanel_FreeAll);
    Program_Steps().freeGame.Add(GameEnd);
    World_UILayerHooks().roomStart = UILayersRoomStart;
    World_UILayerHooks().gameEnd = GameEnd;
    Flex_InstallLayerHooks();
    Builtins_AddRegistrar(BUILTINS_MISC, InitFlexPanelFunctions);
}

void Flex_InstallLayerHooks()
{
    LayerUIHooks& hooks = Layer_UIHooks();
    hooks.layoutView = LayoutView;
    hooks.layoutGui = LayoutGui;
    hooks.layoutLayer = LayoutLayer;
    hooks.offset = Offset;
    hooks.rootNode = RootNode;
}
