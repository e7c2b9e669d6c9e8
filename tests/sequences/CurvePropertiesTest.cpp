// The curve structs as scripts reach them: their properties read and
// written through the interpreter's variable access, the array properties'
// checks, and the cache emptied by the channel's settings.
#include "sequences/AnimCurve.h"

#include "core/VariableNames.h"
#include "support/MainThread.h"
#include "vm/BuiltinVariables.h"
#include "vm/RaiseCapture.h"
#include "vm/ValueMakers.h"
#include "vm/Values.h"

#include <gtest/gtest.h>

namespace {

std::string Get(CScriptObject* o, const char* name, int32_t index = kNoIndex)
{
    RValue out{};
    Variable_GetValueBySlot(o, Variable_GetOrCreateId(name), index, &out, false, false);
    const std::string shown = RValue_GetKind(&out) == RV_OBJECT ? "struct " + std::to_string(out.obj->m_objectKind)
                              : RValue_GetKind(&out) == RV_ARRAY ? "array of " + std::to_string(out.arr->length)
                                                                  : ShowValue(out);
    RValue_Free(&out);
    return shown;
}

void Set(CScriptObject* o, const char* name, RValue value, int32_t index = kNoIndex)
{
    Variable_SetValueBySlot(o, Variable_GetOrCreateId(name), index, &value);
    RValue_Free(&value);
}

RValue Objects(const std::vector<CScriptObject*>& objects)
{
    RValue a = MakeValue(RV_ARRAY, 0);
    a.arr = Array_Create();
    for (CScriptObject* o : objects) {
        RValue v = MakeValue(RV_OBJECT, 0);
        v.obj = o;
        a.arr->Push(&v);
    }
    return a;
}

RValue Text(const char* t)
{
    RValue v{};
    RValue_InitString(&v, t);
    return v;
}

TEST(CurveProperties, PointsAndChannelsReadAndWrite)
{
    auto* point = new CurvePoint();
    Set(point, "posx", Real(0.5));
    Set(point, "value", Real(3));
    EXPECT_EQ("real 0.5", Get(point, "posx"));
    EXPECT_EQ("real 3", Get(point, "value"));

    auto* channel = new AnimationCurveChannel();
    EXPECT_EQ("real 16", Get(channel, "iterations"));
    Set(channel, "points", Objects({point, new CurvePoint()}));
    EXPECT_EQ("array of 2", Get(channel, "points"));
    EXPECT_EQ("struct 13", Get(channel, "points", 1));
    EXPECT_EQ(2u, channel->Samples().size());
    // Setting the type, even to the same value, empties the cache.
    Set(channel, "type", Real(0));
    EXPECT_TRUE(channel->cache.empty());
    Set(channel, "name", Text("x"));
    EXPECT_EQ("string x", Get(channel, "name"));

    auto* curve = new AnimationCurve();
    Set(curve, "channels", Objects({channel}));
    Set(curve, "name", Text("wave"));
    EXPECT_EQ("struct 12", Get(curve, "channels", 0));
    EXPECT_EQ("string wave", Get(curve, "name"));
    EXPECT_EQ(0, curve->ChannelIndex("x"));
}

TEST(CurveProperties, ArrayPropertiesRefuseWhatTheyCannotHold)
{
    auto* channel = new AnimationCurveChannel();
    auto* point = new CurvePoint();
    Set(channel, "points", Objects({point}));
    const struct {
        const char* message;
        std::function<void()> access;
    } cases[] = {
        {"Entry 1 in array passed to points property is not a point",
         [&] { Set(channel, "points", Objects({point, channel})); }},
        {"Can't currently set an individual element of the points property",
         [&] { Set(channel, "points", Objects({point}), 0); }},
        {"Trying to access entry 3 in an array with 1 elements", [&] { Get(channel, "points", 3); }},
        {"Entry 0 in array passed to channels property is not an animation curve channel",
         [&] { Set(new AnimationCurve(), "channels", Objects({point})); }},
        {"trying to index a property which is not an array", [&] { Get(point, "posx", 0); }},
    };
    for (const auto& k : cases) EXPECT_NE(std::string::npos, RaisedBy(k.access).find(k.message)) << k.message;
}

}  // namespace
