// The numeric built-ins: rounding, powers, logarithms, trigonometry, the
// variadic min, max, mean and median, clamp and lerp, the conversions, and
// the maths epsilon (g_CompareEpsilon, the interpreter's comparison
// tolerance, which also bounds the domains of sqrt, arcsin and arccos).
#pragma once

void InitMathsFunctions();
// The vector helpers (point_distance, point_direction, lengthdir_x, ...).
void InitVectorFunctions();
