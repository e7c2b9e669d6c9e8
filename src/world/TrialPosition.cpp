/*
 * Saves an instance's position, box and stale flag, then moves it. Restore puts all of them back,
 * called by the destructor or by the constructor's own catch.
 */
#include "world/TrialPosition.h"

#include "world/Instance.h"

#include <algorithm>

TrialPosition::TrialPosition(CInstance* instance, float x, float y) : m_instance(instance)
{
    instance->EnsureBoundingBox();
    m_x = instance->m_x, m_y = instance->m_y;
    std::copy(instance->m_bbox, instance->m_bbox + 4, m_bbox);
    m_staleBit = instance->m_instanceFlags & INSTANCE_BBOX_STALE;
    instance->SetPosition(x, y);
    // A throw from here leaves no object to destroy: put it back first.
    try {
        if (instance->m_instanceFlags & INSTANCE_BBOX_STALE) instance->ComputeBoundingBox(false);
    } catch (...) {
        Restore();
        throw;
    }
}

TrialPosition::~TrialPosition() { Restore(); }

void TrialPosition::Restore()
{
    CInstance& i = *m_instance;
    i.SetPosition(m_x, m_y);
    std::copy(m_bbox, m_bbox + 4, i.m_bbox);
    // Comes after SetPosition, so that whatever the move did to the stale bit gives way to the
    // saved one.
    i.m_instanceFlags = (i.m_instanceFlags & ~INSTANCE_BBOX_STALE) | m_staleBit;
}
