// external_define's refusals (the argument checks come before any library
// is looked at) and external_call of what was never defined.
#include "support/SandboxFixture.h"

#include "platform/ExternalFunctions.h"

namespace external_define_test {

namespace {

class ExternalDefine : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        ExternalFunction_RegisterBuiltins();
    }
    RValue Real(double v)
    {
        RValue r = Undefined();
        r.kind = RV_NUMBER;
        r.real = v;
        return r;
    }
    // external_define("lib.so", "f", 0, 0, n, types...).
    std::vector<RValue> Define(int n, const std::vector<double>& types)
    {
        std::vector<RValue> args = {Text("nowhere.so"), Text("f"), Real(0), Real(0), Real(n)};
        for (double t : types) args.push_back(Real(t));
        return args;
    }
};

TEST_F(ExternalDefine, BadDefinitionsAreRefusedWithTheirMessage)
{
    const struct {
        int n;
        std::vector<double> types;
        const char* message;
    } kCases[] = {
        {2, {0}, "Wrong number of arguments to external_define()"},
        {1, {0, 0}, "Wrong number of arguments to external_define()"},
        {17, std::vector<double>(17, 0), "DLL functions can have at most 16 arguments"},
        {5, {0, 0, 1, 0, 0}, "DLL functions with more than 4 arguments cannot have string arguments"},
        {2, {1, 0}, "Error defining an external function."},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.message, Raised("external_define", Define(c.n, c.types))) << c.n;
    EXPECT_EQ("Wrong number of arguments to external_define()", Raised("external_define", {Text("a")}));
    EXPECT_EQ(-1, Number("external_call", {Real(-3), Real(1)}));
    EXPECT_EQ(0, Number("external_call", {Real(12345)}));
}

// Switched off, external_define loads nothing and looks at no argument: a
// system library is not reached and a malformed list is not examined.
TEST_F(ExternalDefine, SwitchedOffItAnswersMinusOneBeforeReadingItsArguments)
{
    g_ProgramOptions.extensionsOff = true;
    std::vector<RValue> getpid = {Text("libc.so.6"), Text("getpid"), Real(0), Real(0), Real(0)};
    std::string raised = "unset";
    const std::string said = Printed([&] {
        raised = Raised("external_define", getpid);
        EXPECT_EQ(-1, Number("external_define", getpid));
        EXPECT_EQ("", Raised("external_define", Define(2, {0})));
    });
    g_ProgramOptions.extensionsOff = false;
    EXPECT_EQ("", raised);
    EXPECT_NE(said.find("external_define: native extensions are switched off (-ext)"), std::string::npos) << said;
    EXPECT_GE(Number("external_define", getpid), 0);  // on again, the library is there
}

}  // namespace

}  // namespace external_define_test
