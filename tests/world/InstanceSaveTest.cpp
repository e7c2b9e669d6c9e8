// The instance record of game saves: a round trip keeps every field, the
// alarms, the variables and the path record (or its absence); the reader
// keeps its own holding bits; a deactivated record joins no object list;
// the box is stored left, right, top, bottom; every cut record is damaged.
// The views of a saved room load truncated to whole numbers. Without the
// hooks nothing saves or loads.
#include "WorldFixture.h"

#include "core/ScriptArray.h"
#include "ds/BufferTable.h"
#include "ds/GameSaveBuffers.h"
#include "vm/ValueMakers.h"
#include "world/GameSave.h"
#include "world/GameSaveHooks.h"
#include "world/GameSaveRecord.h"
#include "world/Room.h"

#include <cstring>
#include <utility>
#include <vector>

namespace instance_save_test {

namespace {

class InstanceSave : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GameSaveBuffers_Install();
        index = Buffer_Create(64, BUFFER_GROW, 1);
        buffer = Buffer_Get(index);
    }
    void TearDown() override
    {
        Buffer_FreeSlot(index);
        WorldTest::TearDown();
    }

    // A fresh instance read from the start of the buffer.
    CInstance* ReadBack(bool addToLists, uint32_t holding = 0)
    {
        auto* i = new CInstance(0, 0, 0, -1, false);
        i->m_instanceFlags |= holding;
        buffer->Seek(0, 0);
        EXPECT_TRUE(i->Deserialise(buffer, addToLists));
        EXPECT_EQ(buffer->m_position, buffer->m_usedSize) << "the whole record is read";
        Instance_JoinAll(i);  // freed with the others at the end
        made.push_back(i);
        return i;
    }

    float FloatAt(int32_t offset) const
    {
        float f;
        memcpy(&f, buffer->m_data + offset, 4);
        return f;
    }

    int32_t index = -1;
    IBuffer* buffer = nullptr;
    std::vector<CInstance*> made;
};

TEST_F(InstanceSave, ARoundTripKeepsEveryFieldAlarmVariableAndThePathRecord)
{
    CInstance& s = *Make(kChild);
    s.m_spriteIndex = 3, s.m_imageIndex = 1.5f, s.m_imageSpeed = 0.25f;
    s.m_xScale = 2, s.m_yScale = -1, s.m_angle = 30, s.m_alpha = 0.5f, s.m_blend = 0x123456;
    s.m_maskIndex = 4, s.m_depth = -7, s.m_x = 11, s.m_y = 12, s.m_xStart = 13, s.m_yStart = 14;
    s.m_xPrevious = 15, s.m_yPrevious = 16, s.m_direction = 17, s.m_speed = 18, s.m_friction = 19;
    s.m_gravityDirection = 20, s.m_gravity = 21, s.m_hspeed = 22, s.m_vspeed = 23;
    s.m_bbox[0] = 1, s.m_bbox[1] = 2, s.m_bbox[2] = 3, s.m_bbox[3] = 4;
    s.m_instanceFlags = (s.m_instanceFlags & ~(INSTANCE_BBOX_STALE | INSTANCE_VISIBLE)) | INSTANCE_SOLID | INSTANCE_PERSISTENT;
    for (int32_t a = 0; a < kAlarmCount; ++a) s.m_alarms[a] = a * 3 - 1;
    s.m_layerId = 9;
    CInstancePathRecord& path = *s.PathRecord();
    path = {2, 0.5f, 0.25f, 4, 2, 90, 3, 7, 8, 1, 0.75f, 1.5f, 2.5f};
    SetVar(&s, "hp", 42);
    RValue text;
    RValue_SetString(&text, "name");
    Variable_SetValueBySlot(&s, Variable_GetOrCreateId("who"), kNoIndex, &text);
    RValue_Free(&text);
    s.Serialise(buffer);

    const CInstance& c = *ReadBack(true, INSTANCE_ON_LAYER);
    EXPECT_EQ((std::vector<float>{float(s.m_id), float(c.m_objectIndex), 3, 1.5f, 0.25f, 2, -1, 30, 0.5f, 4, -7, 11,
                                  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 1, 2, 3, 4, 9}),
              (std::vector<float>{float(c.m_id), float(kChild), float(c.m_spriteIndex), c.m_imageIndex, c.m_imageSpeed,
                                  c.m_xScale, c.m_yScale, c.m_angle, c.m_alpha, float(c.m_maskIndex), c.m_depth, c.m_x,
                                  c.m_y, c.m_xStart, c.m_yStart, c.m_xPrevious, c.m_yPrevious, c.m_direction,
                                  c.m_speed, c.m_friction, c.m_gravityDirection, c.m_gravity, c.m_hspeed, c.m_vspeed,
                                  c.m_bbox[0], c.m_bbox[1], c.m_bbox[2], c.m_bbox[3], float(c.m_layerId)}));
    EXPECT_EQ(0x123456u, c.m_blend);
    EXPECT_TRUE(std::equal(s.m_alarms, s.m_alarms + kAlarmCount, c.m_alarms));
    EXPECT_EQ(s.m_instanceFlags & ~INSTANCE_ON_LAYER, c.m_instanceFlags & ~INSTANCE_ON_LAYER);
    EXPECT_TRUE(c.m_instanceFlags & INSTANCE_ON_LAYER) << "the reader's layer bit stays";
    ASSERT_NE(nullptr, c.m_path);
    const CInstancePathRecord& p = *c.m_path;
    EXPECT_EQ((std::vector<float>{2, 0.5f, 0.25f, 4, 2, 90, 3, 7, 8, 1, 0.75f, 1.5f, 2.5f}),
              (std::vector<float>{float(p.pathIndex), p.position, p.previousPosition, p.speed, p.scale, p.orientation,
                                  float(p.endAction), p.xOrigin, p.yOrigin, float(p.timelineIndex),
                                  p.timelinePreviousPosition, p.timelinePosition, p.timelineSpeed}));
    EXPECT_EQ("real 42", Var(made[0], "hp"));
    EXPECT_EQ("string name", Var(made[0], "who"));
}

TEST_F(InstanceSave, WithoutAPathRecordNoneComesBackAndTheBoxIsStoredLeftRightTopBottom)
{
    CInstance& s = *Make(kBase);
    s.m_bbox[0] = 1, s.m_bbox[1] = 2, s.m_bbox[2] = 3, s.m_bbox[3] = 4;
    s.m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    s.Serialise(buffer);
    // id, flags, object, sprite, six image floats, blend, mask, depth and
    // thirteen motion floats come first.
    constexpr int32_t kBox = 4 * 26;
    EXPECT_EQ((std::vector<float>{1, 3, 2, 4}),
              (std::vector<float>{FloatAt(kBox), FloatAt(kBox + 4), FloatAt(kBox + 8), FloatAt(kBox + 12)}));
    EXPECT_EQ(nullptr, ReadBack(false)->m_path);
}

TEST_F(InstanceSave, ADeactivatedRecordJoinsNoObjectListEvenWhenAsked)
{
    CInstance& s = *Make(kBase);
    s.m_instanceFlags |= INSTANCE_DEACTIVATED;
    s.Serialise(buffer);
    const int32_t before = objects[kBase].m_instances.Count();
    ReadBack(true);
    EXPECT_EQ(before, objects[kBase].m_instances.Count());

    buffer->Seek(0, 0);
    buffer->m_usedSize = 0;
    s.m_instanceFlags &= ~INSTANCE_DEACTIVATED;
    s.Serialise(buffer);
    ReadBack(true);
    EXPECT_EQ(before + 1, objects[kBase].m_instances.Count()) << "an active record joins when asked";
}

TEST_F(InstanceSave, EveryCutOfARecordIsDamagedAndTheWholeOneIsNot)
{
    CInstance& s = *Make(kBase);
    s.PathRecord();
    SetVar(&s, "hp", 42);
    s.Serialise(buffer);
    const int32_t size = buffer->m_position;
    buffer->Seek(0, 0);
    EXPECT_TRUE(CInstance::SkipRecord(buffer));
    EXPECT_EQ(size, buffer->m_position);
    // Shorter and shorter, so that each cut keeps the bytes before it.
    for (int32_t cut = size - 1; cut >= 0; --cut) {
        buffer->Resize(cut);
        buffer->Seek(0, 0);
        EXPECT_FALSE(CInstance::SkipRecord(buffer)) << "cut at " << cut;
    }
}

// Plain values are taken straight from the bytes of a buffer read byte by
// byte, and through the typed reads of an aligned one: both give every kind
// back, and every cut of the record is damaged, also one inside the text of
// a string that ends the buffer (its missing NUL once read as the end).
TEST_F(InstanceSave, EveryPlainValueKindComesBackAndEveryCutIsDamagedInPlainAndAlignedBuffers)
{
    RValue values[6] = {Real(2.5), {{1.0}, 0, RV_BOOL}, {{0.0}, 0, RV_INT32}, {{0.0}, 0, RV_INT64},
                        {{0.0}, 0, RV_UNDEFINED}};
    values[2].i32 = -7;
    values[3].i64 = int64_t(1) << 40;
    RValue_SetString(&values[5], "text");
    const char* names[6] = {"n", "b", "i", "l", "u", "s"};
    CInstance& s = *Make(kBase);
    for (int32_t v = 0; v < 6; ++v) Variable_SetValueBySlot(&s, Variable_GetOrCreateId(names[v]), kNoIndex, &values[v]);
    RValue_Free(&values[5]);
    for (const int32_t alignment : {1, 4}) {
        SCOPED_TRACE(alignment);
        const int32_t aligned = Buffer_Create(64, BUFFER_GROW, alignment);
        buffer = Buffer_Get(aligned);
        s.Serialise(buffer);
        const int32_t size = buffer->m_position;
        CInstance* c = ReadBack(false);
        for (const char* name : names) EXPECT_EQ(Var(&s, name), Var(c, name)) << name;
        for (int32_t cut = size - 1; cut >= 0; --cut) {
            buffer->Resize(cut);
            buffer->Seek(0, 0);
            EXPECT_FALSE(CInstance::SkipRecord(buffer)) << "cut at " << cut;
        }
        Buffer_FreeSlot(aligned);
    }
    buffer = Buffer_Get(index);
}

// The damage check walks the plain variables of a record in one call and
// leaves the rest to the walk field by field: with and without that call
// each damaged word and each cut is refused, or walked, alike and leaves the
// reader at the same place, also around an array record (which the one call
// hands back) and behind an id turned negative.
TEST_F(InstanceSave, TheWalkOfManyVariablesAtOnceStopsWhereTheWalkFieldByFieldDoes)
{
    CInstance& s = *Make(kBase);
    RValue values[4] = {Real(2.5), {{0.0}, 0, RV_INT64}, {{0.0}, 0, RV_UNDEFINED}, {{0.0}, 0, RV_UNDEFINED}};
    values[1].i64 = int64_t(1) << 40;
    RValue_SetString(&values[2], "text");
    Array_CreateReals(&values[3], 2, 1.0, 2.0);
    const char* names[4] = {"n", "l", "s", "a"};
    for (int32_t v = 0; v < 4; ++v) Variable_SetValueBySlot(&s, Variable_GetOrCreateId(names[v]), kNoIndex, &values[v]);
    for (RValue& v : values) RValue_Free(&v);
    s.Serialise(buffer);
    const std::vector<uint8_t> record(buffer->m_data, buffer->m_data + buffer->m_position);
    GameSaveHooks& hooks = Game_SaveHooks();
    const auto skipVariables = hooks.skipVariables;
    ASSERT_NE(nullptr, skipVariables);
    // Whether the record walks, and where the reader stood, each way.
    const auto walk = [&](const std::vector<uint8_t>& bytes, bool atOnce) {
        hooks.skipVariables = atOnce ? skipVariables : nullptr;
        buffer->Resize(static_cast<int32_t>(bytes.size()));
        if (!bytes.empty()) memcpy(buffer->m_data, bytes.data(), bytes.size());
        buffer->Seek(0, 0);
        const bool whole = CInstance::SkipRecord(buffer);
        hooks.skipVariables = skipVariables;
        return std::make_pair(whole, buffer->m_position);
    };
    EXPECT_EQ(std::make_pair(true, int32_t(record.size())), walk(record, true));
    for (size_t at = 0; at + 4 <= record.size(); at += 4) {
        for (const uint32_t word : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u}) {
            std::vector<uint8_t> damaged = record;
            memcpy(damaged.data() + at, &word, 4);
            EXPECT_EQ(walk(damaged, false), walk(damaged, true)) << "word " << word << " at " << at;
        }
    }
    for (size_t cut = 0; cut < record.size(); ++cut) {
        const std::vector<uint8_t> cutShort(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(walk(cutShort, false), walk(cutShort, true)) << "cut at " << cut;
    }
}

// The variables read in are laid out in the map as adding them one by one in
// the record's order lays them out, and a repeated id keeps its last value:
// for one, for as many as the first tables hold, for ids of one home moved
// on as the map grows, and past the count read ahead at once.
TEST_F(InstanceSave, ReadVariablesAreOrderedAsAddedOneByOneAndARepeatedIdKeepsItsLast)
{
    std::vector<int32_t> many(40);
    for (int32_t k = 0; k < 40; ++k) many[static_cast<size_t>(k)] = 3 + 5 * k;
    const std::vector<int32_t> cases[] = {{7}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {6, 22, 38, 0, 1, 2},
                                          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4}, many};
    for (const std::vector<int32_t>& ids : cases) {
        SCOPED_TRACE(testing::PrintToString(ids));
        buffer->Seek(0, 0);
        Make(kBase)->Serialise(buffer);
        buffer->Seek(0, buffer->m_position - 4);  // the count of no variables
        SaveWriter w(buffer);
        w.S32(static_cast<int32_t>(ids.size()));
        for (size_t k = 0; k < ids.size(); ++k) {
            w.S32(ids[k]);
            w.Value(Real(static_cast<double>(k)));
        }
        buffer->m_usedSize = buffer->m_position;
        const CInstance* read = ReadBack(false);
        auto* oneByOne = new CInstance(0, 0, 0, -1, false);
        Instance_JoinAll(oneByOne);  // freed with the others at the end
        for (size_t k = 0; k < ids.size(); ++k) *oneByOne->FindOrAddVariable(ids[k]) = Real(static_cast<double>(k));
        const VariableMap& map = *read->m_variables;
        const VariableMap& expected = *oneByOne->m_variables;
        ASSERT_EQ(expected.Capacity(), map.Capacity());
        for (int32_t i = 0; i < map.Capacity(); ++i) {
            const VariableMapEntry& e = expected.Entries()[i];
            ASSERT_EQ(e.hash, map.Entries()[i].hash) << "entry " << i;
            if (e.hash == 0) continue;
            EXPECT_EQ(e.key, map.Entries()[i].key) << "entry " << i;
            EXPECT_EQ(e.value->real, map.Entries()[i].value->real) << "id " << e.key;
        }
    }
}

TEST_F(InstanceSave, AViewAt10Point7LoadsAt10)
{
    CView view;
    view.x = 10.7f, view.y = -3.9f, view.width = 320.5f, view.angle = 12.5f, view.camera = 4;
    SaveWriter w(buffer);
    Save_WriteView(w, view);
    buffer->Seek(0, 0);
    SaveReader r(buffer);
    CView back;
    Save_ReadView(r, &back);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ((std::vector<float>{10, -3, 320, 12.5f, 4}), (std::vector<float>{back.x, back.y, back.width, back.angle,
                                                                                float(back.camera)}));
}

}  // namespace

namespace {

// Without the data structures there is no buffer: nothing saves, nothing
// queues, and the frame start has nothing to load.
TEST(GameSaveHooksUnfilled, NoBufferExistsSoNothingSavesOrLoads)
{
    const GameSaveHooks saved = Game_SaveHooks();
    Game_SaveHooks() = GameSaveHooks();
    EXPECT_FALSE(Game_SaveToBuffer(0));
    Game_SaveToFile("x.dat");
    EXPECT_FALSE(Game_QueueLoadFromBuffer(0));
    EXPECT_FALSE(Game_LoadFromFile("x.dat"));
    EXPECT_FALSE(Game_ProcessPendingLoad());
    Game_SaveHooks() = saved;
}

}  // namespace

}  // namespace instance_save_test
