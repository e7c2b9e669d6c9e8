// The rollback built-in functions, registered under the multiplayer heading.
#pragma once

void Rollback_RegisterFunctions();
