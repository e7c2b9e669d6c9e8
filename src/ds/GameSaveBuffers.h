// The buffers, files, value records and global variables of game saves,
// given to the world's save and load.
#pragma once

void GameSaveBuffers_Install();
