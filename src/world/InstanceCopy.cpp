// Copying one instance's state onto another: the core of instance copies
// and of rooms copied at their start.
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"

#include <algorithm>

namespace {

// The bits that record which lists, layer and tree hold an instance:
// copied, they would send it out of lists it is not in and keep it from
// those it should join.
constexpr uint32_t kHoldingFlags = INSTANCE_ON_PENDING_LIST | INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_ON_LAYER |
                                   INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER | INSTANCE_IN_COLLISION_TREE;

// The image, position and motion state, copied as it is.
constexpr float CInstance::*kFloats[] = {
    &CInstance::m_sequencePosition, &CInstance::m_lastSequencePosition, &CInstance::m_sequenceSpeedScale,
    &CInstance::m_imageIndex, &CInstance::m_imageSpeed, &CInstance::m_imageWrapCount, &CInstance::m_xScale,
    &CInstance::m_yScale,     &CInstance::m_angle,      &CInstance::m_alpha,          &CInstance::m_depth,
    &CInstance::m_x,          &CInstance::m_y,          &CInstance::m_xStart,         &CInstance::m_yStart,
    &CInstance::m_xPrevious,  &CInstance::m_yPrevious,  &CInstance::m_direction,      &CInstance::m_speed,
    &CInstance::m_friction,   &CInstance::m_gravityDirection, &CInstance::m_gravity,  &CInstance::m_hspeed,
    &CInstance::m_vspeed};

}  // namespace

void CInstance::CopyFrom(CInstance* source, bool addToLists)
{
    const CInstance& s = *source;
    LeaveObjectLists();
    m_imageCountCache = -1.0f;
    m_id = s.m_id;
    m_spriteIndex = s.m_spriteIndex;
    m_maskIndex = s.m_maskIndex;
    m_blend = s.m_blend;
    for (float CInstance::*field : kFloats) this->*field = s.*field;
    std::copy(s.m_bbox, s.m_bbox + 4, m_bbox);
    m_objectIndex = s.m_objectIndex;
    m_object = s.m_object;
    if (m_object && addToLists) m_object->AddInstance(this);
    Instance_UpdateMembership(this);
    std::copy(s.m_alarms, s.m_alarms + kAlarmCount, m_alarms);
    if (s.m_variables) CopyVariablesFrom(source, false);
    // The flags word, the stale bit with it, but for the holding bits.
    m_instanceFlags = (s.m_instanceFlags & ~kHoldingFlags) | (m_instanceFlags & kHoldingFlags);
    if (s.m_path) *PathRecord() = *s.m_path;
    m_creationCode = s.m_creationCode;
    m_preCreationCode = s.m_preCreationCode;
    m_layerId = s.m_layerId;
    DestroySkeletons();
    if (const auto copy = Instance_SkeletonHooks().copy) {
        if (s.m_skeleton) m_skeleton = copy(s.m_skeleton);
        if (s.m_maskSkeleton) m_maskSkeleton = copy(s.m_maskSkeleton);
    }
    // The copied box and position are not what the tree holds for it.
    MarkCollisionDirty();
}
