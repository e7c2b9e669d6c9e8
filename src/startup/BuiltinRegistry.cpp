#include "startup/BuiltinRegistry.h"

#include "core/DebugConsole.h"
#include "core/ObjectOps.h"
#include "startup/AssetRegistry.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "vm/CallStack.h"
#include "vm/FunctionTable.h"
#include "vm/ObjectBuiltins.h"

namespace {

constexpr int kRegistrarsPerCategory = 8;

struct Category {
    BuiltinRegistrar registrars[kRegistrarsPerCategory] = {};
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
    for (BuiltinRegistrar& slot : g_categories[category].registrars) {
        if (slot == registrar) return true;
        if (!slot) {
            slot = registrar;
            return true;
        }
    }
    return false;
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
        for (BuiltinRegistrar registrar : g_categories[i].registrars)
            if (registrar) registrar();
    }
    g_DebugConsole.Output("Fini\n");
}
