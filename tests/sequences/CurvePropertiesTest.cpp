// The curve structs as scripts reach them: their properties read and
// written through the interpreter's variable access, the array properties'
// checks, and the cache emptied by the channel's settings.
#include "sequences/AnimCurve.h"
#include "sequences/PropertyAccess.h"

#include "core/VariableNames.h"
#include "support/MainThread.h"
#include "vm/BuiltinVariables.h"
#include "vm/RaiseCapture.h"
#include "vm/ValueMakers.h"
#include "vm/Values.h"

#include <gtest/gtest.h>

namespace curve_properties_test {

namespace {

TEST(CurveProperties, PointsAndChannelsReadAndWrite)
{
    auto* point = new CurvePoint();
    Set(point, "posx", Real(0.5));
    Set(point, "value", Real(3));
    EXPECT_EQ("real 0.5", Get(point, "posx"));
    EXPECT_EQ("real 3", Get(point, "value"));

    auto* channel = new AnimationCurveChannel();
    // The default of a channel that has had nothing set.
    EXPECT_EQ("real 16", Get(channel, "iterations"));
    Set(channel, "points", Objects({point, new CurvePoint()}));
    EXPECT_EQ("array of 2", Get(channel, "points"));
    EXPECT_EQ("struct 13", Get(channel, "points", 1));
    // Asking for the samples fills the cache, without which the emptiness checked after the next
    // Set would prove nothing.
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
    // The lookup finds the name that was set through the script property above, so both work on
    // the same field.
    EXPECT_EQ(0, curve->ChannelIndex("x"));
}

TEST(CurveProperties, ArrayPropertiesRefuseWhatTheyCannotHold)
{
    auto* channel = new AnimationCurveChannel();
    auto* point = new CurvePoint();
    // One point is in place before the table runs. The refused writes must leave it alone, as the
    // later case asking for entry 3 expects an array with 1 element.
    Set(channel, "points", Objects({point}));
    // In the first case entry 0 is valid and entry 1 is not, which shows that the whole array is
    // checked and the message names the entry at fault. A plain property refuses even index 0.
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
    // Searches for the message inside the raised text, so anything put around it does not matter.
    for (const auto& k : cases) EXPECT_NE(std::string::npos, RaisedBy(k.access).find(k.message)) << k.message;
}

}  // namespace

}  // namespace curve_properties_test
