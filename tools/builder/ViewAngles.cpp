/*
 * Turns view angles in room descriptions into generated code that sets them on the cameras. A room
 * with an angled view gets a new code entry made of those calls followed by its former code.
 */
#include "builder/ViewAngles.h"

#include "builder/GameBuilder.h"

#include <algorithm>

namespace {

bool HasAngle(const GameRoomDesc& room)
{
    return std::any_of(room.views.begin(), room.views.end(), [](const GameViewDesc& v) { return v.angle != 0; });
}

// camera_set_view_angle(view_get_camera(n), angle) for each angled view.
std::string AngleCalls(const GameRoomDesc& room)
{
    std::string text;
    for (size_t n = 0; n < room.views.size(); ++n) {
        if (room.views[n].angle == 0) continue;
        // The angle is pushed before the view number because arguments go on the stack last one
        // first: the camera returned by the inner call then lies on top as the first argument.
        text += "push.d " + std::to_string(room.views[n].angle) + "\nconv.d.v\npush.d " + std::to_string(n) +
                "\nconv.d.v\ncall.i view_get_camera {argc=1}\ncall.i camera_set_view_angle {argc=2}\npopz.v\n";
    }
    return text;
}

}  // namespace

bool Rooms_HaveViewAngles(const std::vector<GameRoomDesc>& rooms) { return std::any_of(rooms.begin(), rooms.end(), HasAngle); }

bool Rooms_WriteViewAngles(GameDescription* game, std::string* error)
{
    for (size_t r = 0; r < game->rooms.size(); ++r) {
        GameRoomDesc& room = game->rooms[r];
        if (room.unused || !HasAngle(room)) continue;
        std::string own;
        if (!room.code.empty()) {
            auto code = std::find_if(game->code.begin(), game->code.end(), [&](const GameCode& c) { return c.name == room.code; });
            if (code == game->code.end()) return *error = "room " + room.name + ": no code entry " + room.code, false;
            // Copied, because the push_back below may move the entries.
            own = code->text;
        }
        room.code = "view_angles_" + std::to_string(r);
        // The room's own code runs last and can still change the angles. Its old entry stays as it
        // was.
        game->code.push_back({room.code, AngleCalls(room) + own, 0});
    }
    return true;
}
