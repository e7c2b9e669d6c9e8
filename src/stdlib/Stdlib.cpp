/*
 * Groups the library's registration calls into two functions, one for each built-in category, and
 * hands them to the builtin registry at start-up.
 */
#include "stdlib/Stdlib.h"

#include "startup/BuiltinRegistry.h"
#include "stdlib/ArrayBuiltins.h"
#include "stdlib/ArrayFunctional.h"
#include "stdlib/Dates.h"
#include "stdlib/EngineLookups.h"
#include "stdlib/DebugOutput.h"
#include "stdlib/Digest.h"
#include "stdlib/Json.h"
#include "stdlib/Maths.h"
#include "stdlib/RandomBuiltins.h"
#include "stdlib/StringBuiltins.h"
#include "stdlib/TypeChecks.h"
#include "stdlib/ValueToText.h"

// Wider than its name: arrays, strings and value-to-text functions are registered here too.
void InitMathFunctions()
{
    InitTypeCheckFunctions();
    InitRandomFunctions();
    InitMathsFunctions();
    InitVectorFunctions();
    InitArrayFunctions();
    InitArrayFunctionalFunctions();
    InitStringFunctions();
    InitValueToTextFunctions();
}

void InitMiscFunctions()
{
    InitDateFunctions();
    InitDebugOutputFunctions();
    InitDigestFunctions();
    InitJsonFunctions();
}

void Stdlib_Install()
{
    // Without this call g_startCounter stays 0 in randomise's seed.
    Random_NoteStartCounter();
    Date_InstallHooks();
    EngineLookups_Install();
    Builtins_AddRegistrar(BUILTINS_MATH, InitMathFunctions);
    Builtins_AddRegistrar(BUILTINS_MISC, InitMiscFunctions);
}
