// The builder's sprites: one SPRT entry per description, in the old form or
// with a version block (1 to 3), with stored masks and empty slots. Frames
// are given as pixels (row by row, 0xAABBGGRR); the texture writer packs
// them onto pages and hands back where each frame's page entry lies.
#pragma once

#include "builder/SequenceWriter.h"
#include "builder/SkeletonWriter.h"
#include "builder/VectorWriter.h"

#include <cstdint>
#include <string>
#include <vector>

struct GameSpriteDesc {
    bool unused = false;  // an empty slot (entry offset 0)
    std::string name;
    int32_t width = 1, height = 1;
    int32_t originX = 0, originY = 0;
    // The box as kept (left, top, right, bottom, inclusive); stored as left,
    // right, bottom, top.
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0, collisionKind = 1;
    // 0: the old form (frame count at 56; with countAfter, 0 at 56 and the
    // count in the next word). 1 to 3: a version block.
    int32_t version = 0;
    bool countAfter = false;
    int32_t kind = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    std::vector<std::vector<uint32_t>> frames;  // width x height pixels each
    std::vector<std::vector<uint8_t>> masks;    // stored masks as bytes
    // With image=FILE: the encoded file (PNG, JPEG, GIF, qoif) is a texture
    // page of its own, as it is, and the one frame covers it whole.
    std::vector<uint8_t> pageImage;
    // Kinds 1 and 3: the vector data version word, the page entries listed
    // before the data (indices into the game's page entries; written when
    // the version has the list) and the data: vectorData as given, else
    // `vector` written in the kind's layout.
    uint32_t vectorVersion = 0;
    std::vector<int32_t> vectorEntries;
    std::vector<uint8_t> vectorData;
    VectorDesc vector;
    // The nine-slice block (left, top, right, bottom, enabled, five tile
    // modes), written after the entry when the version block has its offset
    // (version 3); empty: none.
    std::vector<int32_t> nineSlice;
    // The sprite's own sequence, written after the entry (bitmap sprites)
    // when the version block has its offset (version 2 or more).
    std::optional<GameSequenceDesc> sequence;
    // Kind 2: the skeleton; its pages' entries go to vectorEntries.
    std::optional<SkeletonSpriteDesc> skeleton;
};

// Where each part of one entry was written (file offsets), for tests that
// damage a field.
struct BuiltSpriteEntry {
    uint32_t at = 0;          // the entry header (0: empty slot)
    uint32_t framesAt = 0;    // the frame count word
    uint32_t masksAt = 0;     // the mask count word
    uint32_t vectorAt = 0;     // the vector data (kinds 1 and 3)
    uint32_t nineSliceAt = 0;  // the nine-slice block (0: none)
    uint32_t sequenceAt = 0;   // the sequence block (0: none)
};

// Appends the SPRT chunk to `out` (file offsets count from out's start).
// tpeAt[i][f] is the file offset of sprite i's frame f page entry (0: none;
// missing rows or columns count as 0); the sequences' texts go through text.
void Sprites_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameSpriteDesc>& sprites,
                        const std::vector<std::vector<uint32_t>>& tpeAt, std::vector<BuiltSpriteEntry>* entries,
                        const SequenceTextWriter& text);

struct GameDescription;
bool Sprites_HaveFrames(const std::vector<GameSpriteDesc>& sprites);
// Packs every sprite's frames onto new pages of the game (see
// GameDescription::trimSpriteFrames); entries[i][f] is the index in the
// game's page entries of sprite i's frame f. False (error set) when a frame
// does not fit on a page.
bool Sprites_PackFrames(GameDescription* game, std::vector<std::vector<int32_t>>* entries, std::string* error);

// Stored mask bytes from rows over the sprite's box, one character a pixel
// ('#' set, anything else clear), the most significant bit first.
std::vector<uint8_t> SpriteMask_FromRows(const std::vector<std::string>& rows);

// A description directive for sprites:
//   sprite NAME W H [KEY=VALUE...]   keys: ox, oy, version, kind, frames
//                                    (count of solid frames), colour (0xAABBGGRR
//                                    of every frame), masks (count of full masks),
//                                    collision (1 precise, 2 rotated rectangle,
//                                    other values the box alone)
//   frame PIXEL...                   a frame of the last sprite, W x H pixel words
//   row CHARS                        a row of W pixels of the last sprite's frame
//                                    being drawn (a new frame once the last is
//                                    whole), one character a pixel: . clear,
//                                    k black, w white, l light and d dark grey,
//                                    r red, o orange, y yellow, g green, c cyan,
//                                    b blue, n navy, p purple
//   mask CHARS                       a row of W mask pixels of the last sprite
//                                    (# set, . clear), a new mask once the last
//                                    is whole
//   nineslice L T R B ENABLED M0 M1 M2 M3 M4  the last sprite's nine-slice
//                                    block (its version block becomes version 3)
//   sprite-sequence SPEED TYPE OX OY  the last sprite's own sequence (its
//                                    version block becomes version 2 at least)
//   sprite-message FRAME TEXT...     a broadcast-message keyframe of it
//   sprite-frame-info FRAME DURATION IMAGE  a keyframe of its sprite-frames track
//   unused-sprite                    an empty slot
// False when the line is no sprite directive (handled is then false) or is wrong.
bool Sprites_ParseDirective(const std::vector<std::string>& words, std::vector<GameSpriteDesc>* sprites,
                            bool* handled, std::string* error);
