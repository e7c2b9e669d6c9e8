// Fills the layers' part of the game save hooks.
#pragma once

void GameSaveLayers_Install();
