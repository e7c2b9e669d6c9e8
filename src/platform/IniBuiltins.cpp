// The ini_* built-ins: one current document at a time.
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "platform/FileBuiltinsInternal.h"
#include "platform/Ini.h"
#include "vm/ArgGetters.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Owns the one open document. Destroying an INIFile writes nothing, so changes are kept only when
// CloseCurrent runs before the pointer is replaced.
std::unique_ptr<INIFile> g_ini;

// Ends the current document, writing it back when it changed.
std::string CloseCurrent()
{
    if (!g_ini) return std::string();
    // The text must be taken before the reset; this call also does the write-back.
    std::string text = g_ini->Serialise();
    g_ini.reset();
    return text;
}

// The open document; null (after the raise, which may return) when none is.
INIFile* Current(const char* error)
{
    if (!g_ini) Error_Raise("%s", error);
    return g_ini.get();
}
constexpr const char* kReadError = "Trying to read from undefined INI file";
constexpr const char* kWriteError = "Trying to write to undefined INI file";
constexpr const char* kChangeError = "Trying to change undefined INI file";

// Turns a script value of whatever kind into text. The buffer is released through start, after its
// content has been copied into the string.
std::string ValueText(const RValue* value)
{
    int32_t capacity = 64;
    char* start = static_cast<char*>(Mem_AllocOrReport(capacity));
    if (!start) return std::string();
    char* end = start;
    RValue_ToText(end, start, capacity, value);
    std::string text = start;
    Mem_Free(start);
    return text;
}

FILE_BUILTIN(F_IniOpen)
{
    (void)argc;
    (void)result;
    const std::string name = File_ArgText(args, 0);
    // An empty name leaves the current document open and unchanged.
    if (name.empty()) return;
    // Closing comes before loading, so opening the same file again reads the values just written
    // back.
    CloseCurrent();
    g_ini = std::make_unique<INIFile>(name.c_str(), true, false);
}

// The new document has no name, so its changes reach the script only as the text that ini_close
// returns. Unlike ini_open, an empty text is accepted and replaces the current document.
FILE_BUILTIN(F_IniOpenFromString)
{
    (void)argc;
    (void)result;
    const std::string text = File_ArgText(args, 0);
    CloseCurrent();
    g_ini.reset(INIFile::FromText(text));
}

// Gives the whole document as text, changed or not, and an empty string when none is open.
FILE_BUILTIN(F_IniClose)
{
    (void)argc;
    (void)args;
    File_ResultText(result, CloseCurrent());
}

FILE_BUILTIN(F_IniReadString)
{
    (void)argc;
    const INIFile* document = Current(kReadError);
    if (!document) return;
    const INIKey* key = document->FindKey(File_ArgText(args, 0), File_ArgText(args, 1));
    // The third argument is turned into text only when the key is missing.
    File_ResultText(result, key ? key->value : ValueText(&args[2]));
}

FILE_BUILTIN(F_IniReadReal)
{
    (void)argc;
    const double fallback = QZGR(args, 2);
    // The fallback is stored first, so the result is a number even when no document is open and
    // the raise returns.
    File_ResultReal(result, fallback);
    const INIFile* document = Current(kReadError);
    const INIKey* key = document ? document->FindKey(File_ArgText(args, 0), File_ArgText(args, 1)) : nullptr;
    // strtod reads the leading number: "12abc" gives 12, and text without one gives 0, not the
    // fallback.
    if (key) File_ResultReal(result, std::strtod(key->value.c_str(), nullptr));
}

FILE_BUILTIN(F_IniWriteString)
{
    (void)argc;
    (void)result;
    if (INIFile* document = Current(kWriteError))
        document->SetValue(File_ArgText(args, 0), File_ArgText(args, 1), File_ArgText(args, 2));
}

FILE_BUILTIN(F_IniWriteReal)
{
    (void)argc;
    (void)result;
    INIFile* document = Current(kWriteError);
    if (!document) return;
    char text[256];
    // "%f" keeps six decimals, so 0.1234567 is stored as 0.123457.
    std::snprintf(text, sizeof text, "%f", QZGR(args, 2));
    document->SetValue(File_ArgText(args, 0), File_ArgText(args, 1), text);
}

FILE_BUILTIN(F_IniKeyExists)
{
    (void)argc;
    const INIFile* document = Current(kReadError);
    // Without a document the result is left as the caller set it.
    if (document) File_ResultReal(result, document->FindKey(File_ArgText(args, 0), File_ArgText(args, 1)) ? 1 : 0);
}

FILE_BUILTIN(F_IniSectionExists)
{
    (void)argc;
    const INIFile* document = Current(kReadError);
    if (document) File_ResultReal(result, document->FindSection(File_ArgText(args, 0)) ? 1 : 0);
}

FILE_BUILTIN(F_IniKeyDelete)
{
    (void)argc;
    (void)result;
    // Whether the key existed is not reported to the script.
    if (INIFile* document = Current(kChangeError)) document->DeleteKey(File_ArgText(args, 0), File_ArgText(args, 1));
}

FILE_BUILTIN(F_IniSectionDelete)
{
    (void)argc;
    (void)result;
    if (INIFile* document = Current(kChangeError)) document->DeleteSection(File_ArgText(args, 0));
}

// Each row holds the script name, the function and its argument count. The functions ignore argc
// and index args directly, so a count must cover the highest index used: ini_read_string reads
// args[2] and needs 3.
constexpr FileFunctionEntry kIniFunctions[] = {
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_open", F_IniOpen, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
};

}  // namespace

void File_RegisterIniFunctions()
{
    // A document left open by the last game is dropped unwritten.
    g_ini.reset();
    File_AddFunctions(kIniFunctions);
}
