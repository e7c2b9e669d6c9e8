// The rollback variables: frame counters, the last event, the running flag
// and the service address.
#include "rollback/RollbackGame.h"
#include "rollback/RandomSeed.h"
#include "rollback/RollbackBuiltins.h"

#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "vm/BuiltinVariables.h"
#include "vm/ValueMakers.h"

#include <cstring>

// The one rollback game state. The variable getters below read it at the moment a script asks, so
// they hold no copies that could go stale.
RollbackGame g_RollbackGame;

// Finds a name=value token on the command line, starting at token 1. The first match wins and the
// value is everything after the first equals sign, so "name=a=b" gives "a=b". No match and an
// empty value both give an empty string.
std::string Rollback_GetLaunchParameter(const char* name)
{
    const size_t length = std::strlen(name);
    for (int32_t i = 1; i < CommandLine_TokenCount(); ++i) {
        const char* token = CommandLine_TokenAt(i);
        const char* equals = token ? std::strchr(token, '=') : nullptr;
        if (equals && std::strncmp(token, name, length) == 0) return equals + 1;
    }
    return "";
}

// A nonempty api_env launch parameter replaces the configured host; the scheme is put in front
// either way, so neither should carry one.
std::string Rollback_ApiServer()
{
    const std::string env = Rollback_GetLaunchParameter("api_env");
    return "https://" + (env.empty() ? g_RollbackGame.apiHost : env);
}

namespace {

// Gives up the counted value a result cell may still hold. It has to run before the cell is
// overwritten, or that value's count would leak.
void Release(RValue* out)
{
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
}

bool SetInt64(RValue* out, int64_t v)
{
    Release(out);
    // The payload and flags are filled in before the kind that says how to read them.
    out->i64 = v;
    out->flags = 0;
    out->kind = RV_INT64;
    return true;
}

bool GV_RollbackCurrentFrame(CInstance*, int32_t, RValue* out) { return SetInt64(out, g_RollbackGame.currentFrame); }
bool GV_RollbackConfirmedFrame(CInstance*, int32_t, RValue* out)
{
    // Without a session the answer is -1. The cast is needed because GetConfirmedFrame is not a
    // const method.
    const RollbackSession* session = g_RollbackGame.Session();
    return SetInt64(out, session ? const_cast<RollbackSession*>(session)->GetConfirmedFrame() : -1);
}
bool GV_RollbackEventId(CInstance*, int32_t, RValue* out) { return SetInt64(out, g_RollbackGame.eventId); }

// Before the first event there is no parameter struct: undefined.
bool GV_RollbackEventParam(CInstance*, int32_t, RValue* out)
{
    Release(out);
    if (!g_RollbackGame.eventParam) {
        RValue_SetUndefined(out);
        return true;
    }
    out->obj = g_RollbackGame.eventParam;
    out->flags = 0;
    out->kind = RV_OBJECT;
    return true;
}

bool GV_RollbackGameRunning(CInstance*, int32_t, RValue* out)
{
    Release(out);
    // Booleans keep their value in the real field, as 1 or 0.
    out->real = g_RollbackGame.running ? 1 : 0;
    out->flags = 0;
    out->kind = RV_BOOL;
    return true;
}

bool GV_RollbackApiServer(CInstance*, int32_t, RValue* out)
{
    // The temporary string lives until the end of this statement, so its characters stay valid
    // throughout the call.
    RValue_SetString(out, Rollback_ApiServer().c_str());
    return true;
}

void InstallRollbackVariables()
{
    static const BuiltInAccessors kOwn[] = {
        {"rollback_current_frame", GV_RollbackCurrentFrame, nullptr},
        {"rollback_confirmed_frame", GV_RollbackConfirmedFrame, nullptr},
        {"rollback_event_id", GV_RollbackEventId, nullptr},
        {"rollback_event_param", GV_RollbackEventParam, nullptr},
        {"rollback_game_running", GV_RollbackGameRunning, nullptr},
        {"rollback_api_server", GV_RollbackApiServer, nullptr},
    };
    Variable_BuiltIn_InstallAll(kOwn);
}

}  // namespace

// Sets up the random seed part at once, but hands the functions and variables to a registrar that
// runs when the multiplayer builtins are registered. The lambdas capture nothing and go through
// the global, so the session given back is whichever one exists when the game is freed.
void Rollback_Install()
{
    RandomSeed_Install();
    // A game that ends inside a rollback game gives its session back.
    Program_Steps().freeGame.Add([] { g_RollbackGame.holder.reset(); });
    Builtins_AddRegistrar(BUILTINS_MULTIPLAYER, [] {
        Rollback_RegisterFunctions();
        InstallRollbackVariables();
    });
}
