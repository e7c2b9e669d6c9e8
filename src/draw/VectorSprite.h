// Vector sprites: frames drawn from stored, already triangulated shapes.
// Two layouts share the shape records: the first (kind 1) is a display list
// of shapes and embedded bitmaps placed per frame, with colour transforms
// and clipping masks, in twentieths of a pixel; the second (kind 3) shows one
// shape per frame, in pixels. This header holds what the sprite owns once
// the data is read, the four anti-aliasing settings, and the shape renderer.
// Main thread only.
#pragma once

#include "core/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NativeTexture;
class CSprite;

// Every point table of the renderer holds this many entries; larger
// records are refused when drawn.
constexpr uint32_t kVectorMostPoints = 65536;

struct VectorGradientEntry {
    int32_t ratio;
    uint32_t colour;
};

enum : int32_t { VECTOR_FILL_NONE = 0, VECTOR_FILL_SOLID = 1, VECTOR_FILL_GRADIENT = 2, VECTOR_FILL_BITMAP = 3 };

struct VectorFill {
    int32_t type = VECTOR_FILL_NONE;  // anything else than 1..3 is no fill
    uint32_t colour = 0;              // solid
    int32_t gradientKind = 0;         // 0 linear, 1 radial
    int32_t pageEntry = -1;           // gradient: index into the sprite's tpes, -1 none
    Matrix transform{};               // gradient or bitmap space to shape units
    std::vector<VectorGradientEntry> entries;
    int32_t textureId = -1;           // the gradient texture made at load
    int32_t bitmapKind = 0;           // 0 and 2 repeat, others clamp
    int32_t bitmapId = 0;
    int32_t bitmapItem = -1;          // index of the bitmap item with that id
};

struct VectorGeometry {
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> points;              // x, y pairs
    std::vector<uint32_t> vertexColours;
    std::vector<uint16_t> fillTriangles;    // three indices a triangle
    std::vector<float> linePoints;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillFringeEdges;  // pairs of point indices
    std::vector<float> fillFringeOffsets;   // dx, dy per point
    std::vector<uint16_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;
    // Counts as stored (the point limit is judged on them).
    uint32_t pointCount = 0, fringeOffsetCount = 0;
    // Set at load when an index names no point, or a per-point table is
    // shorter than the points it is read for: such a record is never drawn,
    // or is drawn without its fringes when only they are at fault.
    bool damaged = false;
    bool fringeDamaged = false;
};

struct VectorSubshape {
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorGeometry> geometry;
};

struct VectorBounds {
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
};

enum : int32_t { VECTOR_ITEM_NONE = 0, VECTOR_ITEM_SHAPE = 1, VECTOR_ITEM_BITMAP = 2 };

struct VectorItem {
    int32_t type = VECTOR_ITEM_NONE;
    int32_t id = 0;
    VectorBounds bounds;                    // shapes
    std::vector<VectorSubshape> subshapes;  // shapes
    int32_t textureId = -1;                 // bitmaps: the decoded texture
    int32_t pageEntry = -1;                 // bitmaps from layout version 8
    int32_t width = 0, height = 0;
};

struct VectorFrameObject {
    int32_t drawn = 1;
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;  // above 0: a mask up to that depth
    int32_t multiply[4] = {256, 256, 256, 256};  // red, green, blue, alpha
    int32_t add[4] = {};
    VectorBounds bounds;
    Matrix transform{};
};

struct VectorFrame {
    VectorBounds bounds;
    std::vector<VectorFrameObject> objects;
};

struct VectorSpriteData {
    // First layout.
    int32_t version = 4;
    std::vector<VectorItem> items;
    VectorBounds timeline;  // pixels
    std::vector<VectorFrame> frames;
    // Second layout: the shapes (items of type 1) and each frame's shape.
    std::vector<VectorItem> shapes;
    std::vector<int32_t> frameShapes;
    // The masks open while a frame draws (reused, so drawing allocates nothing).
    std::vector<const VectorFrameObject*> openMasks;

    ~VectorSpriteData();
};

// --- Settings ------------------------------------------------------------------------------

struct VectorAASettings {
    bool firstEnabled = false;
    float firstLevel = 1.0f;
    bool secondEnabled = false;
    float secondLevel = 1.0f;
};
extern VectorAASettings g_VectorAA;

// --- Reading -------------------------------------------------------------------------------

// The embedded bitmap's texture from its stored blocks (the formats of the
// first layout); the item keeps texture -1 when nothing decodes.
void VectorBitmap_Decode(VectorItem* bitmap, uint32_t format, int32_t width, int32_t height, const uint8_t* blocks[3],
                         const int32_t lengths[3], const uint8_t* tables, size_t tableLength);
uint32_t VectorGradient_ColourAt(const VectorFill& fill, int32_t ratio);
// The texture of a first-layout gradient fill (256 x 1 linear, 64 x 64 radial).
void VectorGradient_BuildTexture(VectorFill* fill);

// --- Drawing -------------------------------------------------------------------------------

struct VectorRenderInput {
    const Matrix* transform;
    float fringeWidth;
    bool fringe;
    const Matrix* gradientMapping;
    const int32_t* fill;        // D: red, green, blue, alpha; 256 acts as 1.0
    const int32_t* fringeFill;  // D2
    const int32_t* multiply;
    const int32_t* add;
    const int32_t* fringeAdd;
};

// Emits one shape's triangles into the vertex batch; the number of
// triangles emitted.
int32_t Vector_RenderShape(const CSprite& sprite, const VectorSpriteData& data, const VectorItem& shape,
                           const VectorRenderInput& in);
