// The text form of a game description, one directive per line ('#' starts a
// comment line):
//
//   version N | project NAME | display TEXT | config NAME | gameid N
//   last-instance-id N            GEN8's last instance id (default: the highest placed)
//   window WIDTH HEIGHT FLAGS | speed FPS | option-flags N | room-order ROOM...
//   options FLAGS COLOUR          writes OPTN
//   constant NAME VALUE           an OPTN constant
//   language-keys KEY...          LANG keys
//   language NAME REGION TEXT...  one language, a text per key
//   string TEXT | global NAME | variable NAME | function NAME
//   sequence NAME LENGTH [KEY=VALUE...]  an SEQN entry: its name, length and
//                                 playback (keys: loopmode, speed, speedtype,
//                                 xorigin, yorigin, volume), nothing more
//   sequence-message FRAME TEXT...  a broadcast-message keyframe of the last
//                                 sequence (its texts on channel 0)
//   sequence-event INDEX FUNCTION  an event of the last sequence (0 create ..
//                                 6 async system) and the function it calls
//   sequence-moment FRAME FUNCTION  a moment keyframe of the last sequence
//   sequence-track, sequence-key  the last sequence's tracks and their
//                                 keyframes (see SequenceDirectives.cpp)
//   curve NAME | unused-curve     an ACRV entry
//   curve-channel NAME TYPE ITERATIONS  a channel of the last curve
//   curve-point X VALUE [INX INY OUTX OUTY]  a point of the last channel
//   script NAME [ARGS] ... end    a script; the lines between are assembler text
//   constructor NAME [ARGS] ... end  a script whose code is a constructor
//   code NAME [ARGS] ... end      a plain code entry
//   global-script CODE | game-end CODE
//   object NAME [KEY=VALUE...]    an OBJT record; keys: parent, sprite, depth,
//                                 mask, solid, visible, persistent, managed;
//                                 physics block: physics, sensor, shape,
//                                 density, restitution, group, ldamp, adamp,
//                                 friction, awake, kinematic, points=x,y,...
//   unused-object                 an object index without a record
//   event KIND NUMBER [CODE]      an event of the last object (no CODE: index -1)
//   room NAME [KEY=VALUE...]      a ROOM record; keys: width, height, speed,
//                                 persistent, level, code (a code entry name),
//                                 physics, pixtometres, gravityx, gravityy,
//                                 clear-views (the views' background is cleared)
//   unused-room                   a room index without a record
//   instance OBJECT ID [KEY=VALUE...]  a placed instance of the last room;
//                                 keys: x, y, code, precode, xscale, yscale
//   creation-order ID...          the last room's creation order
//   room-sequences INDEX...       the last room's own sequence list (asset indices)
//   sprite NAME W H [KEY=VALUE...]  an SPRT entry; keys: ox, oy, version, kind,
//                                 frames (solid frames), colour, masks,
//                                 image (an encoded file stored as its own
//                                 texture page, the one frame),
//                                 playback (frames per second, or per game
//                                 frame with playback-type=1)
//   frame PIXEL...                a frame of the last sprite (W x H words 0xAABBGGRR)
//   unused-sprite                 a sprite index without an entry
//   row CHARS                     a drawn row of the last sprite (see SpriteWriter.h)
//   bundle-file NAME              a file of the description's folder written
//                                 next to the data file (the game's bundle)
//   shader NAME ... end, unused-shader: see ShaderWriter.h
//   texture-group NAME [KEY=VALUE...]  a TGIN group (see TextureGroupWriter.h);
//                                 texture-group-version N its chunk's version
//   sound, unused-sound, audio-group, audio-data, view, layer, layer-sprite, layer-sequence,
//   layer-background, layer-text, path, path-point, tileset, tile-frames, layer-tiles, tile-row,
//   particle-template, particle-system, layer-particle:
//                                 see DescriptionDirectives.h (files named
//                                 there are read from the description's
//                                 folder)
//
// Where a directive takes an asset (an object, sprite, room, sequence, font,
// tile set, particle system or audio group), a whole number is its index
// and any other word the name of one declared on an earlier line; code
// entries are named, and may be declared anywhere. A name that matches
// nothing is an error naming its line.
#include "builder/DescriptionDirectives.h"
#include "builder/GameBuilder.h"
#include "builder/TextureGroupWriter.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The text after the directive word.
std::string Rest(const std::string& line, const std::string& word)
{
    const size_t at = line.find(word) + word.size();
    const size_t start = line.find_first_not_of(" \t", at);
    return start == std::string::npos ? std::string() : line.substr(start);
}

uint64_t ParseNumber(const std::string& s) { return strtoull(s.c_str(), nullptr, 0); }

class Parser {
public:
    Parser(GameDescription* game, std::string folder) : m_game(game), m_folder(std::move(folder)) {}

    bool Line(const std::string& line, int number, std::string* error)
    {
        m_line = number;
        if (m_block != Block::None) return BlockLine(line);
        const std::vector<std::string> w = Words(line);
        if (w.empty() || w[0][0] == '#') return true;
        const std::string& d = w[0];
        const size_t n = w.size();
        GameDescription& g = *m_game;
        auto need = [&](size_t count) {
            if (n >= count + 1) return true;
            *error = "'" + d + "' needs " + std::to_string(count) + " value(s)";
            return false;
        };
        if (d == "version" && need(1)) g.version = static_cast<uint8_t>(ParseNumber(w[1]));
        else if (d == "project" && need(1)) g.projectName = w[1];
        else if (d == "display") g.displayName = Rest(line, d);
        else if (d == "config" && need(1)) g.configName = w[1];
        else if (d == "gameid" && need(1)) g.gameId = static_cast<uint32_t>(ParseNumber(w[1]));
        else if (d == "last-instance-id" && need(1)) g.lastInstanceId = static_cast<uint32_t>(ParseNumber(w[1]));
        else if (d == "window" && need(3)) {
            g.windowWidth = static_cast<uint32_t>(ParseNumber(w[1]));
            g.windowHeight = static_cast<uint32_t>(ParseNumber(w[2]));
            g.windowFlags = static_cast<uint32_t>(ParseNumber(w[3]));
        } else if (d == "speed" && need(1)) g.gameSpeed = strtof(w[1].c_str(), nullptr);
        else if (d == "option-flags" && need(1)) g.optionFlags = ParseNumber(w[1]);
        else if (d == "debugger" && need(1)) {
            g.debuggerDisabled = false;
            g.debuggerPort = static_cast<uint32_t>(ParseNumber(w[1]));
        }
        else if (d == "room-order") return References(w, DescriptionAsset::Room, &g.roomOrder, error);
        else if (d == "options" && need(2)) {
            g.writeOptions = true;
            g.options.flags = ParseNumber(w[1]);
            g.options.windowColour = static_cast<uint32_t>(ParseNumber(w[2]));
        } else if (d == "constant" && need(2)) {
            g.writeOptions = true;
            g.options.constants.emplace_back(w[1], w[2]);
        } else if (d == "language-keys") g.languageKeys.assign(w.begin() + 1, w.end());
        else if (d == "language" && need(2)) g.languages.push_back({w[1], w[2], {w.begin() + 3, w.end()}});
        else if (d == "string") g.strings.push_back(Rest(line, d));
        else if (d == "global" && need(1)) g.globals.push_back(w[1]);
        else if (d == "variable" && need(1)) g.variables.push_back(w[1]);
        else if (d == "sequence" && need(2)) return Sequence(w, error);
        else if (d == "sequence-event" && need(2) && !g.sequences.empty())
            g.sequences.back().events.emplace_back(static_cast<int32_t>(ParseNumber(w[1])), w[2]);
        else if (d == "sequence-moment" && need(2) && !g.sequences.empty())
            g.sequences.back().moments.emplace_back(strtof(w[1].c_str(), nullptr), w[2]);
        else if (d == "sequence-message" && need(1) && !g.sequences.empty())
            g.sequences.back().messages.emplace_back(strtof(w[1].c_str(), nullptr),
                                                     std::vector<std::string>(w.begin() + 2, w.end()));
        else if (d == "function" && need(1)) g.functions.push_back(w[1]);
        else if (d == "curve" && need(1)) g.curves.push_back({w[1], false, {}});
        else if (d == "unused-curve") g.curves.push_back({"", true, {}});
        else if (d == "curve-channel" && need(3) && !g.curves.empty())
            g.curves.back().channels.push_back({w[1], static_cast<int32_t>(ParseNumber(w[2])), static_cast<int32_t>(ParseNumber(w[3])), {}});
        else if (d == "curve-point" && need(2) && !g.curves.empty() && !g.curves.back().channels.empty()) {
            std::vector<float> f;
            for (size_t k = 1; k < w.size(); ++k) f.push_back(strtof(w[k].c_str(), nullptr));
            f.resize(6, 0.0f);
            g.curves.back().channels.back().points.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
        }
        else if ((d == "script" || d == "constructor" || d == "code") && need(1)) {
            m_block = d == "code" ? Block::Code : Block::Script;
            if (d == "constructor") g.constructors.insert(w[1]);
            m_name = w[1];
            m_arguments = n > 2 ? static_cast<int32_t>(ParseNumber(w[2])) : 0;
            m_text.clear();
        } else if (d == "global-script" && need(1)) g.globalScripts.push_back(CodeName(w[1]));
        else if (d == "game-end" && need(1)) g.gameEnd.push_back(CodeName(w[1]));
        else if (d == "object" && need(1)) return Object(w, error);
        else if (d == "unused-object") {
            g.objects.emplace_back();
            g.objects.back().unused = true;
        }
        else if (d == "room" && need(1)) return Room(w, error);
        else if (d == "unused-room") {
            g.rooms.emplace_back();
            g.rooms.back().unused = true;
        }
        else if (d == "instance" && need(2)) return Instance(w, error);
        else if (d == "creation-order") {
            if (g.rooms.empty()) *error = "'creation-order' needs a room before it";
            else for (size_t i = 1; i < n; ++i) g.rooms.back().creationOrder.push_back(static_cast<int32_t>(ParseNumber(w[i])));
        }
        else if (d == "room-sequences") {
            if (g.rooms.empty()) *error = "'room-sequences' needs a room before it";
            else return References(w, DescriptionAsset::Sequence, &g.rooms.back().sequences, error);
        }
        else if (d == "bundle-file" && need(1)) {
            std::vector<uint8_t> bytes;
            if (Description_ReadFile(m_folder, w[1], &bytes, error)) g.bundleFiles[w[1]] = std::move(bytes);
        }
        else if (d == "event" && need(2)) {
            if (g.objects.empty() || g.objects.back().unused) *error = "'event' needs an object before it";
            else g.objects.back().events.push_back({static_cast<int32_t>(ParseNumber(w[1])), static_cast<int32_t>(ParseNumber(w[2])),
                                                    n > 3 ? CodeName(w[3]) : std::string(), false});
        }
        else {
            bool handled;
            bool ok = Sprites_ParseDirective(w, &g.sprites, &handled, error);
            if (!handled) ok = Sounds_ParseDirective(w, m_folder, &g, &handled, error);
            if (!handled) ok = Rooms_ParseDirective(w, &g, &handled, error);
            if (!handled) ok = Paths_ParseDirective(w, &g, &handled, error);
            if (!handled) ok = Tilemaps_ParseDirective(w, &g, &handled, error);
            if (!handled) ok = Fonts_ParseDirective(w, &g.fonts, &handled, error);
            if (!handled) ok = Vector_ParseDirective(w, &g.sprites, &handled, error);
            if (!handled) ok = Extensions_ParseDirective(w, &g, &handled, error);
            if (!handled) ok = Particles_ParseDirective(w, &g, &handled, error);
            if (!handled) ok = SequenceTracks_ParseDirective(w, &g, &handled, error);
            if (!handled) ok = UILayers_ParseDirective(w, &g, &handled, error);
            if (!handled) ok = Effects_ParseDirective(w, m_folder, &g, &handled, error);
            if (!handled) ok = Skeletons_ParseDirective(w, m_folder, &g, &handled, error);
            if (!handled) {
                ok = Shaders_ParseDirective(w, &g.shaders, &handled, error);
                if (handled && ok && d == "shader") StartShader();
            }
            if (!handled) ok = TextureGroups_ParseDirective(w, &g, &handled, error);
            if (handled) return ok;
            if (error->empty()) *error = "unknown directive '" + d + "'";
        }
        return error->empty();
    }

    bool Finish(std::string* error)
    {
        if (m_block != Block::None) {
            *error = "'" + m_name + "' has no 'end'";
            return false;
        }
        return CheckCodeNames(error);
    }

private:
    enum class Block { None, Script, Code, Shader };

    // A code entry named on this line, checked once every line is read
    // (code may come after the objects and rooms that run it).
    const std::string& CodeName(const std::string& name)
    {
        if (!name.empty()) m_codeNames.emplace_back(m_line, name);
        return name;
    }

    bool CheckCodeNames(std::string* error) const
    {
        std::set<std::string> known;
        for (const GameCode& c : m_game->code) known.insert(c.name);
        for (const auto& script : m_game->scripts) known.insert(script.second);
        for (const auto& [line, name] : m_codeNames) {
            if (known.count(name)) continue;
            *error = "line " + std::to_string(line) + ": no code entry '" + name + "'";
            return false;
        }
        return true;
    }

    // The words after the directive, each an asset reference of the kind.
    bool References(const std::vector<std::string>& w, DescriptionAsset kind, std::vector<int32_t>* out,
                    std::string* error) const
    {
        for (size_t i = 1; i < w.size(); ++i) {
            int32_t index;
            if (!Description_Reference(*m_game, kind, w[i], &index, error)) return false;
            out->push_back(index);
        }
        return true;
    }

    // The lines of a shader block go to its vertex program until "pixel".
    void StartShader()
    {
        m_block = Block::Shader;
        m_name = m_game->shaders.back().name;
        m_shaderPart = nullptr;
    }

    void ShaderLine(const std::string& line, const std::vector<std::string>& w)
    {
        GameShaderDesc& s = m_game->shaders.back();
        if (w.size() == 1 && (w[0] == "vertex" || w[0] == "pixel")) {
            m_shaderPart = w[0] == "vertex" ? &s.vertex : &s.pixel;
        } else if (m_shaderPart) {
            *m_shaderPart += line + "\n";
        }
    }

    bool Object(const std::vector<std::string>& w, std::string* error)
    {
        GameObjectDesc o;
        o.name = w[1];
        for (size_t i = 2; i < w.size(); ++i) {
            const size_t eq = w[i].find('=');
            const std::string key = w[i].substr(0, eq);
            const std::string text = eq == std::string::npos ? "1" : w[i].substr(eq + 1);
            const int64_t v = strtoll(text.c_str(), nullptr, 0);
            int32_t asset = 0;
            if (key == "parent" || key == "sprite" || key == "mask") {
                const DescriptionAsset kind = key == "parent" ? DescriptionAsset::Object : DescriptionAsset::Sprite;
                if (!Description_Reference(*m_game, kind, text, &asset, error)) return false;
            }
            if (key == "parent") o.parent = asset;
            else if (key == "sprite") o.sprite = static_cast<uint32_t>(asset);
            else if (key == "depth") o.depth = static_cast<int32_t>(v);
            else if (key == "mask") o.mask = asset;
            else if (key == "solid") o.solid = v != 0;
            else if (key == "visible") o.visible = v != 0;
            else if (key == "persistent") o.persistent = v != 0;
            else if (key == "managed") o.managed = v != 0;
            else if (!ObjectPhysicsKey(&o, key, text)) {
                *error = "unknown object key '" + key + "'";
                return false;
            }
        }
        m_game->objects.push_back(std::move(o));
        return true;
    }

    // The physics block: physics, sensor, shape (0 circle, 1 box, 2
    // polygon), density, restitution, group, ldamp, adamp, friction, awake,
    // kinematic, and points=x,y,x,y,...
    static bool ObjectPhysicsKey(GameObjectDesc* o, const std::string& key, const std::string& text)
    {
        const float f = strtof(text.c_str(), nullptr);
        if (key == "physics") o->usesPhysics = f != 0;
        else if (key == "sensor") o->sensor = f != 0;
        else if (key == "shape") o->shape = static_cast<uint32_t>(f);
        else if (key == "density") o->density = f;
        else if (key == "restitution") o->restitution = f;
        else if (key == "group") o->group = static_cast<int32_t>(f);
        else if (key == "ldamp") o->linearDamping = f;
        else if (key == "adamp") o->angularDamping = f;
        else if (key == "friction") o->friction = f;
        else if (key == "awake") o->awake = f != 0;
        else if (key == "kinematic") o->kinematic = f != 0;
        else if (key == "points") return PointList(o, text);
        else return false;
        return true;
    }

    static bool PointList(GameObjectDesc* o, const std::string& text)
    {
        std::vector<float> numbers;
        for (size_t at = 0; at <= text.size();) {
            const size_t comma = std::min(text.find(',', at), text.size());
            numbers.push_back(strtof(text.substr(at, comma - at).c_str(), nullptr));
            at = comma + 1;
        }
        if (numbers.size() % 2) return false;
        for (size_t k = 0; k < numbers.size(); k += 2) o->vertices.emplace_back(numbers[k], numbers[k + 1]);
        return true;
    }

    bool Sequence(const std::vector<std::string>& w, std::string* error)
    {
        GameDescription::Sequence q{w[1], strtof(w[2].c_str(), nullptr)};
        for (const auto& [key, text] : Description_Keys(w, 3)) {
            const float v = strtof(text.c_str(), nullptr);
            if (key == "loopmode") q.playbackType = static_cast<int32_t>(v);
            else if (key == "speed") q.playbackSpeed = v;
            else if (key == "speedtype") q.playbackSpeedType = static_cast<int32_t>(v);
            else if (key == "xorigin") q.xorigin = static_cast<int32_t>(v);
            else if (key == "yorigin") q.yorigin = static_cast<int32_t>(v);
            else if (key == "volume") q.volume = v;
            else {
                *error = "unknown sequence key '" + key + "'";
                return false;
            }
        }
        m_game->sequences.push_back(std::move(q));
        return true;
    }

    bool Room(const std::vector<std::string>& w, std::string* error)
    {
        GameRoomDesc r;
        r.name = w[1];
        for (const auto& [key, text] : Description_Keys(w, 2)) {
            const int32_t v = static_cast<int32_t>(strtoll(text.c_str(), nullptr, 0));
            if (key == "width") r.width = v;
            else if (key == "height") r.height = v;
            else if (key == "speed") r.speed = v;
            else if (key == "persistent") r.persistent = v != 0;
            else if (key == "level") r.level = v;
            else if (key == "code") r.code = CodeName(text);
            else if (key == "physics") r.physicsWorld = v != 0;
            else if (key == "clear-views") r.clearViews = v != 0;
            else if (key == "pixtometres") r.pixelsToMetres = strtof(text.c_str(), nullptr);
            else if (key == "gravityx") r.gravityX = strtof(text.c_str(), nullptr);
            else if (key == "gravityy") r.gravityY = strtof(text.c_str(), nullptr);
            else {
                *error = "unknown room key '" + key + "'";
                return false;
            }
        }
        m_game->rooms.push_back(std::move(r));
        return true;
    }

    bool Instance(const std::vector<std::string>& w, std::string* error)
    {
        if (m_game->rooms.empty() || m_game->rooms.back().unused) {
            *error = "'instance' needs a room before it";
            return false;
        }
        GameRoomInstanceDesc i;
        if (!Description_Reference(*m_game, DescriptionAsset::Object, w[1], &i.object, error)) return false;
        i.id = static_cast<int32_t>(strtoll(w[2].c_str(), nullptr, 0));
        for (const auto& [key, text] : Description_Keys(w, 3)) {
            const int32_t v = static_cast<int32_t>(strtoll(text.c_str(), nullptr, 0));
            if (key == "x") i.x = v;
            else if (key == "y") i.y = v;
            else if (key == "code") i.code = CodeName(text);
            else if (key == "precode") i.preCreateCode = CodeName(text);
            else if (key == "xscale") i.xScale = strtof(text.c_str(), nullptr);
            else if (key == "yscale") i.yScale = strtof(text.c_str(), nullptr);
            else {
                *error = "unknown instance key '" + key + "'";
                return false;
            }
        }
        m_game->rooms.back().instances.push_back(std::move(i));
        return true;
    }

    bool BlockLine(const std::string& line)
    {
        const std::vector<std::string> w = Words(line);
        if (m_block == Block::Shader && (w.size() != 1 || w[0] != "end")) {
            ShaderLine(line, w);
            return true;
        }
        if (w.size() != 1 || w[0] != "end") {
            m_text += line + "\n";
            return true;
        }
        if (m_block == Block::Script) {
            m_game->AddScript(m_name, m_text, m_arguments);
        } else if (m_block == Block::Code) {
            m_game->code.push_back({m_name, m_text, m_arguments});
        }
        m_block = Block::None;
        return true;
    }

    GameDescription* m_game;
    std::string m_folder;
    Block m_block = Block::None;
    std::string m_name;
    std::string m_text;
    int32_t m_arguments = 0;
    std::string* m_shaderPart = nullptr;
    int m_line = 0;
    std::vector<std::pair<int, std::string>> m_codeNames;  // line, name
};

}  // namespace

bool Game_ParseDescription(const std::string& text, GameDescription* out, std::string* error)
{
    return Game_ParseDescription(text, "", out, error);
}

bool Game_ParseDescription(const std::string& text, const std::string& folder, GameDescription* out,
                           std::string* error)
{
    *out = GameDescription();
    error->clear();
    Parser parser(out, folder);
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!parser.Line(line, number, error)) {
            *error = "line " + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    return parser.Finish(error);
}
