#include "platform/FileFunctions.h"

#include "platform/FileBuiltinsInternal.h"
#include "platform/Highscore.h"
#include "platform/OSInfo.h"
#include "startup/Program.h"
#include "startup/BuiltinRegistry.h"

void InitFileFunctions()
{
    // Each game start is the run's set-up for the file parts.
    File_CreateTempDirectory();
    File_RegisterSlotFunctions();
    File_RegisterSystemFunctions();
    File_RegisterIniFunctions();
    File_RegisterZipFunctions();
    File_RegisterCsvFunctions();
    File_RegisterHighscoreFunctions();
}

void FileFunctions_Install()
{
    Builtins_AddRegistrar(BUILTINS_FILE, InitFileFunctions);
    // Before the temporary folder goes (the folder steps are added later).
    Program_Steps().exitCleanup.Add(File_CloseAllFiles);
    Program_Steps().exitCleanup.Add(Highscore_SaveIfChanged);
}
