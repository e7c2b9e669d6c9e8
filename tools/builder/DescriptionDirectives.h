// Directives of the text description beyond the core ones in
// Description.cpp: sounds and audio groups, and the views and layers of a
// room. Each parser says whether the line was its own (handled) and fails
// with error set when the line is wrong.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct GameDescription;

// A directive's whole number (decimal, 0x hexadecimal or 0 octal), cut to
// 32 bits.
inline int32_t Description_Int(const std::string& text)
{
    return static_cast<int32_t>(strtoll(text.c_str(), nullptr, 0));
}

// The kinds of asset a description's words may name.
enum class DescriptionAsset { Object, Sprite, Room, Sequence, Font, Tileset, ParticleSystem, AudioGroup };

// An asset reference: a whole number (in Description_Int's notation) is the
// index as given; any other word names an asset of the kind declared on an
// earlier line. False, with error naming the word, when it names none.
bool Description_Reference(const GameDescription& game, DescriptionAsset kind, const std::string& text, int32_t* index,
                           std::string* error);

// KEY=VALUE words from `from` on: the key and its text (a lone key is "1").
std::vector<std::pair<std::string, std::string>> Description_Keys(const std::vector<std::string>& words, size_t from);

// Reads a file named by a description; relative names count from `folder`
// (empty: the working directory). False (error set) when it cannot.
bool Description_ReadFile(const std::string& folder, const std::string& name, std::vector<uint8_t>* bytes,
                          std::string* error);

//   sound NAME KIND [KEY=VALUE...]  a SOND entry; keys: group, index (of its
//                                 AUDO entry; -1 for a streamed sound), gain,
//                                 pitch, duration, flags, file (a streamed
//                                 sound's file, read from the folder and
//                                 written beside the game)
//   unused-sound                  an empty SOND slot
//   audio-group NAME [FILE]       an AGRP entry
//   audio-data FILE               an AUDO entry: the file's bytes
bool Sounds_ParseDirective(const std::vector<std::string>& words, const std::string& folder, GameDescription* game,
                           bool* handled, std::string* error);

//   view [KEY=VALUE...]           a view of the last room, which then has
//                                 views enabled; keys: x, y, w, h, px, py,
//                                 pw, ph, hborder, vborder, hspeed, vspeed,
//                                 object (followed), visible, angle (of its
//                                 camera, in degrees)
//   layer NAME ID [KEY=VALUE...]  a layer of the last room; keys: type
//                                 (1 background, 2 instances, 3 assets, 4 tiles), depth, x, y,
//                                 hspeed, vspeed, visible, instances (ids
//                                 joined by commas), effect (its effect's
//                                 name), effect-enabled (0 or 1)
//   layer-property KIND NAME VALUE  a property of the last layer's effect:
//                                 KIND 0 a number, 1 a colour "#AARRGGBB",
//                                 2 a text (a sprite's name)
//   layer-sprite NAME SPRITE X Y [KEY=VALUE...]  a sprite element of the last
//                                 layer; keys: xscale, yscale, colour
//                                 (0xAABBGGRR), angle, speed, index
//   layer-sequence NAME SEQUENCE X Y [KEY=VALUE...]  a sequence element,
//                                 keys as layer-sprite's (index: the head)
//   layer-background SPRITE [KEY=VALUE...]  the background of the last
//                                 layer (type=1), SPRITE -1 for a plain
//                                 colour; keys: visible, foreground, htiled,
//                                 vtiled, stretch (0 or 1), colour
//                                 (0xAABBGGRR), index, speed
//   layer-text NAME FONT X Y [KEY=VALUE...] text TEXT...  a text element of
//                                 the last layer (type=3); keys: xscale,
//                                 yscale, angle, colour (0xAABBGGRR),
//                                 xorigin, yorigin, align (horizontal in the
//                                 low byte, vertical in the next),
//                                 charspacing, linespacing, framew, frameh,
//                                 wrap
bool Rooms_ParseDirective(const std::vector<std::string>& words, GameDescription* game, bool* handled,
                          std::string* error);

//   tileset NAME SPRITE TW TH [KEY=VALUE...]  a BGND entry (version 2) whose
//                                 tiles SPRITE's image holds side by side,
//                                 and whose masks and mask kind collision
//                                 tests read; keys: frames (per tile,
//                                 default 1), tiles (count), columns,
//                                 length (of a frame, in microseconds),
//                                 sepx, sepy (pixels around each tile),
//                                 image (1: drawn from SPRITE's first frame)
//   tile-frames F...              the last tile set's animation table, tile
//                                 by tile (the frame each shows; 0 none)
//   layer-tiles TILESET COLUMNS ROWS  the cells' size and tile set of the
//                                 last layer (type=4)
//   tile-row CELL...              a row of its cells: a tile index, then any
//                                 of m (mirror), f (flip), r (rotate)
//   extension NAME FOLDER VERSION  an EXTN entry
//   extension-file NAME [init=F] [final=F]  a file of the last extension
//   extension-function NAME EXTERNAL ID [kind=K] [returns=T] [args=T,T,...]
//                                 a function of the last file (types: 1 text,
//                                 2 real; kind 12 the plain export)
//   extension-option NAME KIND [TEXT]  an option of the last extension (the
//                                 text is written in base64)
bool Extensions_ParseDirective(const std::vector<std::string>& words, GameDescription* game, bool* handled,
                               std::string* error);

bool Tilemaps_ParseDirective(const std::vector<std::string>& words, GameDescription* game, bool* handled,
                             std::string* error);

//   path NAME [KEY=VALUE...]      a PATH entry; keys: smooth (a curve through
//                                 the midpoints), closed (default 0),
//                                 precision (default 4)
//   path-point X Y [SPEED]        a point of the last path (speed 100 unless
//                                 given)
bool Paths_ParseDirective(const std::vector<std::string>& words, GameDescription* game, bool* handled,
                          std::string* error);

//   effect NAME FILE              a FEDS entry: the effect's name and its
//                                 JSON description, read from the file
bool Effects_ParseDirective(const std::vector<std::string>& words, const std::string& folder, GameDescription* game,
                            bool* handled, std::string* error);

// sequence-track and sequence-key: see SequenceDirectives.cpp.
bool SequenceTracks_ParseDirective(const std::vector<std::string>& words, GameDescription* game, bool* handled,
                                   std::string* error);

// particle-template, particle-system and layer-particle: see ParticleDirectives.cpp.
bool Particles_ParseDirective(const std::vector<std::string>& words, GameDescription* game, bool* handled,
                              std::string* error);

//   ui-layer NAME [KEY=VALUE...]  a UI layer (UILR); keys: mode (1 GUI,
//                                 2 view), visible, and the style keys
//                                 flex-direction, justify, align-items,
//                                 align-content, wrap, gap-row, gap-column,
//                                 padding, direction (enum numbers)
//   ui-container [KEY=VALUE...]   a container; depth (0: a child of the
//                                 layer, 1: of the last container at depth
//                                 0, ...), width, height, min-/max-width
//                                 and -height, left, right, top, bottom
//                                 (points, "N%" or auto), grow, shrink,
//                                 clip, position-type, align-self, margin
//                                 and the style keys
//   ui-sprite SPRITE [KEY=VALUE...]  elements, with depth as above; keys: x,
//   ui-instance OBJECT [...]      y, xscale, yscale, angle, colour
//   ui-sequence SEQUENCE [...]    (0xAABBGGRR), index, speed, name, anchor,
//   ui-text FONT [...] text TEXT  stretch-w, stretch-h, tile-h, tile-v,
//                                 keep-aspect, flex-visible; text also
//                                 framew, frameh, wrap
bool UILayers_ParseDirective(const std::vector<std::string>& words, GameDescription* game, bool* handled,
                             std::string* error);
