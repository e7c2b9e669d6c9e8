// A layer's text element: its origin, scale, angle and position made into
// the world matrix for the call (untouched when all are neutral), its text
// drawn by the text track's drawer.
#include "layers/LayerDraw.h"

#include "core/Matrix.h"
#include "gfx/Graphics.h"
#include "layers/Layer.h"
#include "layers/TextTrackSettings.h"
#include "vm/RealToInt.h"

namespace {

Matrix Translation(float x, float y)
{
    Matrix m = Matrix_Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    return m;
}

Matrix Scaling(float x, float y)
{
    Matrix m = Matrix_Identity();
    m.m[0][0] = x;
    m.m[1][1] = y;
    return m;
}

// The element's transforms in order, each only when it is not neutral;
// false when none is.
bool ElementTransform(const CLayerTextElement* e, Matrix* out)
{
    Matrix steps[4];
    int32_t n = 0;
    if (e->xOrigin != 0 || e->yOrigin != 0) steps[n++] = Translation(-e->xOrigin, -e->yOrigin);
    if (e->xScale != 1 || e->yScale != 1) steps[n++] = Scaling(e->xScale, e->yScale);
    if (e->angle != 0) Matrix_BuildRotationZ(&steps[n++], e->angle);
    if (e->x != 0 || e->y != 0) steps[n++] = Translation(e->x, e->y);
    if (n == 0) return false;
    *out = steps[0];
    for (int32_t i = 1; i < n; ++i) Matrix_Multiply(out, out, &steps[i]);
    return true;
}

}  // namespace

void Layer_DrawTextElement(const CLayerTextElement* e)
{
    if (!e || !e->text) return;
    Matrix local;
    const bool moved = ElementTransform(e, &local);
    const Matrix saved = g_Transforms.world;
    if (moved) {
        Matrix world;
        Matrix_Product(&world, &local, &saved);
        Graphics::SetMatrix(MATRIX_WORLD, world);
    }
    TextTrackSettings s;
    s.text = e->text;
    s.font = e->font;
    s.colour = e->blend;
    s.alpha = e->alpha;
    s.frameWidth = Real_ToInt32Trunc(e->frameWidth);
    s.frameHeight = Real_ToInt32Trunc(e->frameHeight);
    s.alignment = static_cast<uint32_t>(e->alignment);
    s.wrap = e->wrap;
    s.charSpacing = e->charSpacing;
    s.lineSpacing = e->lineSpacing;
    if (Layer_SequenceHooks().drawText) Layer_SequenceHooks().drawText(s);
    if (moved) Graphics::SetMatrix(MATRIX_WORLD, saved);
}
