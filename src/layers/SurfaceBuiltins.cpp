// The surface built-ins: create, query, target, draw, copy, read back and
// save surfaces. They sit with the layers because the application surface
// and the room's size live here.
#include "layers/AppSurface.h"
#include "layers/SurfaceBuiltins.h"

#include "core/DebugEvents.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ScriptSize.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "draw/PNGWriter.h"
#include "gfx/DrawColour.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameHeader.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <algorithm>

namespace {

// Pi / 180, so 90 degrees becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;
constexpr const char* kMissing = "Trying to use non-existing surface.";
// Bounds each side in surface_resize only; surface_create limits the total bytes instead.
constexpr int32_t kMaxResize = 8192;

using Args = RValue*;

int32_t SurfaceArg(Args args, int32_t i) { return QZGRef(args, i, REFKIND_SURFACE, true); }
float F(Args args, int32_t i) { return QZGF(args, i); }
// The cast keeps the bit pattern, so a colour given as -1 becomes 0xFFFFFFFF.
uint32_t ColourArg(Args args, int32_t i) { return static_cast<uint32_t>(QZGI32(args, i)); }

// The debugger's surface events, unless the game turned debugging off.
bool Events() { return !g_GameHeader.debuggerDisabled; }

// Returns the id packed with the surface kind, which lets F_SurfaceExists tell it from a reference
// to something else. An id of -1 is packed too, so a refused creation also answers with a surface
// reference.
void Result_Surface(RValue& result, int32_t id)
{
    result.kind = RV_REF;
    result.flags = 0;
    result.i64 = RefKind_MakeHandle(REFKIND_SURFACE, id);
}

// The surface of an argument, or null after raising the missing message.
Surface* Existing(Args args, int32_t i)
{
    // Callers test the returned pointer before drawing or copying, so nothing uses the surface
    // after the error.
    Surface* s = GR_Surface_Get(SurfaceArg(args, i));
    if (!s) Error_Raise("%s", kMissing);
    return s;
}

// A surface that has a colour texture: saving and reading need one.
NativeTexture* Readable(Args args, int32_t i)
{
    // A missing surface and one without a colour texture raise the same message.
    const Surface* s = GR_Surface_Get(SurfaceArg(args, i));
    if (!s || !s->colour) {
        Error_Raise("%s", kMissing);
        return nullptr;
    }
    return s->colour;
}

// Tests the request before allocating: the sides, then whether the format is one for surfaces,
// then whether the platform supports it, then the byte size. The first three raise an error, while
// too large a size quietly returns -1, so scripts have to check the result in that case.
void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args)
{
    const int32_t w = QZGI32(args, 0), h = QZGI32(args, 1);
    if (w <= 0 || h <= 0)
        return Error_Raise(
            "Can't create a surface with either a width or height with a value less than or equal to zero");
    // With two arguments the format is RGBA8.
    const int32_t format = argc > 2 ? QZGI32(args, 2) : TEXFORMAT_RGBA8;
    if (!GR_Surface_IsFormatValid(format)) return Error_Raise("Surface can't be created with format %d\n", format);
    if (!GR_Texture_FormatSupported(format))
        return Error_Raise("Platform doesn't support surface created with format %d\n", format);
    // Past the size limit the creation fails as a refused one does: no
    // surface (-1), nothing allocated.
    if (static_cast<uint64_t>(Graphics::LevelBytes(format, w, h)) > kScriptSizeLimit) return Result_Surface(result, -1);
    const int32_t id = GR_Surface_Create(w, h, -1, format);
    Result_Surface(result, id);
    if (Events()) Debug_AddEvent(4, "Create %ix%i surface (id %i)", w, h, id);
}

// Registered so that the name resolves, but a call raises an error whatever its arguments.
void F_SurfaceCreateExt(RValue&, CInstance*, CInstance*, int32_t, Args)
{
    Error_Raise("surface_create_ext() not supported");
}

void F_SurfaceFormatIsSupported(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    const int32_t format = QZGI32(args, 0);
    // These are the two format tests surface_create makes, so a 1 here means creation won't be
    // turned down for its format.
    Result_Real(result, GR_Surface_IsFormatValid(format) && GR_Texture_FormatSupported(format) ? 1 : 0);
}

void F_SurfaceGetFormat(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    Result_Real(result, GR_Surface_GetFormat(SurfaceArg(args, 0)));
}

// The application surface is resized by the room drawing at its next frame.
void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    const int32_t id = SurfaceArg(args, 0), w = QZGI32(args, 1), h = QZGI32(args, 2);
    // Applies to the application surface as well, since it runs before that branch. A side of 8192
    // passes and 8193 raises the error.
    if (w <= 0 || h <= 0 || w > kMaxResize || h > kMaxResize) return Error_Raise("Invalid surface dimensions");
    // Nothing is resized here: the size is stored, the flag set and 1 returned at once. A second
    // request before the first is carried out replaces its size, so the last one wins.
    if (id == g_Surfaces.appSurface) {
        g_AppSurface.requestedWidth = w, g_AppSurface.requestedHeight = h;
        g_AppSurface.resizePending = true;
        return Result_Real(result, 1);
    }
    if (!GR_Surface_Exists(id)) return Error_Raise("Surface does not exist");
    // A failed resize raises nothing in this function and logs no event; the result stays as the
    // caller set it.
    if (!GR_Surface_Resize(id, w, h)) return;
    Result_Real(result, 1);
    if (Events()) Debug_AddEvent(4, "Resize surface to %ix%i (id %i)", w, h, id);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    // Takes the value apart by kind instead of using SurfaceArg. Undefined, an object or a
    // reference of another kind becomes id -1, so a sprite reference with index 3 is not mistaken
    // for surface 3. Other values are read as a plain id.
    const RValue& v = args[0];
    const uint32_t kind = RValue_GetKind(&v);
    int32_t id;
    if (kind == RV_UNDEFINED || kind == RV_OBJECT)
        id = -1;
    else if (kind == RV_REF)
        id = RefKind_CodeOf(v.i64) == REFKIND_SURFACE ? RefKind_IndexOf(v.i64) : -1;
    else
        id = QZGI32(args, 0);
    Result_Real(result, GR_Surface_Exists(id) ? 1 : 0);
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    // Undefined and negative ids are ignored without an error, so a script may free a variable
    // that never received a surface.
    if (RValue_GetKind(&args[0]) == RV_UNDEFINED) return;
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    // A surface on the target stack has to stay, because resetting the target would go back to it.
    if (GR_Surface_IsInUse(id))
        return Error_Raise("Surface in use via surface_set_target(). It can not be freed until it has been removed "
                           "from the surface stack.");
    // Freeing the application surface by script is accepted without an error, but the surface is
    // kept.
    if (id != g_Surfaces.appSurface) {
        // Batched drawing may still use this surface's texture, so it is sent out before the
        // texture goes away.
        Graphics::Flush();
        GR_Surface_Destroy(id);
    }
    if (Events()) Debug_AddEvent(4, "Free surface (id %i)", id);
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    Result_Real(result, GR_Surface_GetWidth(SurfaceArg(args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    Result_Real(result, GR_Surface_GetHeight(SurfaceArg(args, 0)));
}

// For the texture getters, which return their value as a 64-bit integer and not as a real.
void Result_Int64(RValue& result, int64_t value)
{
    result.kind = RV_INT64;
    result.flags = 0;
    result.i64 = value;
}

void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    Result_Int64(result, GR_Surface_GetTexture(SurfaceArg(args, 0)));
}

void F_SurfaceGetTextureDepth(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    Result_Int64(result, GR_Surface_GetDepthTexture(SurfaceArg(args, 0)));
}

// Targets stage 0. The optional second argument names the surface that supplies the depth buffer;
// -1 stands for none given.
void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int32_t argc, Args args)
{
    const int32_t id = SurfaceArg(args, 0);
    const int32_t depth = argc > 1 ? SurfaceArg(args, 1) : -1;
    Result_Real(result, GR_Surface_SetTarget(0, id, depth) ? 1 : 0);
}

// Here the first argument is the stage and the surface comes second, the reverse of what
// surface_set_target might suggest; no depth surface can be passed.
void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    Result_Real(result, GR_Surface_SetTarget(QZGI32(args, 0), SurfaceArg(args, 1), -1) ? 1 : 0);
}

void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int32_t, Args)
{
    // The id comes back as a plain number, not as the reference surface_create returns.
    Result_Real(result, g_Surfaces.colour[0]);
}

void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    const int32_t stage = QZGI32(args, 0);
    // The range test guards the array read: stages 0 to 3 are looked up and any other gives -1.
    Result_Real(result, stage >= 0 && stage < 4 ? g_Surfaces.colour[stage] : -1);
}

void F_SurfaceGetTargetDepth(RValue& result, CInstance*, CInstance*, int32_t, Args)
{
    Result_Real(result, g_Surfaces.depth);
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int32_t, Args)
{
    Result_Real(result, GR_Surface_ResetTarget() ? 1 : 0);
}

void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    // Stored inverted, as "depth buffers on": surface_depth_disable(true) stores false, and
    // F_SurfaceGetDepthDisable turns that back into 1.
    g_Surfaces.depthBuffers = !QZGB(args, 0);
}

void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int32_t, Args)
{
    Result_Real(result, g_Surfaces.depthBuffers ? 0 : 1);
}

void F_SurfaceHasDepth(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    const Surface* s = GR_Surface_Get(SurfaceArg(args, 0));
    if (!s) return Error_Raise("surface_has_depth() - surface does not exist!");
    // A depth texture id of 0 counts as present; a negative one means the surface has none.
    Result_Bool(result, s->depthTexture >= 0);
}

// --- Drawing ---------------------------------------------------------------------------------

void F_DrawSurface(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    // Draws through the surface's texture id, where the variants below pass the surface id to
    // their own helpers.
    if (const Surface* s = Existing(args, 0)) GR_Texture_Draw(s->texture, F(args, 1), F(args, 2));
}

void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    // Existing serves just as the check and the error here; the argument is read again because the
    // draw call takes an id, not the pointer. The part and stretched variants do the same.
    if (Existing(args, 0))
        GR_Surface_DrawExt(SurfaceArg(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                           ColourArg(args, 6), F(args, 7));
}

// The plain variant fixes what the _ext one reads from the script: scale 1, a white blend that
// leaves the colours unchanged, and the current draw alpha.
void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    if (Existing(args, 0))
        GR_Surface_DrawPart(SurfaceArg(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                            F(args, 6), 1, 1, 0xFFFFFF, Draw_GetAlpha());
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    if (Existing(args, 0))
        GR_Surface_DrawPart(SurfaceArg(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                            F(args, 6), F(args, 7), F(args, 8), ColourArg(args, 9), F(args, 10));
}

void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    const Surface* s = Existing(args, 0);
    if (!s) return;
    // The script's angle is in degrees and is converted here, so argument 9 given as 180 is passed
    // as about 3.1416. Arguments 10 to 13 are four separate colours and 14 is the one alpha they
    // share.
    GR_Texture_DrawGeneral(s->texture, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                           F(args, 7), F(args, 8), F(args, 9) * kDegToRad, ColourArg(args, 10), ColourArg(args, 11),
                           ColourArg(args, 12), ColourArg(args, 13), F(args, 14));
}

void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    if (Existing(args, 0))
        GR_Surface_DrawStretched(SurfaceArg(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), 0xFFFFFF,
                                 Draw_GetAlpha());
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    if (Existing(args, 0))
        GR_Surface_DrawStretched(SurfaceArg(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), ColourArg(args, 5),
                                 F(args, 6));
}

// Tiles cover the room.
void DrawTiled(Args args, float xScale, float yScale, uint32_t colour, float alpha)
{
    // With no room running there is no area to cover, so nothing is drawn. This is tested first,
    // so a missing surface isn't reported then either.
    const CRoom* room = Room_Running();
    if (!room || !Existing(args, 0)) return;
    GR_Surface_DrawTiled(SurfaceArg(args, 0), F(args, 1), F(args, 2), xScale, yScale, 0, 0,
                         static_cast<float>(room->width), static_cast<float>(room->height), colour, alpha);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    DrawTiled(args, 1, 1, 0xFFFFFF, Draw_GetAlpha());
}

// Arguments 3 and 4 are the scales; DrawTiled itself reads the surface and position from arguments
// 0 to 2.
void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    DrawTiled(args, F(args, 3), F(args, 4), ColourArg(args, 5), F(args, 6));
}

// --- Reading back ----------------------------------------------------------------------------

void SavePart(Args args, const char* caller, int32_t x, int32_t y, int32_t w, int32_t h)
{
    NativeTexture* n = Readable(args, 0);
    if (!n) return;
    // Tested before any pixels are read, because the PNG writer gets no format and the buffer must
    // already be RGBA8.
    if (n->format != TEXFORMAT_RGBA8)
        return Error_Raise("%s: surface format is %s but must be %s", caller, GR_Surface_FormatName(n->format),
                           GR_Surface_FormatName(TEXFORMAT_RGBA8));
    const char* name = QZGS(args, 1);
    // Only the part on the surface is read and written.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    // Summed in 64 bits so that a large x plus w can't overflow. With x = -10 and w = 50 on a
    // surface 32 wide, left is 0 and right is min(40, 32) = 32, so 32 columns are saved.
    const int64_t right = std::min<int64_t>(int64_t(x) + w, n->width), bottom = std::min<int64_t>(int64_t(y) + h, n->height);
    // A part wholly off the surface, or one with a zero or negative size, writes no file and
    // raises no error.
    if (right <= left || bottom <= top) return;
    const auto cw = static_cast<int32_t>(right - left), ch = static_cast<int32_t>(bottom - top);
    // Drawing still in the batch has to reach the texture first, or the file would miss it.
    Graphics::Flush();
    uint8_t* pixels = Graphics::ReadTexturePixels(n, static_cast<int32_t>(left), static_cast<int32_t>(top), cw, ch);
    if (!pixels) return;
    write_png_file(name, pixels, cw, ch);
    // The pixel buffer is this function's to release, and only after the writer is done with it.
    MemoryManager::Free(pixels);
}

// Saves the whole surface as a part at (0, 0). A missing one needs no test here, as SavePart looks
// the surface up before it uses the size.
void F_SurfaceSave(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    const int32_t id = SurfaceArg(args, 0);
    SavePart(args, "F_SurfaceSave", 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    SavePart(args, "F_SurfaceSavePart", QZGI32(args, 2), QZGI32(args, 3), QZGI32(args, 4), QZGI32(args, 5));
}

void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int32_t, Args args)
{
    // Set first so that a missing surface still leaves the number 0 as the result.
    Result_Real(result, 0);
    NativeTexture* n = Readable(args, 0);
    if (!n) return;
    Graphics::Flush();
    uint8_t* pixel = Graphics::ReadTexturePixels(n, QZGI32(args, 1), QZGI32(args, 2), 1, 1);
    // Writes the converted pixel into `result`; a negative answer means the format can't be
    // converted.
    const int32_t answer = Surface_PixelToValue(result, pixel, n->format);
    // Freed before the error below is raised, so the buffer is released on that path as well.
    MemoryManager::Free(pixel);
    if (answer < 0)
        Error_Raise("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                    GR_Surface_FormatName(n->format));
}

// The colour without its alpha byte, or the first three channels.
void F_SurfaceGetPixel(RValue& result, CInstance* self, CInstance* other, int32_t argc, Args args)
{
    // Reads through the _ext variant and then trims its answer in place, so both share the same
    // errors.
    F_SurfaceGetPixelExt(result, self, other, argc, args);
    // A number is cut to its low 24 bits: 0xFF336699 becomes 0x336699. An array of four channels
    // shrinks to three, and one of three or fewer stays as it is.
    if (RValue_GetKind(&result) == RV_NUMBER)
        result.real = static_cast<double>(static_cast<uint32_t>(result.real) & 0xFFFFFFu);
    else if (RValue_GetKind(&result) == RV_ARRAY && result.arr && result.arr->length > 3)
        result.arr->Resize(3);
}

// The copy runs with blending and depth testing off, and puts the caller's
// state back afterwards.
void CopyRect(Args args, int32_t sourceArg, float sx, float sy, float w, float h, bool whole)
{
    const Surface* dest = Existing(args, 0);
    // The source is looked up only once the destination is found, so a call with both missing
    // raises one error.
    const Surface* source = dest ? Existing(args, sourceArg) : nullptr;
    if (!source) return;
    // A whole copy takes its size from the source here, which is why F_SurfaceCopy can pass zeros.
    if (whole) w = static_cast<float>(source->width), h = static_cast<float>(source->height);
    // The steps nest: target set, state saved, state changed, copy made, state restored, target
    // reset. A return added between them would leave the destination as target or blending
    // switched off for later drawing.
    GR_Surface_SetTarget(0, dest->id, -1);
    g_RenderStateManager.SaveState();
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 0);
    Graphics::BlitTexture(dest->colour, F(args, 1), F(args, 2), source->colour, sx, sy, w, h);
    g_RenderStateManager.RestoreState(false);
    GR_Surface_ResetTarget();
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int32_t, Args args) { CopyRect(args, 3, 0, 0, 0, 0, true); }

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int32_t, Args args)
{
    // Argument 3 is the source surface and 4 to 7 its rectangle; CopyRect reads the destination
    // and position from 0 to 2.
    CopyRect(args, 3, F(args, 4), F(args, 5), F(args, 6), F(args, 7), false);
}

// The last value is the argument count, with -1 for functions that take a varying number. The
// others index `args` without looking at argc, so the count must cover the highest index read:
// draw_surface_general reads args[14] and registers 15.
void RegisterFunctions()
{
    Function_Add("surface_create", F_SurfaceCreate, -1);
    Function_Add("surface_create_ext", F_SurfaceCreateExt, -1);
    Function_Add("surface_format_is_supported", F_SurfaceFormatIsSupported, 1);
    Function_Add("surface_get_format", F_SurfaceGetFormat, 1);
    Function_Add("surface_resize", F_SurfaceResize, 3);
    Function_Add("surface_exists", F_SurfaceExists, 1);
    Function_Add("surface_free", F_SurfaceFree, 1);
    Function_Add("surface_get_width", F_SurfaceGetWidth, 1);
    Function_Add("surface_get_height", F_SurfaceGetHeight, 1);
    Function_Add("surface_get_texture", F_SurfaceGetTexture, 1);
    Function_Add("surface_get_texture_depth", F_SurfaceGetTextureDepth, 1);
    Function_Add("surface_set_target", F_SurfaceSetTarget, -1);
    Function_Add("surface_set_target_ext", F_SurfaceSetTargetExt, 2);
    Function_Add("surface_get_target", F_SurfaceGetTarget, 0);
    Function_Add("surface_get_target_ext", F_SurfaceGetTargetExt, 1);
    Function_Add("surface_get_target_depth", F_SurfaceGetTargetDepth, 0);
    Function_Add("surface_reset_target", F_SurfaceResetTarget, 0);
    Function_Add("surface_depth_disable", F_SurfaceDepthDisable, 1);
    Function_Add("surface_get_depth_disable", F_SurfaceGetDepthDisable, 0);
    Function_Add("surface_has_depth", F_SurfaceHasDepth, 1);
    Function_Add("draw_surface", F_DrawSurface, 3);
    Function_Add("draw_surface_ext", F_DrawSurfaceExt, 8);
    Function_Add("draw_surface_part", F_DrawSurfacePart, 7);
    Function_Add("draw_surface_part_ext", F_DrawSurfacePartExt, 11);
    Function_Add("draw_surface_general", F_DrawSurfaceGeneral, 15);
    Function_Add("draw_surface_stretched", F_DrawSurfaceStretched, 5);
    Function_Add("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7);
    Function_Add("draw_surface_tiled", F_DrawSurfaceTiled, 3);
    Function_Add("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7);
    Function_Add("surface_save", F_SurfaceSave, 2);
    Function_Add("surface_save_part", F_SurfaceSavePart, 6);
    Function_Add("surface_getpixel", F_SurfaceGetPixel, 3);
    Function_Add("surface_getpixel_ext", F_SurfaceGetPixelExt, 3);
    Function_Add("surface_copy", F_SurfaceCopy, 4);
    Function_Add("surface_copy_part", F_SurfaceCopyPart, 8);
}

}  // namespace

// Fills the function table at once, whereas SurfaceBuiltins_Install hands the same function over
// as the registrar of the graphic group.
void SurfaceBuiltins_Register() { RegisterFunctions(); }

void SurfaceBuiltins_Install() { Builtins_AddRegistrar(BUILTINS_GRAPHIC, RegisterFunctions); }
