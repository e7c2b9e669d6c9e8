/*
 * Gives native extension libraries their way back into the runner: a table of callbacks for
 * printing, memory, values, calls, downloads, locks, maps, buffers, files, structs and options.
 * Extension_HandOverTable has Extension_FillTable build the table and passes it to a library's
 * entry with its size in bytes; Extension_RegisterCallbacks hands over just four functions. The
 * map, list, buffer, download and sprite callbacks forward to three shared hook records, filled
 * through the accessors that return them by reference. Each hook is tested before use, so an unset
 * one gives a fallback. Libraries find a callback by its position, so order and signatures must
 * stay fixed.
 */
#include "platform/ExtensionCallbacks.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/ScriptString.h"
#include "os/Locks.h"
#include "os/MessageBox.h"
#include "platform/Extension.h"
#include "platform/ExtensionInternal.h"
#include "platform/Files.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Scripts.h"
#include "vm/ArgGetters.h"
#include "vm/ArrayElements.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "vm/VMState.h"
#include "world/AsyncPost.h"
#include "world/AsyncRequest.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// These have static storage, so the hooks are empty until someone fills them through the accessors
// below.
ExtensionDataHooks g_data;
ExtensionHttpHooks g_http;
ExtensionSpriteHooks g_sprites;
// The table carries this variable's address, not its value, so it must outlive the libraries that
// hold the pointer. Nothing here sets it.
bool g_alwaysFalse = false;

// --- Printing, errors, memory ----------------------------------------------------------

void PrintMain(const char* format, ...)
{
    // Longer text is cut to 1023 characters and the terminator.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes out as an argument, not as a format, so a percent sign in it is not
    // interpreted a second time.
    g_OutputConsole.Output("%s", text);
}

// Prints text of any length by formatting twice: once to measure, once into a string of that size.
void PrintSecondary(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the second pass.
    va_copy(copy, args);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error reports a negative length, which becomes an empty string here instead of
    // a huge size.
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
    vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    g_DebugConsole.Output("%s", text.c_str());
}

// Formats into a fixed buffer like PrintMain, so an error message is also cut at 1023 characters.
void RaiseFormatted(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Error_Raise("%s", text);
}

void* Allocate(int32_t size)
{
    // A zero or negative size gives null without an error; a real allocation failure is raised
    // below. Libraries must expect null either way.
    if (size <= 0) return nullptr;
    void* p = MemoryManager::Alloc(static_cast<size_t>(size), __FILE__, __LINE__, true);
    if (!p) MemoryManager::RaiseAllocFailure(static_cast<size_t>(size));
    return p;
}
// A negative size is raised to 0, since converting -1 to size_t would ask for the largest possible
// block.
void* Reallocate(void* p, int32_t size) { return MemoryManager::ReAlloc(p, static_cast<size_t>(std::max(size, 0))); }
void Release(void* p) { MemoryManager::Free(p); }
// The copy comes from the same memory manager as Allocate, so a library must give it back through
// Release and not through its own free.
char* Duplicate(const char* text) { return text ? MemoryManager::StrDup(text) : nullptr; }

// --- Values ----------------------------------------------------------------------------

bool ValueToBool(const RValue* v) { return RValue_ToBool(v); }
// A plain number is returned directly; other kinds go through the general conversion.
double ValueAsReal(const RValue* v) { return RValue_GetKind(v) == RV_NUMBER ? v->real : RValue_ToReal(v); }
int64_t ValueToPtr(const RValue* v) { return RValue_ToPtr(v); }
int64_t ValueToInt64(const RValue* v) { return RValue_ToInt64(v); }
int32_t ValueToInt32(const RValue* v) { return RValue_ToInt32(v); }
uint32_t ValueHash(const RValue* v)
{
    const RValue* value = v;
    // The single value is treated as a one-entry argument list, so the argument getter can supply
    // the text to hash.
    const char* text = QZGS(value, 0);
    return String_Hash(text);
}
void ValueCopy(RValue* dst, const RValue* src) { RValue_Copy(dst, src); }
int32_t ValueKind(const RValue* v) { return static_cast<int32_t>(RValue_GetKind(v)); }
int64_t FreeValue(RValue* v)
{
    // After the release the value is reset to undefined, so it holds no stale pointer and can be
    // reused or freed again.
    RValue_Free(v);
    v->i64 = 0;
    v->flags = 0;
    v->kind = RV_UNDEFINED;
    return 0;
}
void SetString(RValue* v, const char* text) { RValue_SetString(v, text ? text : ""); }
void CreateArrayOfReals(RValue* v, int32_t count, const double* reals)
{
    RValue_Free(v);
    // Starts from an empty array and pushes the numbers one by one, so a count of zero or less
    // leaves an empty array and reals is not read.
    Array_CreateReals(v, 0);
    for (int32_t i = 0; i < count && v->arr; ++i) {
        RValue r = {};
        r.kind = RV_NUMBER;
        r.real = reals[i];
        v->arr->Push(&r);
    }
}
const char* KindName(const RValue* v) { return RValue_KindName(v); }

// --- Calls -----------------------------------------------------------------------------

bool CallByIndex(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args)
{
    return Function_CallByIndex(index, self, other, argc, result, args);
}
bool FindFunction(const char* name, int32_t* index) { return Function_Find(name, index); }

// --- Downloads ---------------------------------------------------------------------------

void HttpGet(const char* url, AsyncCompletion completion, AsyncCallback cleanup, void* user)
{
    // With no address or no hook, nothing is started and neither callback runs from here, so
    // whatever user points to stays with the library.
    if (url && g_http.get) g_http.get(url, completion, cleanup, user);
}
void HttpPost(const char* url, const char* body, AsyncCompletion completion, AsyncCallback cleanup, void* user)
{
    if (url && g_http.post) g_http.post(url, body ? body : "", completion, cleanup, user);
}
void HttpRequest(const char* url, const char* method, int32_t headerMap, const void* body, AsyncCompletion completion,
                 AsyncCallback cleanup, void* user, int32_t bodyLength)
{
    // A null body is sent with length 0, whatever length the library passed.
    if (url && method && g_http.request)
        g_http.request(url, method, headerMap, body, body ? bodyLength : 0, completion, cleanup, user);
}

constexpr int32_t kSpriteLoadEvent = 60;

// Without a hook or a context, the request still gets a valid answer: no map (-1) and the sprite
// load event's number.
int32_t SpriteAddComplete(AsyncRequest* request, void* context, int32_t* map)
{
    if (g_sprites.complete && context) return g_sprites.complete(request, context, map);
    if (map) *map = -1;
    return kSpriteLoadEvent;
}
void SpriteAddCleanup(AsyncRequest* request)
{
    if (g_sprites.cleanup && request) g_sprites.cleanup(request);
}
void* CreateSpriteAsync(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags)
{
    // Without the hook, the library gets null and an index of -1, so both ways of checking show
    // the failure.
    if (g_sprites.create) return g_sprites.create(index, xOrigin, yOrigin, frames, flags);
    if (index) *index = -1;
    return nullptr;
}

// --- Locks for libraries ---------------------------------------------------------------

void* MutexCreate() { return new std::recursive_mutex; }
// Deleting null does nothing, but the mutex must not be held by any thread when it is destroyed.
void MutexDestroy(void* m) { delete static_cast<std::recursive_mutex*>(m); }
// The mutex is recursive: a thread that already holds it may lock it again, and must unlock it as
// many times as it locked it.
void MutexLock(void* m) { static_cast<std::recursive_mutex*>(m)->lock(); }
void MutexUnlock(void* m) { static_cast<std::recursive_mutex*>(m)->unlock(); }

// --- Maps, lists and buffers -----------------------------------------------------------

int32_t MapCreateFromPairs(int32_t count, ...)
{
    // Each entry takes three variable arguments in a fixed order: key, number, text. A count of 2
    // therefore reads six.
    std::vector<ExtensionMapPair> pairs(static_cast<size_t>(std::max(count, 0)));
    va_list args;
    va_start(args, count);
    for (ExtensionMapPair& p : pairs) {
        p.key = va_arg(args, const char*);
        // The caller must pass a real double here. A literal 1 instead of 1.0 has the wrong type
        // for va_arg, and the behaviour is undefined.
        p.number = va_arg(args, double);
        p.text = va_arg(args, const char*);
    }
    va_end(args);
    return g_data.mapCreate ? g_data.mapCreate(count, pairs.data()) : -1;
}
bool MapAddReal(int32_t map, const char* key, double number)
{
    return g_data.mapAddReal && g_data.mapAddReal(map, key, number);
}
bool MapAddString(int32_t map, const char* key, const char* text)
{
    return g_data.mapAddString && g_data.mapAddString(map, key, text);
}
bool MapAddValue(int32_t map, const char* key, const RValue* value)
{
    return key && g_data.mapAddValue && g_data.mapAddValue(map, key, value);
}
bool MapAddInt64(int32_t map, const char* key, int64_t number)
{
    // Wrapped as a 64-bit value rather than sent as a real, because a double cannot hold every
    // integer beyond 2 to the power 53.
    RValue v = {};
    v.kind = RV_INT64;
    v.i64 = number;
    return MapAddValue(map, key, &v);
}
void MapAddBool(int32_t map, const char* key, bool on)
{
    RValue v = {};
    v.kind = RV_BOOL;
    // A Boolean keeps its state in the real field, as 1.0 or 0.0, which is also where OptionReal
    // reads it.
    v.real = on ? 1.0 : 0.0;
    MapAddValue(map, key, &v);
}
void MapAddCopy(int32_t map, const char* key, const RValue* value) { MapAddValue(map, key, value); }
void MapDestroy(int32_t map)
{
    // A refused destroy is printed and not raised, so the game carries on.
    if (!g_data.mapDestroy || !g_data.mapDestroy(map))
        g_OutputConsole.Output("DestroyDsMap Attempting to destroy map that has already been destroyed %d\n", map);
}
bool BufferGetContent(int32_t buffer, void** data, int32_t* size)
{
    // If no hook is set, this returns false and leaves data and size untouched, so a library must
    // test the result before using them.
    return g_data.bufferGetContent && g_data.bufferGetContent(buffer, data, size);
}
int32_t BufferWriteContent(int32_t buffer, int32_t offset, const void* source, int32_t size, bool grow, bool wrap)
{
    return g_data.bufferWriteContent ? g_data.bufferWriteContent(buffer, offset, source, size, grow, wrap) : -1;
}
int32_t BufferCreate(int32_t size, int32_t type, int32_t alignment)
{
    return g_data.bufferCreate ? g_data.bufferCreate(size, type, alignment) : -1;
}
int32_t ListCreate() { return g_data.listCreate ? g_data.listCreate() : -1; }
void MapAddList(int32_t map, const char* key, int32_t list)
{
    if (g_data.mapAddList) g_data.mapAddList(map, key, list);
}
void ListAddMap(int32_t list, int32_t map)
{
    if (g_data.listAddMap) g_data.listAddMap(list, map);
}
void MapClear(int32_t map)
{
    if (g_data.mapClear) g_data.mapClear(map);
}
void ListClear(int32_t list)
{
    if (g_data.listClear) g_data.listClear(list);
}
void ListAddInt64(int32_t list, int64_t value)
{
    if (g_data.listAddInt64) g_data.listAddInt64(list, value);
}
// The pointer returned is the handle that BufferPosition and BufferData take. Both accept null and
// answer 0 or null, so the calls can be chained without a test between them.
void* BufferGet(int32_t buffer) { return g_data.bufferGet ? g_data.bufferGet(buffer) : nullptr; }
int32_t BufferPosition(void* buffer) { return buffer && g_data.bufferPosition ? g_data.bufferPosition(buffer) : 0; }
void* BufferData(void* buffer) { return buffer && g_data.bufferData ? g_data.bufferData(buffer) : nullptr; }

// --- Files -----------------------------------------------------------------------------

bool ExistsInBundle(const char* name) { return File_ExistsInBundle(name); }

// Resolves a name with the given resolver and copies the path out. A null or zero-sized buffer is
// allowed and just asks whether the name resolves. A path that does not fit is cut but still
// returns true: with size 8, "/tmp/a.txt" is stored as "/tmp/a.".
bool WriteResolved(char* out, int32_t size, int32_t (*resolve)(std::string&, const char*), const char* name)
{
    std::string path;
    if (resolve(path, name) < 0) return false;
    if (out && size > 0) snprintf(out, static_cast<size_t>(size), "%s", path.c_str());
    return true;
}
bool BundleFileName(char* out, int32_t size, const char* name)
{
    return name && WriteResolved(out, size, File_ResolveBundlePath, name);
}
bool SaveFileExists(const char* name)
{
    std::string path;
    return File_ResolveSavePath(path, name) >= 0 && File_ExistsAtPath(path);
}
bool SaveFileName(char* out, int32_t size, const char* name)
{
    // An empty name is refused here as well as null, unlike in BundleFileName.
    return name && *name && WriteResolved(out, size, File_ResolveSavePath, name);
}
void ReadAddDirectory(const char* path)
{
    // The test first keeps repeated calls from adding the same entry again. The last argument
    // marks a directory, which covers paths by prefix.
    if (path && !PathList_Contains(READ_PATH_LIST, path)) PathList_Add(READ_PATH_LIST, path, true);
}
void ReadAddFile(const char* path)
{
    if (path && !PathList_Contains(READ_PATH_LIST, path)) PathList_Add(READ_PATH_LIST, path, false);
}
void WriteAddDirectory(const char* path)
{
    // Write entries go through PathList_WidenWrite instead of PathList_Add, with a label saying
    // who asked.
    if (path && !PathList_Contains(WRITE_PATH_LIST, path)) PathList_WidenWrite(path, true, "an extension");
}
void WriteAddFile(const char* path)
{
    if (path && !PathList_Contains(WRITE_PATH_LIST, path)) PathList_WidenWrite(path, false, "an extension");
}
bool ReadCoversDirectory(const char* path) { return path && PathList_CoversByPrefix(READ_PATH_LIST, path); }
// Write access is tested with the list's own containment check, while ReadCoversDirectory above
// matches by prefix.
bool WriteCovers(const char* path) { return path && PathList_Contains(WRITE_PATH_LIST, path); }
// Adds directly, without looking for an existing entry, and leaves the choice between directory
// and file to the library.
void ReadAdd(const char* path, bool prefix) { PathList_Add(READ_PATH_LIST, path, prefix); }
bool IsDirectory(const char* path) { return path && File_IsDirectory(path); }
const char* SavePrefix() { return Game_GetSavePrePend().c_str(); }

// --- Structs ---------------------------------------------------------------------------

void StructCreate(RValue* v)
{
    RValue_Free(v);
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    // The object is initialised before the value points to it, and the kind is set last.
    Struct_Init(o);
    v->obj = o;
    v->flags = 0;
    v->kind = RV_OBJECT;
}
// Gives null for a null value or one that is not an object. The adders below rely on this and do
// nothing in that case.
CScriptObject* StructOf(RValue* v) { return v && RValue_GetKind(v) == RV_OBJECT ? v->obj : nullptr; }
void StructAddBool(RValue* s, const char* key, bool on)
{
    if (CScriptObject* o = StructOf(s)) o->AddBool(key, on);
}
void StructAddReal(RValue* s, const char* key, double value)
{
    if (CScriptObject* o = StructOf(s)) o->AddReal(key, value);
}
// A 32-bit integer always fits a double exactly, so nothing is lost by storing it as a real.
void StructAddInt32(RValue* s, const char* key, int32_t value) { StructAddReal(s, key, value); }
void StructAddValue(RValue* s, const char* key, const RValue* value)
{
    if (CScriptObject* o = StructOf(s)) o->AddRValue(key, value, 0);
}
void StructAddString(RValue* s, const char* key, const char* text)
{
    if (CScriptObject* o = StructOf(s)) o->AddString(key, text ? text : "");
}
void StructAddInt64(RValue* s, const char* key, int64_t value)
{
    if (CScriptObject* o = StructOf(s)) o->AddInt64(key, value);
}
RValue* StructGetMember(RValue* s, const char* key)
{
    CScriptObject* o = StructOf(s);
    return o && key ? o->FindVariableByName(key) : nullptr;
}

// Member names stay valid for the life of the process, as libraries expect.
const char* KeptName(const char* name)
{
    // A set's nodes do not move when others are added, so the pointers handed out stay good. A
    // name asked for twice gives the same pointer, and the set grows just with distinct names.
    static std::set<std::string> names;
    return names.insert(name ? name : "").first->c_str();
}

// On entry count holds the room in out, on return the number filled, while the result is the
// struct's full total. With five members and room for three, three names are written, count
// becomes 3 and 5 is returned, so the library can ask again with more room.
int32_t StructMemberNames(RValue* s, const char** out, int32_t* count)
{
    int32_t id = -1;
    RValue names = {};
    names.kind = RV_UNDEFINED;
    // The names come from the script built-in, found by name on each call. If it is missing or
    // fails, or the value is no struct, the answer is 0 and count keeps its old value.
    if (!StructOf(s) || !Function_Find("struct_get_names", &id) || !Function_Call(id, names, nullptr, nullptr, 1, s))
        return 0;
    const int32_t total = RValue_GetKind(&names) == RV_ARRAY && names.arr ? names.arr->length : 0;
    // A null count means no room: nothing is written to out, and just the total comes back.
    const int32_t wanted = count ? *count : 0;
    int32_t filled = 0;
    // Each name is swapped for its kept copy, because the array holding the originals is released
    // before the function returns.
    for (; filled < wanted && filled < total; ++filled) out[filled] = KeptName(QZGS(names.arr->items, filled));
    if (count) *count = filled;
    RValue_Free(&names);
    return total;
}

// The position n counts from 0, but the error message counts from 1. The library gets null after
// the error and must not go on to use it.
RValue* ArgStruct(RValue* args, int32_t n)
{
    if (RValue_GetKind(&args[n]) == RV_OBJECT) return &args[n];
    Error_Raise("%s argument %d incorrect type (%s) expecting a struct (object)", QZG_CurrentName(), n + 1,
                RValue_KindName(&args[n]));
    return nullptr;
}

// --- Options ---------------------------------------------------------------------------

void OptionValue(RValue* result, const char* extension, const char* option)
{
    Extension_GetOptionValueByName(extension, option, result);
}
const char* OptionText(const char* extension, const char* option)
{
    // One value is shared by all calls: the next call releases the text returned by this one, so a
    // library must copy it to keep it.
    static RValue kept = {};
    RValue_Free(&kept);
    Extension_GetOptionValueByName(extension, option, &kept);
    return QZGS(&kept, 0);
}
double OptionReal(const char* extension, const char* option)
{
    RValue v = {};
    Extension_GetOptionValueByName(extension, option, &v);
    const uint32_t kind = RValue_GetKind(&v);
    // Boolean and number options both keep their value in real. Text is not parsed, so a text
    // option "12" gives 0, as does a missing option.
    const double real = kind == RV_NUMBER || kind == RV_BOOL ? v.real : 0;
    RValue_Free(&v);
    return real;
}
bool HeaderFlag16() { return g_GameHeader.extensionQueryFlag; }
// -1 means the value is no array, which keeps it distinct from an empty array's 0.
int32_t ArrayLength(const RValue* v) { return RValue_GetKind(v) == RV_ARRAY && v->arr ? v->arr->length : -1; }
const char* ExtensionVersion(const char* name)
{
    const int32_t index = Extension_FindIndex(name);
    // An unknown extension gives the word "undefined" as text, never null. Otherwise the pointer
    // reaches into the record and lasts no longer than the table does.
    return index < 0 ? "undefined" : Extension_Table()[static_cast<size_t>(index)]->version.c_str();
}

// Turns a function of any signature into a table entry. The signature is lost, so the library must
// cast back to exactly the right one. The cast relies on function and data pointers having the
// same size, as they do on the usual desktop platforms.
template <class F>
void* Field(F f)
{
    return reinterpret_cast<void*>(f);
}

}  // namespace

ExtensionDataHooks& Extension_DataHooks() { return g_data; }
ExtensionHttpHooks& Extension_HttpHooks() { return g_http; }
ExtensionSpriteHooks& Extension_SpriteHooks() { return g_sprites; }

bool Extension_Base64Encode(const void* source, uint64_t length, char* out, uint64_t capacity)
{
    // Asks for one group of four beyond the output, which leaves room for the terminator. Four
    // bytes make two groups, so capacity must be at least 12 although nine bytes are written.
    // Dividing the capacity instead of multiplying the length avoids overflow.
    if (capacity / 4 < (length + 2) / 3 + 1) return false;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint8_t* in = static_cast<const uint8_t*>(source);
    char* w = out;
    for (uint64_t i = 0; i < length; i += 3) {
        // The last group may have one or two bytes, and the tests below keep the loop from reading
        // past the source.
        const uint32_t rest = static_cast<uint32_t>(std::min<uint64_t>(3, length - i));
        uint32_t group = static_cast<uint32_t>(in[i]) << 16;
        if (rest > 1) group |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (rest > 2) group |= in[i + 2];
        // A group of n bytes gives n + 1 characters and is then padded. The single byte 65 makes
        // the group 0x410000, whose first two six-bit parts are both 16, 'Q', so the result is
        // "QQ==".
        for (uint32_t k = 0; k < 4; ++k) *w++ = k <= rest ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    *w = '\0';
    return true;
}

void Extension_FillTable(void* table[kExtensionTableFields])
{
    // Positions are the contract: inserting, removing or reordering an entry shifts the later ones
    // and makes libraries call the wrong function. StructAddInt32 fills two positions, and both
    // must stay. Two entries are addresses of data rather than functions: the false flag and the
    // next request id, whose const is cast away because the fields are plain void pointers. Too
    // many entries would not compile, but too few would leave nulls at the end.
    void* const fields[kExtensionTableFields] = {
        Field(PrintMain), Field(PrintSecondary), Field(Platform_ShowMessage), Field(RaiseFormatted),
        Field(Allocate), Field(Reallocate), Field(Release), Field(Duplicate),
        Field(QZGB), Field(QZGF), Field(QZGR), Field(QZGI32), Field(QZGU32), Field(QZGI64), Field(QZGPtr),
        Field(QZGIntPtr), Field(QZGS),
        Field(ValueToBool), Field(ValueAsReal), Field(ValueToPtr), Field(ValueToInt64), Field(ValueToInt32),
        Field(ValueHash), Field(RValue_AssignIndexed), Field(Array_Access), Field(ValueCopy), Field(ValueKind),
        Field(FreeValue), Field(SetString), Field(CreateArrayOfReals),
        Field(Script_FindByShortName), Field(CallByIndex), Field(FindFunction),
        Field(HttpGet), Field(HttpPost), Field(HttpRequest), Field(SpriteAddComplete), Field(SpriteAddCleanup),
        Field(CreateSpriteAsync),
        Field(Timing_Time), Field(Timing_Sleep),
        Field(MutexCreate), Field(MutexDestroy), Field(MutexLock), Field(MutexUnlock),
        Field(Async_PostEvent), Field(Async_PostEventWithBuffer), Field(MapCreateFromPairs), Field(MapAddReal),
        Field(MapAddString), Field(MapAddInt64), Field(BufferGetContent), Field(BufferWriteContent),
        Field(BufferCreate), &g_alwaysFalse, const_cast<int32_t*>(AsyncRequest_NextIdAddress()),
        Field(ListCreate), Field(MapAddList), Field(ListAddMap), Field(MapClear), Field(ListClear),
        Field(ExistsInBundle), Field(BundleFileName), Field(SaveFileExists), Field(SaveFileName),
        Field(Extension_Base64Encode), Field(ListAddInt64),
        Field(ReadAddDirectory), Field(ReadAddFile), Field(WriteAddDirectory), Field(WriteAddFile),
        Field(KindName), Field(MapAddBool), Field(MapAddCopy), Field(MapDestroy),
        Field(StructCreate), Field(StructAddBool), Field(StructAddReal), Field(StructAddInt32),
        Field(StructAddValue), Field(StructAddString),
        Field(ReadCoversDirectory), Field(WriteCovers), Field(ReadAdd), Field(IsDirectory),
        Field(BufferGet), Field(BufferPosition), Field(BufferData), Field(SavePrefix),
        Field(StructAddInt32), Field(StructAddInt64), Field(StructGetMember), Field(StructMemberNames),
        Field(ArgStruct), Field(OptionValue), Field(OptionText), Field(OptionReal), Field(HeaderFlag16),
        Field(ArrayLength), Field(ExtensionVersion),
    };
    for (int32_t i = 0; i < kExtensionTableFields; ++i) table[i] = fields[i];
}

void Extension_RegisterCallbacks(void* entry)
{
    using Register = void (*)(void*, void*, void*, void*);
    // The four functions are passed in this order and are the same ones the full table holds.
    reinterpret_cast<Register>(entry)(Field(Async_PostEvent), Field(MapCreateFromPairs), Field(MapAddReal),
                                      Field(MapAddString));
}

void Extension_HandOverTable(void* entry)
{
    // The table lives on this stack frame, so a library must copy what it needs before its entry
    // returns.
    void* table[kExtensionTableFields];
    Extension_FillTable(table);
    reinterpret_cast<void (*)(const void*, uint64_t)>(entry)(table, kExtensionTableBytes);
}
