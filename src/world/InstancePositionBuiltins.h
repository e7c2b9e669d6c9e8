// instance_position, instance_place and their list forms: the instances (or
// tilemaps) at a point, or met by self standing at a place. The handle may
// be a target, a tilemap reference or an array of either. Registered by
// InitInstanceFunctions.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

void F_InstancePosition(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstancePositionList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstancePlace(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstancePlaceList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The caller's collision space: that of self when it is an instance, else
// that of the instance whose code runs, else 0.
int32_t Instance_CallerSpace(CInstance* self);

// The kind code of a reference value; 0 for any other value.
int32_t Position_RefKindOf(const RValue& v);
// Whether o is an instance (not a struct standing in for one).
bool Position_IsInstance(CInstance* o);
