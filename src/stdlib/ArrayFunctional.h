// The array built-ins that call script functions for the elements (find,
// test, visit, fold, filter, map, copy while), search for values, remove
// duplicates, reverse and combine arrays.
#pragma once

void InitArrayFunctionalFunctions();
