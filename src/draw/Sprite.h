// The sprite asset: frames of one size with an origin, a bounding box,
// stored masks and, for bitmap sprites, the texture page entries (or own
// textures) the frames are drawn from; the sprite table with its name map;
// and the drawing of a frame. Main thread only.
#pragma once

#include "draw/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct RValue;
struct TPE;
struct VectorSpriteData;
class CInstance;
class IBitmap;
class IImageSource;
class CNineSlice;
class CScriptObject;
class CSkeletonAsset;

enum SpriteKind : int32_t {
    SPRITE_BITMAP = 0,
    SPRITE_VECTOR = 1,
    SPRITE_SKELETON = 2,
    SPRITE_VECTOR2 = 3,
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Back to the state of a new sprite (own textures and entries freed).
    void Clear();
    // Own textures: freed, the id slots kept at -1.
    void FreeTextures();
    // The frame's texture handle: -1 for vector sprites and sprites without
    // frames; else the frame's entry (as a pointer value) or own texture id.
    int64_t GetTexture(int32_t frame) const;
    // One frame bitmap per frame, read back from the textures (bitmap
    // sprites only); false when a frame can't be read, the bitmaps made so
    // far kept.
    bool GenerateFrameBitmaps();
    // The frame's untrimmed image, or null when its texture is not loaded,
    // not owned by its page or can't be read back.
    std::unique_ptr<CPixelBuffer> GenerateBitmapDataForFrame(int32_t frame) const;

    // --- Boxes and collision masks (SpriteCollisionMasks.cpp) ---------------------------------
    void ComputeCullRadius();
    // Collision masks from a run-time definition (texturegroup_add): the
    // given mask arrays (kind -1 or 0), an ellipse (2) or a diamond (3) over
    // the box; problems are reported and skipped.
    void SetMasksFromDefinition(const std::string& name, const std::vector<const RValue*>& masks, int32_t kind);
    // The box for the current mode and kind; a manual box is kept.
    void ComputeBoundingBox();
    // Manual mode only: stores the box, rebuilding the masks when it changed.
    void SetBBox(float left, float top, float right, float bottom);
    // The precise masks of a bitmap sprite that holds its own frame bitmaps.
    void BuildCollisionMasks();
    // The bitmap part of sprite_collision_mask; `tolerance` carries the alpha
    // limit in its top byte.
    void SetCollisionMask(bool separate, int32_t mode, float left, float top, float right, float bottom,
                          int32_t shape, uint32_t tolerance);
    void FreeCollisionMasks();
    // The box (left, top, right, bottom) under the scales, relative to the
    // instance position and ordered; under the whole-pixel option right and
    // bottom end one unit inside (SpriteShapes.cpp).
    void GetScaledBBox(float xScale, float yScale, float box[4]) const;
    // Row bytes and rows of a mask over the box; 0 rows for a box without width.
    int64_t MaskRowBytes() const;
    int64_t MaskRows() const;
    // `count` clear masks over the box in builtMasks; false when the box
    // holds no pixel, or (the memory failure raised) when they would not fit.
    bool AllocateMasks(int32_t count);
    // Whether `count` masks over the box are small enough to hold.
    bool MasksFit(int32_t count) const;

    // --- Vector sprites (VectorSpriteLoad.cpp, VectorSpriteDraw.cpp) ------------------------
    // The first layout (also a ".qzs" file's content) and the second layout
    // of `version`, read with the origin. False for a null pointer or, with
    // the damaged field named in *failure, for data that runs past its end.
    bool LoadVector(const uint8_t* data, size_t size, int32_t ox, int32_t oy, std::string* failure);
    bool LoadVectorShapes(const uint8_t* data, size_t size, int32_t ox, int32_t oy, uint32_t version,
                          std::string* failure);
    // A ".qzs" file from the save area or the bundle; kind 1 on success.
    bool LoadVectorFile(const char* fileName, int32_t ox, int32_t oy);
    // The stored run-length masks over the current box.
    void LoadVectorMasks(const std::vector<std::pair<const uint8_t*, uint32_t>>& blocks);
    void DrawVector(int32_t frame, float ox, float oy, float x, float y, float xScale, float yScale, float angle,
                    uint32_t colour, float alpha);
    void DrawVectorShapes(int32_t frame, float ox, float oy, float x, float y, float xScale, float yScale,
                          float angle, uint32_t colour, float alpha);
    void DrawVectorTiled(int32_t frame, float x, float y, float xScale, float yScale, bool tileH, bool tileV,
                         float regionX, float regionY, float regionW, float regionH, uint32_t colour, float alpha);
    // The union of the shapes' bounds (left, top, right, bottom); false
    // without vector data.
    bool GetVectorBounds(float box[4]) const;

    // --- Made at run time (SpriteLoadFile.cpp, SpriteCopy.cpp, SpriteFrames.cpp) -----------
    // A file in the save area or the bundle, or a "data:" URL; ".json" names
    // are skeletons. False when nothing could be read or decoded.
    bool LoadFromFile(const char* path, int32_t frames, bool precise, bool removeBack, bool smooth, int32_t xOrigin,
                      int32_t yOrigin, bool keepAlpha);
    // Decodes by the leading bytes (GIF, PNG, JPEG, raw texture, DDS).
    bool LoadFromMemory(const uint8_t* data, int32_t size, int32_t frames, bool precise, bool removeBack, bool smooth,
                        int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadFromPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                        bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // Cuts the source's first image into frames side by side; false (with
    // the console line) when there is no image or a frame would be 0 wide.
    bool LoadStrip(IImageSource* source, bool removeBack, bool smooth, int32_t frames, bool keepAlpha);
    bool LoadRawTexture(const uint8_t* data, int32_t size, bool precise, int32_t xOrigin, int32_t yOrigin);
    bool LoadDDS(const uint8_t* data, int32_t size, bool precise, int32_t xOrigin, int32_t yOrigin);
    // One own texture per frame bitmap (-1 for a missing one).
    void CreateTextures(bool raw, bool mipmapped);
    // Full-frame entries on the own textures, unless the entries are shared.
    void CreateTexturePageEntries();
    // Makes this sprite a copy of a bitmap source.
    void Assign(const CSprite& source);
    void CreateFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin,
                          bool keepAlpha);
    void AddFrameFromSurface(IBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha);
    void AddFromSprite(const CSprite& source);
    void SetAlphaFromSprite(const CSprite& source);

    // Drawing; angles in degrees, colours 0xBBGGRR, alpha 0..1.
    void Draw(float index, float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha);
    void DrawInstance(CInstance* instance);
    void DrawSimple(float index, float x, float y);
    void DrawPos(float index, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 float alpha);
    void DrawStretched(float index, float x, float y, float w, float h, uint32_t colour, float alpha);
    void DrawPart(float index, float left, float top, float w, float h, float x, float y, float xScale, float yScale,
                  uint32_t colour, float alpha);
    void DrawGeneral(float index, float left, float top, float w, float h, float x, float y, float xScale,
                     float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawTiled(float index, float x, float y, float xScale, float yScale, bool tileH, bool tileV, float regionX,
                   float regionY, float regionW, float regionH, uint32_t colour, float alpha);

    // Attaches a nine-slice (null detaches it); while one is attached a
    // rooted wrapper object keeps it alive for the collector.
    void SetNineSlice(CNineSlice* nineSlice);
    // The attached nine-slice when its drawing is enabled, else null.
    CNineSlice* EnabledNineSlice() const;

    std::vector<TPE*> tpes;               // one per frame (kind 0), or the kind's page list
    std::vector<int32_t> ownedTextures;   // one id per frame; -1 marks a freed slot
    std::vector<std::unique_ptr<CPixelBuffer>> frameBitmaps;  // none until made
    const uint8_t* storedMasks = nullptr;  // into the data file
    std::unique_ptr<VectorSpriteData> vector;  // kinds 1 and 3
    std::vector<std::vector<uint8_t>> builtMasks;  // made at run time, one per frame
    uint32_t maskBuilds = 0;               // how often masks were built (read by tests)
    const char* name = nullptr;           // the table's text
    // Offsets of the blocks later work reads: the sequence, the nine-slice
    // and the vector or skeleton payload (0: none).
    uint32_t sequenceOffset = 0;
    uint32_t nineSliceOffset = 0;
    uint32_t payloadOffset = 0;
    CNineSlice* nineSlice = nullptr;
    CScriptObject* wrapper = nullptr;  // the collector's link to the nine-slice
    // The sprite's own sequence, rooted while the sprite holds it; made by
    // the sequences (SpriteSequenceHooks).
    CScriptObject* sequence = nullptr;
    // The skeleton of a skeleton sprite (owned; made and freed through the
    // skeleton hooks).
    CSkeletonAsset* skeleton = nullptr;
    int32_t bboxMode = 0;
    float bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t frameCount = 0;
    int32_t width = 1, height = 1;
    int32_t originX = 0, originY = 0;
    int32_t cullRadius = 0;
    uint32_t textureFormat = 6;
    int32_t ownedTpeCount = 0;
    int32_t index = 0;
    int32_t storedMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    int32_t kind = SPRITE_BITMAP;
    int32_t collisionKind = 1;
    bool fromDataFile = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool maskPerFrame = true;
    bool ownsTpes = false;
    bool masksBuilt = false;

private:
    int32_t FrameOf(float index) const;
    bool Enter(float index) const;
    bool Culled(float x, float y, float radius) const;
    // The frame's entry, or else its own texture id; false (reported) when
    // the frame's entry is missing.
    bool FrameSource(int32_t frame, const TPE** entry, int32_t* id) const;
    // A vector frame by the layout of the sprite's kind.
    void DrawVectorFrame(int32_t frame, float ox, float oy, float x, float y, float xs, float ys, float angle,
                         uint32_t colour, float alpha);
    // The frame drawn about the origin; false when the texture draw failed.
    bool DrawFrameExt(int32_t frame, float ox, float oy, float x, float y, float xs, float ys, float radians,
                      uint32_t colour, float alpha);
};

// Distance from the origin to the farthest frame corner, rounded up.
int32_t Sprite_CullRadius(int32_t width, int32_t height, int32_t originX, int32_t originY);
// Whether the sprite is drawn from vector shapes (either layout).
inline bool Sprite_IsVector(const CSprite* s) { return s->kind == SPRITE_VECTOR || s->kind == SPRITE_VECTOR2; }

// --- The table ------------------------------------------------------------------------------

int32_t Sprite_Count();
// Null for an index outside the table or an empty slot.
CSprite* Sprite_Get(int32_t index);
// The slot array (for reference checks), Sprite_Count() entries.
const void* const* Sprite_Slots();
// "<undefined>" for an invalid index or an empty slot.
const char* Sprite_GetName(int32_t index);
int32_t Sprite_GetFrameCount(int32_t index);
// The index of a name, or -1.
int32_t Sprite_Find(const char* name);
// Deletes every sprite, both arrays and the name map.
void Sprite_FreeAll();
// The start-up step: every sprite that owns its frames gets its textures and
// page entries made anew, in table order.
void Sprite_InitTextures();

// The SPRT chunk; false (with the failure text) when the chunk is damaged.
struct WadChunk;
bool SPRT_Load(const WadChunk& chunk);

// The nine-slice block at the sprite's nine-slice offset, attached; false
// (the load failed naming the sprite) when the block runs past the file.
bool Sprite_LoadNineSlice(CSprite* sprite, uint32_t index, const char* name);

// The frame's mask over the sprite's box: a built one, else a stored one, or
// null when the sprite has neither.
const uint8_t* Sprite_FrameMask(const CSprite& sprite, int32_t frame);

// --- Frames and culling -----------------------------------------------------------------------

// a wrapped into [0, n) (single precision) unless n <= 0 or it is already inside.
float Sprite_WrapFrameIndex(float a, float n);
// The sphere against the clip planes of the current view; with transform set
// the centre and radius go through the world matrix first.
bool View_IsSphereVisible(float x, float y, float z, float radius, bool transform);
