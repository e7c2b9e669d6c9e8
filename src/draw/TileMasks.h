// The precise tests of one tilemap tile: whether a rectangle, an ellipse, a
// line or an instance's posed mask meets a set bit of the tile's mask. A
// tile is placed by two quads: where it lies in the room and which pixels
// of the tile set's image it shows (turned by its mirror, flip and rotate
// bits). A tile without a mask counts as set everywhere. Main thread only.
#pragma once

#include <cstdint>

class CSprite;
struct MaskPose;

struct TileQuad {
    // Corners 0..3 clockwise from the top left: the room quad's are the
    // tile's room rectangle, the mask quad's the image pixels they show.
    double roomX[4], roomY[4];
    double maskX[4], maskY[4];
};

// The image corners of tile `tile` of a set with `columns` tiles to a row,
// turned by the cell word's mirror, flip and rotate bits.
void Tilemap_TileCorners(uint32_t cell, int32_t tile, int32_t columns, int32_t tileWidth, int32_t tileHeight,
                         double x[4], double y[4]);
// The image pixel a point shows whose place inside its cell is (fx, fy)
// (each in [0, 1)): mapped between the turned corners, rounded (ties to
// even) and kept inside the tile's part of the image.
void Tilemap_TilePixel(uint32_t cell, int32_t tile, int32_t columns, int32_t tileWidth, int32_t tileHeight, double fx,
                       double fy, double* px, double* py);
// The room quad of a tile whose top left corner is at (left, top).
void TileQuad_SetRoom(TileQuad* quad, double left, double top, double width, double height);

// A room point mapped into the tile's image (unrounded).
void TileQuad_Map(const TileQuad& quad, double px, double py, double* tx, double* ty);

// The sprite's mask bit at whole sprite pixel (x, y): true without a mask,
// false outside the sprite's box.
bool Sprite_MaskPixelSet(const CSprite& sprite, double x, double y, const uint8_t* mask);

// Rectangles and ellipse boxes come ordered (left <= right, top <= bottom);
// lines with x1 <= x2.
bool Tilemap_TileMaskHitsRect(const CSprite& tiles, const uint8_t* mask, const TileQuad& quad, const double rect[4]);
bool Tilemap_TileMaskHitsEllipse(const CSprite& tiles, const uint8_t* mask, const TileQuad& quad,
                                 const double box[4]);
// The tile's room rectangle against a line walked in whole steps along its
// longer direction.
bool Tilemap_LineHitsRect(const TileQuad& quad, double x1, double y1, double x2, double y2);
bool Tilemap_LineHitsTileMask(const CSprite& tiles, const uint8_t* mask, const TileQuad& quad, double x1, double y1,
                              double x2, double y2);
// The instance's frame at its pose against the tile's mask.
bool Sprite_MaskHitsInstanceMask(const MaskPose& pose, const TileQuad& quad, const uint8_t* tileMask,
                                 const CSprite& tiles);
