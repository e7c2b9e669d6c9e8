// The particle subsystem's entry: fills the hooks through which the frame,
// the rooms, the layers and the start-up reach it, and adds its built-ins.
#pragma once

void Particles_Install();
// Frees every system and type (game end, restart, tests).
void Particles_Shutdown();
