/*
 * Holds the starting tolerance for comparing numbers, 0.00001, until another is assigned.
 */
#include "vm/MathSettings.h"

double g_CompareEpsilon = 0.00001;
