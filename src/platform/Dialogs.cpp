/*
 * Asks the player through dialogs, largely zenity processes, and returns the answers to script at
 * once or through an asynchronous event. A blocking built-in waits for its dialog and writes the
 * result itself. An asynchronous one creates a request and queues its id: ShowNext starts the
 * front dialog, Dialogs_Pump polls it, and Finish stores the answer in the request. Complete then
 * builds the event's map, removes the queue entry and shows the next dialog. An entry therefore
 * stays at the front after its answer has arrived, until its completion has run.
 */
#include "platform/Dialogs.h"

#include "core/DebugConsole.h"
#include "core/DebugEvents.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "input/IOState.h"
#include "os/DialogBackend.h"
#include "os/MessageBox.h"
#include "platform/ExtensionCallbacks.h"
#include "platform/Files.h"
#include "platform/PlatformHandlers.h"
#include "platform/Window.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "world/AsyncRequest.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

namespace {

constexpr int32_t kDialogEvent = 63;
// Answers are cut to what the result buffer holds, at a character boundary.
constexpr size_t kAnswerBytes = 8193;

enum DialogKind { DIALOG_INPUT, DIALOG_QUESTION, DIALOG_MESSAGE, DIALOG_LOGIN };

// Finish and Complete receive a plain AsyncRequest and cast it to this type. That holds because
// the ids in the queue and the Complete callback both come from Queue, which creates nothing else.
class DialogRequest : public AsyncRequest {
public:
    DialogRequest(DialogKind kind, AsyncCompletion completion)
        : AsyncRequest(nullptr, 0, completion, nullptr, nullptr, false), kind(kind)
    {
    }
    DialogKind kind;
    // Stays -1 until Finish stores a login answer. It marks where the name ends in data that holds
    // name, NUL and password.
    int32_t userLength = -1;  // login: the user name's bytes
};

// A queued dialog, known by its request's id: the request list owns the
// request and may free it (a new game) while it waits here.
struct QueuedDialog {
    int32_t id;
    std::vector<std::string> args;  // zenity's
};

// Oldest first; the front one is on screen.
std::deque<QueuedDialog> g_queue;
// Null while no dialog process is being polled, even if the queue still has entries.
std::unique_ptr<os::DialogProcess> g_shown;

std::string Cut(std::string text)
{
    if (text.size() <= kAnswerBytes) return text;
    // The byte at end is the first one dropped. While it is a UTF-8 continuation byte, the cut
    // moves back to the lead byte: a three-byte character starting at 8191 is dropped whole and
    // 8191 bytes remain.
    size_t end = kAnswerBytes;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string Caption() { return g_MainWindow.caption.empty() ? Platform_DisplayName() : g_MainWindow.caption; }

std::vector<std::string> Arguments(DialogKind kind, const std::string& text, const std::string& answer)
{
    // Each text is joined to its option in one argument, so a text that begins with dashes is not
    // read as an option of its own.
    const std::string title = "--title=" + Caption();
    switch (kind) {
    case DIALOG_INPUT: return {"zenity", "--entry", title, "--text=" + text, "--entry-text=" + answer};
    case DIALOG_QUESTION: return {"zenity", "--question", title, "--text=" + text};
    case DIALOG_MESSAGE: return {"zenity", "--info", title, "--text=" + text};
    case DIALOG_LOGIN: return {"zenity", "--password", "--username", "--title=Login"};
    }
    return {};
}

// Shows a dialog and waits; a dialog that cannot be shown answers as
// cancelled, and says why once.
os::DialogAnswer RunDialog(const std::vector<std::string>& args)
{
    os::DialogProcess process;
    std::string why;
    // A filled answer hook lets dialogs go ahead even in a headless run.
    if (g_ProgramOptions.headless && !os::Dialog_BackendHooks().answer) why = "the game runs headless";
    if (why.empty() && process.Start(args, &why)) return process.Wait();
    g_OutputConsole.Output("Dialog not shown (%s): answered as cancelled\n", why.c_str());
    return {};
}

// A question the player answered leaves its button in the debug log.
void NoteQuestionAnswer(bool yes)
{
    g_DebugConsole.Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
}

// --- The asynchronous queue ------------------------------------------------------------

// `shown`: the answer came from a dialog the player saw, not from one that
// could not be shown.
void Finish(int32_t id, const os::DialogAnswer& answer, bool shown)
{
    // The lock is held from the lookup to the last write, because the request list owns the
    // request and the pointer is good only while the list cannot change.
    AsyncRequest_LockList();
    auto* request = static_cast<DialogRequest*>(AsyncRequest_Find(id));
    // The request may have been freed while its dialog was up; the answer then has nowhere to go.
    if (!request) {
        AsyncRequest_UnlockList();
        return;
    }
    std::string data = answer.ok ? Cut(answer.text) : "";
    int32_t status = answer.ok ? 1 : 0;
    if (request->kind == DIALOG_LOGIN) {
        // zenity prints "user|password".
        const size_t bar = data.find('|');
        const std::string user = answer.ok ? data.substr(0, bar) : "";
        const std::string password = answer.ok && bar != std::string::npos ? data.substr(bar + 1) : "";
        request->userLength = static_cast<int32_t>(user.size());
        // The status of a login is the offset of the password in the data, or 0 without a name.
        // "ann|pw" gives a name length of 3, status 4 and the six bytes ann, NUL, pw. Without a
        // bar the whole answer is the name and the password is empty.
        status = user.empty() ? 0 : static_cast<int32_t>(user.size()) + 1;
        data = user + '\0' + password;
    }
    // Complete parses this text as a number, so yes arrives as 1, and a cancelled question, whose
    // text stays empty, as 0.
    if (request->kind == DIALOG_QUESTION && answer.ok) data = "1";
    if (request->kind == DIALOG_MESSAGE && answer.ok) data = "OK";
    free(request->m_data);
    // The extra byte is the terminator, counted in the capacity but not in the length: "1" has
    // capacity 2 and length 1. Copying by size also carries the NUL inside a login answer.
    request->m_data = static_cast<uint8_t*>(malloc(data.size() + 1));
    if (request->m_data) memcpy(request->m_data, data.c_str(), data.size() + 1);
    request->m_dataCapacity = static_cast<int32_t>(data.size() + 1);
    request->m_dataLength = static_cast<int32_t>(data.size());
    request->m_status = status;
    // Set after the data, length and status are in place, so a request marked complete has its
    // whole answer.
    request->m_state = ASYNC_COMPLETE;
    // Copied out under the lock, since the request must not be touched once the list is unlocked.
    const bool question = request->kind == DIALOG_QUESTION;
    AsyncRequest_UnlockList();
    if (shown && question) NoteQuestionAnswer(answer.ok);
}

void ShowNext()
{
    g_shown.reset();
    if (g_queue.empty()) return;
    const QueuedDialog& shown = g_queue.front();
    g_shown = std::make_unique<os::DialogProcess>();
    std::string why;
    if (g_ProgramOptions.headless && !os::Dialog_BackendHooks().answer) why = "the game runs headless";
    if (why.empty() && g_shown->Start(shown.args, &why)) {
        // Polls at once, so an answer that is already there need not wait for the next frame. The
        // pump may release g_shown, hence the immediate return.
        Dialogs_Pump();
        return;
    }
    g_OutputConsole.Output("Dialog not shown (%s): answered as cancelled\n", why.c_str());
    g_shown.reset();
    // The entry stays in the queue here too. Its completion removes it and calls ShowNext, so a
    // run of dialogs that cannot be shown drains one completion at a time.
    Finish(shown.id, {}, false);
}

// Builds the text by length, so an embedded NUL survives. Missing data or a start beyond the end
// gives an empty string.
std::string DataText(const AsyncRequest* r, size_t from = 0)
{
    if (!r->m_data || static_cast<size_t>(r->m_dataLength) < from) return "";
    return std::string(reinterpret_cast<const char*>(r->m_data) + from, static_cast<size_t>(r->m_dataLength) - from);
}

// Builds the event's map from the stored answer, then moves the queue on. A message reports just
// its id and status; a login adds the name and password, and the other kinds add the answer as
// text and as a number.
int32_t Complete(AsyncRequest* r, void*, int32_t* map)
{
    auto* request = static_cast<DialogRequest*>(r);
    std::vector<ExtensionMapPair> pairs = {{"id", static_cast<double>(r->m_id), nullptr},
                                           {"status", static_cast<double>(r->m_status), nullptr}};
    // The pairs keep pointers into these two strings, so they must outlive the branches below and
    // stay unchanged until mapCreate has returned.
    std::string first, second;
    if (request->kind == DIALOG_LOGIN) {
        const size_t user = static_cast<size_t>(std::max(request->userLength, 0));
        first = DataText(r).substr(0, user);
        // Skips the name and its NUL: for a name of 3 bytes the password starts at offset 4.
        second = DataText(r, user + 1);
        pairs.push_back({"username", 0, first.c_str()});
        pairs.push_back({"password", 0, second.c_str()});
    } else if (request->kind != DIALOG_MESSAGE) {
        first = DataText(r);
        pairs.push_back({"result", 0, first.c_str()});
        // Text that does not start with a number gives 0; "42" arrives as the text and as 42.
        pairs.push_back({"value", strtod(first.c_str(), nullptr), nullptr});
    }
    const ExtensionDataHooks& maps = Extension_DataHooks();
    *map = maps.mapCreate ? maps.mapCreate(static_cast<int32_t>(pairs.size()), pairs.data()) : -1;
    // Matched by id, not popped from the front, so a request whose entry was already cleared by
    // Dialogs_Reset removes nothing.
    std::erase_if(g_queue, [&](const QueuedDialog& q) { return q.id == r->m_id; });
    ShowNext();
    return kDialogEvent;
}

double Queue(DialogKind kind, std::vector<std::string> args)
{
    // Just the id is kept, because the request may be freed while its dialog waits in the queue.
    const int32_t id = (new DialogRequest(kind, Complete))->m_id;
    g_queue.push_back({id, std::move(args)});
    // With earlier entries present, Complete gets to this one in turn. Even if the dialog cannot
    // be shown, the script receives an id and later a cancelled answer.
    if (g_queue.size() == 1) ShowNext();
    return id;
}

// --- Built-ins -------------------------------------------------------------------------

std::string ArgText(RValue* args, int32_t i, int32_t argc) { return i < argc ? QZGS(args, i) : ""; }

#define DIALOG_BUILTIN(name) \
    void name([[maybe_unused]] RValue& r, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// Tells the debugger link a modal dialog holds the main thread.
class ModalScope {
public:
    ModalScope()
    {
        if (Dialog_DebuggerHooks().opening) Dialog_DebuggerHooks().opening();
    }
    // Closing in the destructor reports the end on each way out of the built-in, including an
    // exception.
    ~ModalScope()
    {
        if (Dialog_DebuggerHooks().closed) Dialog_DebuggerHooks().closed();
    }
    // A copy would report the same dialog closed twice.
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

DIALOG_BUILTIN(F_ShowMessage)
{
    const std::string text = ArgText(args, 0, argc);
    ModalScope modal;
    // The hook gets the arguments a zenity message would have; its reply is not used, as a message
    // has no result.
    if (os::Dialog_BackendHooks().answer) os::Dialog_BackendHooks().answer(Arguments(DIALOG_MESSAGE, text, ""));
    else Platform_ShowMessage(text.c_str());
    // Clears the input state, so that presses from around the dialog do not carry over into the
    // game.
    IO_Clear();
}

DIALOG_BUILTIN(F_ShowQuestion)
{
    ModalScope modal;
    const bool yes = os::MessageBox_Question(Caption().c_str(), ArgText(args, 0, argc).c_str());
    // Where it would not be seen the box never showed: nobody pressed a button.
    if (os::Dialog_BackendHooks().answer || Platform_DialogsVisible()) NoteQuestionAnswer(yes);
    Platform_SetReal(r, yes ? 1 : 0);
    IO_Clear();
}

DIALOG_BUILTIN(F_GetString)
{
    ModalScope modal;
    const os::DialogAnswer answer = RunDialog(Arguments(DIALOG_INPUT, ArgText(args, 0, argc), ArgText(args, 1, argc)));
    // A cancelled dialog gives an empty string, not the default text that was offered.
    RValue_SetString(&r, answer.ok ? Cut(answer.text).c_str() : "");
    IO_Clear();
}

DIALOG_BUILTIN(F_GetInteger)
{
    ModalScope modal;
    const os::DialogAnswer answer = RunDialog(Arguments(DIALOG_INPUT, ArgText(args, 0, argc), ArgText(args, 1, argc)));
    // Reads the leading number and keeps a fraction: "12.5x" gives 12.5, and text without a number
    // gives 0.
    if (answer.ok) Platform_SetReal(r, strtod(answer.text.c_str(), nullptr));
    IO_Clear();
}

// The debugger hears of the shown error before the raise, which leaves by
// the script exception unless evaluation is quiet.
DIALOG_BUILTIN(F_ShowError)
{
    if (!g_GameHeader.debuggerDisabled) Debug_AddEvent(DEBUG_EVENT_MESSAGE, "Show error");
    // The text goes through "%s", so percent signs in it are printed as they are.
    Error_Raise("%s", ArgText(args, 0, argc).c_str());
}

DIALOG_BUILTIN(F_ShowInfo)
{
    g_DebugConsole.Output("show_info(str) not supported\n");
    IO_Clear();
}

DIALOG_BUILTIN(F_LoadInfo)
{
    g_DebugConsole.Output("load_info(str) not supported\n");
    Platform_SetReal(r, 0);
}

DIALOG_BUILTIN(F_ShowMessageAsync)
{
    Platform_SetReal(r, Queue(DIALOG_MESSAGE, Arguments(DIALOG_MESSAGE, ArgText(args, 0, argc), "")));
    IO_Clear();
}

DIALOG_BUILTIN(F_ShowQuestionAsync)
{
    Platform_SetReal(r, Queue(DIALOG_QUESTION, Arguments(DIALOG_QUESTION, ArgText(args, 0, argc), "")));
    IO_Clear();
}

DIALOG_BUILTIN(F_GetStringAsync)
{
    Platform_SetReal(r, Queue(DIALOG_INPUT, Arguments(DIALOG_INPUT, ArgText(args, 0, argc), ArgText(args, 1, argc))));
}

DIALOG_BUILTIN(F_GetLoginAsync)
{
    // zenity asks afresh: the defaults have no place in its login form.
    Platform_SetReal(r, Queue(DIALOG_LOGIN, Arguments(DIALOG_LOGIN, "", "")));
}

// Shared by the open and save pickers. The script gets the chosen path, or an empty string on
// cancel; saving may also add the filter's default extension.
void PickFile(RValue& r, RValue* args, int32_t argc, bool save)
{
    const std::string filter = ArgText(args, 0, argc), name = ArgText(args, 1, argc);
    const std::string directory = ArgText(args, 2, argc), caption = ArgText(args, 3, argc);
    os::DialogAnswer answer = RunDialog(Dialog_FileArguments(filter.c_str(), name.c_str(), directory.c_str(),
                                                            caption.c_str(), save));
    std::string path = answer.ok ? answer.text : "";
    const std::string extension = save ? Dialog_DefaultExtension(filter.c_str()) : "";
    // The search for a dot starts at the last slash, so dots in folder names do not count as an
    // extension. With the filter "Images|*.png;*.jpg" the default is "png;*.jpg", cut at the ';'
    // to "png": "/a.b/pic" becomes "/a.b/pic.png", while "/a.b/pic.gif" is kept.
    const size_t slash = path.rfind('/');
    if (!path.empty() && !extension.empty() && path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        path += "." + extension.substr(0, extension.find(';'));
    // The file the player picked is the game's to use, outside the sandbox too.
    if (!path.empty()) PathList_Add(save ? WRITE_PATH_LIST : READ_PATH_LIST, path.c_str(), false);
    RValue_SetString(&r, path.c_str());
    IO_Clear();
}

DIALOG_BUILTIN(F_GetOpenFilename) { PickFile(r, args, argc, false); }
DIALOG_BUILTIN(F_GetSaveFilename) { PickFile(r, args, argc, true); }

#undef DIALOG_BUILTIN

}  // namespace

std::vector<std::string> Dialog_FileArguments(const char* filter, const char* name, const char* directory,
                                              const char* caption, bool save)
{
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
    if (caption && *caption) args.push_back(std::string("--title=") + caption);
    // A folder without a name keeps its trailing slash, so the picker opens in the folder instead
    // of preselecting it. "maps" and "a.txt" give "maps/a.txt".
    std::string start = directory && *directory ? std::string(directory) + "/" : "";
    if (name && *name) start += name;
    if (!start.empty()) args.push_back("--filename=" + start);
    // "Description|patterns|..." in pairs; patterns are joined by ';'.
    std::vector<std::string> parts;
    const std::string text = filter ? filter : "";
    // After the last part, at is one past the size and ends the loop. A trailing '|' yields a
    // final empty part, and an empty filter yields none.
    for (size_t at = 0; at <= text.size() && !text.empty();) {
        const size_t bar = std::min(text.find('|', at), text.size());
        parts.push_back(text.substr(at, bar - at));
        at = bar + 1;
    }
    // "Images|*.png;*.jpg" becomes "Images | *.png *.jpg", as zenity separates patterns by spaces.
    // An odd last description goes out without patterns.
    for (size_t i = 0; i < parts.size(); i += 2) {
        std::string patterns = i + 1 < parts.size() ? parts[i + 1] : "";
        for (char& c : patterns)
            if (c == ';') c = ' ';
        args.push_back("--file-filter=" + parts[i] + (patterns.empty() ? "" : " | " + patterns));
    }
    return args;
}

std::string Dialog_DefaultExtension(const char* filter)
{
    const std::string text = filter ? filter : "";
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return "";
    const size_t dot = text.find('.', bar);
    if (dot == std::string::npos) return "";
    const size_t end = text.find('|', dot);
    // The length leaves out the dot itself: in "Text|*.txt|All" the dot is at 6 and the next bar
    // at 10, which gives the 3 characters "txt".
    return text.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
}

void Dialogs_Pump()
{
    os::DialogAnswer answer;
    if (!g_shown || g_queue.empty() || !g_shown->Poll(&answer)) return;
    // The process is released before the answer is stored, so later frames do not poll it again
    // while the entry waits for its completion.
    g_shown.reset();
    Finish(g_queue.front().id, answer, true);
}

void Dialogs_Reset()
{
    g_queue.clear();
    g_shown.reset();
}

DialogDebuggerHooks& Dialog_DebuggerHooks()
{
    // Created on first use, so the hooks can be filled whatever the order in which static objects
    // are set up.
    static DialogDebuggerHooks hooks;
    return hooks;
}

void Dialogs_RegisterFunctions()
{
    // get_integer_async can share the text handler because Complete delivers both the text and its
    // number. The _ext pickers share theirs because ArgText reads arguments that were not passed
    // as empty.
    static const FunctionEntry kFunctions[] = {
        {"show_message", F_ShowMessage, 1},
        {"show_question", F_ShowQuestion, 1},
        {"get_string", F_GetString, 2},
        {"get_integer", F_GetInteger, 2},
        {"show_error", F_ShowError, 2},
        {"show_info", F_ShowInfo, 0},
        {"load_info", F_LoadInfo, 1},
        {"show_message_async", F_ShowMessageAsync, 1},
        {"show_question_async", F_ShowQuestionAsync, 1},
        {"get_string_async", F_GetStringAsync, 2},
        {"get_integer_async", F_GetStringAsync, 2},
        {"get_login_async", F_GetLoginAsync, 2},
        {"get_open_filename", F_GetOpenFilename, 2},
        {"get_save_filename", F_GetSaveFilename, 2},
        {"get_open_filename_ext", F_GetOpenFilename, 4},
        {"get_save_filename_ext", F_GetSaveFilename, 4},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
}
