/*
 * Saves buffers to files and loads files into buffers as queued requests, singly or as a named
 * group. Queue adds a file record to the list in g_group; with no group open it hands the list on
 * at once, otherwise F_GroupEnd does. Buffer_QueueAsyncOperation turns the list into a request
 * whose tick, Buffer_AsyncWork, does the file work, and Buffer_AsyncComplete builds the result
 * map. Saves work from bytes copied at queueing, while loads write into the live buffer and hold a
 * count on it until completion.
 */
#include "ds/BufferAsync.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "ds/BufferTable.h"
#include "ds/DSMap.h"
#include "platform/Files.h"
#include "platform/Zip.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A non-null name means a group is open. Queue refuses to mix kinds, so at most one of the two
// lists is non-null; F_GroupEnd relies on that to tell a save from a load.
struct OpenGroup {
    char* name = nullptr;
    BufferAsyncFile* saves = nullptr;
    BufferAsyncFile* loads = nullptr;
};
OpenGroup g_group;

// Frees the records with their names and bytes but leaves buffer counts alone, so a list of loads
// needs ReleaseBuffers first, while its indices can still be read.
void FreeFiles(BufferAsyncFile* f)
{
    while (f) {
        BufferAsyncFile* next = f->next;
        Mem_Free(f->name);
        Mem_Free(f->data);
        delete f;
        f = next;
    }
}

// Loads hold their buffers from queueing to completion.
void ReleaseBuffers(const BufferAsyncFile* f)
{
    for (; f; f = f->next) {
        if (f->buffer < 0 || f->buffer >= g_BufferCount) {
            g_DebugConsole.Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", f->buffer);
        } else if (IBuffer* b = Buffer_Get(f->buffer)) {
            if (--b->m_refCount < 0) g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
        } else {
            g_DebugConsole.Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                                  f->buffer);
        }
    }
}

// Prepends to the list, so files are later handled in the reverse of their queueing order. The
// name is duplicated and belongs to the record.
BufferAsyncFile* NewFile(int32_t buffer, const char* name, int32_t offset, int32_t size, BufferAsyncFile* next)
{
    auto* f = new BufferAsyncFile;
    f->next = next;
    f->buffer = buffer;
    f->name = String_Duplicate(name);
    f->offset = offset;
    f->size = size;
    return f;
}

bool Absolute(const char* name)
{
    const size_t n = strlen(name);
    // Needs a separator after the colon: "C:/a" counts as absolute, "C:a" does not.
    if (n >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) return true;
    return name[0] == '\\' || name[0] == '/';
}

// An absolute name ignores the group folder. With folder "default", "a.bin" becomes
// "default/a.bin".
std::string PathOf(const std::string& folder, bool noFolder, const char* name)
{
    if (Absolute(name) || folder.empty() || noFolder) return name;
    return folder + "/" + name;
}

// Reads only the copied bytes, never the buffer, so later changes to the buffer do not reach the
// file. One failed write sets the status to 0 and the remaining files are still written.
void SaveFiles(BufferAsyncRequest* r)
{
    std::string folder;
    File_ResolveSavePath(folder, r->m_group);
    for (BufferAsyncFile* f = r->m_files; f; f = f->next) {
        const std::string path = PathOf(folder, r->m_noGroupFolder, f->name);
        if (!File_SaveWhole(path.c_str(), f->data, f->size)) r->m_bufferStatus = 0;
    }
}

// The first readable of: the path in the save area, the path in the
// bundle, the bare name in the save area, then in the bundle.
uint8_t* ReadFirst(const std::string& path, const char* name, int32_t* length)
{
    for (const std::string& candidate : {path, std::string(name)}) {
        const std::string found = File_FindForReading(candidate.c_str());
        // A candidate that is found but cannot be loaded does not end the search; the next one is
        // tried.
        if (uint8_t* bytes = found.empty() ? nullptr : File_LoadWhole(found, length)) return bytes;
    }
    return nullptr;
}

void CopyLoaded(IBuffer* b, const uint8_t* bytes, int32_t length, const BufferAsyncFile* f)
{
    // A negative size takes the whole file; a larger size than the file is cut to its length.
    int32_t count = f->size < 0 ? length : std::min(f->size, length);
    const int32_t at = std::max(f->offset, 0);
    if (count <= 0) return;
    if (b->m_type == BUFFER_GROW) {
        if (int64_t(at) + count > b->m_size) b->Resize(at + count);
        if (b->m_size < at + count) return;
    } else {
        if (b->m_size <= 0 || at >= b->m_size) return;
        // The copy stops at the end of the buffer, for wrap buffers too: with size 64 and offset
        // 60, a 10-byte file gives 4 bytes.
        count = std::min(count, b->m_size - at);
    }
    memcpy(b->m_data + at, bytes, size_t(count));
    // memcpy bypasses the buffer's own write methods, so the used size has to be raised here. The
    // cursor is not moved.
    b->NoteUsed(int64_t(at) + count);
}

void LoadFiles(BufferAsyncRequest* r)
{
    // The plain group name serves as the folder here, since ReadFirst resolves each path itself;
    // SaveFiles needs a resolved save path instead.
    const std::string folder = r->m_group ? r->m_group : "";
    for (BufferAsyncFile* f = r->m_files; f; f = f->next) {
        if (f->done) continue;
        int32_t length = 0;
        uint8_t* bytes = ReadFirst(PathOf(folder, r->m_noGroupFolder, f->name), f->name, &length);
        if (!bytes) {
            r->m_bufferStatus = 0;
            continue;
        }
        if (IBuffer* b = Buffer_Get(f->buffer)) CopyLoaded(b, bytes, length, f);
        Mem_Free(bytes);
    }
}

int32_t Queue(bool save, int32_t buffer, const char* name, int32_t offset, int32_t size)
{
    if (save ? g_group.loads != nullptr : g_group.saves != nullptr) {
        Error_Raise("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* b = Buffer_Get(buffer);
    if (!b) {
        Error_Raise("Illegal Buffer Index %d", buffer);
        return -1;
    }
    if (save) {
        offset = std::clamp(offset, 0, b->m_usedSize);
        // The range is held within the used bytes: with 100 used, offset 90 and size 50 save 10
        // bytes, and a negative size saves everything from the offset on.
        if (size < 0 || int64_t(offset) + size > b->m_usedSize) size = b->m_usedSize - offset;
        g_group.saves = NewFile(buffer, name, offset, size, g_group.saves);
        g_group.saves->data = static_cast<uint8_t*>(Mem_AllocOrReport(size));
        if (size > 0 && g_group.saves->data) memcpy(g_group.saves->data, b->m_data + offset, size_t(size));
    } else {
        // Counted once per record, so a buffer loaded twice in a group is held twice;
        // ReleaseBuffers drops one count per record of the same list.
        ++b->m_refCount;
        g_group.loads = NewFile(buffer, name, offset, size, g_group.loads);
    }
    // Inside a group there is no request yet, so the caller gets -1; F_GroupEnd returns the id.
    if (g_group.name) return -1;
    return Buffer_QueueAsyncOperation(save, save ? g_group.saves : g_group.loads, "default", Buffer_AsyncComplete,
                                      nullptr, true);
}

}  // namespace

// Does not drop the counts held by loads; Buffer_AsyncComplete does that while the records still
// exist.
BufferAsyncRequest::~BufferAsyncRequest()
{
    FreeFiles(m_files);
    Mem_Free(m_group);
}

int32_t Buffer_QueueAsyncSave(int32_t buffer, const char* name, int32_t offset, int32_t size)
{
    return Queue(true, buffer, name, offset, size);
}

int32_t Buffer_QueueAsyncLoad(int32_t buffer, const char* name, int32_t offset, int32_t size)
{
    return Queue(false, buffer, name, offset, size);
}

// Takes over the file list: it goes to the request, or is freed when the group is refused. Returns
// the request id, or -1 on refusal.
int32_t Buffer_QueueAsyncOperation(bool save, BufferAsyncFile* files, const char* group, AsyncCompletion completion,
                                   void* userData, bool emptyPending)
{
    // Cleared before the check that can refuse the group, so g_group never keeps pointers to
    // records that are freed below.
    if (emptyPending) g_group.saves = g_group.loads = nullptr;
    int32_t count = 0;
    for (const BufferAsyncFile* f = files; f; f = f->next) ++count;
    // A load of a single file skips this check and may come from the bundle.
    if (!save && count > 1) {
        for (const BufferAsyncFile* f = files; f; f = f->next) {
            g_DebugConsole.Output("LOAD: checking file %s\n", f->name);
            std::string path;
            File_ResolveBundlePath(path, f->name);
            if (!File_ExistsAtPath(path)) continue;
            g_DebugConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", count, 1);
            Error_Raise("Do not mix buffer loads from bundle and savedata in one group.");
            // A refused group gives its buffers back, or they could never
            // be deleted.
            ReleaseBuffers(files);
            FreeFiles(files);
            return -1;
        }
    }
    if (!save) g_DebugConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", count, 0);
    auto* r = new BufferAsyncRequest(completion ? completion : Buffer_AsyncComplete, userData);
    r->m_files = files;
    // The request keeps its own copy, which lets F_GroupEnd free its name straight after queueing.
    r->m_group = String_Duplicate(group ? group : "");
    r->m_save = save;
    r->m_noGroupFolder = !group || !*group;
    r->m_tick = Buffer_AsyncWork;
    return r->m_id;
}

void Buffer_AsyncWork(AsyncRequest* request)
{
    auto* r = static_cast<BufferAsyncRequest*>(request);
    // The whole list is handled in one call, so a further tick must not repeat the file work.
    if (r->m_state == ASYNC_COMPLETE) return;
    if (r->m_save) SaveFiles(r);
    else LoadFiles(r);
    r->m_state = ASYNC_COMPLETE;
}

int32_t Buffer_AsyncComplete(AsyncRequest* request, void*, int32_t* payloadMap)
{
    auto* r = static_cast<BufferAsyncRequest*>(request);
    if (!r->m_save) ReleaseBuffers(r->m_files);
    const DSMapPair pairs[] = {{"id", double(r->m_id), nullptr},
                               {"status", double(r->m_bufferStatus), nullptr},
                               {"error", double(r->m_error), nullptr}};
    *payloadMap = DSMap_CreateFromPairs(3, pairs);
    return kAsyncEventLoadSave;
}

// Drops the group being collected, giving back the buffers its loads hold. Requests already queued
// are not touched.
void Buffer_AsyncReset()
{
    ReleaseBuffers(g_group.loads);
    FreeFiles(g_group.saves);
    FreeFiles(g_group.loads);
    Mem_Free(g_group.name);
    g_group = OpenGroup();
}

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)

template <bool kSave>
BUILTIN(F_BufferAsync)
{
    // Set first so that the early return on a bad index answers -1.
    Result_Real(result, -1);
    const char* name = QZGS(args, 1);
    const std::string copy = name;
    const int32_t id = QZGRefChecked(args, 0, REFKIND_BUFFER, g_BufferCount, nullptr, false, false);
    if (id < 0 || id >= g_BufferCount) return;
    Result_Real(result, Queue(kSave, id, copy.c_str(), QZGI32(args, 2), QZGI32(args, 3)));
}

BUILTIN(F_GroupBegin)
{
    (void)result;
    const char* name = QZGS(args, 0);
    if (g_group.name) return Error_Raise("only one buffer group at a time");
    // The name becomes a folder in the file paths, so a slash would change where the files go. An
    // empty name passes and means no group folder.
    if (strpbrk(name, " \t\r\n\\/")) return Error_Raise("Group name should not contain whitespace or slash characters.");
    g_group.name = String_Duplicate(name);
}

BUILTIN(F_GroupEnd)
{
    Result_Real(result, -1);
    (void)args;
    if (!g_group.name) return Error_Raise("no matching buffer_group_begin");
    const bool save = g_group.loads == nullptr;
    BufferAsyncFile* files = save ? g_group.saves : g_group.loads;
    if (!files) return Error_Raise("no content in group to save");
    char* group = g_group.name;
    // Closed before queueing, so a refused group does not stay open and block the next
    // F_GroupBegin.
    g_group.name = nullptr;
    Result_Real(result, Buffer_QueueAsyncOperation(save, files, group, Buffer_AsyncComplete, nullptr, true));
    Mem_Free(group);
}

// Text options answer 1; the number options, "temprloc" and unknown names leave the 0 set at the
// top, and only unknown names are logged.
BUILTIN(F_GroupOption)
{
    Result_Real(result, 0);
    const std::string option = QZGS(args, 0);
    static const char* const kTexts[] = {"subtitle", "slottitle", "ps4_titleid", "ps4_fingerprint",
                                          "ps5_titleid", "ps5_fingerprint", "showdialog"};
    static const char* const kNumbers[] = {"savepadindex", "saveslotsize", "vita_outofspace_msg", "accountindex",
                                            "ps_create_backup", "ps5_nospace_dialog", "ps5_retrysavewhennospace"};
    // Only the write prefix has an effect here; the rest are kept by
    // nothing and answered as the option table says.
    if (std::find(std::begin(kTexts), std::end(kTexts), option) != std::end(kTexts)) return Result_Real(result, 1);
    if (option == "temprloc") return void(PathList_WidenWrite(QZGS(args, 1), true, "buffer_async_group_option"));
    if (std::find(std::begin(kNumbers), std::end(kNumbers), option) != std::end(kNumbers)) return;
    g_DebugConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
}

#undef BUILTIN

}  // namespace

void Buffer_RegisterAsync()
{
    // The hook reads g_group at each call, so it reports whether a group is open at that moment.
    Zip_Hooks().inBufferGroup = [] { return g_group.name != nullptr; };
    Function_Add("buffer_save_async", F_BufferAsync<true>, 4);
    Function_Add("buffer_load_async", F_BufferAsync<false>, 4);
    Function_Add("buffer_async_group_begin", F_GroupBegin, 1);
    Function_Add("buffer_async_group_end", F_GroupEnd, 0);
    Function_Add("buffer_async_group_option", F_GroupOption, 2);
}
