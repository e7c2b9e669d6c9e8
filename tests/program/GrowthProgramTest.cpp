// Large arrays through the real program: a 200,000-element array filled
// upward one element at a time, written as JSON and parsed back, keeps
// every element (the results are checked; the speed lives in bench_growth).
#include "RunProgram.h"

namespace program_test {
namespace growth_program_test {
namespace {

constexpr int kCount = 200000;

std::string Show(const std::string& pushValue) { return pushValue + "call.i show_debug_message {argc=1}\npopz.v\n"; }

// Loops i over [0, kCount): body, then i += 1; `name` labels the loop.
std::string Loop(const std::string& name, const std::string& body)
{
    return "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n" + name + ": push.l.v $i$\npush.i " + std::to_string(kCount) +
           "\nconv.i.v\nset.v.v {lt}\nbf " + name + "_end\n" + body +
           "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb " + name + "\n" + name + "_end: ";
}

// Prints the sum of the array's elements.
std::string ShowSum(const std::string& array, const std::string& name)
{
    return "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\n" +
           Loop(name, "push.l.v $s$\npush.l.v $" + array + "$\npush.l.v $i$\nconv.v.i\npushaf\nadd.v.v\n"
                      "pop.v.v $s$ {local}\n") +
           Show("push.l.v $s$\n");
}

std::string GrowthGame()
{
    std::string code = Loop("fill", "push.l.v $i$\npush.l.v $i$\nconv.v.i\npop.v.v $a$ {local, indexed}\n");
    code += Show("push.l.v $a$\ncall.i array_length {argc=1}\n") + ShowSum("a", "sum_a");
    code += "push.l.v $a$\ncall.i json_stringify {argc=1}\ncall.i json_parse {argc=1}\npop.v.v $p$ {local}\n";
    code += Show("push.l.v $p$\ncall.i array_length {argc=1}\n") + ShowSum("p", "sum_p");
    code += Show("push.l.v $p$\npush.i " + std::to_string(kCount - 1) + "\npushaf\n");
    return "project Growth\nspeed 60\ncode init\n" + code + "end\nglobal-script init\n";
}

TEST_F(ProgramTest, TwoHundredThousandElementsFillUpwardAndComeBackFromJson)
{
    Write("g.win", GrowthGame());
    const ProgramRun run = Run({"-game", "g.win", "-headless"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Lengths and sums (0 + 1 + ... + 199999) of the filled and the parsed
    // array, then the parsed array's last element.
    const std::string n = std::to_string(kCount), sum = "19999900000";
    EXPECT_NE(std::string::npos, run.out.find(n + "\n" + sum + "\n" + n + "\n" + sum + "\n" + std::to_string(kCount - 1) + "\n"))
        << run.out << run.err;
}

}  // namespace
}  // namespace growth_program_test
}  // namespace program_test
