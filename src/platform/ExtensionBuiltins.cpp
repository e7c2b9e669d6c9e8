// Scripts' view of extensions: which exist, their versions and options,
// and the external_* built-ins that bind library exports at run time.
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "platform/Extension.h"
#include "platform/ExtensionInternal.h"
#include "startup/Options.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <cstdlib>
#include <cstring>

namespace {

// Frees what the value held before writing the new fields, so a result that already carries text
// or an array can be turned into a number without losing track of it.
void SetExtensionReal(RValue* r, double value)
{
    RValue_Free(r);
    r->kind = RV_NUMBER;
    r->flags = 0;
    r->real = value;
}

void SetUndefined(RValue* r)
{
    RValue_Free(r);
    // Clearing the 64-bit payload leaves no stale pointer or number behind the undefined kind.
    r->i64 = 0;
    r->flags = 0;
    r->kind = RV_UNDEFINED;
}

int32_t Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // '=' ends up here too, so padding stops the decoder in the same way as a foreign character.
    return -1;
}

// Standard base64; decoding stops at '=' or at the first foreign character.
std::string DecodeBase64(const std::string& text)
{
    std::string out;
    uint32_t bits = 0;
    int32_t held = 0;
    for (char c : text) {
        const int32_t digit = Base64Digit(c);
        if (digit < 0) break;
        // Each digit adds six bits, and a byte is taken from the top as soon as eight are held.
        // For "VHJ1ZQ==", V is 21 and H is 7: twelve bits are held, their value is 1351, and
        // shifting right by the four left over gives 84, 'T'. The whole text decodes to "True".
        // Bits already used drift off the top of the unsigned word, which is harmless because at
        // most twelve are needed at once.
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    return out;
}

void OptionToValue(const ExtensionOption& option, RValue* result)
{
    const std::string text = DecodeBase64(option.value);
    switch (option.kind) {
    case 0:
        RValue_Free(result);
        result->kind = RV_BOOL;
        result->flags = 0;
        // The comparison is exact and case-sensitive: "true" or "1" gives false.
        result->real = strcmp(text.c_str(), "True") == 0 ? 1.0 : 0.0;
        break;
    // Numbers are read in single precision, as the options were written.
    case 1: SetExtensionReal(result, static_cast<double>(strtof(text.c_str(), nullptr))); break;
    case 2: RValue_SetString(result, text.c_str()); break;
    // An unknown kind leaves the result as it was, which is undefined when the call comes through
    // Extension_GetOptionValue.
    default: break;
    }
}

// Looks up the extension named by the first argument. Null means the name is unknown, and callers
// must test for it before using the record.
const Extension* Named(const RValue* args)
{
    const int32_t index = Extension_FindIndex(QZGS(args, 0));
    return index < 0 ? nullptr : Extension_Table()[static_cast<size_t>(index)].get();
}

// Raises the message on a mismatch and returns false. The handlers then return at once, before
// they touch args, which may be shorter than they expect.
bool CountIs(int32_t argc, int32_t wanted, const char* message)
{
    if (argc == wanted) return true;
    Error_Raise("%s", message);
    return false;
}

void F_ExtensionExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!CountIs(argc, 1, "extension_exists() - requires one argument to be passed in")) return;
    SetExtensionReal(&r, Named(args) ? 1 : 0);
}

void F_ExtensionGetVersion(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!CountIs(argc, 1, "extension_get_version() - requires one argument to be passed in")) return;
    const Extension* e = Named(args);
    if (e) RValue_SetString(&r, e->version.c_str());
    else SetUndefined(&r);
}

void F_ExtensionGetOptionValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!CountIs(argc, 2, "extension_get_option_value() - requires two arguments to be passed in")) return;
    // The extension's name is kept in its own string, so it does not depend on what fetching the
    // second argument does.
    const std::string extension = QZGS(args, 0);
    Extension_GetOptionValueByName(extension.c_str(), QZGS(args, 1), &r);
}

void F_ExtensionGetOptions(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!CountIs(argc, 1, "extension_get_options() - requires one argument to be passed in")) return;
    const int32_t index = Extension_FindIndex(QZGS(args, 0));
    // An unknown extension answers undefined rather than an empty struct, so scripts can tell the
    // two apart.
    SetUndefined(&r);
    if (index < 0) return;
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(o);
    r.obj = o;
    r.kind = RV_OBJECT;
    for (const ExtensionOption& option : Extension_Table()[static_cast<size_t>(index)]->options) {
        // Records the chunk left empty have no name or value to offer and get no member.
        if (!option.present) continue;
        RValue value = {};
        // The value is looked up again by name, so if two present options share a name, both turns
        // read the first one's value.
        Extension_GetOptionValue(index, option.name.c_str(), &value);
        o->AddRValue(option.name.c_str(), &value, 0);
        RValue_Free(&value);
    }
}

void F_ExtensionGetOptionCount(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!CountIs(argc, 1, "extension_get_option_count() - requires one argument to be passed in")) return;
    const Extension* e = Named(args);
    // Counts records, including those the chunk left empty, so the number can exceed the members
    // that extension_get_options returns.
    if (e) SetExtensionReal(&r, static_cast<double>(e->options.size()));
    else SetUndefined(&r);
}

void F_ExtensionGetOptionNames(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!CountIs(argc, 1, "extension_get_option_names() - requires one argument to be passed in")) return;
    const Extension* e = Named(args);
    SetUndefined(&r);
    if (!e) return;
    Array_CreateReals(&r, 0);
    // Pushes one name per record in table order, so the array's length agrees with
    // extension_get_option_count.
    for (const ExtensionOption& option : e->options) {
        RValue name;
        RValue_InitString(&name, option.name.c_str());
        r.arr->Push(&name);
        RValue_Free(&name);
    }
}

// --- external_define, external_call, external_free --------------------------------------

bool RefusedInWallpaper(const char* name)
{
    // True means the error has been raised and the calling built-in must stop.
    if (!g_ProgramOptions.wallpaper) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

void F_ExternalDefine(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The answer is -1 from the start, so each early return below reports failure without setting
    // it again.
    SetExtensionReal(&r, -1);
    if (RefusedInWallpaper("external_define")) return;
    if (g_ProgramOptions.extensionsOff) {
        // No library is loaded and no argument converted: the call answers -1.
        g_DebugConsole.Output("external_define: native extensions are switched off (-ext)\n");
        return;
    }
    // The fifth argument gives the number of parameters and one type follows for each, so two
    // parameters need seven arguments in all. With fewer than five arguments, args[4] is not read.
    const int32_t n = argc >= 5 ? QZGI32(args, 4) : -1;
    if (argc < 5 || n < 0 || argc != 5 + n) return Error_Raise("Wrong number of arguments to external_define()");
    // This must come before the loop, because kinds has room for kExtensionMaxArgs entries.
    if (n > kExtensionMaxArgs) return Error_Raise("DLL functions can have at most 16 arguments");
    int32_t kinds[kExtensionMaxArgs] = {};
    bool text = false;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t type = QZGI32(args, 5 + i);
        kinds[i] = type == 1;
        // Any non-zero type counts as text for the limit below, while the entry in kinds is 1 just
        // for type 1.
        text = text || type != 0;
    }
    if (n > 4 && text) return Error_Raise("DLL functions with more than 4 arguments cannot have string arguments");
    const std::string library = QZGS(args, 0);
    const std::string name = QZGS(args, 1);
    const int32_t kind = QZGI32(args, 2);
    const bool resultIsText = QZGI32(args, 3) == 1;
    std::string path;
    void* module = DLL_Load(library.c_str(), &path);
    const int32_t index = ExternalFunction_Define(module, path, name.c_str(), kind, n, kinds, resultIsText);
    // The index is stored before it is tested, so a failed definition both raises the error and
    // answers with the negative index.
    SetExtensionReal(&r, index);
    if (index < 0) Error_Raise("Error defining an external function.");
}

void F_ExternalCall(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (RefusedInWallpaper("external_call")) return;
    const int32_t index = argc > 0 ? QZGI32(args, 0) : -1;
    // A negative index, such as the -1 of a failed external_define, answers -1 without reaching a
    // library.
    if (index < 0) return SetExtensionReal(&r, -1);
    // The index is dropped from the front, so the library function sees its own arguments from
    // position 0.
    ExternalFunction_Call(self, other, index, argc - 1, args + 1, &r);
}

void F_ExternalFree(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetExtensionReal(&r, 0);
    if (RefusedInWallpaper("external_free")) return;
    ExternalFunction_Free(argc > 0 ? QZGS(args, 0) : "");
}

}  // namespace

void Extension_GetOptionValue(int32_t index, const char* name, RValue* result)
{
    // Set first, so a bad index, an empty table position, a null name or an option that is not
    // found all give undefined.
    SetUndefined(result);
    const auto& table = Extension_Table();
    // The order of the tests matters: the range is checked before the table is indexed, and the
    // null position before the record is used.
    if (index < 0 || static_cast<size_t>(index) >= table.size() || !table[static_cast<size_t>(index)] || !name) return;
    for (const ExtensionOption& option : table[static_cast<size_t>(index)]->options) {
        if (!option.present || option.name != name) continue;
        OptionToValue(option, result);
        return;
    }
}

// An unknown extension name gives a negative index, which the range test above turns into
// undefined.
void Extension_GetOptionValueByName(const char* extension, const char* name, RValue* result)
{
    Extension_GetOptionValue(Extension_FindIndex(extension), name, result);
}

void Extension_RegisterBuiltins()
{
    // These are registered with -1, and the handlers check argc themselves through CountIs, whose
    // messages name the function.
    static const FunctionEntry kFunctions[] = {
        {"extension_exists", F_ExtensionExists, -1},
        {"extension_get_version", F_ExtensionGetVersion, -1},
        {"extension_get_option_value", F_ExtensionGetOptionValue, -1},
        {"extension_get_options", F_ExtensionGetOptions, -1},
        {"extension_get_option_count", F_ExtensionGetOptionCount, -1},
        {"extension_get_option_names", F_ExtensionGetOptionNames, -1},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
}

void ExternalFunction_RegisterBuiltins()
{
    // external_define and external_call take a varying number of arguments and work from argc.
    // external_free is registered with one.
    static const FunctionEntry kFunctions[] = {
        {"external_define", F_ExternalDefine, -1},
        {"external_call", F_ExternalCall, -1},
        {"external_free", F_ExternalFree, 1},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
}
