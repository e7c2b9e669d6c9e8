// Registration of every built-in function: the master registrar runs one
// category after another in a fixed order, printing each category's name on
// the debug console first. Subsystems add their registrars to their
// category before the game loads; a category without registrars registers
// nothing. Main thread only.
#pragma once

#include <cstdint>

enum BuiltinCategory : int32_t {
    BUILTINS_GAME,
    BUILTINS_MATH,
    BUILTINS_GRAPHIC,
    BUILTINS_FILE,
    BUILTINS_RESOURCE,
    BUILTINS_INTERACTION,
    BUILTINS_3D,
    BUILTINS_PARTICLE,
    BUILTINS_MISC,
    BUILTINS_TIME,
    BUILTINS_DS,
    BUILTINS_SOUND,
    BUILTINS_PHYSICS,
    BUILTINS_GAMEPAD,
    BUILTINS_BUFFERS,
    BUILTINS_NETWORKING,
    BUILTINS_SHADERS,
    BUILTINS_PLATFORM,
    BUILTINS_MULTIPLAYER,
    BUILTINS_CATEGORY_COUNT
};

using BuiltinRegistrar = void (*)();

// Adds a registrar to a category (run in the order added; adding the same
// registrar twice keeps one). False only for a bad category or no registrar.
bool Builtins_AddRegistrar(BuiltinCategory category, BuiltinRegistrar registrar);
void Builtins_ClearRegistrars();

// The master registrar: every category in order, then "Fini".
void InitVXLFunctions();

// Restricted mode (header window flag 0x1000 or -steam): the external
// function built-ins are left out.
bool Builtins_Restricted();
