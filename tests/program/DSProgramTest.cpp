// A builder-made game that uses a list and a map, run headless through the
// real program: what it prints matches the same calls made in process.
#include "RunProgram.h"

#include "ds/DSCore.h"
#include "stdlib/Base64.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <sstream>

namespace program_test {
namespace dsprogram_test {
namespace {

const char* const kKeys[] = {"apple", "banana", "cherry", "plumless", "buckeroo"};

// Code that pushes a value: a string literal or an integer.
std::string PushText(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string PushInt(int i) { return "push.i.e " + std::to_string(i) + "\nconv.i.v\n"; }
std::string PushLocal(const char* name) { return std::string("push.l.v $") + name + "$\n"; }

// A call whose arguments are pushed last first; the result stays on the stack.
std::string CallWith(const char* name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message {argc=1}\npopz.v\n"; }

std::string DSGame()
{
    std::string code = CallWith("ds_list_create", {}) + "pop.v.v $l$ {local}\n";
    code += CallWith("ds_list_add", {PushLocal("l"), PushInt(1), PushText("two"), PushInt(3)}) + "popz.v\n";
    code += Print(CallWith("ds_list_write", {PushLocal("l")}));
    code += CallWith("ds_map_create", {}) + "pop.v.v $m$ {local}\n";
    for (int i = 0; i < 5; ++i) {
        code += CallWith("ds_map_add", {PushLocal("m"), PushText(kKeys[i]), PushInt(i * 10)}) + "popz.v\n";
    }
    code += Print(CallWith("ds_map_write", {PushLocal("m")}));
    code += CallWith("ds_map_find_first", {PushLocal("m")}) + "pop.v.v $k$ {local}\n" + Print(PushLocal("k"));
    for (int i = 1; i < 5; ++i) {
        code += CallWith("ds_map_find_next", {PushLocal("m"), PushLocal("k")}) + "pop.v.v $k$ {local}\n";
        code += Print(PushLocal("k"));
    }
    return "project Test\nspeed 60\ncode init\n" + code + "end\nglobal-script init\n";
}

RValue Called(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
}
RValue Text(const char* s)
{
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    RValue_InitString(&v, s);
    return v;
}
RValue Number(double d) { return RValue{{d}, 0, RV_NUMBER}; }
void Line(std::string& out, RValue v)
{
    out += (RValue_GetKind(&v) == RV_STRING && v.str && v.str->text ? v.str->text : "?");
    out += "\n";
    RValue_Free(&v);
}

// The same calls in process: the list text, the map text and the walk.
std::string InProcess()
{
    // The built-ins are registered for these calls alone: a game started in
    // this process later registers every name itself.
    int32_t probe = -1;
    const bool registered = !Function_Find("ds_map_create", &probe);
    if (registered) InitDSFunctions();
    std::string out;
    const RValue l = Called("ds_list_create", {});
    Called("ds_list_add", {l, Number(1), Text("two"), Number(3)});
    Line(out, Called("ds_list_write", {l}));
    const RValue m = Called("ds_map_create", {});
    for (int i = 0; i < 5; ++i) Called("ds_map_add", {m, Text(kKeys[i]), Number(i * 10)});
    Line(out, Called("ds_map_write", {m}));
    RValue k = Called("ds_map_find_first", {m});
    for (int i = 0; i < 5; ++i) {
        RValue key = {{0.0}, 0, RV_UNDEFINED};
        RValue_InitCopy(&key, &k);  // Line and the call each release theirs
        Line(out, k);
        if (i < 4) {
            k = Called("ds_map_find_next", {m, key});
        } else {
            RValue_Free(&key);
        }
    }
    DS_FreeAll();
    if (registered) Function_Shutdown();
    return out;
}

TEST_F(ProgramTest, AHeadlessGamePrintsTheContainersAsTheyAreInProcess)
{
    Write("ds.win", DSGame());
    const ProgramRun run = Run({"-game", "ds.win", "-headless"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string expected = InProcess();
    EXPECT_NE(std::string::npos, expected.find("2F01000003000000")) << expected;
    EXPECT_NE(std::string::npos, run.out.find(expected)) << "expected:\n" << expected << "printed:\n" << run.out;
}

// The JSON text a secure save's body holds (after the 80-character header),
// with its zero byte.
std::string SecureBody(const std::string& form)
{
    if (form.size() < 80) return "short form: " + form;
    const std::string body = form.substr(80);
    std::string decoded(body.size(), '\0');
    const int32_t n = Base64_Decode(body.c_str(), int32_t(decoded.size()), reinterpret_cast<uint8_t*>(decoded.data()), false);
    return decoded.substr(0, size_t(n > 0 ? n : 0));
}

TEST_F(ProgramTest, SecureSavesHoldTheMapsJsonText)
{
    const struct {
        const char* file;
        std::vector<std::string> added;  // ds_map_add arguments after the map
        std::string text;
    } cases[] = {{"empty.dat", {}, std::string("{ }", 4)}, {"one.dat", {PushText("k"), PushInt(5)}, std::string("{\"k\":5.0}", 10)}};
    std::string code;
    for (const auto& c : cases) {
        code += CallWith("ds_map_create", {}) + "pop.v.v $m$ {local}\n";
        if (!c.added.empty()) code += CallWith("ds_map_add", {PushLocal("m"), c.added[0], c.added[1]}) + "popz.v\n";
        code += CallWith("ds_map_secure_save", {PushLocal("m"), PushText(c.file)}) + "popz.v\n";
        code += Print(CallWith("ds_map_size", {CallWith("ds_map_secure_load", {PushText(c.file)})}));
    }
    Write("t.win", "project Test\nspeed 60\ncode init\n" + code + "end\nglobal-script init\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("0\n1\n")) << run.out;  // both load back
    for (const auto& c : cases) EXPECT_EQ(c.text, SecureBody(ReadFile(Path(std::string("save/Test/") + c.file)))) << c.file;
}

}  // namespace
}  // namespace dsprogram_test
}  // namespace program_test
