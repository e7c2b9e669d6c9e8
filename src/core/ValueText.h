// The one text form of every script value (RValue_ToText, declared in
// core/RValue.h): what string conversion, concatenation and the debug
// output show. Whole numbers print without decimals and other numbers with
// two; arrays as "[ 1,"a" ]"; structs through their "toString" member;
// strings inside arrays and structs are quoted; a container met again on
// the path being printed prints a warning in place of recursing.
// Main thread only: the container depth and the visited set are shared by
// nested printing (a toString that prints values joins the outer path).
#pragma once

#include "core/RValue.h"

// The visited set: the arrays and structs on the path being printed,
// sorted by address.
bool VisitedSet_Contains(const void* pointer);
// Inserts keeping the order; returns the position.
int32_t VisitedSet_Insert(const void* pointer);
// A pointer that is not there prints "This should not happen\n" on the
// debug console and changes nothing.
void VisitedSet_Remove(const void* pointer);
// Containers around the value being printed (0 outside any printing).
int32_t ValueText_Depth();
