#include "stdlib/Stdlib.h"

#include "startup/BuiltinRegistry.h"
#include "stdlib/Dates.h"
#include "stdlib/DebugOutput.h"
#include "stdlib/Digest.h"
#include "stdlib/Json.h"
#include "stdlib/Maths.h"
#include "stdlib/RandomBuiltins.h"
#include "stdlib/TypeChecks.h"

void InitMathFunctions()
{
    InitTypeCheckFunctions();
    InitRandomFunctions();
    InitMathsFunctions();
    InitVectorFunctions();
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
    Random_NoteStartCounter();
    Date_InstallHooks();
    Builtins_AddRegistrar(BUILTINS_MATH, InitMathFunctions);
    Builtins_AddRegistrar(BUILTINS_MISC, InitMiscFunctions);
}
