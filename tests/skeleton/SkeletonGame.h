// A small skeleton for the games the skeleton tests build: a body region,
// an arm on its own bone, a bounding box and two animations (walk with a
// keyed event, run), with its atlas; and the description line that puts it
// in a game as a skeleton sprite.
#pragma once

#include "program/RunProgram.h"

#include <fstream>
#include <string>

namespace skeleton_game {

// The atlas: one 32 x 16 page; body 0,0 16x16, arm 16,0 8x16.
inline const char* kAtlas =
    "hero.png\nsize: 32,16\nfilter: Nearest,Nearest\npma: false\n"
    "body\n  bounds: 0,0,16,16\n"
    "arm\n  bounds: 16,0,8,16\n";

inline const char* kJson = R"({
"skeleton": {"hash": "hero", "spine": "4.0"},
"bones": [{"name": "root"}, {"name": "shoulder", "parent": "root", "x": 20}],
"slots": [{"name": "body", "bone": "root", "attachment": "body"},
          {"name": "arm", "bone": "shoulder", "attachment": "arm"},
          {"name": "hit", "bone": "root", "attachment": "hit"}],
"skins": [{"name": "default", "attachments": {
   "body": {"body": {"width": 16, "height": 16}},
   "arm": {"arm": {"width": 8, "height": 16}},
   "hit": {"hit": {"type": "boundingbox", "vertexCount": 4, "vertices": [-8, -8, 8, -8, 8, 8, -8, 8]}}}}],
"events": {"step": {"int": 3, "float": 1.5, "string": "left"}, "bare": {}},
"animations": {
  "walk": {"bones": {"shoulder": {"translate": [{"time": 0, "x": 0}, {"time": 2, "x": 10}]}},
           "events": [{"time": 0.5, "name": "step"}, {"time": 1.0, "name": "step", "string": "right"},
                      {"time": 1.5, "name": "bare"}]},
  "run": {"bones": {"shoulder": {"rotate": [{"time": 0, "value": 0}, {"time": 1.5, "value": 90}]}}}
}})";

// The rest of the printed line "tag ...", or "" without one.
inline std::string Said(const std::string& out, const std::string& tag)
{
    const size_t at = ("\n" + out).find("\n" + tag + " ");
    if (at == std::string::npos) return "";
    const size_t from = at + tag.size() + 1;
    return out.substr(from, out.find('\n', from) - from);
}

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Writes hero.json and hero.atlas into the folder and returns the
// description line of a skeleton sprite made of them.
inline std::string SpriteLine(const std::string& folder, const std::string& name = "spr_hero",
                              const std::string& keys = "")
{
    WriteText(folder + "/hero.json", kJson);
    WriteText(folder + "/hero.atlas", kAtlas);
    return "skeleton-sprite " + name + " json=" + folder + "/hero.json atlas=" + folder + "/hero.atlas " + keys +
           "\n";
}

}  // namespace skeleton_game
