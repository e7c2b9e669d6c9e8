// Instance copies: every copied field, the alarms, the variables and the
// path record; the copy keeps the lists, layer and tree it is held by.
#include "WorldFixture.h"

namespace instance_copy_test {

namespace {

class InstanceCopy : public WorldTest {};

// The source is a kChild and the copy starts as a kLoner, so the type, the fields and the
// variables can only match if CopyFrom brought them over. Most fields get a value of their own, so
// two members copied into each other's place would show up in the comparison.
TEST_F(InstanceCopy, EveryFieldAlarmVariableAndThePathRecordArriveAndTheCallerKeepsItsId)
{
    CInstance* source = Make(kChild);
    CInstance& s = *source;
    s.m_spriteIndex = 3, s.m_imageIndex = 1.5f, s.m_imageSpeed = 0.25f, s.m_imageWrapCount = 8;
    s.m_xScale = 2, s.m_yScale = -1, s.m_angle = 30, s.m_alpha = 0.5f, s.m_blend = 0x123456;
    s.m_maskIndex = 4, s.m_depth = -7, s.m_x = 11, s.m_y = 12, s.m_xStart = 13, s.m_yStart = 14;
    s.m_xPrevious = 15, s.m_yPrevious = 16, s.m_direction = 17, s.m_speed = 18, s.m_friction = 19;
    s.m_gravityDirection = 20, s.m_gravity = 21, s.m_hspeed = 22, s.m_vspeed = 23;
    s.m_bbox[0] = 1, s.m_bbox[1] = 2, s.m_bbox[2] = 3, s.m_bbox[3] = 4;
    s.m_alarms[0] = 5, s.m_alarms[11] = 6;
    // The stale flag has to travel with the box: the copy takes the old corner values as they are,
    // and the flag is what makes EnsureBoundingBox work them out again later.
    s.m_instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_STALE | INSTANCE_PERSISTENT;
    s.m_layerId = 9;
    // The path record is filled before the copy is made, since the checks below expect a second
    // record with the same values, not a shared pointer.
    CInstancePathRecord& path = *s.PathRecord();
    path.pathIndex = 2, path.position = 0.5f, path.speed = 4, path.scale = 2, path.orientation = 90;
    path.endAction = 3, path.xOrigin = 7, path.yOrigin = 8, path.timelineIndex = 1;
    SetVar(source, "hp", 42);

    CInstance* copy = Make(kLoner);
    // CopyFrom overwrites m_id with the source's, so the copy's own id must be read before the
    // call and written back after it.
    const int32_t id = copy->m_id;
    copy->CopyFrom(source, true);
    EXPECT_EQ(source->m_id, copy->m_id) << "the caller puts its id back";
    copy->m_id = id;

    const CInstance& c = *copy;
    // Both lists must name the fields in the same order. Exact comparison of floats is fine here
    // because whole numbers and fractions such as 0.25 and 1.5 have exact binary forms. The blend
    // is left out and checked as an integer below.
    EXPECT_EQ((std::vector<float>{3, 1.5f, 0.25f, 8, 2, -1, 30, 0.5f, 4, -7, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                  22, 23, 1, 2, 3, 4}),
              (std::vector<float>{float(c.m_spriteIndex), c.m_imageIndex, c.m_imageSpeed, c.m_imageWrapCount,
                                  c.m_xScale, c.m_yScale, c.m_angle, c.m_alpha, float(c.m_maskIndex), c.m_depth, c.m_x,
                                  c.m_y, c.m_xStart, c.m_yStart, c.m_xPrevious, c.m_yPrevious, c.m_direction,
                                  c.m_speed, c.m_friction, c.m_gravityDirection, c.m_gravity, c.m_hspeed, c.m_vspeed,
                                  c.m_bbox[0], c.m_bbox[1], c.m_bbox[2], c.m_bbox[3]}));
    EXPECT_EQ(0x123456u, c.m_blend);
    EXPECT_EQ(5, c.m_alarms[0]);
    EXPECT_EQ(6, c.m_alarms[11]);
    EXPECT_EQ(-1, c.m_alarms[1]);
    EXPECT_EQ(kChild, c.m_objectIndex);
    EXPECT_EQ(&objects[kChild], c.m_object);
    EXPECT_TRUE(c.m_instanceFlags & INSTANCE_SOLID);
    EXPECT_TRUE(c.m_instanceFlags & INSTANCE_BBOX_STALE);
    EXPECT_EQ(9, c.m_layerId);
    EXPECT_EQ("real 42", Var(copy, "hp"));
    // An assertion that ends the test, because the lines below read through this pointer.
    ASSERT_NE(nullptr, c.m_path);
    EXPECT_NE(source->m_path, c.m_path) << "a record of its own";
    EXPECT_EQ((std::vector<float>{2, 0.5f, 4, 2, 90, 3, 7, 8, 1}),
              (std::vector<float>{float(c.m_path->pathIndex), c.m_path->position, c.m_path->speed, c.m_path->scale,
                                  c.m_path->orientation, float(c.m_path->endAction), c.m_path->xOrigin,
                                  c.m_path->yOrigin, float(c.m_path->timelineIndex)}));
    EXPECT_EQ(-1.0f, c.m_imageCountCache);
}

TEST_F(InstanceCopy, TheCopyJoinsTheSourcesTypeListsOnlyWhenAskedAndKeepsItsOwnHolding)
{
    CInstance* source = Make(kChild);
    // These flags tell where an instance is held. They are set on the source by hand, without
    // putting it on a layer or a waiting list, so that a copy which took them over would be
    // caught.
    constexpr uint32_t kHolding = INSTANCE_ON_LAYER | INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_ON_PENDING_LIST;
    source->m_instanceFlags |= kHolding;
    for (const bool join : {true, false}) {
        CInstance* copy = Make(kLoner);
        // Counted anew on each pass, after Make, because the joined copy of the first pass stays
        // in the list: the count goes from 1 to 2 with join, then stays at 2 without it.
        const size_t before = objects[kChild].m_instances.Count();
        copy->CopyFrom(source, join);
        EXPECT_EQ(before + (join ? 1 : 0), objects[kChild].m_instances.Count()) << join;
        EXPECT_EQ(0u, copy->m_instanceFlags & kHolding)
            << "held by no layer and no waiting list, and in the active list";
        // The copy stops being a kLoner on both passes, so leaving it out of the type lists does
        // not keep its old type.
        EXPECT_FALSE(copy->IsOf(kLoner));
    }
    source->m_instanceFlags &= ~kHolding;  // the truth again, for the teardown
}

}  // namespace

}  // namespace instance_copy_test
