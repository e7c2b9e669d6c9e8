#include "startup/BuiltinRegistry.h"

#include "core/DebugConsole.h"
#include "core/ObjectOps.h"
#include "startup/AssetRegistry.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "vm/CallStack.h"
#include "vm/FunctionTable.h"
#include "vm/ObjectBuiltins.h"

#include <algorithm>
#include <vector>

namespace {

struct Category {
    std::vector<BuiltinRegistrar> registrars;
};
Category g_categories[BUILTINS_CATEGORY_COUNT];

// The console text printed before each category's registrars run.
constexpr const char* kCategoryText[BUILTINS_CATEGORY_COUNT] = {
    "Game..",    "Math..",   "Graphic..", "File..",    "Resource..",   "Interaction..", "3D..",
    "Particle..", "Misc..",  "Time..",    "DS..",      "Sound..",      "Physics..",     "Gamepad..",
    "Buffers..", "Networking..", "Shaders..", "Quza..", "Multiplayer..",
};

// The loader's own asset built-ins, the interpreter's own names (object
// literals, try hooks, typeof, ...), the method, struct and variable
// built-ins and the call stack built-in live below the loader and are
// registered here.
void RegisterVMFamilies(BuiltinCategory category)
{
    if (category == BUILTINS_MATH) {
        InitIntrinsicFunctions(Function_Add);
        MethodBuiltins_Register();
    }
    if (category == BUILTINS_MISC) {
        CallStack_RegisterFunctions();
        StructBuiltins_Register();
    }
    if (category == BUILTINS_RESOURCE) Assets_RegisterFunctions();
}

}  // namespace

bool Builtins_AddRegistrar(BuiltinCategory category, BuiltinRegistrar registrar)
{
    if (category < 0 || category >= BUILTINS_CATEGORY_COUNT || !registrar) return false;
    std::vector<BuiltinRegistrar>& list = g_categories[category].registrars;
    if (std::find(list.begin(), list.end(), registrar) == list.end()) list.push_back(registrar);
    return true;
}

void Builtins_ClearRegistrars()
{
    for (Category& c : g_categories) c = Category();
}

bool Builtins_Restricted() { return g_GameHeader.restricted || g_ProgramOptions.restricted; }

void InitVXLFunctions()
{
    for (int32_t i = 0; i < BUILTINS_CATEGORY_COUNT; ++i) {
        g_DebugConsole.Output("%s", kCategoryText[i]);
        RegisterVMFamilies(static_cast<BuiltinCategory>(i));
        // By index: a registrar may add another, which runs after it.
        const std::vector<BuiltinRegistrar>& list = g_categories[i].registrars;
        for (size_t r = 0; r < list.size(); ++r) list[r]();
    }
    g_DebugConsole.Output("Fini\n");
}
