// Copying one instance's state onto another (instance_copy, and room
// start's copies of the placed instances).
#include "world/Instance.h"

#include <algorithm>

namespace {

constexpr uint32_t kHoldingFlags = INSTANCE_ON_PENDING_LIST | INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_ON_LAYER |
                                   INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER | INSTANCE_IN_COLLISION_TREE;

}  // namespace

void CInstance::CopyFrom(CInstance* source, bool addToLists)
{
    const CInstance& s = *source;
    LeaveObjectLists();
    m_imageCountCache = -1.0f;
    m_id = s.m_id;
    m_spriteIndex = s.m_spriteIndex;
    m_imageIndex = s.m_imageIndex;
    m_imageSpeed = s.m_imageSpeed;
    m_imageWrapCount = s.m_imageWrapCount;
    m_xScale = s.m_xScale, m_yScale = s.m_yScale;
    m_angle = s.m_angle;
    m_alpha = s.m_alpha;
    m_blend = s.m_blend;
    m_maskIndex = s.m_maskIndex;
    m_depth = s.m_depth;
    m_x = s.m_x, m_y = s.m_y;
    m_xStart = s.m_xStart, m_yStart = s.m_yStart;
    m_xPrevious = s.m_xPrevious, m_yPrevious = s.m_yPrevious;
    m_direction = s.m_direction;
    m_speed = s.m_speed;
    m_friction = s.m_friction;
    m_gravityDirection = s.m_gravityDirection;
    m_gravity = s.m_gravity;
    m_hspeed = s.m_hspeed, m_vspeed = s.m_vspeed;
    std::copy(s.m_bbox, s.m_bbox + 4, m_bbox);
    m_objectIndex = s.m_objectIndex;
    m_object = s.m_object;
    if (m_object && addToLists) m_object->AddInstance(this);
    Instance_UpdateMembership(this);
    std::copy(s.m_alarms, s.m_alarms + kAlarmCount, m_alarms);
    if (s.m_variables) CopyVariablesFrom(source, false);
    // The flags word, the stale bit with it, but for the bits that record
    // which lists, layer and tree hold this instance: copied, they would
    // send it out of lists it is not in and keep it from those it should
    // join.
    m_instanceFlags = (s.m_instanceFlags & ~kHoldingFlags) | (m_instanceFlags & kHoldingFlags);
    if (s.m_path) *PathRecord() = *s.m_path;
    m_creationCode = s.m_creationCode;
    m_preCreationCode = s.m_preCreationCode;
    m_layerId = s.m_layerId;
}
