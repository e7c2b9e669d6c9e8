// Captures of games against the pictures of a numpy model in
// tests/games/reference: the object that saves a part of the screen in the
// step after the first frame was drawn, and the model run on a spec file.
#pragma once

#include "GameScript.h"
#include "support/CaptureCompare.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace program_test {

// An object o_shot that, in its second step, saves (0, 0, w, h) of the
// screen to `path` and ends the game; place one instance of it.
inline std::string ShotObject(const std::string& path, int32_t w, int32_t h)
{
    const std::string save = Call("screen_save_part", {"0", "0", std::to_string(w), std::to_string(h)});
    const std::string body = save.substr(0, save.find("call.i")) + "push.s \"" + path +
                             "\"\nconv.s.v\ncall.i screen_save_part {argc=5}\npopz.v\n";
    return Code("shot_create", SetSelf("frames", "0")) +
           Code("shot_step", "push.v $frames$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $frames$ {self}\n"
                             "push.v $frames$ {self}\npush.d 2\nconv.d.v\nset.v.v {eq}\nbf done\n" +
                                 body + Call("game_end", {}) + "done: push.d 0\nconv.d.v\npopz.v\n") +
           "object o_shot\nevent 0 0 shot_create\nevent 3 0 shot_step\n";
}

// The picture reference/<script> draws from the model's description of the
// scene (written to <dir>/spec.txt); empty when it fails.
inline RgbaPicture ModelPicture(const std::string& script, const std::string& spec, const std::string& dir)
{
    std::ofstream(dir + "/spec.txt") << spec;
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/games/reference/" + script + " " + dir +
                                "/model.png " + dir + "/spec.txt";
    if (std::system(command.c_str()) != 0) return {};
    return LoadPngPicture(dir + "/model.png");
}

// "W H word word ..." of a picture's 0xAABBGGRR words.
inline std::string PixelWords(int32_t w, int32_t h, const std::vector<uint32_t>& words)
{
    std::string text = std::to_string(w) + " " + std::to_string(h);
    for (uint32_t p : words) text += " " + std::to_string(p);
    return text;
}

}  // namespace program_test
