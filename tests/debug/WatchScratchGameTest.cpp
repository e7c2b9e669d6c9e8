// Expressions the debugger evaluates while no script runs, in a game run by
// the real program in process: they run on the debugger's own instance, so
// what they write stays out of the game's globals, and the collector keeps
// that instance for the game however many passes run.
#include "debug/CompiledCondition.h"
#include "input/GameInProcess.h"

#include "core/GarbageCollector.h"
#include "vm/Conversions.h"
#include "vm/InterpreterDebug.h"

#include <cmath>

namespace input_test {
namespace watch_scratch_game_test {
namespace {

// The one object names the variable w, so that expressions can use it.
const char* kGame = "project Watch\nspeed 60\ncode c\npush.i.e 1\nconv.i.v\npop.v.v $w$ {self}\nend\n"
                    "object o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n";

// The expression's value as a number; NaN when it could not be evaluated.
double Evaluate(const std::string& code)
{
    const std::vector<uint8_t> bytes = CompiledCondition(code);
    RValue result = {{0.0}, 0, RV_UNSET};
    const bool ok = VM_DebugHooks().evaluateCodeBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &result);
    const double value = ok && RValue_GetKind(&result) != RV_STRING ? RValue_ToReal(&result) : std::nan("");
    RValue_Free(&result);
    return value;
}

TEST(WatchScratch, ExpressionsBetweenFramesWriteTheDebuggersInstanceWhichOutlivesCollections)
{
    double written = 0, global = 0, kept = 0;
    RunGame(kGame, 4, [&](int frame) {
        if (frame == 2) {
            written = Evaluate("push.i.e 7\nconv.i.v\npop.v.v $w$ {self}\npush.v $w$ {self}\nret.v\n");
            global = Evaluate("push.v $w$ {global}\nret.v\n");
        } else if (frame == 3) {
            GC_CollectAll();
            GC_CollectAll();
            kept = Evaluate("push.v $w$ {self}\nret.v\n");
        }
    });
    EXPECT_EQ(7, written) << g_output;
    EXPECT_TRUE(std::isnan(global)) << "the game's global w was written: " << global;
    EXPECT_EQ(7, kept);
}

}  // namespace
}  // namespace watch_scratch_game_test
}  // namespace input_test
