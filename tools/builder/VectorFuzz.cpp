/*
 * Loads vector sprites from either a whole game file or a bare shape payload, and draws what
 * loaded in several ways into the vertex batch. The first four bytes decide the route: a file goes
 * through the chunk loaders and yields sprites in the global table, while a payload fills one
 * local sprite directly. Both routes end in the same drawing routine and then release their
 * sprites and textures, so that runs do not build on each other. The seeds cover both shape
 * formats as payloads and, in one built game, as sprites.
 */
#include "builder/VectorFuzz.h"

#include "builder/GameBuilder.h"
#include "builder/VectorWriter.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "draw/Sprite.h"
#include "draw/VectorSprite.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <algorithm>
#include <cstring>

namespace {

// The set-up is done on the first run only, and the chunk owner stays registered for the runs that
// follow.
void SetupVectorGame()
{
    static bool done = false;
    if (done) return;
    done = true;
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
}

// Each frame and a few beyond, turned and mirrored, anti-aliased.
void DrawEveryWay(CSprite* s)
{
    // The anti-aliasing settings are global; they return to their defaults at the end, after the
    // flush.
    g_VectorAA.firstEnabled = g_VectorAA.secondEnabled = true;
    // Starts one before the first frame and goes one past the last, but stops at 7: two frames are
    // drawn as -1, 0, 1 and 2. This exercises how Draw treats indices outside the range.
    for (int32_t frame = -1; frame <= s->frameCount && frame < 8; ++frame) {
        s->Draw(static_cast<float>(frame), 10, 10, 1, 1, 0, 0xFFFFFF, 1);
        s->Draw(static_cast<float>(frame), 10, 10, -2, 0.5f, 30, 0x808080, 0.5f);
    }
    s->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1);
    Graphics::Flush();
    g_VectorAA = VectorAASettings();
}

bool LoadVectorFile(const uint8_t* data, size_t size)
{
    WadFile_SetImage(data, size);
    const bool loaded = Code_Load() && LoadGameData();
    // After a failed load nothing is drawn, but the release below still runs for whatever was
    // loaded before the failure.
    for (int32_t i = 0; loaded && i < Sprite_Count(); ++i)
        if (CSprite* s = Sprite_Get(i)) DrawEveryWay(s);
    Sprite_FreeAll();
    GR_Texture_ClearTable();
    LoadCheck_Unload();
    return loaded;
}

// Bit 0 of the first byte picks the second format, and the second byte is that format's version.
// Bytes 2 and 3 are ignored, and the shape data starts at byte 4.
bool LoadPayload(const uint8_t* data, size_t size)
{
    if (size < 4) return false;
    CSprite s;
    const bool second = data[0] & 1;
    const bool ok = second ? s.LoadVectorShapes(data + 4, size - 4, 2, 3, data[1], nullptr)
                           : s.LoadVector(data + 4, size - 4, 2, 3, nullptr);
    // Set even when loading failed, so that Clear sees the kind that matches the loader used.
    s.kind = second ? SPRITE_VECTOR2 : SPRITE_VECTOR;
    if (ok) DrawEveryWay(&s);
    s.Clear();
    GR_Texture_ClearTable();
    return ok;
}

// Builds the four-byte head that LoadPayload takes apart; the two have to change together.
std::vector<uint8_t> Payload(bool second, uint8_t version, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out(4 + data.size(), 0);
    out[0] = static_cast<uint8_t>(second);
    out[1] = version;
    std::copy(data.begin(), data.end(), out.begin() + 4);
    return out;
}

VecItem ShapeItem(uint32_t id, float size, const VecFill& fill)
{
    VecItem item;
    item.id = id;
    item.bounds[1] = item.bounds[3] = size;
    item.subshapes = {Vector_FilledRectangle(0, 0, size, size, fill)};
    // The outline reuses the triangles and fringe of the filled rectangle, so both meshes are
    // present without building a second one.
    VecGeometry& g = item.subshapes[0].geometry[0];
    g.line = 0;
    g.linePoints = g.points;
    g.lineTriangles = g.fillTriangles;
    g.lineFringeEdges = g.fillFringeEdges;
    g.lineFringeOffsets = g.fillFringeOffsets;
    item.subshapes[0].lineColours = {0xFF123456u};
    return item;
}

// Solid, linear and radial gradient, and bitmap fills; a masked frame.
VectorDesc First(int32_t version)
{
    VectorDesc d;
    d.version = version;
    d.versionWord = version > 4;
    VecFill linear, radial, bitmapFill;
    linear.type = radial.type = 2;
    radial.gradientKind = 1;
    linear.entries = radial.entries = {{0, 0xFF0000FFu}, {128, 0x8000FF00u}, {255, 0xFFFF0000u}};
    bitmapFill.type = 3;
    // Must equal the id of the bitmap item below, which is how the fill refers to its picture.
    bitmapFill.bitmapId = 9;
    VecItem bitmap;
    bitmap.type = 2;
    bitmap.id = 9;
    // Versions 8 and 9 use format 6; before that the two formats alternate, 5 for versions 4 and
    // 6, and 6 for versions 5 and 7.
    bitmap.bitmap.format = version >= 8 ? 6 : static_cast<uint32_t>(5 + version % 2);
    bitmap.bitmap.width = 2;
    bitmap.bitmap.height = 2;
    bitmap.bitmap.pageEntry = 0;
    bitmap.bitmap.blocks[0].assign(16, 0x66);
    bitmap.bitmap.blocks[2].assign(8, 0x99);
    d.items = {bitmap, ShapeItem(1, 400, Vector_Solid(0xFF00FF00u)), ShapeItem(2, 300, linear), ShapeItem(3, 200, radial),
               ShapeItem(4, 100, bitmapFill)};
    VecFrame frame;
    for (int32_t i = 1; i <= 4; ++i) {
        VecObject o;
        o.item = i;
        o.depth = i;
        // The first object carries clip depth 3, which takes in the objects at depths 2 and 3 and
        // leaves out the one at depth 4.
        o.clipDepth = i == 1 ? 3 : 0;
        frame.objects.push_back(o);
    }
    d.frames = {frame, frame};
    // The second frame is a copy that differs only in its clipping object not being drawn.
    d.frames[1].objects[0].drawn = 0;
    d.bounds[1] = d.bounds[3] = 400;
    d.maskWidth = d.maskHeight = 20;
    d.masks = {Vector_RunLength(std::vector<bool>(300, true)), {0x85, 0x00}};
    return d;
}

VectorDesc Second(int32_t version)
{
    VectorDesc d;
    d.version = version;
    VecFill gradient;
    gradient.type = 2;
    gradient.entries = {{0, 0xFF0000FFu}};
    d.items = {ShapeItem(0, 20, Vector_Solid(0xFFFFFFFFu)), ShapeItem(1, 10, gradient)};
    // From version 4 on, frames name their shape through this table: three frames showing items 1,
    // 0 and 1.
    if (version >= 4) d.frameShapes = {1, 0, 1};
    d.maskWidth = d.maskHeight = 4;
    d.masks = {{0x8F}};
    return d;
}

std::vector<uint8_t> VectorSpriteGame()
{
    GameDescription game;
    for (int32_t kind : {1, 3}) {
        GameSpriteDesc s;
        s.name = "spr" + std::to_string(kind);
        s.kind = kind;
        s.version = 3;
        s.width = s.height = 20;
        s.bboxRight = s.bboxBottom = 19;
        // Has to agree with the version passed to First or Second on the next line, 9 and 4.
        s.vectorVersion = kind == 1 ? 9 : 4;
        s.vector = kind == 1 ? First(9) : Second(4);
        game.sprites.push_back(s);
    }
    BuiltGame built;
    std::string error;
    Game_Build(game, &built, &error);
    return built.bytes;
}

}  // namespace

bool VectorFuzz_Run(const uint8_t* data, size_t size)
{
    SetupVectorGame();
    // The size is checked before the comparison, as memcmp would otherwise read past a shorter
    // input.
    if (size >= 4 && memcmp(data, "FORM", 4) == 0) return LoadVectorFile(data, size);
    return LoadPayload(data, size);
}

std::vector<std::vector<uint8_t>> VectorFuzz_Seeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    // The version byte stays 0 for the first format because LoadPayload hands it only to the
    // second format's loader.
    for (int32_t version : {4, 5, 6, 7, 8, 9}) seeds.push_back(Payload(false, 0, Vector_WriteFirst(First(version))));
    for (uint8_t version : {3, 4}) seeds.push_back(Payload(true, version, Vector_WriteSecond(Second(version))));
    seeds.push_back(VectorSpriteGame());
    return seeds;
}
