/*
 * Turns sprite directives into descriptions, packs their frames onto texture pages and writes the
 * SPRT chunk. Parsing appends to the sprite list, and directives such as frame, row or mask act on
 * the last sprite in it. Sprites_PackFrames then gives each sprite its page entry indexes, while
 * Sprites_WriteChunk takes the file offsets of those entries, so they have to be placed before the
 * chunk is written. An entry's layout follows from its kind and version, and the slots for the
 * sequence and nine-slice blocks are patched once those blocks are reached.
 */
#include "builder/SpriteWriter.h"

#include "builder/ByteWriter.h"
#include "builder/GameBuilder.h"
#include "builder/TexturePacker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Fourteen words, 56 bytes, the same for all kinds. What comes next starts at entry offset 56, and
// the fixed slots 76 and 80 patched further down count on this length.
void Header(std::vector<uint8_t>* out, const GameSpriteDesc& s, uint32_t nameAt)
{
    const int32_t fields[] = {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop};
    Bytes_Put(out, nameAt);
    for (int32_t f : fields) Bytes_Put(out, static_cast<uint32_t>(f));
    Bytes_Put(out, s.transparent);
    Bytes_Put(out, s.smooth);
    Bytes_Put(out, s.preload);
    Bytes_Put(out, static_cast<uint32_t>(s.bboxMode));
    Bytes_Put(out, static_cast<uint32_t>(s.collisionKind));
    Bytes_Put(out, static_cast<uint32_t>(s.originX));
    Bytes_Put(out, static_cast<uint32_t>(s.originY));
}

// Starts at entry offset 56 with a marker where a version 0 entry has its frame count or a zero.
// Five words fill 56 to 75, so the sequence slot falls on 76 (from version 2) and the nine-slice
// slot on 80 (from version 3). Both start as 0 and stay so unless a block is written.
void VersionBlock(std::vector<uint8_t>* out, const GameSpriteDesc& s)
{
    Bytes_Put(out, 0xFFFFFFFFu);
    Bytes_Put(out, static_cast<uint32_t>(s.version));
    Bytes_Put(out, static_cast<uint32_t>(s.kind));
    Bytes_Put(out, Bytes_FloatBits(s.playbackSpeed));
    Bytes_Put(out, static_cast<uint32_t>(s.playbackSpeedType));
    if (s.version >= 2) Bytes_Put(out, 0);  // no sequence
    if (s.version >= 3) Bytes_Put(out, 0);  // the nine-slice block, once written
}

// Gives 0 for a sprite or frame that has no page entry offset, so a short table yields empty
// references and not a read past its end.
uint32_t TpeAt(const std::vector<std::vector<uint32_t>>& tpeAt, size_t sprite, size_t frame)
{
    if (sprite >= tpeAt.size() || frame >= tpeAt[sprite].size()) return 0;
    return tpeAt[sprite][frame];
}

// The version word, the page entry list when the version has one, the data.
void VectorPayload(std::vector<uint8_t>* out, const GameSpriteDesc& s, const std::vector<uint32_t>& tpes,
                   BuiltSpriteEntry* built)
{
    VersionBlock(out, s);
    Bytes_Put(out, s.vectorVersion);
    // Kind 1 has the page entry list from data version 8 on, kind 3 from version 1 on; below that
    // the data follows the version word directly.
    if (s.vectorVersion >= (s.kind == 1 ? 8u : 1u)) {
        Bytes_Put(out, static_cast<uint32_t>(tpes.size()));
        for (uint32_t t : tpes) Bytes_Put(out, t);
    }
    built->vectorAt = Bytes_Pos(out);
    // Ready-made bytes win over the described shapes, which are encoded only when vectorData is
    // empty.
    const std::vector<uint8_t> data = !s.vectorData.empty() ? s.vectorData
                                      : s.kind == 1         ? Vector_WriteFirst(s.vector)
                                                            : Vector_WriteSecond(s.vector);
    out->insert(out->end(), data.begin(), data.end());
    while (out->size() % 4) out->push_back(0);
}

// The page entry list, then the skeleton block.
void SkeletonPayload(std::vector<uint8_t>* out, const GameSpriteDesc& s, const std::vector<uint32_t>& tpes,
                     BuiltSpriteEntry* built)
{
    VersionBlock(out, s);
    Bytes_Put(out, static_cast<uint32_t>(tpes.size()));
    for (uint32_t t : tpes) Bytes_Put(out, t);
    built->vectorAt = Bytes_Pos(out);
    const std::vector<uint8_t> block = Skeleton_WriteBlock(*s.skeleton, tpes.size());
    out->insert(out->end(), block.begin(), block.end());
}

// The block: an unread word, then the sequence record.
void SequenceBlock(std::vector<uint8_t>* out, const GameSpriteDesc& s, BuiltSpriteEntry* built,
                   const SequenceTextWriter& text)
{
    // Below version 2 there is no slot to patch: in version 1 offset 76 holds the frame count,
    // which would be overwritten.
    if (s.version < 2 || !s.sequence) return;
    built->sequenceAt = Bytes_Pos(out);
    Bytes_Set(out, built->at + 76, built->sequenceAt);
    Bytes_Put(out, 0);
    Sequences_WriteRecord(out, *s.sequence, text);
}

// Writes the name first and the entry after it, so built->at is the aligned start of the header
// and not of the name. Vector and skeleton sprites return early and get no frame list, masks,
// nine-slice or sequence. A kind 2 sprite without a skeleton is written like an ordinary one.
void Entry(std::vector<uint8_t>* out, const GameSpriteDesc& s, const std::vector<uint32_t>& tpes,
           BuiltSpriteEntry* built, const SequenceTextWriter& text)
{
    const uint32_t count = static_cast<uint32_t>(s.frames.size());
    const uint32_t nameAt = Bytes_Pos(out);
    out->insert(out->end(), s.name.begin(), s.name.end());
    out->push_back(0);
    while (out->size() % 4) out->push_back(0);
    built->at = Bytes_Pos(out);
    Header(out, s, nameAt);
    if (s.kind == 1 || s.kind == 3) return VectorPayload(out, s, tpes, built);
    if (s.kind == 2 && s.skeleton) return SkeletonPayload(out, s, tpes, built);
    if (s.version > 0) {
        VersionBlock(out, s);
        built->framesAt = Bytes_Pos(out);
        Bytes_Put(out, count);
    } else if (s.countAfter) {
        // A zero takes the place of the count at offset 56 and the real count follows at 60;
        // framesAt points at the real one.
        Bytes_Put(out, 0);
        built->framesAt = Bytes_Pos(out);
        Bytes_Put(out, count);
    } else {
        built->framesAt = Bytes_Pos(out);
        Bytes_Put(out, count);
    }
    for (uint32_t f = 0; f < count; ++f) Bytes_Put(out, f < tpes.size() ? tpes[f] : 0);
    built->masksAt = Bytes_Pos(out);
    // The masks follow their count back to back, and only the end of the last one is padded. Two
    // masks of 3 bytes take 6 bytes and then 2 zeros.
    Bytes_Put(out, static_cast<uint32_t>(s.masks.size()));
    for (const std::vector<uint8_t>& mask : s.masks) out->insert(out->end(), mask.begin(), mask.end());
    while (out->size() % 4) out->push_back(0);
    if (s.version >= 3 && !s.nineSlice.empty()) {
        built->nineSliceAt = Bytes_Pos(out);
        // Offset 80 is the nine-slice slot only from version 3 on; in version 2 the frame count
        // stands there.
        Bytes_Set(out, built->at + 80, built->nineSliceAt);
        for (int32_t v : s.nineSlice) Bytes_Put(out, static_cast<uint32_t>(v));
    }
    SequenceBlock(out, s, built, text);
}

}  // namespace

// Reserves the offset list, writes the entries one by one and patches each offset as it becomes
// known. tpeAt is indexed by sprite and then by frame, with unused sprites counted, so its rows
// have to line up with sprites.
void Sprites_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameSpriteDesc>& sprites,
                        const std::vector<std::vector<uint32_t>>& tpeAt, std::vector<BuiltSpriteEntry>* entries,
                        const SequenceTextWriter& text)
{
    const size_t chunkAt = out->size();
    out->insert(out->end(), {'S', 'P', 'R', 'T', 0, 0, 0, 0});
    Bytes_Put(out, static_cast<uint32_t>(sprites.size()));
    const size_t listAt = out->size();
    out->resize(out->size() + 4 * sprites.size(), 0);
    entries->assign(sprites.size(), BuiltSpriteEntry());
    for (size_t i = 0; i < sprites.size(); ++i) {
        // The list slot stays 0, and the sprite still counts towards the numbering of those after
        // it.
        if (sprites[i].unused) continue;
        std::vector<uint32_t> tpes;
        const bool vector = sprites[i].kind == 1 || sprites[i].kind == 3 || sprites[i].skeleton.has_value();
        // Vector and skeleton sprites list the entries named in vectorEntries, the others one for
        // each frame.
        const size_t listed = vector ? sprites[i].vectorEntries.size() : sprites[i].frames.size();
        for (size_t f = 0; f < listed; ++f) tpes.push_back(TpeAt(tpeAt, i, f));
        Entry(out, sprites[i], tpes, &(*entries)[i], text);
        Bytes_Set(out, listAt + 4 * i, (*entries)[i].at);
    }
    // The 8 bytes taken off are the tag and the size word.
    Bytes_Set(out, chunkAt + 4, static_cast<uint32_t>(out->size() - chunkAt - 8));
}

bool Sprites_HaveFrames(const std::vector<GameSpriteDesc>& sprites)
{
    for (const GameSpriteDesc& s : sprites)
        if (!s.unused && !s.frames.empty()) return true;
    return false;
}

namespace {

// Adds the encoded image as a page of its own, with one entry that covers the sprite's full width
// and height. The page and entry indexes are read from the list sizes just before each push, so
// the order of these lines matters.
void AddImagePage(const GameSpriteDesc& s, GameDescription* game, std::vector<int32_t>* entries)
{
    GameTexturePageDesc page;
    page.data = s.pageImage;
    page.width = static_cast<int16_t>(s.width);
    page.height = static_cast<int16_t>(s.height);
    TPE e;
    e.w = e.cropWidth = e.untrimmedWidth = static_cast<int16_t>(s.width);
    e.h = e.cropHeight = e.untrimmedHeight = static_cast<int16_t>(s.height);
    e.texturePage = static_cast<int16_t>(game->texturePages.size());
    game->texturePages.push_back(std::move(page));
    entries->push_back(static_cast<int32_t>(game->pageEntries.size()));
    game->pageEntries.push_back(e);
}

}  // namespace

// Packs the frames of all sprites together and appends to entries one list per sprite, also for
// those without frames, so that list i belongs to sprite i. For that entries has to be empty at
// the start. All failures come before the game is changed.
bool Sprites_PackFrames(GameDescription* game, std::vector<std::vector<int32_t>>* entries, std::string* error)
{
    std::vector<PackFrame> frames;
    // Pages as small as the largest frame allows (at least 64), so that games stay small.
    int32_t side = 64;
    for (const GameSpriteDesc& s : game->sprites)
        while (side < s.width || side < s.height) side *= 2;
    std::vector<size_t> imageSprites;
    for (const GameSpriteDesc& s : game->sprites) {
        entries->emplace_back();
        // A sprite with its own image skips the packer, so the blank frame NewSprite gives it is
        // never packed. Its index is kept for the end, when its page is added.
        if (!s.pageImage.empty()) {
            imageSprites.push_back(entries->size() - 1);
            continue;
        }
        for (const std::vector<uint32_t>& pixels : s.frames) {
            if (pixels.size() != static_cast<size_t>(s.width) * static_cast<size_t>(s.height)) {
                *error = "a frame of " + s.name + " is not W x H pixels";
                return false;
            }
            PackFrame f{s.width, s.height, std::vector<uint8_t>(pixels.size() * 4)};
            memcpy(f.rgba.data(), pixels.data(), f.rgba.size());  // 0xAABBGGRR words are R, G, B, A bytes
            // For now this is the frame's index among the packed frames; it becomes an index into
            // the game's page entries once first is added below.
            entries->back().push_back(static_cast<int32_t>(frames.size()));
            frames.push_back(std::move(f));
        }
    }
    PackResult packed;
    if (!TexturePacker_Pack(frames, side, game->trimSpriteFrames, &packed)) {
        *error = "a sprite frame does not fit on a texture page";
        return false;
    }
    const int32_t first = TexturePacker_AddToGame(packed, false, game);
    for (std::vector<int32_t>& sprite : *entries)
        for (int32_t& e : sprite) e += first;
    // Has to follow the shift above: AddImagePage stores final indexes, and adding first to them
    // as well would make them point at wrong entries.
    for (size_t i : imageSprites) AddImagePage(game->sprites[i], game, &(*entries)[i]);
    return true;
}

namespace {

// Returns the number after "key=" or the fallback for any other word. NewSprite runs each word
// through all keys with the current value as fallback, so a word changes only the field it names.
// The '=' is part of the comparison, which keeps a short key from matching a longer one. Base 0
// reads "0x10" as 16, but also "010" as 8.
int64_t Value(const std::string& word, const std::string& key, int64_t fallback)
{
    if (word.compare(0, key.size() + 1, key + "=") != 0) return fallback;
    return strtoll(word.c_str() + key.size() + 1, nullptr, 0);
}

// playback=FRAMES and playback-type=N: only the version block holds them,
// so a sprite that sets either gets one.
void PlaybackKey(const std::string& word, GameSpriteDesc* s)
{
    // The '=' in "playback=" keeps it from matching "playback-type=". The numbers 9 and 14 below
    // are the lengths of the two prefixes.
    const bool speed = word.rfind("playback=", 0) == 0, type = word.rfind("playback-type=", 0) == 0;
    if (speed) s->playbackSpeed = strtof(word.c_str() + 9, nullptr);
    if (type) s->playbackSpeedType = static_cast<int32_t>(strtol(word.c_str() + 14, nullptr, 0));
    if ((speed || type) && s->version == 0) s->version = 1;
}

bool ReadImage(const std::string& path, GameSpriteDesc* s, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    s->pageImage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as no bytes, so a missing and an empty file end in the
    // same error.
    if (s->pageImage.empty()) return *error = "sprite image " + path + " cannot be read", false;
    return true;
}

// Collects all keys first and builds frames and masks after the loop, so frames=2 and colour=...
// may come in either order. The sprite is appended only once everything is checked.
bool NewSprite(const std::vector<std::string>& w, std::vector<GameSpriteDesc>* sprites, std::string* error)
{
    if (w.size() < 4) return *error = "sprite needs NAME W H", false;
    GameSpriteDesc s;
    s.name = w[1];
    s.width = static_cast<int32_t>(strtol(w[2].c_str(), nullptr, 0));
    s.height = static_cast<int32_t>(strtol(w[3].c_str(), nullptr, 0));
    int64_t frames = 0, colour = 0xFFFFFFFF, masks = 0;
    for (size_t i = 4; i < w.size(); ++i) {
        s.originX = static_cast<int32_t>(Value(w[i], "ox", s.originX));
        s.originY = static_cast<int32_t>(Value(w[i], "oy", s.originY));
        s.version = static_cast<int32_t>(Value(w[i], "version", s.version));
        s.kind = static_cast<int32_t>(Value(w[i], "kind", s.kind));
        frames = Value(w[i], "frames", frames);
        colour = Value(w[i], "colour", colour);
        masks = Value(w[i], "masks", masks);
        s.collisionKind = static_cast<int32_t>(Value(w[i], "collision", s.collisionKind));
        PlaybackKey(w[i], &s);
        if (w[i].rfind("image=", 0) == 0 && !ReadImage(w[i].substr(6), &s, error)) return false;
    }
    if (s.width < 1 || s.height < 1) return *error = "sprite " + s.name + ": size below 1", false;
    // The right and bottom edges are inclusive: a width of 16 gives bboxRight 15.
    s.bboxRight = s.width - 1;
    s.bboxBottom = s.height - 1;
    const size_t pixels = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    // An image sprite gets exactly one frame whatever frames= says. Its pixels are only a
    // placeholder, but the count written to the entry comes from it.
    if (!s.pageImage.empty()) frames = 1;
    s.frames.assign(static_cast<size_t>(frames), std::vector<uint32_t>(pixels, static_cast<uint32_t>(colour)));
    // One bit per pixel, with each row rounded up to whole bytes: width 9 and height 4 take 2 * 4
    // = 8 bytes. The 0xFF fill makes every pixel solid.
    const size_t maskBytes = static_cast<size_t>((s.width + 7) / 8) * static_cast<size_t>(s.height);
    s.masks.assign(static_cast<size_t>(masks), std::vector<uint8_t>(maskBytes, 0xFF));
    sprites->push_back(std::move(s));
    return true;
}

// Adds one whole frame, given as W x H colour words in row order after the directive, behind the
// frames the sprite already has.
bool Frame(const std::vector<std::string>& w, std::vector<GameSpriteDesc>* sprites, std::string* error)
{
    if (sprites->empty()) return *error = "frame before any sprite", false;
    GameSpriteDesc& s = sprites->back();
    const size_t pixels = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    if (w.size() - 1 != pixels) return *error = "frame of " + s.name + " needs W x H pixels", false;
    std::vector<uint32_t> frame;
    for (size_t i = 1; i < w.size(); ++i) frame.push_back(static_cast<uint32_t>(strtoull(w[i].c_str(), nullptr, 0)));
    s.frames.push_back(std::move(frame));
    return true;
}

// The palette of drawn rows: a few plain colours (0xAABBGGRR).
bool PaletteColour(char c, uint32_t* colour)
{
    static const std::pair<char, uint32_t> kPalette[] = {
        {'.', 0x00000000u}, {'k', 0xFF000000u}, {'w', 0xFFFFFFFFu}, {'l', 0xFFC0C0C0u}, {'d', 0xFF505050u},
        {'r', 0xFF3030E0u}, {'o', 0xFF2090F0u}, {'y', 0xFF40E0F0u}, {'g', 0xFF40C040u}, {'c', 0xFFE0D040u},
        {'b', 0xFFE06030u}, {'n', 0xFF602010u}, {'p', 0xFFC040C0u}};
    // 'r' is 0xFF3030E0: alpha FF, blue 30, green 30, red E0. A character outside the table leaves
    // *colour unset, so callers have to check the result.
    for (const auto& [key, value] : kPalette)
        if (key == c) return *colour = value, true;
    return false;
}

// Builds frames row by row from the top. A frame stays open until it holds W x H pixels, and the
// next row then starts a new one: for a sprite of 8 x 2 the third row opens the second frame.
// Sprites_PackFrames refuses a frame left incomplete.
bool Row(const std::vector<std::string>& w, std::vector<GameSpriteDesc>* sprites, std::string* error)
{
    if (sprites->empty()) return *error = "row before any sprite", false;
    GameSpriteDesc& s = sprites->back();
    const size_t pixels = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    if (w.size() != 2 || w[1].size() != static_cast<size_t>(s.width))
        return *error = "a row of " + s.name + " needs W characters", false;
    if (s.frames.empty() || s.frames.back().size() == pixels) s.frames.emplace_back();
    for (const char c : w[1]) {
        uint32_t colour;
        if (!PaletteColour(c, &colour)) return *error = std::string("no colour for '") + c + "' in a row", false;
        s.frames.back().push_back(colour);
    }
    return true;
}

// A drawn mask row: a new mask once the last is whole.
bool MaskRow(const std::vector<std::string>& w, std::vector<GameSpriteDesc>* sprites, std::string* error)
{
    if (sprites->empty()) return *error = "mask before any sprite", false;
    GameSpriteDesc& s = sprites->back();
    if (w.size() != 2 || w[1].size() != static_cast<size_t>(s.width) ||
        w[1].find_first_not_of("#.") != std::string::npos)
        return *error = "a mask row of " + s.name + " needs W characters of # and .", false;
    const size_t rowBytes = static_cast<size_t>((s.width + 7) / 8);
    // Whole means rowBytes times height: at 10 x 8 a row takes 2 bytes and a mask 16, so the ninth
    // row opens a second mask. This also applies after masks made by masks=N.
    if (s.masks.empty() || s.masks.back().size() == rowBytes * static_cast<size_t>(s.height)) s.masks.emplace_back();
    const std::vector<uint8_t> row = SpriteMask_FromRows({w[1]});
    s.masks.back().insert(s.masks.back().end(), row.begin(), row.end());
    return true;
}

// Takes ten values after the directive and stores them in the order given, which is the order
// Entry writes them in. A second nineslice replaces the first. The version is raised to at least
// 3, as lower ones have no slot for the block.
bool NineSliceBlock(const std::vector<std::string>& w, std::vector<GameSpriteDesc>* sprites, std::string* error)
{
    if (sprites->empty()) return *error = "nineslice before any sprite", false;
    if (w.size() != 11) return *error = "nineslice needs L T R B ENABLED and five tile modes", false;
    GameSpriteDesc& s = sprites->back();
    s.nineSlice.clear();
    for (size_t i = 1; i < w.size(); ++i) s.nineSlice.push_back(static_cast<int32_t>(strtol(w[i].c_str(), nullptr, 0)));
    s.version = std::max(s.version, 3);
    return true;
}

// Reads the leading number and gives 0 for text without one; the integer casts below drop any
// fraction.
float Number(const std::string& word) { return strtof(word.c_str(), nullptr); }

// sprite-sequence, sprite-message and sprite-frame-info.
bool SequenceDirective(const std::vector<std::string>& w, std::vector<GameSpriteDesc>* sprites, std::string* error)
{
    if (sprites->empty()) return *error = w[0] + " before any sprite", false;
    GameSpriteDesc& s = sprites->back();
    if (w[0] == "sprite-sequence") {
        if (w.size() != 5) return *error = "sprite-sequence needs SPEED TYPE OX OY", false;
        // Starts from an empty sequence, so repeating sprite-sequence drops the messages and
        // keyframes collected before.
        s.sequence.emplace();
        // Counts the frames present at this moment, so the sprite's frame and row directives have
        // to come first; frames added later do not lengthen the sequence.
        s.sequence->length = static_cast<float>(s.frames.size());
        s.sequence->playbackSpeed = Number(w[1]);
        s.sequence->playbackSpeedType = static_cast<int32_t>(Number(w[2]));
        s.sequence->xorigin = static_cast<int32_t>(Number(w[3]));
        s.sequence->yorigin = static_cast<int32_t>(Number(w[4]));
        // Version 2 is the first with a sequence slot; a higher version, say from nineslice, is
        // kept.
        s.version = std::max(s.version, 2);
        return true;
    }
    if (!s.sequence) return *error = w[0] + " before sprite-sequence", false;
    if (w[0] == "sprite-message") {
        if (w.size() < 2) return *error = "sprite-message needs FRAME", false;
        // All words after FRAME become the messages of that one key; with none the list is empty.
        s.sequence->messages.emplace_back(Number(w[1]), std::vector<std::string>(w.begin() + 2, w.end()));
        return true;
    }
    if (w.size() != 4) return *error = "sprite-frame-info needs FRAME DURATION IMAGE", false;
    std::vector<GameSequenceTrackDesc>& tracks = s.sequence->tracks;
    // All sprite-frame-info lines of a sprite share this one track, made at the first of them, and
    // each adds a keyframe in the order given.
    if (tracks.empty()) tracks.push_back({.model = "VXSpriteFramesTrack"});
    tracks[0].keyframes.push_back(
        {Number(w[1]), Number(w[2]), false, {{{0u, static_cast<uint32_t>(strtol(w[3].c_str(), nullptr, 0))}}}});
    return true;
}

}  // namespace

// Packs each row on its own, leftmost pixel in the highest bit, and starts the next row on a fresh
// byte. "#..#" gives 0x90, and a row of ten with '#' first and last gives 0x80 0x40. Any character
// but '#' leaves its bit clear.
std::vector<uint8_t> SpriteMask_FromRows(const std::vector<std::string>& rows)
{
    std::vector<uint8_t> bytes;
    for (const std::string& row : rows) {
        const size_t at = bytes.size();
        bytes.resize(at + (row.size() + 7) / 8, 0);
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x] == '#') bytes[at + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
    return bytes;
}

// Sends the first word to its handler; w may not be empty. When no name matches, handled is
// cleared and false returned with error untouched, so a caller has to look at handled before it
// treats false as a failure.
bool Sprites_ParseDirective(const std::vector<std::string>& w, std::vector<GameSpriteDesc>* sprites, bool* handled,
                            std::string* error)
{
    *handled = true;
    if (w[0] == "sprite") return NewSprite(w, sprites, error);
    if (w[0] == "frame") return Frame(w, sprites, error);
    if (w[0] == "row") return Row(w, sprites, error);
    if (w[0] == "mask") return MaskRow(w, sprites, error);
    if (w[0] == "nineslice") return NineSliceBlock(w, sprites, error);
    if (w[0].starts_with("sprite-")) return SequenceDirective(w, sprites, error);
    if (w[0] == "unused-sprite") {
        // The blank sprite holds a number in the list. Sprites_WriteChunk gives it offset 0 and no
        // entry.
        sprites->push_back(GameSpriteDesc());
        sprites->back().unused = true;
        return true;
    }
    *handled = false;
    return false;
}
