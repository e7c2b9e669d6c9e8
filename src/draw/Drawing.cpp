// The drawing subsystem's registration with the loader and the program.
#include "draw/DrawBuiltins.h"
#include "draw/Font.h"
#include "draw/FontTexturePage.h"
#include "draw/Sprite.h"
#include "draw/SpriteInfo.h"

#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "world/Room.h"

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

void Draw_Install()
{
    Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
    Draw_InstallAssetHooks();
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, InitGraphicFunctions);
    Draw_InstallInstanceFunctions();
    Builtins_AddRegistrar(BUILTINS_RESOURCE, Draw_RegisterSpriteResourceFunctions);
    Program_Steps().freeGame.Add(Sprite_FreeAll);
    Draw_InstallSpriteShapes();
    Draw_InstallSpriteMasks();
    Font_InstallVariables();
    Load_SetChunkOwner(Wad_Tag("FONT"), FONT_Load);
    Font_InstallAssetTable();
    Builtins_AddRegistrar(BUILTINS_RESOURCE, Font_RegisterResourceFunctions);
    Program_Steps().freeGame.Add(Font_Init);
}
