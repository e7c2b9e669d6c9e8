// The script library's start: its registrars and the hooks it fills.
#pragma once

// The maths category: type checks, random numbers, maths and vectors.
void InitMathFunctions();
// The misc category: dates and debug output.
void InitMiscFunctions();
// Adds both registrars, notes the start-up clock reading for randomise and
// lets the VM's date variables follow the time-zone switch; fills the
// lookups of the engine's tables.
void Stdlib_Install();
