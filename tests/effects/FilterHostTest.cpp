// Filter hosts in process: time-modulated floats, the parameter upload into
// a recording sink, a bad sampler raised before the pass pushes anything,
// and the fx_* and layer_*fx built-ins' messages and quiet failures.
#include "world/WorldFixture.h"

#include "core/Error.h"
#include "effects/EffectInfo.h"
#include "effects/EffectHost.h"
#include "effects/EffectInstance.h"
#include "effects/FilterHost.h"
#include "effects/FilterPass.h"
#include "effects/FxBuiltins.h"
#include "gfx/RenderState.h"
#include "gfx/Surface.h"
#include "layers/Layer.h"
#include "layers/LayerDraw.h"
#include "world/Events.h"

#include <sstream>

namespace filter_host_test {

namespace {

// Exercises filter hosts in isolation: recording functions take the place of the uniform sink, and
// what they receive is appended to g_uploads and compared as one line of text. The fixture parses
// two effect descriptions, one with six parameters and one with none, and builds a host and an
// instance from each. Some tests call the layer and filter functions directly; the built-ins are
// tested through short VM programs put together from text pieces, which Run executes with the two
// instances as arguments. The sink, hooks, event state and surface slots are process-wide, so what
// a test changes has to be put back before it ends.
struct Upload {
    char kind;  // 'f' floats, 'i' ints, 's' sampler
    int32_t handle;
    std::vector<double> values;
};
// Filled in call order, so comparing it also checks the order of the uploads. It is global because
// the recorders are plain functions with no context argument; SetUp empties it for each test.
std::vector<Upload> g_uploads;

// Copies the values during the call, so the log does not depend on how long the caller's buffer
// lives. A double holds any float or 32-bit integer exactly, which lets one vector type serve all
// kinds.
void RecordFloats(int32_t handle, int32_t count, const float* values)
{
    g_uploads.push_back({'f', handle, std::vector<double>(values, values + count)});
}
// Booleans arrive here too: the parameter "on" is logged as i2: 1.
void RecordInts(int32_t handle, int32_t count, const int32_t* values)
{
    g_uploads.push_back({'i', handle, std::vector<double>(values, values + count)});
}
// The stage takes the handle's place and the sprite index becomes the single value; the two flags
// are not recorded.
void RecordSampler(int32_t stage, int32_t sprite, bool, bool) { g_uploads.push_back({'s', stage, {double(sprite)}}); }

// Gives one entry per upload, such as "f3: 0.5 0.25;" for two floats at handle 3. An empty log
// gives an empty string, which is how a test sees that nothing was sent.
std::string Shown(const std::vector<Upload>& uploads)
{
    std::ostringstream out;
    for (const Upload& u : uploads) {
        out << u.kind << u.handle << ":";
        for (double v : u.values) out << " " << v;
        out << ";";
    }
    return out.str();
}

// Covers modulated floats of one and two elements, a float without the flag, an int, a bool and a
// sampler whose sprite does not exist. The order fixes the handles in the expected text, so
// inserting a parameter renumbers those after it.
constexpr const char* kParameters = R"({"name":"fx_test","type":"filter","parameters":[
    {"name":"speed","type":"float","elements":1,"default":2,"convertValueToTimeModulated":1},
    {"name":"count","type":"int","elements":1,"default":3},
    {"name":"on","type":"bool","elements":1,"default":true},
    {"name":"pair","type":"float","elements":2,"default":[2,1],"convertValueToTimeModulated":1},
    {"name":"still","type":"float","elements":1,"default":2},
    {"name":"pattern","type":"sampler","elements":1,"default":"nothing"}]})";

class FilterHostTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        savedSink = FilterPass_Sink();
        FilterPass_Sink() = {RecordFloats, RecordInts, RecordSampler};
        g_uploads.clear();
        FxBuiltins_Register();
        ASSERT_TRUE(EffectInfo_Parse(&info, kParameters));
        ASSERT_TRUE(EffectInfo_Parse(&bare, R"({"name":"bare","type":"filter"})"));
        // With -1 for the shader no uniform is found; a test that wants uploads assigns the
        // handles itself.
        host = new CFilterHost(-1, &info);
        EffectHost_ApplyDefaults(host, info);
        fx = new CEffectInstance(host, &info);
        // An effect without a parameter list, passed as argument1 to see what the built-ins answer
        // when there is nothing to list.
        bareFx = new CEffectInstance(new CFilterHost(-1, &bare), &bare);
    }
    // GoogleTest calls this even when an ASSERT in SetUp failed. Those come after the sink was
    // saved, so the real one is restored in that case as well.
    void TearDown() override
    {
        FilterPass_Sink() = savedSink;
        WorldTest::TearDown();
    }
    // Handles 0, 1, ... for the parameters in order, as a shader with all of them gives.
    void GiveEveryParameterAHandle()
    {
        for (size_t k = 0; k < host->parameterHandles.size(); ++k) host->parameterHandles[k] = static_cast<int32_t>(k);
    }
    RValue Fx(CEffectInstance* o)
    {
        RValue v{};
        RValue_SetObject(&v, o);
        return v;
    }
    // The code's result with the FX objects as argument0 (with parameters) and argument1 (without).
    std::string Run(const std::string& code)
    {
        // The appended ret.v returns the top of the stack, so the snippet must end with its result
        // there. An error becomes prefixed text, which lets one string comparison cover both
        // outcomes.
        const VMRun run = harness->Run(code + "ret.v\n", {Fx(fx), Fx(bareFx)});
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }

    FilterUniformSink savedSink{};
    // Hosts and instances are given the addresses of these, so they are members that last through
    // the test body rather than locals of SetUp.
    EffectInfo info, bare;
    CFilterHost* host = nullptr;
    CEffectInstance* fx = nullptr;
    CEffectInstance* bareFx = nullptr;
};

std::string Arg(int32_t i) { return "push.v $argument" + std::to_string(i) + "$ {argument}\n"; }
// The string is put between quotes unescaped, so it must not contain a quote or a line break.
std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Number(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
// Arguments are pushed last to first, leaving the first on top of the stack: for fx_get_parameter
// the name is pushed before the object. The result stays on the stack, so a second call in the
// same snippet needs a popz.v before it.
std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}

TEST(LayerEffectHook, RunsAsTheLayersDrawEventAndDoesNothingUnfilled)
{
    // Static because the hook below is a lambda without captures, which cannot reach ordinary
    // locals.
    static EventState seen;
    static int32_t calls = 0;
    const LayerEffectHooks saved = Layer_EffectHooks();
    CLayer layer;
    layer.id = 42;
    const EventState before = g_EventState;
    Layer_EffectHooks().call = nullptr;
    Layer_CallEffectHook(&layer, "layer_begin", 0);  // no effects: nothing happens
    Layer_EffectHooks().call = [](const RValue&, const char*, int32_t layerId) {
        // Copied from inside the hook, since the previous event state is back in place once
        // Layer_CallEffectHook returns.
        seen = g_EventState;
        calls += layerId == 42;
    };
    Layer_CallEffectHook(&layer, "layer_end", 3);
    Layer_EffectHooks() = saved;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.kind, EVENT_DRAW);
    EXPECT_EQ(seen.number, 3);
    EXPECT_EQ(seen.object, 42);
    EXPECT_EQ(g_EventState.kind, before.kind);
    EXPECT_EQ(g_EventState.object, before.object);
}

// The cases fit value times seconds, wrapped at the period and divided by it: 2 * 0.75 = 1.5 wraps
// to 0.5 for period 1, and 1 * 3 = 3 wraps to 1 for period 2, again 0.5. A negative value ramps
// downwards, and a period of 0 returns the value unchanged.
TEST(FilterModulation, AFloatRampsTowardsItsSignOverItsPeriod)
{
    const struct {
        double value;
        float period;
        double seconds, expected;
    } cases[] = {{2, 1, 0.25, 0.5}, {-2, 1, 0.25, -0.5}, {2, 0, 0.25, 2}, {2, 1, 0.75, 0.5}, {1, 2, 3, 0.5}, {0, 1, 0.3, 0}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(FilterPass_Modulate(c.value, c.period, c.seconds), static_cast<float>(c.expected))
            << c.value << " " << c.period << " " << c.seconds;
}

TEST_F(FilterHostTest, ParametersGoToTheirUniformsAndMissingHandlesAreSkipped)
{
    // A quarter of a second in microseconds: speed 2 becomes 0.5 and pair 2, 1 becomes 0.5, 0.25,
    // while still has no flag and stays 2.
    host->elapsed = 250000;
    FilterPass_UploadParameters(host);
    EXPECT_EQ(Shown(g_uploads), "");  // no shader: every handle is -1
    GiveEveryParameterAHandle();
    FilterPass_UploadParameters(host);
    // The sampler names no sprite: nothing is bound for it.
    EXPECT_EQ(Shown(g_uploads), "f0: 0.5;i1: 3;i2: 1;f3: 0.5 0.25;f4: 2;");
}

TEST_F(FilterHostTest, ABadSamplerIsRaisedBeforeThePassPushesAnythingInTheMainPassOnly)
{
    const EventState savedEvent = g_EventState;
    // A draw event numbered 0 is the main pass, the one in which the filter does its work.
    g_EventState.kind = EVENT_DRAW, g_EventState.number = 0;
    g_Surfaces.colour[0] = 12345;  // drawing into a surface
    const int32_t states = g_RenderStateManager.StackCount(), surfaces = g_Surfaces.count;
    // Other draw passes (the GUI pass, 64) are not filtered at all.
    g_EventState.number = 64;
    EXPECT_NO_THROW(FilterPass_LayerEnd(host));
    g_EventState.number = 0;
    std::string message;
    try {
        // The handles are all still -1 here, so the missing sprite is reported even though no
        // uniform would take it.
        FilterPass_LayerEnd(host);
    } catch (const ZAVOZIrorezedu& raised) {
        // The raised value is a struct carrying its text in "message"; anything else is shown as
        // "?". If nothing is raised the string stays empty and the search below fails.
        const RValue* m = RValue_GetKind(&raised.m_value) == RV_OBJECT ? raised.m_value.obj->FindVariableByName("message") : nullptr;
        message = m && RValue_GetKind(m) == RV_STRING ? m->str->text : "?";
    }
    g_Surfaces.colour[0] = -1;
    g_EventState = savedEvent;
    EXPECT_NE(message.find("argument 1 invalid reference to (sprite) - requested -1 max is 0"), std::string::npos) << message;
    // A raise after a push would skip the matching pop, so unchanged counts show that neither was
    // left unbalanced.
    EXPECT_EQ(g_RenderStateManager.StackCount(), states);
    EXPECT_EQ(g_Surfaces.count, surfaces);
}

TEST_F(FilterHostTest, BuiltinsCheckTheirArgumentsAndFailQuietlyOtherwise)
{
    // The cases share one pair of instances and run in order, so a value set by one is seen by the
    // next: pair is read as 2, 1 before it is set, and a case that sets something must follow
    // those that expect the default. Setting four values on the two-element pair keeps all four.
    const struct {
        std::string code, expected;
    } cases[] = {
        {Call("fx_create", {}), "error: fx_create() - wrong number of arguments"},
        {Call("fx_get_name", {Arg(0), Arg(0)}), "error: fx_get_name() - wrong number of arguments"},
        {Call("fx_get_parameter", {Arg(0)}), "error: fx_get_parameter() - wrong number of arguments"},
        {Call("fx_set_parameter", {Arg(0), Text("count")}), "error: fx_set_parameter() - wrong number of arguments"},
        {Call("layer_set_fx", {Text("a")}), "error: layer_set_fx() - wrong number of arguments"},
        {Call("layer_fx_is_enabled", {}), "error: layer_fx_is_enabled() - wrong number of arguments"},
        {Call("fx_get_name", {Number(3)}), "error: fx_get_name() - parameter should be an FX object"},
        {Call("fx_get_parameter_names", {Text("x")}), "error: fx_get_parameter_names() - parameter should be an FX object"},
        {Call("fx_get_parameter", {Number(3), Text("count")}),
         "error: fx_get_parameter() - first parameter should be an FX object"},
        {Call("fx_get_parameters", {Number(3)}), "error: fx_get_parameters() - parameter should be an FX object"},
        {Call("fx_get_single_layer", {Number(3)}), "error: fx_get_single_layer() - parameter should be an FX object"},
        {Call("fx_set_parameter", {Number(3), Text("count"), Number(1)}),
         "error: fx_set_parameter() - first parameter should be an FX object"},
        {Call("fx_set_parameters", {Number(3), Number(3)}),
         "error: fx_set_parameters() - first parameter should be an FX object"},
        {Call("fx_set_parameters", {Arg(0), Number(3)}),
         "error: fx_set_parameters() - second parameter should be a parameter struct"},
        {Call("fx_set_single_layer", {Number(3), Number(1)}),
         "error: fx_set_single_layer() - first parameter should be an FX object"},
        {Call("layer_set_fx", {Text("nowhere"), Number(3)}), "error: layer_set_fx() - second parameter should be an FX object"},
        // Quiet failures.
        {Call("fx_create", {Text("no_such_effect")}), "real -1"},
        {Call("fx_get_parameter_names", {Arg(1)}), "real -1"},
        {Call("fx_get_parameters", {Arg(1)}), "real -1"},
        {Call("fx_get_parameter", {Arg(0), Text("unknown")}), "real -1"},
        {Call("fx_set_parameter", {Arg(0), Text("unknown"), Number(7)}) + "popz.v\n" +
             Call("fx_get_parameter", {Arg(0), Text("unknown")}),
         "real -1"},
        {Call("layer_fx_is_enabled", {Text("nowhere")}), "real 1"},
        {Call("layer_get_fx", {Text("nowhere")}), "real -1"},
        // What the object holds.
        {Call("fx_get_name", {Arg(0)}), "string fx_test"},
        {Call("fx_get_parameter_names", {Arg(0)}),
         "array [string speed] [string count] [string on] [string pair] [string still] [string pattern]"},
        {Call("fx_get_parameter", {Arg(0), Text("pair")}), "array [real 2] [real 1]"},
        {Call("fx_set_parameter", {Arg(0), Text("pair"), Number(1), Number(2), Number(3), Number(4)}) + "popz.v\n" +
             Call("fx_get_parameter", {Arg(0), Text("pair")}),
         "array [real 1] [real 2] [real 3] [real 4]"},
        {Call("fx_get_single_layer", {Arg(0)}), "real 0"},
        {Call("fx_set_single_layer", {Arg(0), Number(1)}) + "popz.v\n" + Call("fx_get_single_layer", {Arg(0)}), "real 1"},
        {Call("fx_get_parameters", {Arg(0)}) + "push.v $still$ {stacktop}\n", "real 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

}  // namespace

}  // namespace filter_host_test
