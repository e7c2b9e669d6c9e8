// The file, INI, zip, CSV and highscore built-ins and their per-game
// set-up and game-end steps.
#pragma once

// Clears the open files and the listing, then registers every file
// built-in ("File.." category).
void InitFileFunctions();
// Adds InitFileFunctions to its category and the game-end steps (part of
// the platform's install, before the folder steps of OSInfo_Install).
void FileFunctions_Install();
