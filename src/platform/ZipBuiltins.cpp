// The zip_* built-ins. Background work runs on a job worker with copies of
// everything it needs; it finds its request by id when it ends, so a game
// that ended meanwhile (its requests dropped) is simply not told.
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/JobManager.h"
#include "core/ScriptObject.h"
#include "platform/FileBuiltinsInternal.h"
#include "platform/Files.h"
#include "platform/Zip.h"
#include "platform/ZipLibrary.h"
#include "vm/ArgGetters.h"
#include "world/AsyncDispatch.h"
#include "world/AsyncRequest.h"


#include <memory>
#include <vector>

namespace {

constexpr int32_t kEventLoadSave = 72;

// Holds names, not file contents: zip_add_file records pairs of paths, and the source files are
// read when a save runs. The collector frees it through the two overrides, which both delete the
// object, so it must not be touched after either.
class CZipFile : public CScriptObject {
public:
    explicit CZipFile(int32_t level) : CScriptObject(0, RV_UNSET, OBJECT_KIND_ZIP), m_level(level)
    {
        Struct_Init(this);
        m_className = "ZipFile";
    }
    void FreeContents(bool keepSmallMap) override
    {
        DetachWeakRefs();
        ReleaseValues(keepSmallMap, nullptr);
        delete this;
    }
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override
    {
        ReleaseValues(keepSmallMap, list);
        delete this;
    }

    struct Entry {
        std::string pathInArchive;
        std::string source;
    };
    int32_t m_level;
    // Request id of the latest save, -1 before the first one.
    int32_t m_id = -1;
    // Set by zip_save and cleared by ReleaseArchive, so it lasts until the request is released,
    // not just until the worker is done. Adding files and saving again are refused meanwhile.
    bool m_saving = false;
    std::vector<Entry> m_entries;
};

// --- Requests ----------------------------------------------------------------------------

int32_t CompleteRequest(AsyncRequest* request, void*, int32_t* payloadMap)
{
    // The status is the one FinishRequest stored: 0 for success, -1 for failure.
    const AsyncMapPair pairs[] = {{"id", static_cast<double>(request->m_id), nullptr},
                                  {"status", static_cast<double>(request->m_status), nullptr}};
    // Without a map creator the payload is -1, but the event is still reported.
    AsyncPayloadHooks& hooks = Async_PayloadHooks();
    *payloadMap = hooks.createMap ? hooks.createMap(2, pairs) : -1;
    return kEventLoadSave;
}

// A saving archive is a collector root until its request goes.
void ReleaseArchive(AsyncRequest* request)
{
    auto* zip = static_cast<CZipFile*>(request->m_userData);
    if (!zip) return;
    // Undoes the flag and the root that zip_save set. Clearing m_userData afterwards makes a
    // second call do nothing.
    zip->m_saving = false;
    GC_RemoveRoot(zip);
    request->m_userData = nullptr;
}

int32_t NewRequest(CZipFile* zip)
{
    // The lock is held from creation until the id is copied. After that the code here keeps the
    // id, not the pointer, because the request can go away while its job runs. Extraction passes
    // no zip and so needs no release function.
    AsyncRequest_LockList();
    auto* request = new AsyncRequest(nullptr, 0, CompleteRequest, zip ? ReleaseArchive : nullptr, zip, true);
    const int32_t id = request->m_id;
    AsyncRequest_UnlockList();
    return id;
}

// Any thread.
void FinishRequest(int32_t id, int32_t status)
{
    AsyncRequest_LockList();
    if (AsyncRequest* request = AsyncRequest_Find(id)) {
        // The status is written before the state, both under the lock, so a request seen as
        // complete under the lock has its result.
        request->m_status = status;
        request->m_state = ASYNC_COMPLETE;
    }
    AsyncRequest_UnlockList();
}

template <typename Work>
void RunWork(void* argument)
{
    // Takes back the ownership that Queue let go, so the work is freed when the job ends.
    std::unique_ptr<Work> work(static_cast<Work*>(argument));
    FinishRequest(work->requestId, work->Run() ? 0 : -1);
}

// Queues the work on a job worker; the request fails at once when none
// takes it.
template <typename Work>
void Queue(std::unique_ptr<Work> work)
{
    const int32_t id = work->requestId;
    if (g_pJobManager && g_pJobManager->AddJob(RunWork<Work>, work.get()) >= 0) {
        // The worker may already have run the job and freed the work by now. Releasing just drops
        // the pointer without touching the object; keeping it would free the work twice.
        work.release();
        return;
    }
    // Reached when there is no job manager or AddJob gave a negative answer. The work is still
    // owned here and is freed on return, and the game learns of the failure through the request's
    // status.
    FinishRequest(id, -1);
}

// --- Extraction --------------------------------------------------------------------------

struct UnzipWork {
    int32_t requestId = -1;
    std::string archivePath;
    std::string target;

    // Runs on the job worker, from the strings resolved beforehand. It loads the archive whole and
    // opens it from memory, so the archive file itself is not held during extraction.
    bool Run() const
    {
        int32_t size = 0;
        uint8_t* bytes = File_LoadWhole(archivePath, &size);
        if (!bytes) {
            g_DebugConsole.Output("Couldn't load zip file: %s\n", archivePath.c_str());
            return false;
        }
        // The archive reads from this copy without owning it (the 0 passed to sourceBufferCreate),
        // so the vector has to outlive the discard below.
        std::vector<uint8_t> data(bytes, bytes + size);
        Mem_Free(bytes);
        const ZipLibrary* z = Zip_Library();
        zip_error_t error;
        if (z) z->errorInit(&error);
        zip_source_t* source = z ? z->sourceBufferCreate(data.data(), data.size(), 0, &error) : nullptr;
        zip_t* archive = source ? z->openFromSource(source, ZIP_RDONLY, &error) : nullptr;
        if (z) z->errorFini(&error);
        if (!archive) {
            // A successful open takes over the source, so it is freed here just when the open
            // failed. A non-null source also implies that z is not null.
            if (source) z->sourceFree(source);
            g_DebugConsole.Output("Unable to open %s for decompression\n", archivePath.c_str());
            return false;
        }
        bool written = false;
        Zip_ExtractAll(archive, target, &written);
        z->discard(archive);
        return written && !target.empty();
    }
};

FILE_BUILTIN(F_ZipUnzip)
{
    (void)argc;
    File_ResultReal(result, Zip_Unzip(QZGS(args, 0), QZGS(args, 1)));
}

// True (after the raise) inside a buffer group, where the built-in is refused.
bool RefusedInBufferGroup(const char* name)
{
    // An unfilled hook means no group is open.
    if (!Zip_Hooks().inBufferGroup || !Zip_Hooks().inBufferGroup()) return false;
    Error_Raise("%s() not supported within buffer_async_group_begin()/buffer_async_group_end() block", name);
    return true;
}

FILE_BUILTIN(F_ZipUnzipAsync)
{
    (void)argc;
    // Set first because Error_Raise may return, and the refusal below must then leave -1 as the
    // result.
    File_ResultReal(result, -1);
    if (RefusedInBufferGroup("zip_unzip_async")) return;
    const char* archiveName = QZGS(args, 0);
    auto work = std::make_unique<UnzipWork>();
    // Paths are resolved here, on the calling side, so the worker gets finished strings and does
    // not touch the script arguments.
    work->archivePath = File_FindForReading(archiveName);
    if (work->archivePath.empty()) File_ResolveSavePath(work->archivePath, archiveName);
    File_ResolveSavePath(work->target, QZGS(args, 1));
    // The request must exist before the job is queued, since a quick job could otherwise finish
    // and find no request under its id.
    work->requestId = NewRequest(nullptr);
    // The id is read before the move empties the pointer. It is returned even when queueing fails
    // at once; the game then gets a status of -1 for it.
    File_ResultReal(result, work->requestId);
    Queue(std::move(work));
}

// --- Building ----------------------------------------------------------------------------

// The zip file argument; null (after the raise, which may return) when it
// is none.
CZipFile* ZipArgument(const RValue* args, const char* error)
{
    const RValue& v = args[0];
    // The tests run in this order because the object's own kind can be read after the value is
    // known to be a non-null object, and the cast is valid for the zip kind alone.
    auto* zip = RValue_GetKind(&v) == RV_OBJECT && v.obj && v.obj->m_objectKind == OBJECT_KIND_ZIP
                    ? static_cast<CZipFile*>(v.obj)
                    : nullptr;
    if (!zip) Error_Raise("%s", error);
    return zip;
}

// False (after the raise) when the argument is not a string.
bool IsText(const RValue* args, int32_t index, const char* error)
{
    if (RValue_GetKind(&args[index]) == RV_STRING) return true;
    Error_Raise("%s", error);
    return false;
}

FILE_BUILTIN(F_ZipCreate)
{
    // A missing level counts as 0. A value outside 0 to 9, such as 12, is logged and replaced by
    // 0, so the object is created in either case.
    int32_t level = argc > 0 ? QZGI32(args, 0) : 0;
    if (level < 0 || level > 9) {
        g_DebugConsole.Output("zip_create() - compression level must be between 0 and 9 but specified value was %d - "
                              "reverting to default\n",
                              level);
        level = 0;
    }
    RValue_SetObject(&result, new CZipFile(level));
}

FILE_BUILTIN(F_ZipAddFile)
{
    File_ResultReal(result, -1);
    if (argc < 3) return Error_Raise("zip_add_file() - wrong number of arguments passed to function");
    CZipFile* zip = ZipArgument(args, "zip_add_file() - first argument should be zip file object");
    if (!zip ||
        !IsText(args, 1, "zip_add_file() - second argument should be path to destination location in zip file") ||
        !IsText(args, 2, "zip_add_file() - third argument should be path to source file"))
        return;
    // A running save works from its own copy of the entry list, so a file added now would not
    // reach that archive.
    if (zip->m_saving)
        return Error_Raise("zip_add_file() - can't add new file as specified zip file is currently being saved");
    // The source name is stored as given and looked up at save time. A missing file is therefore
    // reported by the save, and one created after this call can still be found.
    zip->m_entries.push_back({QZGS(args, 1), QZGS(args, 2)});
    File_ResultReal(result, 0);
}

struct SaveWork {
    int32_t requestId = -1;
    std::string output;
    struct Source {
        std::string pathInArchive;
        std::string name;  // as given, for the messages
        std::string path;  // "" when found nowhere
    };
    std::vector<Source> sources;

    // Fills data in the order of sources, which Run relies on when it pairs them by index. One
    // file that cannot be loaded fails the whole save.
    bool LoadAll(std::vector<std::vector<uint8_t>>* data) const
    {
        for (const Source& s : sources) {
            int32_t size = 0;
            uint8_t* bytes = File_LoadWhole(s.path, &size);
            if (!bytes) {
                g_DebugConsole.Output("Couldn't load file: %s to add to zip: %s\n", s.name.c_str(), output.c_str());
                return false;
            }
            data->emplace_back(bytes, bytes + size);
            Mem_Free(bytes);
        }
        return true;
    }

    bool Run() const
    {
        // Loading comes before the output is opened, so a missing source leaves an existing
        // archive of that name untouched. The buffers must live until the close, because the
        // library reads them there.
        std::vector<std::vector<uint8_t>> data;
        if (!LoadAll(&data)) return false;
        const std::string folder = Path_GetDirectory(output, false);
        if (!folder.empty()) File_CreateDirectoryChain(folder);
        int error = 0;
        const ZipLibrary* z = Zip_Library();
        zip_t* archive = output.empty() || !z ? nullptr : z->open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive) {
            g_DebugConsole.Output("Couldn't start creation of zip: %s\n", output.c_str());
            return false;
        }
        for (size_t i = 0; i < sources.size(); ++i) {
            // The 0 keeps the buffer owned by data; the archive merely borrows it.
            zip_source_t* source = z->sourceBuffer(archive, data[i].data(), data[i].size(), 0);
            const char* path = sources[i].pathInArchive.c_str();
            // A successful add hands the source to the archive, a failed one leaves it to be freed
            // here. With the overwrite flag, two entries with the same path in the archive end as
            // one, holding the later file.
            if (source && z->fileAdd(archive, path, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
                z->sourceFree(source);
        }
        // Compression and writing happen in the close. When it fails the archive is still open, so
        // it has to be discarded to free it.
        if (z->close(archive) == 0) return true;
        g_DebugConsole.Output("Couldn't finish creation of zip: %s\n", output.c_str());
        z->discard(archive);
        return false;
    }
};

FILE_BUILTIN(F_ZipSave)
{
    File_ResultReal(result, -1);
    if (RefusedInBufferGroup("zip_save")) return;
    if (argc != 2) return Error_Raise("zip_save() - wrong number of arguments passed to function");
    CZipFile* zip = ZipArgument(args, "zip_save() - first argument should be zip file object");
    if (!zip || !IsText(args, 1, "zip_save() - second argument should be output path")) return;
    if (zip->m_saving)
        return Error_Raise("zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
    // An empty zip file object raises no error and starts no request; the result stays -1.
    if (zip->m_entries.empty()) return;
    auto work = std::make_unique<SaveWork>();
    File_ResolveSavePath(work->output, QZGS(args, 1));
    // Copies the entries and looks up their files now, so the worker does not touch the script
    // object.
    for (const CZipFile::Entry& e : zip->m_entries)
        work->sources.push_back({e.pathInArchive, e.source, File_FindForReading(e.source.c_str())});
    // Flag and root are set before the request exists, because releasing the request undoes both.
    // The root keeps the object alive for ReleaseArchive even when the script drops its last
    // reference during the save.
    zip->m_saving = true;
    GC_AddRoot(zip);
    work->requestId = zip->m_id = NewRequest(zip);
    File_ResultReal(result, zip->m_id);
    Queue(std::move(work));
}

// zip_create is listed with -1 instead of a fixed count, as its handler works with or without a
// level.
constexpr FileFunctionEntry kZipFunctions[] = {
    {"zip_unzip", F_ZipUnzip, 2},
    {"zip_unzip_async", F_ZipUnzipAsync, 2},
    {"zip_create", F_ZipCreate, -1},
    {"zip_add_file", F_ZipAddFile, 3},
    {"zip_save", F_ZipSave, 2},
};

}  // namespace

void File_RegisterZipFunctions() { File_AddFunctions(kZipFunctions); }
