// The game-wide built-in variables the world holds: score, lives and
// health with their display, the transition, the running room's caption,
// size, speed and instances, the game's identity and folders, the clock.
#include "world/GameVariables.h"

#include "core/Error.h"
#include "core/DebugConsole.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "vm/BuiltinVariables.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/InstanceVariables.h"

#include <string>

using namespace world_vars;

// Shared by the accessors below, which keep no copy of it; a member changed elsewhere is seen by
// the next read.
GameValues g_GameValues;

// Puts back the same values as the member initialisers of GameValues. The two must be kept in
// step, and a new member needs a line here too, or a second game in this process would start with
// what the first one left.
void Game_ResetGlobals()
{
    GameValues& g = g_GameValues;
    g.score = 0;
    // Below zero, so giving lives a first value, even 0, cannot count as losing the last one:
    // SV_Lives wants an old value above 0.
    g.lives = -1;
    g.health = 100.0;
    g.showScore = true;
    g.showLives = g.showHealth = g.scoreDisplayAssigned = false;
    g.transitionKind = 0;
    g.captionScore.clear();
    g.captionLives.clear();
    g.captionHealth = "Health: ";
    g.drawEventEnabled = true;
}

namespace {

// The type that goes with the two event numbers below in Event_PerformAll.
constexpr int32_t kOtherEvent = 7;
constexpr int32_t kNoMoreLives = 6;
constexpr int32_t kNoMoreHealth = 9;
// What instance_id reads as when the index names no instance.
constexpr int32_t kNoInstance = -4;

// Null while no room runs, so each use below tests it first.
CRoom* Running() { return g_World.room; }

bool GV_Score(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_GameValues.score); }
bool SV_Score(CInstance*, int32_t, RValue* value)
{
    g_GameValues.score = Rounded(value);
    return true;
}

bool GV_Lives(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_GameValues.lives); }
// The event fires only on the step from above 0 to below 1: going from 3 to 0 performs it, going
// from 0 to -1 or from -1 to 0 does not. The new count is stored first, so that an event reading
// lives sees it.
bool SV_Lives(CInstance*, int32_t, RValue* value)
{
    const int32_t old = g_GameValues.lives;
    g_GameValues.lives = Rounded(value);
    if (old > 0 && g_GameValues.lives < 1) Event_PerformAll(kOtherEvent, kNoMoreLives);
    return true;
}

bool GV_Health(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_GameValues.health); }
// Kept as a fraction, unlike score and lives, and compared with 0 instead of 1: a drop from 5 to
// 0.5 performs nothing, and the later one from 0.5 to 0 performs the event.
bool SV_Health(CInstance*, int32_t, RValue* value)
{
    const double old = g_GameValues.health;
    g_GameValues.health = NumberOf(value);
    if (old > 0 && g_GameValues.health <= 0) Event_PerformAll(kOtherEvent, kNoMoreHealth);
    return true;
}

bool GV_TransitionKind(CInstance*, int32_t, RValue* out) { return SetNumber(out, g_GameValues.transitionKind); }
// The assigned value is not even read; whatever a script gives, the kind becomes 0 and the console
// gets the message.
bool SV_TransitionKind(CInstance*, int32_t, RValue*)
{
    g_OutputConsole.Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    g_GameValues.transitionKind = 0;
    return true;
}
bool GV_TransitionSteps(CInstance*, int32_t, RValue* out) { return SetNumber(out, 0); }
// Accepted and dropped, so a script that assigns it runs on and still reads 0.
bool SV_TransitionSteps(CInstance*, int32_t, RValue*) { return true; }

// The member pointer is a template argument, which makes a plain function for each flag, as the
// table of accessors needs.
template <bool GameValues::*Flag>
bool GV_Show(CInstance*, int32_t, RValue* out)
{
    return SetFlag(out, g_GameValues.*Flag);
}
template <bool GameValues::*Flag>
bool SV_Show(CInstance*, int32_t, RValue* value)
{
    g_GameValues.*Flag = FlagOf(value);
    // True only in the copy made for showScore. The mark is set by the assignment itself, even
    // when the flag keeps its value.
    if (Flag == &GameValues::showScore) g_GameValues.scoreDisplayAssigned = true;
    return true;
}

template <std::string GameValues::*Caption>
bool GV_Caption(CInstance*, int32_t, RValue* out)
{
    RValue_SetString(out, (g_GameValues.*Caption).c_str());
    return true;
}
// Only strings are taken.
template <std::string GameValues::*Caption>
bool SV_Caption(CInstance*, int32_t, RValue* value)
{
    // A number leaves the old caption standing, while a string without text empties it.
    if (RValue_GetKind(value) == RV_STRING)
        g_GameValues.*Caption = value->str && value->str->text ? value->str->text : "";
    return true;
}

// --- The running room ------------------------------------------------------------------

bool GV_InstanceCount(CInstance*, int32_t, RValue* out) { return SetNumber(out, Running() ? Running()->activeCount : -1); }


// With no running room a size reads as -1, and SV_RoomSize drops the value yet reports success, so
// the script goes on.
template <int32_t CRoom::*Field>
bool GV_RoomSize(CInstance*, int32_t, RValue* out)
{
    return SetNumber(out, Running() ? Running()->*Field : -1);
}
template <int32_t CRoom::*Field>
bool SV_RoomSize(CInstance*, int32_t, RValue* value)
{
    if (Running()) Running()->*Field = Rounded(value);
    return true;
}

// The kind of the result depends on the room: a flag while one runs, the number -1 otherwise.
bool GV_RoomPersistent(CInstance*, int32_t, RValue* out)
{
    return Running() ? SetFlag(out, Running()->persistent) : SetNumber(out, -1);
}
bool SV_RoomPersistent(CInstance*, int32_t, RValue* value)
{
    if (Running()) Running()->persistent = FlagOf(value);
    return true;
}

bool GV_RoomCaption(CInstance*, int32_t, RValue* out)
{
    RValue_SetString(out, Running() ? Running()->caption.c_str() : "");
    return true;
}
// Differs from SV_Caption in that a value that is no string clears the caption instead of leaving
// it alone.
bool SV_RoomCaption(CInstance*, int32_t, RValue* value)
{
    if (!Running()) return true;
    const bool text = RValue_GetKind(value) == RV_STRING && value->str && value->str->text;
    Running()->caption = text ? value->str->text : "";
    return true;
}

bool GV_RoomSpeed(CInstance*, int32_t, RValue* out) { return SetNumber(out, GameSpeed_Get()); }
// Sets the speed of the game, not a field of the running room, so it works with no room too. It is
// the one setter here that can return false.
bool SV_RoomSpeed(CInstance*, int32_t, RValue* value)
{
    const double speed = NumberOf(value);
    // The test uses the rounded speed, but the speed as given is what gets set: 29.97 stays 29.97,
    // while 0.2 rounds to 0 and is refused.
    if (RoundedOf(speed) <= 0) {
        Error_Raise("Trying to set the room speed to a value <= 0.");
        return false;
    }
    GameSpeed_Set(speed);
    return true;
}

// --- The game and the clock ---------------------------------------------------------------

bool GV_DebugMode(CInstance*, int32_t, RValue* out) { return SetFlag(out, !g_GameHeader.debuggerDisabled); }
bool GV_GameId(CInstance*, int32_t, RValue* out) { return SetNumber(out, static_cast<int32_t>(g_GameHeader.gameId)); }

bool SetText(RValue* out, const std::string& text)
{
    RValue_SetString(out, text.c_str());
    return true;
}
bool GV_GameDisplayName(CInstance*, int32_t, RValue* out) { return SetText(out, g_GameHeader.displayName); }
bool GV_GameProjectName(CInstance*, int32_t, RValue* out) { return SetText(out, g_GameHeader.projectName); }

// Folder texts end with a separator.
std::string WithSeparator(const std::string& folder)
{
    // An empty folder stays empty, because adding the separator would turn it into the root.
    // "saves" becomes "saves/", and "saves/" is left as it is.
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
}
bool GV_GameSaveId(CInstance*, int32_t, RValue* out) { return SetText(out, WithSeparator(Game_GetSavePrePend())); }
bool GV_WorkingDirectory(CInstance*, int32_t, RValue* out)
{
    return SetText(out, WithSeparator(Game_GetBundleDirectory()));
}
bool GV_ProgramDirectory(CInstance*, int32_t, RValue* out)
{
    const std::string& path = Program_GetPath();
    // Either kind of slash ends the folder. For "/opt/game/run" the cut is at 9, and the first 10
    // characters, "/opt/game/", keep their separator. A path without a slash gives an empty text.
    const size_t cut = path.find_last_of("/\\");
    return SetText(out, WithSeparator(cut == std::string::npos ? "" : path.substr(0, cut + 1)));
}

// Divided before the cast, so the double is made from the smaller number.
bool GV_CurrentTime(CInstance*, int32_t, RValue* out) { return SetNumber(out, static_cast<double>(Timing_Time() / 1000)); }
// Events hold one action each.
bool GV_EventAction(CInstance*, int32_t, RValue* out) { return SetNumber(out, 0); }

}  // namespace

bool GV_InstanceId(CInstance*, int32_t index, RValue* out)
{
    // A negative index, one at or past the active count, or no running room leaves this null,
    // which ends in the reference to no instance.
    CInstance* i = Running() && index >= 0 && index < Running()->activeCount ? Running()->activeHead : nullptr;
    // Walks from the head on each read, so a script that loops over all indices takes steps that
    // grow with the square of the count.
    for (int32_t n = 0; i && n < index; ++n) i = i->m_nextInRoom;
    return SetRef(out, REFKIND_INSTANCE, i ? i->m_id : kNoInstance);
}

void World_InstallGameVariables()
{
    // A null setter marks a variable that has only a getter here. The names are what scripts use,
    // so renaming one breaks them.
    static const BuiltInAccessors kOwn[] = {
        {"score", GV_Score, SV_Score},
        {"lives", GV_Lives, SV_Lives},
        {"health", GV_Health, SV_Health},
        {"transition_kind", GV_TransitionKind, SV_TransitionKind},
        {"transition_steps", GV_TransitionSteps, SV_TransitionSteps},
        {"show_score", GV_Show<&GameValues::showScore>, SV_Show<&GameValues::showScore>},
        {"show_lives", GV_Show<&GameValues::showLives>, SV_Show<&GameValues::showLives>},
        {"show_health", GV_Show<&GameValues::showHealth>, SV_Show<&GameValues::showHealth>},
        {"caption_score", GV_Caption<&GameValues::captionScore>, SV_Caption<&GameValues::captionScore>},
        {"caption_lives", GV_Caption<&GameValues::captionLives>, SV_Caption<&GameValues::captionLives>},
        {"caption_health", GV_Caption<&GameValues::captionHealth>, SV_Caption<&GameValues::captionHealth>},
        {"instance_count", GV_InstanceCount, nullptr},
        {"instance_id", GV_InstanceId, nullptr},
        {"room_width", GV_RoomSize<&CRoom::width>, SV_RoomSize<&CRoom::width>},
        {"room_height", GV_RoomSize<&CRoom::height>, SV_RoomSize<&CRoom::height>},
        {"room_persistent", GV_RoomPersistent, SV_RoomPersistent},
        {"room_caption", GV_RoomCaption, SV_RoomCaption},
        {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
        {"debug_mode", GV_DebugMode, nullptr},
        {"game_id", GV_GameId, nullptr},
        {"game_display_name", GV_GameDisplayName, nullptr},
        {"game_project_name", GV_GameProjectName, nullptr},
        {"game_save_id", GV_GameSaveId, nullptr},
        {"working_directory", GV_WorkingDirectory, nullptr},
        {"program_directory", GV_ProgramDirectory, nullptr},
        {"current_time", GV_CurrentTime, nullptr},
        {"event_action", GV_EventAction, nullptr},
    };
    Variable_BuiltIn_InstallAll(kOwn);
}
