// The shape, path and primitive built-ins. Coordinates and sizes are read
// as single-precision numbers, colours as integers taking the draw alpha.
#include "draw/DrawBuiltins.h"
#include "draw/PrimitiveBatch.h"
#include "draw/Shapes.h"

#include "core/Colour.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "gfx/DrawColour.h"
#include "startup/Path.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

namespace {

using Handler = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

float Single(const RValue* args, int32_t i) { return QZGF(args, i); }
int32_t Int(const RValue* args, int32_t i) { return QZGI32(args, i); }
// Gives a finished vertex colour: the low 24 bits of the argument under the current draw alpha.
// With alpha 128, 0x0000FF becomes 0x800000FF.
uint32_t Word(const RValue* args, int32_t i) { return Draw_WithAlpha(QZGI32(args, i)); }
bool Flag(const RValue* args, int32_t i) { return QZGB(args, i); }
// A few built-ins read their outline flag as a number.
bool Positive(const RValue* args, int32_t i) { return QZGR(args, i) > 0; }
// For the shape calls that take signed colours. They drop the top byte and put the draw alpha
// there, so the alpha held in the draw colour itself has no effect on that route.
int32_t DrawColour() { return static_cast<int32_t>(g_DrawColour.drawColour); }

// --- Points and lines ----------------------------------------------------------------------------

void F_DrawPoint(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The draw colour is passed on whole, including its own top byte; Draw_Point does not apply
    // the draw alpha to it.
    Draw_Point(Single(a, 0), Single(a, 1), g_DrawColour.drawColour);
}
void F_DrawPointColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    Draw_Point(Single(a, 0), Single(a, 1), Word(a, 2));
}
void F_DrawLine(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    Draw_Line(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3));
}
void F_DrawLineColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    Draw_LineColour(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Word(a, 4), Word(a, 5));
}
void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // One colour for both ends gives an even line; the coloured variant below can fade from one
    // end to the other.
    const uint32_t c = g_DrawColour.drawColour;
    Draw_LineWidth(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Single(a, 4), c, c);
}
void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The width sits at index 4, so the colours are at 5 and 6, one later than in the plain
    // coloured line.
    Draw_LineWidth(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Single(a, 4), Word(a, 5), Word(a, 6));
}

// --- Rectangles and triangles ----------------------------------------------------------------------

void F_DrawRectangle(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const int32_t c = DrawColour();
    Draw_Rectangle(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), c, c, c, c, Flag(a, 4));
}
void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The colours go in raw because Draw_Rectangle applies the draw alpha itself. They run
    // clockwise from the top left corner: top left, top right, bottom right, bottom left.
    Draw_Rectangle(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Int(a, 4), Int(a, 5), Int(a, 6), Int(a, 7),
                   Flag(a, 8));
}
void F_DrawRoundrect(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The 10s are the full width and height of the corner ellipse, so the corners have a radius of
    // 5.
    Draw_RoundRectExt(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), 10, 10, Flag(a, 4));
}
void F_DrawRoundrectExt(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The outline test is a numeric comparison: 0.3 gives an outline, while 0 and -1 give a filled
    // shape.
    Draw_RoundRectExt(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Single(a, 4), Single(a, 5),
                      Positive(a, 6));
}
void F_DrawRoundrectColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The first colour is used at the centre and the second along the edge, so a filled shape
    // shades outwards. An outline uses just the second.
    Draw_RoundRectColourExt(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), 10, 10, Int(a, 4), Int(a, 5),
                            Flag(a, 6));
}
void F_DrawRoundrectColourExt(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Unlike the version without colours, this one reads its outline argument as a boolean.
    Draw_RoundRectColourExt(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Single(a, 4), Single(a, 5),
                            Int(a, 6), Int(a, 7), Flag(a, 8));
}
void F_DrawTriangle(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    Draw_Triangle(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Single(a, 4), Single(a, 5), Positive(a, 6));
}
void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Colours 6, 7 and 8 belong to the corners in the order given, and a filled triangle blends
    // between them.
    Draw_TriangleColour(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Single(a, 4), Single(a, 5),
                        Int(a, 6), Int(a, 7), Int(a, 8), Flag(a, 9));
}

// --- Circles and ellipses --------------------------------------------------------------------------

void Circle(const RValue* a, uint32_t centre, uint32_t edge, bool outline)
{
    const float x = Single(a, 0), y = Single(a, 1), r = Single(a, 2);
    Draw_Ellipse(x - r, y - r, x + r, y + r, centre, edge, outline);
}
void F_DrawCircle(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    Circle(a, g_DrawColour.drawColour, g_DrawColour.drawColour, Flag(a, 3));
}
void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Draw_Ellipse uses its colours as given, so the draw alpha has to be put in here, unlike for
    // rectangles and triangles.
    Circle(a, Word(a, 3), Word(a, 4), Flag(a, 5));
}
void F_DrawEllipse(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const uint32_t c = g_DrawColour.drawColour;
    Draw_Ellipse(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), c, c, Flag(a, 4));
}
void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    Draw_Ellipse(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Word(a, 4), Word(a, 5), Flag(a, 6));
}
void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Rebuilds the tables shared by circles, ellipses and round rectangles, so the setting holds
    // for all of them until it is set again.
    Draw_SetCirclePrecision(Int(a, 0));
}
void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Reports the precision in use, not the number that was asked for: after setting 30 it returns
    // 28, and after 100 it returns 64.
    Result_Real(result, g_CircleTables.precision);
}

// --- Composite shapes and paths ----------------------------------------------------------------------

void F_DrawArrow(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    Draw_Arrow(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Single(a, 4));
}
void F_DrawButton(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The flag selects the raised look; false swaps the light and dark edges so that the button
    // looks pressed.
    Draw_Button(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Flag(a, 4));
}
void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const int32_t lo = Int(a, 6), hi = Int(a, 7);
    // Scripts give just the colours for empty and full. The one for a half-full bar is blended
    // here, midway between them, because Draw_Healthbar fades through three colours.
    const auto mid = static_cast<int32_t>(Colour_Merge(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi), 0.5f));
    Draw_Healthbar(Single(a, 0), Single(a, 1), Single(a, 2), Single(a, 3), Single(a, 4), {Int(a, 5), lo, mid, hi},
                   Int(a, 8), Flag(a, 9), Flag(a, 10));
}
void F_DrawPath(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const CPath* path = Path_Get(QZGRef(a, 0, REFKIND_PATH, true));
    if (!path) return Error_Raise("Trying to drawn non-existing path.");
    // In absolute mode the path keeps its own coordinates, so arguments 1 and 2 are not read and
    // the offset is zero.
    const bool absolute = Flag(a, 3);
    path->Draw(absolute ? 0 : Single(a, 1), absolute ? 0 : Single(a, 2), absolute);
}

// --- Primitives --------------------------------------------------------------------------------------

uint32_t VertexWord(const RValue* a, int32_t colour)
{
    const float alpha = Single(a, colour + 1);
    // Clamped before the conversion, because turning a negative float into an unsigned integer is
    // undefined and a value above 1 would not fit in eight bits. An alpha of 0.5 gives 127, as the
    // fraction is cut off.
    const float clamped = alpha < 0 ? 0.0f : alpha > 1 ? 1.0f : alpha;
    return static_cast<uint32_t>(clamped * 255.0f) << 24 | (static_cast<uint32_t>(Int(a, colour)) & 0xFFFFFFu);
}
void TexturedVertex(const RValue* a, uint32_t word)
{
    // Mapping comes before adding, since the store keeps the coordinates exactly as it receives
    // them. When the batch has no page entry they pass through unchanged.
    float u = Single(a, 2), v = Single(a, 3);
    Primitive_MapUV(&u, &v);
    Primitive_AddVertex(Single(a, 0), Single(a, 1), u, v, word);
}
void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int32_t, RValue* a) { Primitive_Begin(Int(a, 0)); }
void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The texture is read as 64 bits because it may be an entry's address, which a 32-bit read
    // would cut short.
    Primitive_BeginTexture(Int(a, 0), QZGI64(a, 1));
}
void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Primitive_End(); }
void F_DrawVertex(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Texture coordinates are a plain 0, 0 and are not mapped, even when the batch was begun with
    // a page entry.
    Primitive_AddVertex(Single(a, 0), Single(a, 1), 0, 0, g_DrawColour.drawColour);
}
void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    Primitive_AddVertex(Single(a, 0), Single(a, 1), 0, 0, VertexWord(a, 2));
}
void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    TexturedVertex(a, g_DrawColour.drawColour);
}
void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The colour follows the position and texture coordinates, at index 4, with its alpha at 5.
    TexturedVertex(a, VertexWord(a, 4));
}

// The British name, and the American one where there is one.
void Add(const char* name, const char* alias, Handler handler, int32_t argc)
{
    // Handlers ignore the argument count they are passed and index straight into the array, so the
    // count given here has to cover the highest index the handler reads.
    Function_Add(name, handler, argc);
    if (alias) Function_Add(alias, handler, argc);
}

}  // namespace

void Draw_RegisterShapeFunctions()
{
    Add("draw_point", nullptr, F_DrawPoint, 2);
    Add("draw_point_colour", "draw_point_color", F_DrawPointColour, 3);
    Add("draw_line", nullptr, F_DrawLine, 4);
    Add("draw_line_width", nullptr, F_DrawLineWidth, 5);
    Add("draw_line_colour", "draw_line_color", F_DrawLineColour, 6);
    Add("draw_line_width_colour", "draw_line_width_color", F_DrawLineWidthColour, 7);
    Add("draw_rectangle", nullptr, F_DrawRectangle, 5);
    Add("draw_rectangle_colour", "draw_rectangle_color", F_DrawRectangleColour, 9);
    Add("draw_roundrect", nullptr, F_DrawRoundrect, 5);
    Add("draw_roundrect_ext", nullptr, F_DrawRoundrectExt, 7);
    Add("draw_roundrect_colour", "draw_roundrect_color", F_DrawRoundrectColour, 7);
    Add("draw_roundrect_colour_ext", "draw_roundrect_color_ext", F_DrawRoundrectColourExt, 9);
    Add("draw_triangle", nullptr, F_DrawTriangle, 7);
    Add("draw_triangle_colour", "draw_triangle_color", F_DrawTriangleColour, 10);
    Add("draw_circle", nullptr, F_DrawCircle, 4);
    Add("draw_circle_colour", "draw_circle_color", F_DrawCircleColour, 6);
    Add("draw_ellipse", nullptr, F_DrawEllipse, 5);
    Add("draw_ellipse_colour", "draw_ellipse_color", F_DrawEllipseColour, 7);
    Add("draw_arrow", nullptr, F_DrawArrow, 5);
    Add("draw_button", nullptr, F_DrawButton, 5);
    // The handler reads indices 0 to 10, hence 11.
    Add("draw_healthbar", nullptr, F_DrawHealthbar, 11);
    Add("draw_path", nullptr, F_DrawPath, 4);
    Add("draw_set_circle_precision", nullptr, F_DrawSetCirclePrecision, 1);
    Add("draw_get_circle_precision", nullptr, F_DrawGetCirclePrecision, 0);
}

void Draw_RegisterPrimitiveFunctions()
{
    Add("draw_primitive_begin", nullptr, F_DrawPrimitiveBegin, 1);
    Add("draw_primitive_begin_texture", nullptr, F_DrawPrimitiveBeginTexture, 2);
    Add("draw_primitive_end", nullptr, F_DrawPrimitiveEnd, 0);
    Add("draw_vertex", nullptr, F_DrawVertex, 2);
    Add("draw_vertex_colour", "draw_vertex_color", F_DrawVertexColour, 4);
    Add("draw_vertex_texture", nullptr, F_DrawVertexTexture, 4);
    // Six covers the alpha at index 5, which VertexWord reads just past the colour.
    Add("draw_vertex_texture_colour", "draw_vertex_texture_color", F_DrawVertexTextureColour, 6);
}
