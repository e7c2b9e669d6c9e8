// The built-ins that put the calling instance on a path and take it off
// (registered by InitInstanceFunctions).
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

void F_PathStart(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PathEnd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
