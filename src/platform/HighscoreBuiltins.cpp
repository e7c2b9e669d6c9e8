/*
 * Defines an empty registration function: calling it adds no built-ins.
 */
#include "platform/FileBuiltinsInternal.h"

void File_RegisterHighscoreFunctions() {}
