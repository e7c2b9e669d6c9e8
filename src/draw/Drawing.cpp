// The drawing subsystem's registration with the loader and the program.
#include "draw/DrawBuiltins.h"
#include "draw/Font.h"
#include "draw/FontTexturePage.h"
#include "draw/GifWriter.h"
#include "draw/Sprite.h"
#include "draw/SpriteInfo.h"
#include "draw/SpriteRuntime.h"
#include "draw/Splash.h"
#include "draw/TextDraw.h"
#include "draw/TextLayout.h"
#include "draw/VectorSprite.h"

#include "platform/Display.h"
#include "gfx/DrawColour.h"
#include "platform/Highscore.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/GameHeader.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "world/Room.h"

// Ties the drawing code to the rest of the program by filling in tables and hooks. Draw_Install
// names loaders for the SPRT and FONT chunks, adds registrars for script functions, and sets the
// program steps that show the splash, make sprite textures and free the game's assets.
// InitGraphicFunctions is one of those registrars, handed over for BUILTINS_GRAPHIC, and
// DefaultDrawState is the step that puts alpha, colour and text state back.
void InitGraphicFunctions()
{
    Draw_RegisterColourFunctions();
    Draw_RegisterShapeFunctions();
    Draw_RegisterPrimitiveFunctions();
    Draw_RegisterSpriteFunctions();
    Font_RegisterTextFunctions();
    Font_RegisterEffectFunctions();
    Draw_RegisterSpriteInfoFunctions();
}

namespace {

// The colour the options name, else the white the drawing starts with.
constexpr uint32_t kStartDrawColour = 0xFFFFFFu;

void DefaultDrawState()
{
    Draw_SetAlpha(1.0f);
    // The flag decides, not the value, so options that name black (0) are told apart from options
    // that name no colour.
    Draw_SetColour(static_cast<int32_t>(g_GameOptions.hasDrawColour ? g_GameOptions.drawColour : kStartDrawColour));
    Text_ResetDrawState();
}

}  // namespace

void Draw_Install()
{
    Program_Steps().defaultDrawState = DefaultDrawState;
    Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
    Draw_InstallAssetHooks();
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, InitGraphicFunctions);
    Draw_InstallInstanceFunctions();
    Builtins_AddRegistrar(BUILTINS_RESOURCE, Draw_RegisterSpriteResourceFunctions);
    Program_Steps().freeGame.Add(Sprite_FreeAll);
    Program_Steps().spriteTextures = Sprite_InitTextures;
    Program_Steps().splash = Splash_Show;
    Draw_InstallSpriteShapes();
    Draw_InstallSpriteMasks();
    Font_InstallVariables();
    Load_SetChunkOwner(Wad_Tag("FONT"), FONT_Load);
    Font_InstallAssetTable();
    Builtins_AddRegistrar(BUILTINS_RESOURCE, Font_RegisterResourceFunctions);
    // Font_Init serves as the freeing step: it empties the font table, and its FreeType start
    // returns at once when the library is already running.
    Program_Steps().freeGame.Add(Font_Init);
    // Text_StringWidth's result is converted to float because the hook works in float.
    Highscore_DrawHooks() = {[](float x, float y, const char* text) { Text_Draw(x, y, text, -1, -1); },
                             [](const char* text) { return static_cast<float>(Text_StringWidth(text, -1)); }};
    // The first vector layout is the swf family of the anti-aliasing
    // built-ins, the second the svg one.
    Display_VectorAntialiasHooks().changed = [](int32_t family, const VectorAntialias& aa) {
        (family == 0 ? g_VectorAA.firstEnabled : g_VectorAA.secondEnabled) = aa.enabled;
        (family == 0 ? g_VectorAA.firstLevel : g_VectorAA.secondLevel) = aa.level;
    };
    Gif_Install();
    Builtins_AddRegistrar(BUILTINS_RESOURCE, Draw_RegisterSpriteRuntimeFunctions);
    Draw_InstallSpriteLoads();
    Draw_InstallTextureFunctions();
    Draw_InstallTextureGroupDefinitions();
}
