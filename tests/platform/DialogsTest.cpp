// Dialogs answered by a script through the backend hook: the asynchronous
// queue shows one dialog at a time and delivers each answer's payload; the
// file pickers' zenity arguments; a picked save path becomes writable.
#include "support/CaptureFd.h"
#include "support/SandboxFixture.h"

#include "os/DialogBackend.h"
#include "platform/Dialogs.h"
#include "platform/ExtensionCallbacks.h"
#include "world/AsyncRequest.h"

#include <deque>
#include <map>

namespace dialogs_test {

namespace {

// Runs the dialog builtins without real dialogs: Scripted acts as the backend, taking answers from
// g_answers and recording arguments in g_shown, while CapturePayload replaces map creation and
// keeps payloads in g_payloads. A test queues its answers, calls a builtin and, for the
// asynchronous ones, runs DispatchFinished to have the payload delivered. The three globals
// outlive a test, so SetUp clears them.
std::deque<os::DialogAnswer> g_answers;
std::vector<std::vector<std::string>> g_shown;
std::vector<std::map<std::string, std::string>> g_payloads;

// Answers are used up in call order; once the script is empty, a default DialogAnswer is returned.
os::DialogAnswer Scripted(const std::vector<std::string>& args)
{
    g_shown.push_back(args);
    os::DialogAnswer a = g_answers.empty() ? os::DialogAnswer{} : g_answers.front();
    if (!g_answers.empty()) g_answers.pop_front();
    return a;
}

// Text wins over the number when a pair has text. %g writes 3.5 as "3.5" and 1 as "1", so payloads
// compare as plain strings; from 1000000 on it switches to an exponent, which would not match
// std::to_string of an id. The running count serves as the map's handle.
int32_t CapturePayload(int32_t count, const ExtensionMapPair* pairs)
{
    std::map<std::string, std::string> payload;
    for (int32_t i = 0; i < count; ++i) {
        char number[64];
        snprintf(number, sizeof number, "%g", pairs[i].number);
        payload[pairs[i].key] = pairs[i].text ? pairs[i].text : number;
    }
    g_payloads.push_back(payload);
    return static_cast<int32_t>(g_payloads.size());
}

class Dialogs : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        Dialogs_RegisterFunctions();
        os::Dialog_BackendHooks().answer = Scripted;
        // Saved before mapCreate is replaced, so that TearDown can put the whole set back.
        m_savedMaps = Extension_DataHooks();
        Extension_DataHooks().mapCreate = CapturePayload;
        g_answers.clear(), g_shown.clear(), g_payloads.clear();
    }
    void TearDown() override
    {
        os::Dialog_BackendHooks().answer = nullptr;
        Extension_DataHooks() = m_savedMaps;
        AsyncRequest_ResetList();
        Dialogs_Reset();
        SandboxTest::TearDown();
    }
    // What the frame loop's asynchronous step does with finished requests.
    static void DispatchFinished()
    {
        for (AsyncRequest* r = AsyncRequest_Head(); r;) {
            // Read before the completion runs, since r is deleted after it. The request is
            // unlinked first but must live through its completion, which takes it as an argument.
            AsyncRequest* next = r->m_next;
            if (r->m_state == ASYNC_COMPLETE) {
                AsyncRequest_Unlink(r);
                int32_t map = -1;
                r->m_completion(r, r->m_userData, &map);
                delete r;
            }
            r = next;
        }
    }
    ExtensionDataHooks m_savedMaps;
};

TEST_F(Dialogs, AsynchronousDialogsAreShownOneAtATimeAndAnswered)
{
    g_answers = {{true, ""}, {true, ""}};
    const double first = Number("show_message_async", {Text("one")});
    const double second = Number("show_message_async", {Text("two")});
    EXPECT_NE(first, second);
    ASSERT_EQ(1u, g_shown.size()) << "the second waits for the first's event";
    EXPECT_EQ((std::vector<std::string>{"zenity", "--info", "--title=", "--text=one"}).back(), g_shown[0].back());
    DispatchFinished();
    ASSERT_EQ(2u, g_shown.size());
    EXPECT_EQ("--text=two", g_shown[1].back());
    DispatchFinished();
    ASSERT_EQ(2u, g_payloads.size());
    EXPECT_EQ(std::to_string(static_cast<int>(first)), g_payloads[0]["id"]);
    EXPECT_EQ(std::to_string(static_cast<int>(second)), g_payloads[1]["id"]);
    EXPECT_EQ("1", g_payloads[1]["status"]);
}

TEST_F(Dialogs, AnswersBecomeTheirPayloads)
{
    // A cancelled string dialog drops the typed text. A login is split at the bar: "|secret" has
    // an empty user name and reports status 0 although the dialog was accepted, while "ann|pw"
    // reports 4.
    const struct {
        const char* builtin;
        os::DialogAnswer answer;
        std::map<std::string, std::string> expected;
    } kCases[] = {
        {"show_question_async", {false, ""}, {{"status", "0"}, {"result", ""}, {"value", "0"}}},
        {"show_question_async", {true, ""}, {{"status", "1"}, {"result", "1"}, {"value", "1"}}},
        {"get_integer_async", {true, "3.5"}, {{"status", "1"}, {"result", "3.5"}, {"value", "3.5"}}},
        {"get_string_async", {false, "typed"}, {{"status", "0"}, {"result", ""}}},
        {"get_login_async", {true, "|secret"}, {{"status", "0"}, {"username", ""}, {"password", "secret"}}},
        {"get_login_async", {true, "ann|pw"}, {{"status", "4"}, {"username", "ann"}, {"password", "pw"}}},
    };
    for (const auto& c : kCases) {
        g_answers = {c.answer};
        g_payloads.clear();
        Number(c.builtin, {Text("prompt"), Text("default")});
        DispatchFinished();
        ASSERT_EQ(1u, g_payloads.size()) << c.builtin;
        for (const auto& [key, value] : c.expected) EXPECT_EQ(value, g_payloads[0][key]) << c.builtin << " " << key;
    }
    // g_shown is not cleared between cases, so index 2 is the third case, get_integer_async, whose
    // second argument becomes the preset entry text.
    EXPECT_EQ("--entry-text=default", g_shown[2].back());
}

TEST_F(Dialogs, AnsweredQuestionsLogTheirButton)
{
    // The message takes the third answer without logging a line, so the last IDCANCEL comes from
    // the modal question.
    g_answers = {{true, ""}, {false, ""}, {true, ""}, {false, ""}};
    CaptureFd out;
    Number("show_question_async", {Text("first")});
    DispatchFinished();
    Number("show_question_async", {Text("second")});
    DispatchFinished();
    Number("show_message_async", {Text("not a question")});
    DispatchFinished();
    EXPECT_EQ(0, Number("show_question", {Text("modal")}));
    EXPECT_EQ("Finished dialog - IDOK\nFinished dialog - IDCANCEL\nFinished dialog - IDCANCEL\n", out.Finish());
}

TEST_F(Dialogs, FilePickersAskZenityAndGrantThePickedFile)
{
    // The filter alternates descriptions and pattern lists, split at bars, and semicolons between
    // patterns become spaces.
    EXPECT_EQ((std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Keep",
                                        "--filename=/home/a/b.txt", "--file-filter=Text files | *.txt *.text",
                                        "--file-filter=All | *.*"}),
              Dialog_FileArguments("Text files|*.txt;*.text|All|*.*", "b.txt", "/home/a", "Keep", true));
    // Empty name, directory and title leave their arguments out, and a filter without a bar is
    // passed on whole.
    EXPECT_EQ((std::vector<std::string>{"zenity", "--file-selection", "--file-filter=Just a description"}),
              Dialog_FileArguments("Just a description", "", "", "", false));
    // Everything after the first "*." is kept, later patterns included, yet the save picker below
    // adds only .png.
    EXPECT_EQ("png;*.jpg", Dialog_DefaultExtension("Images|*.png;*.jpg"));
    EXPECT_EQ("", Dialog_DefaultExtension("no bar"));

    const std::string picked = root + "/elsewhere/picked";
    g_answers = {{true, picked}};
    EXPECT_EQ(picked + ".png", String("get_save_filename", {Text("Images|*.png;*.jpg"), Text("x")}));
    std::string resolved;
    File_ResolveSavePath(resolved, (picked + ".png").c_str());
    EXPECT_EQ(picked + ".png", resolved);
    g_answers = {{false, ""}};
    EXPECT_EQ("", String("get_open_filename", {Text("*.txt"), Text("")}));
}

}  // namespace

}  // namespace dialogs_test
