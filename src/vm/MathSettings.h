// Settings of the script maths that the interpreter reads.
#pragma once

// Tolerance of every numeric comparison: values closer than this are equal.
// The game sets it with math_set_epsilon. Main thread.
extern double g_CompareEpsilon;
