// The demo built with one of its rooms first and a watcher object placed in
// it (Create sets its frame count "f" to 0, Step is given; a persistent one
// goes along to the other rooms), written with the files the demo reads into
// the test's folder as "demo.win".
#pragma once

#include "program/RunProgram.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace program_test {

inline bool WriteDemoWithWatcher(const std::string& folder, int32_t room, const std::string& watcherStep,
                                 int32_t watcherId, std::string* error, GameDescription* built = nullptr,
                                 bool persistent = false)
{
    GameDescription game;
    if (!Game_ParseDescription(ReadFile(RAVLIN_SOURCE_DIR "/tools/builder/examples/demo.game"), RAVLIN_DEMO_DIR, &game,
                               error))
        return false;
    game.roomOrder = {room};
    game.code.push_back({"watcher_create", "push.d 0\nconv.d.v\npop.v.v $f$ {self}\n", 0});
    game.code.push_back({"watcher_step", watcherStep, 0});
    GameObjectDesc watcher;
    watcher.name = "o_watcher";
    watcher.events = {{0, 0, "watcher_create", false}, {3, 0, "watcher_step", false}};
    watcher.persistent = persistent;
    game.objects.push_back(watcher);
    GameRoomInstanceDesc placed;
    placed.object = static_cast<int32_t>(game.objects.size() - 1);
    placed.id = watcherId;
    game.rooms.at(static_cast<size_t>(room)).instances.push_back(placed);
    BuiltGame bytes;
    if (!Game_Build(game, &bytes, error)) return false;
    for (const auto& [name, data] : bytes.files)
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    std::ofstream(folder + "/demo.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.bytes.data()), static_cast<std::streamsize>(bytes.bytes.size()));
    if (built) *built = game;
    return true;
}

}  // namespace program_test
