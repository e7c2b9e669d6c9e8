// The view and layer directives of the text description (see
// DescriptionDirectives.h).
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Returns the float's bit pattern, so that floats can sit in word lists beside integers: "1" gives
// 0x3F800000.
uint32_t FloatBits(const std::string& text)
{
    const float f = strtof(text.c_str(), nullptr);
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Room directives apply to the newest room. The pointer leads into game->rooms, so it holds until
// that vector grows; null means *error has been set.
GameRoomDesc* LastRoom(GameDescription* game, const std::string& directive, std::string* error)
{
    if (game->rooms.empty() || game->rooms.back().unused) {
        *error = "'" + directive + "' needs a room before it";
        return nullptr;
    }
    return &game->rooms.back();
}

bool View(const std::vector<std::string>& w, const GameDescription& game, GameRoomDesc* room, std::string* error)
{
    GameViewDesc v;
    // Runs parallel to names below: the position of a key there selects the member here, so "pw"
    // at 6 sets portWidth. A new entry must go into both at the same place.
    int32_t GameViewDesc::*const fields[] = {&GameViewDesc::x,          &GameViewDesc::y,          &GameViewDesc::width,
                                             &GameViewDesc::height,     &GameViewDesc::portX,      &GameViewDesc::portY,
                                             &GameViewDesc::portWidth,  &GameViewDesc::portHeight, &GameViewDesc::hborder,
                                             &GameViewDesc::vborder,    &GameViewDesc::hspeed,     &GameViewDesc::vspeed,
                                             &GameViewDesc::object};
    const char* names[] = {"x", "y", "w", "h", "px", "py", "pw", "ph", "hborder", "vborder", "hspeed", "vspeed", "object"};
    for (const auto& [key, text] : Description_Keys(w, 1)) {
        size_t k = 0;
        while (k < std::size(names) && key != names[k]) ++k;
        // Tested before the general case because the value is an asset reference, not a plain
        // integer, although "object" is found in names too.
        if (key == "object") {
            if (!Description_Reference(game, DescriptionAsset::Object, text, &v.object, error)) return false;
        } else if (k < std::size(names)) v.*fields[k] = Description_Int(text);
        else if (key == "visible") v.visible = Description_Int(text) != 0;
        else if (key == "angle") v.angle = strtof(text.c_str(), nullptr);
        else return *error = "unknown view key '" + key + "'", false;
    }
    // One view is enough to turn views on for the room. Both changes wait until the keys have
    // parsed, so a failed directive adds nothing.
    room->viewsEnabled = true;
    room->views.push_back(v);
    return true;
}

// Builds the layer aside and appends it once its keys are accepted. The layer-* directives after
// it then work on this last layer, and several of them check its type, so the type has to be given
// here.
bool Layer(const std::vector<std::string>& w, GameRoomDesc* room, std::string* error)
{
    if (w.size() < 3) return *error = "'layer' needs NAME ID", false;
    GameLayerDesc l;
    l.name = w[1];
    l.id = Description_Int(w[2]);
    for (const auto& [key, text] : Description_Keys(w, 3)) {
        if (key == "type") l.type = Description_Int(text);
        else if (key == "depth") l.depth = Description_Int(text);
        else if (key == "x") l.x = strtof(text.c_str(), nullptr);
        else if (key == "y") l.y = strtof(text.c_str(), nullptr);
        else if (key == "hspeed") l.hspeed = strtof(text.c_str(), nullptr);
        else if (key == "vspeed") l.vspeed = strtof(text.c_str(), nullptr);
        else if (key == "visible") l.visible = Description_Int(text) != 0;
        else if (key == "effect") l.effectType = text;
        else if (key == "effect-enabled") l.effectEnabled = Description_Int(text) != 0;
        else if (key == "instances") {
            std::istringstream ids(text);
            // "3,5,8" adds three ids in that order; a second instances key appends to the first
            // instead of replacing it.
            for (std::string id; std::getline(ids, id, ',');) l.instances.push_back(Description_Int(id));
        } else return *error = "unknown layer key '" + key + "'", false;
    }
    room->layers.push_back(std::move(l));
    return true;
}

// The words after a sprite or sequence element's name: the asset, x, y,
// scales, colour, animation speed and its kind, image index (head
// position), angle. `list` is the layer's asset list (1 sprites, 2
// sequences).
bool LayerPlaced(const std::vector<std::string>& w, const GameDescription& game, GameRoomDesc* room, size_t list,
                 std::string* error)
{
    const std::string d = w[0];
    // The test for an empty list must come first, as back() needs an element.
    if (room->layers.empty() || room->layers.back().type != 3)
        return *error = "'" + d + "' needs an asset layer (type=3) before it", false;
    if (w.size() < 5) return *error = "'" + d + "' needs NAME ASSET X Y", false;
    int32_t asset;
    const DescriptionAsset kind = list == 1 ? DescriptionAsset::Sprite : DescriptionAsset::Sequence;
    if (!Description_Reference(game, kind, w[2], &asset, error)) return false;
    const uint32_t one = FloatBits("1");
    // The order is the element's word layout. Scales and speed start as the bits of 1.0 and the
    // colour as all ones; a key later overwrites a word by position.
    std::vector<uint32_t> words = {static_cast<uint32_t>(asset), static_cast<uint32_t>(Description_Int(w[3])),
                                   static_cast<uint32_t>(Description_Int(w[4])), one, one, 0xFFFFFFFFu, one, 0, 0, 0};
    const char* names[] = {"xscale", "yscale", "colour", "speed", "index", "angle"};
    // Word index for the name at the same position. Word 7 has no key and stays 0, hence the jump
    // from 6 to 8: "index=2" puts 0x40000000, the bits of 2.0, in word 8.
    const size_t at[] = {3, 4, 5, 6, 8, 9};
    for (const auto& [key, text] : Description_Keys(w, 5)) {
        size_t k = 0;
        while (k < std::size(names) && key != names[k]) ++k;
        if (k == std::size(names)) return *error = "unknown " + d + " key '" + key + "'", false;
        // The colour is an integer, the other keys are floats. The unsigned 64-bit parse keeps the
        // top byte of a value such as 0xFF00FF00, which a signed 32-bit one could not hold.
        words[at[k]] = key == "colour" ? static_cast<uint32_t>(strtoull(text.c_str(), nullptr, 0)) : FloatBits(text);
    }
    // The last member is the element's text, which these kinds leave empty; LayerText fills it.
    room->layers.back().assets[list].push_back({w[1], std::move(words), ""});
    return true;
}

// A property of the last layer's effect: kind (0 number, 1 colour
// "#AARRGGBB", 2 text such as a sprite name), name and value.
bool LayerProperty(const std::vector<std::string>& w, GameRoomDesc* room, std::string* error)
{
    if (room->layers.empty()) return *error = "'layer-property' needs a layer before it", false;
    if (w.size() < 4) return *error = "'layer-property' needs KIND NAME VALUE", false;
    // The value is kept as written, whatever the kind, and is a single word: words after it are
    // ignored.
    room->layers.back().properties.push_back({Description_Int(w[1]), w[2], w[3]});
    return true;
}

// The background of the background layer (type=1) before it: its sprite
// (-1: a plain colour), then keys for the other words.
bool LayerBackground(const std::vector<std::string>& w, const GameDescription& game, GameRoomDesc* room,
                     std::string* error)
{
    if (room->layers.empty() || room->layers.back().type != 1)
        return *error = "'layer-background' needs a background layer (type=1) before it", false;
    if (w.size() < 2) return *error = "'layer-background' needs SPRITE", false;
    // Edited in place through the reference, unlike the other directives: words set before a bad
    // key stay changed. The writes go by index up to 8, so the vector must already hold nine
    // words.
    std::vector<uint32_t>& words = room->layers.back().background;
    int32_t sprite;
    if (!Description_Reference(game, DescriptionAsset::Sprite, w[1], &sprite, error)) return false;
    words[2] = static_cast<uint32_t>(sprite);
    const char* names[] = {"visible", "foreground", "htiled", "vtiled", "stretch", "colour", "index", "speed"};
    // Word 2 is missing from the positions because the sprite argument has filled it.
    const size_t at[] = {0, 1, 3, 4, 5, 6, 7, 8};
    for (const auto& [key, text] : Description_Keys(w, 2)) {
        size_t k = 0;
        while (k < std::size(names) && key != names[k]) ++k;
        if (k == std::size(names)) return *error = "unknown layer-background key '" + key + "'", false;
        // Index and speed are stored as float bits, the rest as integers, so "speed=1" becomes
        // 0x3F800000 but "visible=1" stays 1.
        const bool real = key == "index" || key == "speed";
        words[at[k]] = real ? FloatBits(text) : static_cast<uint32_t>(strtoull(text.c_str(), nullptr, 0));
    }
    return true;
}

// A text element: name, font and position, keys for the other words, and
// after the word `text` the text itself (the rest of the line).
bool LayerText(const std::vector<std::string>& w, const GameDescription& game, GameRoomDesc* room, std::string* error)
{
    if (room->layers.empty() || room->layers.back().type != 3)
        return *error = "'layer-text' needs an asset layer (type=3) before it", false;
    // The first word equal to "text" divides the line, so a later one is part of the text itself.
    // The check below refuses it among the first five words, which belong to the directive, name,
    // font and position.
    const auto marker = std::find(w.begin(), w.end(), "text");
    if (w.size() < 5 || marker - w.begin() < 5) return *error = "'layer-text' needs NAME FONT X Y ... text TEXT", false;
    int32_t font;
    if (!Description_Reference(game, DescriptionAsset::Font, w[2], &font, error)) return false;
    const uint32_t one = FloatBits("1");
    // x, y, font, xscale, yscale, angle, colour, xorigin, yorigin; then
    // alignment, char spacing, line spacing, frame width and height, wrap.
    std::vector<uint32_t> words = {static_cast<uint32_t>(Description_Int(w[3])), static_cast<uint32_t>(Description_Int(w[4])),
                                   static_cast<uint32_t>(font), one, one, 0, 0xFFFFFFFFu, 0, 0,
                                   0, 0, 0, FloatBits("-1"), FloatBits("-1"), 0};
    const char* names[] = {"xscale", "yscale", "angle", "colour", "xorigin", "yorigin",
                           "align", "charspacing", "linespacing", "framew", "frameh", "wrap"};
    // Words 0 to 2 come from the positional arguments, so the keys cover 3 to 14 without a gap.
    const size_t at[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // Just the words before the marker are parsed as keys; otherwise a text containing "a=b" would
    // be refused as an unknown key.
    for (const auto& [key, text] : Description_Keys(std::vector<std::string>(w.begin(), marker), 5)) {
        size_t k = 0;
        while (k < std::size(names) && key != names[k]) ++k;
        if (k == std::size(names)) return *error = "unknown layer-text key '" + key + "'", false;
        const bool word = key == "colour" || key == "align" || key == "wrap";
        words[at[k]] = word ? static_cast<uint32_t>(strtoull(text.c_str(), nullptr, 0)) : FloatBits(text);
    }
    std::string text;
    // The words are joined with single spaces, so "Hello", "big", "world" become "Hello big
    // world".
    for (auto it = marker + 1; it != w.end(); ++it) text += (text.empty() ? "" : " ") + *it;
    room->layers.back().assets[4].push_back({w[1], std::move(words), text});
    return true;
}

}  // namespace

// *handled separates the two meanings of false: unset, the directive is not one of these; set,
// *error holds the reason. A new directive needs its name in this list and a branch below.
bool Rooms_ParseDirective(const std::vector<std::string>& w, GameDescription* game, bool* handled, std::string* error)
{
    const std::string& d = w[0];
    *handled = d == "view" || d == "layer" || d == "layer-sprite" || d == "layer-sequence" ||
               d == "layer-background" || d == "layer-text" || d == "layer-property";
    if (!*handled) return false;
    // Looked up after the name test, so that a directive of another parser does not get the
    // message about a missing room.
    GameRoomDesc* room = LastRoom(game, d, error);
    if (!room) return false;
    if (d == "view") return View(w, *game, room, error);
    if (d == "layer") return Layer(w, room, error);
    if (d == "layer-background") return LayerBackground(w, *game, room, error);
    if (d == "layer-text") return LayerText(w, *game, room, error);
    if (d == "layer-property") return LayerProperty(w, room, error);
    // What remains is layer-sprite or layer-sequence; the number selects the asset list and also
    // the kind of reference to resolve.
    return LayerPlaced(w, *game, room, d == "layer-sprite" ? 1 : 2, error);
}
