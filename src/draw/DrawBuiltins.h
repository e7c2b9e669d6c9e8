// The drawing subsystem's part in the program: its built-ins (registered by
// InitGraphicFunctions), its chunk and its steps; and the clear and pixel
// read back ends the built-ins use. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// Flushes the batch, then clears colour (the word as given), depth 1 and stencil 0.
void Draw_ClearColour(uint32_t colour);
// As Draw_ClearColour with the colour and alpha 0..1 (clamped, truncated to a byte).
void Draw_ClearColourAlpha(int32_t colour, float alpha);
// Reads the back-buffer target's pixel into result (a number, or four
// reals for float formats); false, with the number 0, when the read failed.
bool Draw_GetPixel(int32_t x, int32_t y, RValue* result);

void Draw_RegisterColourFunctions();
// Shapes, draw_path and the circle precision.
void Draw_RegisterShapeFunctions();
void Draw_RegisterPrimitiveFunctions();
void Draw_RegisterSpriteFunctions();
// Hands sphere_is_visible to the world's instance built-ins.
void Draw_InstallInstanceFunctions();
// The sprite resource built-ins (sizes, origins, speeds, the hull).
void Draw_RegisterSpriteResourceFunctions();
// Every drawing built-in of the graphic category.
void InitGraphicFunctions();

// Fills the loader's SPRT owner, the graphic registrar and the steps that
// free the sprites.
void Draw_Install();
// The sprite table's asset record and the vertex batch that paths draw into.
void Draw_InstallAssetHooks();
// Lets instances read sprite sizes, origins, boxes and frame counts.
void Draw_InstallSpriteShapes();
// Lets the instance collision tests read and test sprites' precise masks.
void Draw_InstallSpriteMasks();
