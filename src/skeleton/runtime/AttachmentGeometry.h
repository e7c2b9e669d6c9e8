// World positions of what slots show: vertex attachments (weighted by bones
// or not, with the slot's deform values) and region quads. Output goes to
// caller-owned buffers; nothing is allocated.
#pragma once

#include "skeleton/runtime/Skeleton.h"

// Writes count / 2 world x, y pairs to out[offset ...] from vertex start / 2 on.
void VertexAttachment_ComputeWorldVertices(const VertexAttachment* self, const Slot* slot, int32_t start,
                                           int32_t count, float* out, int32_t offset);
// The four world corners BR, BL, UL, UR as eight floats.
void RegionAttachment_ComputeWorldVertices(const RegionAttachment* self, const Bone* bone, float* out);
