// The particle directives of the text description:
//   particle-template NAME [KEY=VALUE...]  a PSEM entry; keys: mode, number,
//                     interval (frames, as minimum and maximum), delay, w, h
//                     (the region, centred on cx, cy), shape (the particle
//                     shape), life, speed, direction (minimum and maximum:
//                     "0,360"), size, colour (0xAABBGGRR, all three), additive
//   particle-system NAME templates=I,J,... [order=N] [global=1]  a PSYS entry
//   layer-particle NAME ASSET X Y [KEY=VALUE...]  a particle-system element of
//                     the last room's last asset layer; keys: xscale, yscale,
//                     colour (0xAABBGGRR), angle
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"

#include <cstring>
#include <sstream>

namespace {

// Text that does not start with a number gives 0, and anything after the number is ignored;
// neither is reported as an error.
float Real(const std::string& s) { return strtof(s.c_str(), nullptr); }
// An empty piece counts as 0 except at the very end: ",5" gives 0 and 5, but "1," gives only 1.
// Empty text gives no numbers.
std::vector<float> Reals(const std::string& s)
{
    std::vector<float> out;
    std::istringstream in(s);
    for (std::string v; std::getline(in, v, ',');) out.push_back(Real(v));
    return out;
}

// "A" or "A,B" as a range.
void Range(const std::string& s, float* min, float* max)
{
    // "0,360" gives 0 and 360, "5" gives 5 for both ends and empty text gives 0 for both. Numbers
    // after the second are ignored.
    const std::vector<float> v = Reals(s);
    *min = v.empty() ? 0 : v[0];
    *max = v.size() > 1 ? v[1] : *min;
}

bool Template(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    // The comma operator stores the message first and then returns false; the other parsers here
    // report errors in the same way.
    if (w.size() < 2) return *error = "'particle-template' needs NAME", false;
    // Filled locally and added to the game only after all keys are read, so a directive with an
    // unknown key leaves the game unchanged.
    GameParticleTemplateDesc t;
    t.name = w[1];
    for (const auto& [key, text] : Description_Keys(w, 2)) {
        // Speed, direction and size are written to fixed pairs of t.motion. Size fills two of
        // them: "1,2" sets motion[0] to motion[3] to 1, 2, 1, 2. The colour is parsed with base 0,
        // so it may be decimal or, with 0x, hexadecimal.
        if (key == "mode") t.mode = Description_Int(text);
        else if (key == "number") t.number = Real(text);
        else if (key == "interval") Range(text, &t.intervalMin, &t.intervalMax);
        else if (key == "delay") Range(text, &t.delayMin, &t.delayMax);
        else if (key == "w") t.width = Real(text);
        else if (key == "h") t.height = Real(text);
        else if (key == "cx") t.centreX = Real(text);
        else if (key == "cy") t.centreY = Real(text);
        else if (key == "shape") t.shape = Description_Int(text);
        else if (key == "life") Range(text, &t.lifeMin, &t.lifeMax);
        else if (key == "speed") Range(text, &t.motion[8], &t.motion[9]);
        else if (key == "direction") Range(text, &t.motion[14], &t.motion[15]);
        else if (key == "size") Range(text, &t.motion[0], &t.motion[1]), Range(text, &t.motion[2], &t.motion[3]);
        else if (key == "colour") std::fill(std::begin(t.colours), std::end(t.colours), static_cast<uint32_t>(strtoull(text.c_str(), nullptr, 0)));
        else if (key == "additive") t.additive = Description_Int(text) != 0;
        else return *error = "unknown particle-template key '" + key + "'", false;
    }
    game->particleTemplates.push_back(t);
    return true;
}

bool System(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    if (w.size() < 2) return *error = "'particle-system' needs NAME", false;
    GameParticleSystemDesc s;
    s.name = w[1];
    for (const auto& [key, text] : Description_Keys(w, 2)) {
        // The indices are read as floats and truncated, so "0,2" adds 0 and 2. Repeating the key
        // adds to the list, while a repeated order or global replaces the earlier value.
        if (key == "templates")
            for (float t : Reals(text)) s.templates.push_back(static_cast<int32_t>(t));
        else if (key == "order") s.drawOrder = Description_Int(text);
        else if (key == "global") s.globalSpace = Description_Int(text) != 0;
        else return *error = "unknown particle-system key '" + key + "'", false;
    }
    game->particleSystems.push_back(s);
    return true;
}

// Gives the float's bit pattern, not its value converted: 1 becomes 0x3F800000. Copying the bytes
// avoids reading a float through an integer pointer, which the language leaves undefined.
uint32_t Bits(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

bool Element(const std::vector<std::string>& w, GameDescription* game, std::string* error)
{
    // The element goes to the last layer of the last room, so this directive has to follow that
    // layer's own. The emptiness tests come first because back() on an empty vector is undefined.
    if (game->rooms.empty() || game->rooms.back().layers.empty() || game->rooms.back().layers.back().type != 3)
        return *error = "'layer-particle' needs an asset layer (type=3) before it", false;
    if (w.size() < 5) return *error = "'layer-particle' needs NAME ASSET X Y", false;
    int32_t system;
    if (!Description_Reference(*game, DescriptionAsset::ParticleSystem, w[2], &system, error)) return false;
    // The order is fixed: system, x, y, x scale, y scale, colour, angle. The keys below overwrite
    // words by position. X and y are stored as integers, scales and angle as float bits; without
    // keys the scales are 1, the colour has all bits set and the angle is 0.
    std::vector<uint32_t> words = {static_cast<uint32_t>(system), static_cast<uint32_t>(Description_Int(w[3])),
                                   static_cast<uint32_t>(Description_Int(w[4])), Bits(1), Bits(1), 0xFFFFFFFFu, 0};
    for (const auto& [key, text] : Description_Keys(w, 5)) {
        if (key == "xscale") words[3] = Bits(Real(text));
        else if (key == "yscale") words[4] = Bits(Real(text));
        else if (key == "colour") words[5] = static_cast<uint32_t>(strtoull(text.c_str(), nullptr, 0));
        else if (key == "angle") words[6] = Bits(Real(text));
        else return *error = "unknown layer-particle key '" + key + "'", false;
    }
    game->rooms.back().layers.back().assets[3].push_back({w[1], std::move(words), ""});
    return true;
}

}  // namespace

// The return value tells only whether an error occurred; whether the directive was one of these is
// told by handled. An unknown directive therefore returns true with handled false, and a faulty
// one of these returns false with handled true. w must hold at least the directive's name.
bool Particles_ParseDirective(const std::vector<std::string>& w, GameDescription* game, bool* handled,
                              std::string* error)
{
    const std::string& d = w[0];
    *handled = d == "particle-template" || d == "particle-system" || d == "layer-particle";
    if (!*handled) return true;
    if (d == "particle-template") return Template(w, game, error);
    if (d == "particle-system") return System(w, game, error);
    return Element(w, game, error);
}
