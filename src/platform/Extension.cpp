/*
 * Loads the extension chunk of the data file, binds the functions it declares to native libraries
 * and routes script calls to them. Extension_Install connects the entry points; later the chunk
 * hook parses the records into g_extensions and then fills g_ids, which maps a function id to an
 * external function index. Calls by id go through g_ids alone, so an id is callable only after
 * Extension_Prepare. Initialisation and finalisation walk g_extensions in order and run the
 * functions the files name.
 */
#include "platform/Extension.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "platform/ExtensionInternal.h"
#include "platform/Files.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Options.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"
#include "vm/VMHooks.h"
#include "world/Instance.h"
#include "world/RoomFlow.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<std::unique_ptr<Extension>> g_extensions;

// By function id 0..maxId: the external function index and the call kind
// (0 native, -1 not bound).
struct ExtensionIdTables {
    // Both vectors start with one unbound entry and are always given the same length, so a bounds
    // check on either one covers both.
    std::vector<int32_t> index{-1};
    std::vector<int32_t> kind{-1};
} g_ids;

// --- Reading the chunk -----------------------------------------------------------------

// Every offset of the chunk is a file offset: each read is checked against
// the data file, and the first that leaves it refuses the chunk.
class ExtnReader {
public:
    bool U32(uint32_t offset, uint32_t* out, const char* what)
    {
        const uint8_t* at = Wad_At(offset, 4);
        if (!at) return Fail(what, offset);
        *out = Wad_ReadU32(at);
        return true;
    }
    // The field holds the offset of the text, not the text itself, so there are two steps that can
    // fail. A null text is accepted as an empty string, and `present` lets the caller tell it from
    // one that is really there.
    bool Text(uint32_t fieldOffset, std::string* out, const char* what, bool* present = nullptr)
    {
        uint32_t offset = 0;
        if (!U32(fieldOffset, &offset, what)) return false;
        bool ok;
        const char* text = Wad_Text(offset, &ok);
        if (!ok) return Fail(what, offset);
        if (present) *present = text != nullptr;
        *out = text ? text : "";
        return true;
    }
    // A count of 4-byte entries from `offset`: each entry must lie in the file.
    bool List(uint32_t offset, uint32_t* count, const char* what)
    {
        if (!U32(offset, count, what)) return false;
        // Worked out in 64 bits: a damaged count of 0x40000000 would give 0 bytes in 32-bit
        // arithmetic and pass. Callers resize their vectors by this count, so the check also keeps
        // a false count from causing a huge allocation.
        if (!Wad_HasRange(static_cast<uint64_t>(offset) + 4, 4ull * *count)) return Fail(what, offset);
        return true;
    }

private:
    static bool Fail(const char* what, uint32_t offset)
    {
        return Wad_Fail("Damaged game file: the extension chunk's %s at %u lies outside the file\n", what, offset);
    }
};

// A record is 24 fixed bytes followed by one 4-byte type for each argument, so the third type is
// at offset 32. Reading stops at the first field that fails.
bool ReadFunction(ExtnReader& r, uint32_t at, ExtensionFunction* f)
{
    uint32_t id = 0, kind = 0, returnType = 0, argc = 0;
    if (!r.Text(at, &f->name, "function name") || !r.U32(at + 4, &id, "function id") ||
        !r.U32(at + 8, &kind, "function kind") || !r.U32(at + 12, &returnType, "return type") ||
        !r.Text(at + 16, &f->externalName, "external name") || !r.U32(at + 20, &argc, "argument count"))
        return false;
    f->id = static_cast<int32_t>(id);
    f->kind = static_cast<int32_t>(kind);
    f->returnType = static_cast<int32_t>(returnType);
    f->argCount = static_cast<int32_t>(argc);
    // Only the types that fit in argTypes are read, while argCount keeps the declared number. Code
    // that walks the types must therefore use kExtensionMaxArgs as its bound, not argCount.
    const uint32_t kept = std::min<uint32_t>(argc, kExtensionMaxArgs);
    for (uint32_t j = 0; j < kept; ++j) {
        uint32_t type = 0;
        if (!r.U32(at + 24 + 4 * j, &type, "argument type")) return false;
        f->argTypes[j] = static_cast<int32_t>(type);
    }
    return true;
}

bool ReadFile(ExtnReader& r, uint32_t at, ExtensionFile* file)
{
    uint32_t kind = 0, count = 0;
    if (!r.Text(at, &file->name, "file name") ||
        !r.Text(at + 4, &file->finalName, "finalisation name", &file->hasFinalName) ||
        !r.Text(at + 8, &file->initName, "initialisation name") || !r.U32(at + 12, &kind, "file kind") ||
        !r.List(at + 16, &count, "function list"))
        return false;
    file->kind = static_cast<int32_t>(kind);
    file->functions.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t record = 0;
        // The function offsets follow the count at 16, so the second one is at 24.
        if (!r.U32(at + 20 + 4 * k, &record, "function list") ||
            !ReadFunction(r, record, &file->functions[k]))
            return false;
    }
    return true;
}

bool ReadOption(ExtnReader& r, uint32_t at, ExtensionOption* option)
{
    uint32_t kind = 0;
    if (!r.Text(at, &option->name, "option name") || !r.Text(at + 4, &option->value, "option value") ||
        !r.U32(at + 8, &kind, "option kind"))
        return false;
    option->present = true;
    option->kind = static_cast<int32_t>(kind);
    return true;
}

// A list of record offsets (0: an empty record) read with `read`.
template <class Record, class Read>
bool ReadRecords(ExtnReader& r, uint32_t listOffset, std::vector<Record>* out, const char* what, Read read)
{
    uint32_t count = 0;
    if (!r.List(listOffset, &count, what)) return false;
    // Sized before reading so that a record with offset 0 keeps its place: offsets 100, 0, 300
    // give three entries, the middle one left as constructed.
    out->resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t record = 0;
        if (!r.U32(listOffset + 4 + 4 * k, &record, what)) return false;
        if (record && !read(r, record, &(*out)[k])) return false;
    }
    return true;
}

bool ReadExtension(ExtnReader& r, uint32_t at, Extension* e)
{
    uint32_t files = 0, options = 0;
    // The order inside this chain matters: the two list offsets must be read before ReadRecords
    // uses them, and the first failure skips the rest.
    return r.Text(at, &e->folder, "folder name") && r.Text(at + 4, &e->name, "name") &&
           r.Text(at + 8, &e->version, "version") && r.Text(at + 12, &e->fourth, "fourth text") &&
           r.U32(at + 16, &files, "file list") && r.U32(at + 20, &options, "option list") &&
           ReadRecords(r, files, &e->files, "file list", ReadFile) &&
           ReadRecords(r, options, &e->options, "option list", ReadOption);
}

// --- Binding ---------------------------------------------------------------------------

// Ids beyond what the data file could declare are refused, so a damaged id
// cannot make the id tables huge.
int32_t IdLimit() { return static_cast<int32_t>(std::min<uint64_t>(g_WadFile.size / 24, INT32_MAX - 1)); }

// Skips the empty slots that EXTN_Load leaves for zero offsets, as well as extensions for which
// IsMakers() holds.
template <class Visit>
void ForEachLibraryExtension(Visit&& visit)
{
    for (const auto& e : g_extensions)
        if (e && !e->IsMakers()) visit(*e);
}

// Starts at 0, so the tables get at least one entry even with no functions, and negative ids have
// no effect.
int32_t LargestId()
{
    int32_t maxId = 0;
    // A function record takes at least 24 bytes, which is the divisor behind the limit: a data
    // file of 2,400,000 bytes allows ids up to 100,000.
    const int32_t limit = IdLimit();
    ForEachLibraryExtension([&](const Extension& e) {
        for (const ExtensionFile& file : e.files)
            for (const ExtensionFunction& f : file.functions) {
                if (f.id > limit) g_OutputConsole.Output("Extension function %s has id %d, above %d: it stays unbound\n",
                                                         f.name.c_str(), f.id, limit);
                else maxId = std::max(maxId, f.id);
            }
    });
    return maxId;
}

bool IsLibrary(const std::string& fileName)
{
    // Decided by what follows the last dot: "a.dll" is a library, while "a.vxl" and a name without
    // a dot are not. The comparison is case-sensitive.
    const size_t dot = fileName.rfind('.');
    return dot != std::string::npos && fileName.compare(dot + 1, 3, "vxl") != 0;
}

void BindFunction(void* module, const std::string& path, ExtensionFunction& f)
{
    int32_t kinds[kExtensionMaxArgs];
    // Reduces the declared types to a flag: 1 for type 1, 0 for anything else. All slots are
    // filled, including those past argCount.
    for (int32_t j = 0; j < kExtensionMaxArgs; ++j) kinds[j] = f.argTypes[j] == 1;
    f.externalIndex = ExternalFunction_Define(module, path, f.externalName.c_str(), f.kind == 12 ? 0 : 1,
                                              f.argCount, kinds, f.returnType == 1);
    // A negative id, or one that LargestId refused, gets no table entry, so calls by that id are
    // turned down.
    if (f.id < 0 || static_cast<size_t>(f.id) >= g_ids.index.size()) return;
    g_ids.index[static_cast<size_t>(f.id)] = f.externalIndex;
    // Marked as native even when no module was loaded, so Extension_CallFunction still accepts the
    // call instead of reporting the id as unknown.
    g_ids.kind[static_cast<size_t>(f.id)] = 0;
}

// The library's initialisation export, under its C name or its C++ name.
void HandOverTable(void* module, const std::string& path)
{
    static const char* const kNames[] = {"QZExtensionInitialise", "_Z21QZExtensionInitialisePK17QZRavlinInterfacem"};
    for (const char* name : kNames) {
        // The names are tried in turn and the first one found is used. A library that exports
        // neither is accepted without a message.
        const int32_t index = ExternalFunction_Define(module, path, name, 0, 0, nullptr, false);
        if (index < 0) continue;
        Extension_HandOverTable(ExternalFunction_Entry(index));
        return;
    }
}

void PrepareFile(ExtensionFile& file)
{
    if (!IsLibrary(file.name)) return;
    // Switched off, no library is loaded and the functions answer 0.
    std::string path;
    void* module = g_ProgramOptions.extensionsOff ? nullptr : DLL_Load(file.name.c_str(), &path);
    // Runs even with a null module, so that the ids still receive entries. The table is handed
    // over only to a library that was really loaded.
    for (ExtensionFunction& f : file.functions) BindFunction(module, path, f);
    if (module) HandOverTable(module, path);
}

// --- Initialisation and finalisation ---------------------------------------------------

const Extension* OwnerOf(const ExtensionFile& file)
{
    // Finds the owner by address, so `file` must be a reference into g_extensions itself; a copy
    // would match nothing. RunNamed uses the result without a null check and relies on this.
    for (const auto& e : g_extensions)
        if (e && !e->files.empty() && &file >= e->files.data() && &file < e->files.data() + e->files.size())
            return e.get();
    return nullptr;
}

// The instance an initialisation or finalisation function runs as (self
// and other): outside every room and instance list, released afterwards.
class DetachedInstance {
public:
    // Being in no room or instance list, the object is reachable only from here, so it is made a
    // root to keep the collector from freeing it while its function runs.
    DetachedInstance() : m_instance(new CInstance(0, 0, 0, g_InternalObjectIndex, false)) { GC_AddRoot(m_instance); }
    ~DetachedInstance() { Instance_ReleaseDetached(m_instance); }
    // A copy would release the same instance twice.
    DetachedInstance(const DetachedInstance&) = delete;
    DetachedInstance& operator=(const DetachedInstance&) = delete;
    CInstance* Get() const { return m_instance; }

private:
    CInstance* m_instance;
};

// Runs the script "vxl_Script_<name>", else the extension's own function
// of that name; false after a raised failure.
bool RunNamed(const ExtensionFile& file, const std::string& name, const char* missing, CInstance* instance)
{
    RValue result = {};
    result.kind = RV_UNDEFINED;
    const int32_t script = Script_FindIndexByName(("vxl_Script_" + name).c_str());
    if (script >= 0) {
        // Functions are called by an id in which scripts start at 100000, so script 42 is called
        // as 100042. An index already in that range is left alone.
        const int32_t id = script < 100000 ? script + 100000 : script;
        if (Function_CallByIndex(id, instance, instance, 0, &result, nullptr)) return true;
        Error_Raise("Extension function %s failed", name.c_str());
        return false;
    }
    const ExtensionFunction* f = OwnerOf(file)->FindFunction(name.c_str());
    if (!f) {
        // `missing` is a format string with one %s for the name, which lets the two callers word
        // the error differently.
        Error_Raise(missing, name.c_str());
        return false;
    }
    // A function that exists but was never bound is passed over, and the step still counts as
    // done.
    if (f->id >= 0 && static_cast<size_t>(f->id) < g_ids.kind.size() && g_ids.kind[static_cast<size_t>(f->id)] == 0)
        ExternalFunction_Call(instance, instance, g_ids.index[static_cast<size_t>(f->id)], 0, nullptr, &result);
    RValue_Free(&result);
    return true;
}

bool VmExtensionCall(CInstance* self, CInstance* other, int32_t number, int32_t argc, RValue* args, RValue* result)
{
    return Extension_CallFunction(self, other, number, argc, args, result);
}

// Searches extensions in table order, so when two declare the same name the first wins. The id is
// returned whether or not it was bound; -1 means no such name.
int32_t ExtensionFunctionId(const char* name)
{
    for (const auto& e : g_extensions)
        if (e)
            if (const ExtensionFunction* f = e->FindFunction(name)) return f->id;
    return -1;
}

bool PrePassChunk(const WadChunk& chunk)
{
    // Preparation needs the parsed table, so it runs only after a successful load; a refused chunk
    // loads no library.
    if (!EXTN_Load(chunk)) return false;
    Extension_Prepare();
    return true;
}

void RegisterBuiltins()
{
    Extension_RegisterBuiltins();
    if (!Builtins_Restricted()) ExternalFunction_RegisterBuiltins();
}

}  // namespace

const ExtensionFunction* Extension::FindFunction(const char* wanted) const
{
    // Guards the comparison below, since comparing a std::string with a null pointer is undefined.
    if (!wanted) return nullptr;
    for (const ExtensionFile& file : files)
        for (const ExtensionFunction& f : file.functions)
            if (f.name == wanted) return &f;
    return nullptr;
}

const std::vector<std::unique_ptr<Extension>>& Extension_Table() { return g_extensions; }

int32_t Extension_FindIndex(const char* name)
{
    if (!name) return -1;
    // Empty slots are skipped but still counted, so the index is the extension's position in the
    // chunk.
    for (size_t i = 0; i < g_extensions.size(); ++i)
        if (g_extensions[i] && g_extensions[i]->name == name) return static_cast<int32_t>(i);
    return -1;
}

bool EXTN_Load(const WadChunk& chunk)
{
    // Drops the previous table and its ids first, so old ids cannot reach functions of an earlier
    // load.
    Extension_Reset();
    ExtnReader r;
    // The extension list begins 8 bytes past the chunk's offset: first the count, then one offset
    // for each extension.
    const uint32_t body = chunk.offset + 8;
    uint32_t count = 0;
    if (!r.List(body, &count, "extension list")) return false;
    g_extensions.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        if (!r.U32(body + 4 + 4 * i, &at, "extension list")) return false;
        // A zero offset leaves a null slot and keeps the later positions unchanged, which is why
        // loops over g_extensions test each pointer.
        if (!at) continue;
        auto e = std::make_unique<Extension>();
        e->folder = "temp" + std::to_string(Random_Next32() % 999);
        if (!ReadExtension(r, at, e.get())) {
            // One damaged extension discards those already read, so a partly filled table is never
            // left behind.
            Extension_Reset();
            return false;
        }
        g_extensions[i] = std::move(e);
    }
    return true;
}

void Extension_Prepare()
{
    // Ids count from 0, so a largest id of 7 needs 8 entries. The tables must have their full size
    // before PrepareFile runs, because BindFunction drops ids that lie outside them.
    const size_t entries = static_cast<size_t>(LargestId()) + 1;
    g_ids.index.assign(entries, -1);
    g_ids.kind.assign(entries, -1);
    ForEachLibraryExtension([](const Extension& e) {
        for (ExtensionFile& file : const_cast<Extension&>(e).files) PrepareFile(file);
    });
}

bool Extension_Initialize()
{
    for (const auto& e : g_extensions) {
        if (!e) continue;
        for (const ExtensionFile& file : e->files) {
            if (file.initName.empty()) continue;
            // Each function gets its own instance, released at the end of the iteration, so
            // variables set on it do not carry over to the next file's function.
            const DetachedInstance instance;
            if (!RunNamed(file, file.initName, "Could not locate initialization function %s", instance.Get()))
                return false;
        }
    }
    return true;
}

bool Extension_Finalize()
{
    for (const auto& e : g_extensions) {
        if (!e) continue;
        for (const ExtensionFile& file : e->files) {
            // Files without a finalisation name are skipped; the others run in the same table
            // order as initialisation, not in reverse.
            if (file.finalName.empty()) continue;
            const DetachedInstance instance;
            if (!RunNamed(file, file.finalName, "Could not locate finalization function %s", instance.Get()))
                return false;
        }
    }
    return true;
}

void Extension_PreGraphicsInit(const char* files, const char* argument)
{
    const std::string list = files ? files : "";
    std::string chosen;
    // Takes the first file of a '|' list that exists: for "a.dll|b.dll" with only the second
    // present, b.dll is chosen. At the last token `end` is the list's length, so `start` moves
    // past it and the loop stops.
    for (size_t start = 0; start <= list.size() && chosen.empty();) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        const std::string token = list.substr(start, end - start);
        start = end + 1;
        std::string path;
        if (token.empty()) continue;
        // The save area is tried before the bundle, and the token is what gets kept, so DLL_Load
        // resolves the name again.
        if ((File_ResolveSavePath(path, token.c_str()) >= 0 && File_ExistsAtPath(path)) ||
            (File_ResolveBundlePath(path, token.c_str()) >= 0 && File_ExistsAtPath(path)))
            chosen = token;
    }
    if (chosen.empty()) {
        g_OutputConsole.Output("Failed to initialized extension, tried files: %s.\n", list.c_str());
        return;
    }
    std::string path;
    void* module = g_ProgramOptions.extensionsOff ? nullptr : DLL_Load(chosen.c_str(), &path);
    if (!module) return;
    int32_t kind = 0;
    const int32_t textKind = 1;
    // Asks for an export that takes one text argument, which has to agree with the function type
    // in the cast below.
    void* entry = DLL_FindExport(module, "PreGraphicsInitialisation", &kind, 1, &textKind);
    if (!entry) {
        ExternalFunction_ReportNotFound(path, "PreGraphicsInitialisation", 1, &textKind);
        return;
    }
    // The returned number is ignored. A null argument is passed as an empty string, so the library
    // never receives a null pointer.
    reinterpret_cast<double (*)(const char*)>(entry)(argument ? argument : "");
}

// Returns false when the id is out of range or unbound, leaving `result` untouched, so the caller
// can tell that nothing was called.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result)
{
    if (id < 0 || static_cast<size_t>(id) >= g_ids.kind.size()) return false;
    if (g_ids.kind[static_cast<size_t>(id)] != 0) return false;
    ExternalFunction_Call(self, other, g_ids.index[static_cast<size_t>(id)], argc, args, result);
    return true;
}

void Extension_Reset()
{
    g_extensions.clear();
    // Goes back to the single unbound entry rather than to empty vectors, so id 0 is still a valid
    // lookup that finds nothing.
    g_ids = ExtensionIdTables{};
}

// Only registers callbacks; no chunk is read and no library loaded until the loader calls them.
void Extension_Install()
{
    Load_Hooks().extensionChunk = PrePassChunk;
    Load_Hooks().preGraphicsInit = Extension_PreGraphicsInit;
    VM_Hooks().extensionCall = VmExtensionCall;
    Function_SetExtensionLookup(ExtensionFunctionId);
    World_ExtensionHooks().initialize = Extension_Initialize;
    World_ExtensionHooks().finalize = Extension_Finalize;
    Builtins_AddRegistrar(BUILTINS_PLATFORM, RegisterBuiltins);
}
