// The builder's vector sprite data: shapes of already triangulated
// geometry with solid, gradient and bitmap fills, embedded bitmaps, frames
// of placed objects with colour transforms and clip depths, and run-length
// masks, written in the first layout (SPRT kind 1 and ".qzs" files, layout
// versions 4 to 9) or the second (SPRT kind 3, versions 1 to 4).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VecGeometry {
    int32_t fill = 0, line = -1;
    std::vector<float> points;  // x, y pairs
    std::vector<uint32_t> vertexColours;
    std::vector<uint32_t> edges;
    std::vector<uint32_t> fillTriangles;
    std::vector<float> linePoints;
    std::vector<uint32_t> lineTriangles;
    std::vector<uint32_t> fillFringeEdges;
    std::vector<float> fillFringeOffsets;
    std::vector<uint32_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;
};

// x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5].
using VecTransform = std::vector<float>;
inline VecTransform VecIdentity() { return {1, 0, 0, 0, 1, 0}; }

struct VecFill {
    uint32_t type = 1;  // 1 solid, 2 gradient, 3 bitmap, others stored as the bare type
    uint32_t colour = 0xFFFFFFFFu;
    uint32_t gradientKind = 0;
    int32_t pageEntry = -1;  // written from layout version 8 (always in the second layout)
    VecTransform transform = VecIdentity();
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // ratio, colour
    uint32_t bitmapKind = 0, bitmapId = 0;
};

struct VecSubshape {
    std::vector<VecFill> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VecGeometry> geometry;
};

struct VecBitmap {
    uint32_t format = 6;
    uint32_t width = 0, height = 0;
    int32_t pageEntry = -1;          // layout version 8 and later
    std::vector<uint8_t> blocks[3];  // before version 8
};

struct VecItem {
    uint32_t type = 1;  // 1 shape, 2 bitmap, others bare
    uint32_t id = 0;
    float bounds[4] = {};  // min x, max x, min y, max y
    std::vector<VecSubshape> subshapes;
    VecBitmap bitmap;
};

struct VecObject {
    int32_t drawn = 1, item = 0, depth = 1, clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};  // red, green, blue, alpha
    int32_t add[4] = {};
    float bounds[4] = {};
    VecTransform transform = VecIdentity();
};

struct VecFrame {
    float bounds[4] = {};
    std::vector<VecObject> objects;
};

struct VectorDesc {
    int32_t version = 9;          // first layout 4..9; second layout 1..4
    bool versionWord = true;      // first layout: header with bit 31 (version 4 may go without)
    std::vector<uint8_t> tables;  // shared JPEG tables
    std::vector<VecItem> items;   // first layout: items; second: shapes (type ignored)
    float bounds[4] = {};         // timeline, twentieths of a pixel
    std::vector<VecFrame> frames;
    std::vector<int32_t> frameShapes;  // second layout, version 4
    uint32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks;  // run-length blocks
};

// The first layout's bytes (the whole of a ".qzs" file).
std::vector<uint8_t> Vector_WriteFirst(const VectorDesc& d);
// The second layout's bytes for d.version.
std::vector<uint8_t> Vector_WriteSecond(const VectorDesc& d);
// Writes the first layout to a file; false when it cannot be written.
bool Vector_WriteFile(const std::string& path, const VectorDesc& d);

// A rectangle as two triangles (one geometry record on fill 0), its outline
// edges marked for the fringe with outward offsets.
VecGeometry Vector_Rectangle(float left, float top, float right, float bottom);
// A subshape of one fill with that rectangle.
VecSubshape Vector_FilledRectangle(float left, float top, float right, float bottom, const VecFill& fill);
VecFill Vector_Solid(uint32_t colour);
// Run-length bytes of mask bits (one bool a bit, rows padded to bytes by the caller).
std::vector<uint8_t> Vector_RunLength(const std::vector<bool>& bits);

// A description directive for vector sprites:
//   vector-sprite NAME kind=1|3 [ox= oy= version=]  a vector sprite; rectangles follow
//   vector-rect L T R B COLOUR [frame=N]             a filled rectangle (pixels; COLOUR
//                                                     0xAABBGGRR) in the last vector sprite's
//                                                     frame N (default 0)
struct GameSpriteDesc;
bool Vector_ParseDirective(const std::vector<std::string>& words, std::vector<GameSpriteDesc>* sprites,
                           bool* handled, std::string* error);
