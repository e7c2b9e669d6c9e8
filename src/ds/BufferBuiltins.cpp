// The buffer built-ins of scripts.
#include "ds/BufferTable.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptSize.h"
#include "ds/BufferStride.h"
#include "ds/BufferSurface.h"
#include "ds/DSCore.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/GameChange.h"

#include <algorithm>

namespace {

// Bodies read args by index without testing the argument count, so the counts given in
// InitBufferFunctions must cover the highest index used. Where result is set first, that value is
// what the script gets on an early return.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)

// Lists the kinds that may stand for a buffer index. F_BufferExists and F_BufferInfo return their
// default answer for other kinds, before an argument getter sees the value.
bool Countable(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_STRING:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF: return true;
    default: return false;
    }
}

BUILTIN(F_BufferCreate)
{
    Result_Real(result, -1);
    const int32_t size = QZGI32(args, 0);
    const int32_t type = QZGI32(args, 1);
    const int32_t alignment = QZGI32(args, 2);
    if (size < 0) return Error_Raise("buffer_create: Illegal size %d", size);
    // Both ends are accepted. The raise sits in the return statement because both functions are
    // void.
    if (alignment < 1 || alignment > 1024) return Error_Raise("buffer_create: Illegal alignment size %d", alignment);
    if (!ScriptSize_Check(static_cast<uint64_t>(size))) return;
    const int32_t id = Buffer_Create(size, type, alignment);
    // The numeric -1 is replaced by a buffer reference only when a slot was really obtained.
    if (id >= 0) Buffer_SetRef(result, id);
}

BUILTIN(F_BufferDelete)
{
    (void)result;
    // Lookup, use check and emptying the slot form one step under the lock. std::mutex is not
    // recursive, so what is called while it is held must not lock it again.
    std::unique_lock<std::mutex> lock(g_BufferLock);
    const int32_t id = QZGRefChecked(args, 0, REFKIND_BUFFER, g_BufferCount, nullptr, false, false);
    IBuffer* buffer = Buffer_Get(id);
    if (id < 0 || id >= g_BufferCount) return;
    // The comma operator releases the lock first and raises second, so the error is not raised
    // with the mutex held.
    if (!buffer) return lock.unlock(), Error_Raise("Illegal Buffer Index %d", id);
    if (buffer->m_refCount > 0) {
        // The count is copied while the lock is held, since the buffer may change or vanish once
        // it is released.
        const int32_t count = buffer->m_refCount;
        lock.unlock();
        return Error_Raise("Cannot delete buffer, it's in use by %d others", count);
    }
    // The slot is emptied before the delete, so the table does not hold a pointer to freed memory.
    // The delete itself runs outside the lock.
    Buffer_EmptySlot(id);
    lock.unlock();
    delete buffer;
}

BUILTIN(F_BufferExists)
{
    Result_Bool(result, false);
    if (!Countable(args)) return;
    int32_t id;
    // A reference of another kind answers false instead of being read as a bare index: one with
    // index 3 does not match buffer 3. Plain numbers are taken as the index.
    if (RValue_GetKind(args) == RV_REF) {
        if (RefKind_CodeOf(args->i64) != REFKIND_BUFFER) return;
        id = RefKind_IndexOf(args->i64);
    } else {
        id = QZGI32(args, 0);
    }
    Result_Bool(result, Buffer_Get(id) != nullptr);
}

// buffer_get_type and buffer_get_alignment: lenient about empty slots.
template <int32_t IBuffer::*kField>
BUILTIN(F_BufferInfo)
{
    // The member pointer in the template picks the field, so each registration gets its own
    // function. An empty slot leaves the -1 without an error from here.
    Result_Real(result, -1);
    if (!Countable(args)) return;
    const int32_t id = QZGRefChecked(args, 0, REFKIND_BUFFER, g_BufferCount, nullptr, false, false);
    if (IBuffer* b = Buffer_Get(id)) Result_Real(result, b->*kField);
}

// Same template idea as F_BufferInfo, but the argument goes through Buffer_Arg and has no test of
// its kind first.
template <int32_t IBuffer::*kField>
BUILTIN(F_BufferField)
{
    Result_Real(result, -1);
    if (IBuffer* b = Buffer_Arg(args, 0)) Result_Real(result, b->*kField);
}

BUILTIN(F_BufferSetUsedSize)
{
    (void)result;
    IBuffer* b = Buffer_Arg(args, 0);
    if (!b) return;
    const int32_t size = QZGI32(args, 1);
    // Only negative sizes are refused here; zero goes on to NoteUsed.
    if (size < 0) return Error_Raise("Illegal size passed to buffer_set_used_size %d", size);
    b->NoteUsed(size);
}

BUILTIN(F_BufferResize)
{
    (void)result;
    IBuffer* b = Buffer_Arg(args, 0);
    if (!b) return;
    // Sounds made from the buffer play straight from its memory.
    if (b->m_refCount > 0) return Error_Raise("Cannot resize buffer, it's in use by %d others", b->m_refCount);
    const int32_t size = QZGI32(args, 1);
    // Zero and negative sizes skip the check because the cast to uint64_t would turn -1 into
    // 18446744073709551615. They reach Resize as they are.
    if (size > 0 && !ScriptSize_Check(static_cast<uint64_t>(size))) return;
    b->Resize(size);
}

BUILTIN(F_BufferSizeof) { Result_Real(result, BufferDataType_Size(QZGI32(args, 0))); }

BUILTIN(F_BufferGetAddress)
{
    IBuffer* b = Buffer_Arg(args, 0);
    // The value is built by hand as a raw pointer to the buffer's own memory, not to a copy. It
    // must not be used after that memory is reallocated or freed.
    result.kind = RV_PTR;
    result.flags = 0;
    result.ptr = b ? b->m_data : nullptr;
}

BUILTIN(F_BufferWrite)
{
    Result_Real(result, -1);
    IBuffer* b = Buffer_Arg(args, 0);
    if (!b) return;
    // Undefined is refused before WriteTyped runs, leaving -1 as the result. The message counts
    // arguments from one, so its argument 3 is args[2].
    if (RValue_GetKind(&args[2]) == RV_UNDEFINED)
        return Error_Raise("%s: argument 3 incorrect type (%s) expecting a Number (QZGR)", QZG_CurrentName(),
                           "undefined");
    Result_Real(result, b->WriteTyped(QZGI32(args, 1), &args[2]));
}

BUILTIN(F_BufferRead)
{
    Result_Real(result, 0);
    IBuffer* b = Buffer_Arg(args, 0);
    if (!b) return;
    // ReadTyped stores the value in result and returns a status. Only a nonzero status together
    // with the number -3 means a read outside the buffer; a -3 that was really read comes with
    // status 0 and is kept.
    if (b->ReadTyped(QZGI32(args, 1), &result) != 0 && RValue_GetKind(&result) == RV_NUMBER && result.real == -3.0) {
        Result_Real(result, 0);
        Error_Raise("Attempting to read from outside the buffer, returning 0");
    }
}

BUILTIN(F_BufferPeek)
{
    IBuffer* b = Buffer_Arg(args, 0);
    if (b) b->Peek(QZGI32(args, 1), QZGI32(args, 2), &result);
}

BUILTIN(F_BufferPoke)
{
    (void)result;
    if (IBuffer* b = Buffer_Arg(args, 0)) b->Poke(QZGI32(args, 1), QZGI32(args, 2), &args[3]);
}

BUILTIN(F_BufferSeek)
{
    Result_Real(result, -1);
    if (IBuffer* b = Buffer_Arg(args, 0)) Result_Real(result, b->Seek(QZGI32(args, 1), QZGI32(args, 2)));
}

// The source or destination of a copy: the range check, then its own
// empty-slot message.
IBuffer* CopyEnd(const RValue* args, int32_t index, const char* emptyMessage, int32_t* id)
{
    *id = QZGRefChecked(args, index, REFKIND_BUFFER, g_BufferCount, nullptr, false, false);
    // An index out of range returns null without a message from here; emptyMessage is only for a
    // slot in range that holds nothing. The index goes out through id so the caller can compare
    // both ends.
    if (*id < 0 || *id >= g_BufferCount) return nullptr;
    IBuffer* b = Buffer_Get(*id);
    if (!b) Error_Raise(emptyMessage, *id);
    return b;
}

BUILTIN(F_BufferCopy)
{
    Result_Real(result, 0);
    int32_t from, to;
    IBuffer* src = CopyEnd(args, 0, "Illegal Source Buffer Index %d", &from);
    if (!src) return;
    IBuffer* dst = CopyEnd(args, 3, "Illegal Destination Buffer Index %d", &to);
    if (!dst) return;
    // Comparing the indices is enough, as both were resolved through the same table just above.
    if (from == to) return Error_Raise("Source and Destination buffers can't be the same");
    src->Copy(QZGI32(args, 1), QZGI32(args, 2), dst, QZGI32(args, 4), true);
}

BUILTIN(F_BufferCopyStride)
{
    Result_Real(result, 0);
    const int32_t from = QZGI32(args, 0);
    // Unlike F_BufferCopy, the indices are read as plain numbers, so an index for which Buffer_Get
    // finds nothing gives this one message.
    IBuffer* src = Buffer_Get(from);
    if (!src) return Error_Raise("Illegal Source Buffer Index %d", from);
    const int32_t size = QZGI32(args, 2);
    if (size < 0) return Error_Raise("Size cannot be a negative number");
    const int32_t count = QZGI32(args, 4);
    if (count < 0) return Error_Raise("Count cannot be a negative number");
    const int32_t to = QZGI32(args, 5);
    IBuffer* dst = Buffer_Get(to);
    if (!dst) return Error_Raise("Illegal Destination Buffer Index %d", to);
    if (from == to) return Error_Raise("Source and Destination buffers can't be the same");
    // A copy of nothing is valid, but only after both buffers were checked. Without this return,
    // count 0 with size 4 and destination offset 100 would make Buffer_CopyStride grow a smaller
    // growing destination to 104 bytes without writing to it.
    if (size == 0 || count == 0) return;
    Buffer_CopyStride(src, QZGI32(args, 1), size, QZGI32(args, 3), count, dst, QZGI32(args, 6), QZGI32(args, 7));
}

BUILTIN(F_BufferFill)
{
    (void)result;
    // The order differs from the script's: args[4] goes ahead of args[2], and the fill value is
    // passed as the raw RValue, not converted here.
    if (IBuffer* b = Buffer_Arg(args, 0)) b->Fill(QZGI32(args, 1), QZGI32(args, 4), QZGI32(args, 2), &args[3], -1, true);
}

BUILTIN(F_BufferSave)
{
    Result_Real(result, 0);
    // Size -1 is turned by UsedRange into all the used bytes.
    if (IBuffer* b = Buffer_Arg(args, 0)) b->Save(QZGS(args, 1), 0, -1);
}

BUILTIN(F_BufferSaveExt)
{
    (void)result;
    if (IBuffer* b = Buffer_Arg(args, 0)) b->Save(QZGS(args, 1), QZGI32(args, 2), QZGI32(args, 3));
}

BUILTIN(F_BufferLoad)
{
    Result_Real(result, -1);
    const char* name = QZGS(args, 0);
    auto* b = new CBuffer(0, BUFFER_GROW, 1);
    // The new buffer is not in the table yet, so a failed load needs only a delete. Load fails on
    // a null name, a web address or a file that can't be found or read.
    if (!b->Load(name, 0, -1, 0)) {
        delete b;
        g_DebugConsole.Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    const int32_t id = Buffer_Store(b);
    if (id >= 0) Buffer_SetRef(result, id);
}

BUILTIN(F_BufferLoadExt)
{
    (void)result;
    // Reads the whole file into an existing buffer, with args[2] as the destination offset. A
    // failed load is not reported to the script from here.
    if (IBuffer* b = Buffer_Arg(args, 0)) b->Load(QZGS(args, 1), 0, -1, QZGI32(args, 2));
}

BUILTIN(F_BufferLoadPartial)
{
    (void)result;
    if (IBuffer* b = Buffer_Arg(args, 0)) b->Load(QZGS(args, 1), QZGI32(args, 2), QZGI32(args, 3), QZGI32(args, 4));
}

// The constant selects the method: 0 for MD5, 1 for SHA1, 2 for CRC32 and 3 for base64. The method
// writes result itself, so a new digest needs a new number here and a registration below.
template <int kWhich>
BUILTIN(F_BufferDigest)
{
    IBuffer* b = Buffer_Arg(args, 0);
    if (!b) return;
    const int32_t offset = QZGI32(args, 1), size = QZGI32(args, 2);
    if (kWhich == 0) b->MD5(&result, offset, size);
    if (kWhich == 1) b->SHA1(&result, offset, size);
    if (kWhich == 2) b->CRC32(&result, offset, size);
    if (kWhich == 3) b->Base64Encode(&result, offset, size);
}

BUILTIN(F_BufferBase64Decode)
{
    // Failure here is a buffer reference with index -1, not the plain number that buffer_load
    // gives.
    Buffer_SetRef(result, -1);
    auto* b = new CBuffer(0, BUFFER_GROW, 1);
    if (!b->Base64Decode(QZGS(args, 0), 0, -1)) {
        delete b;
        return;
    }
    // Rewinds so that the script's first read starts at the first decoded byte.
    b->m_position = 0;
    const int32_t id = Buffer_Store(b);
    if (id >= 0) Buffer_SetRef(result, id);
}

BUILTIN(F_BufferBase64DecodeExt)
{
    (void)result;
    if (IBuffer* b = Buffer_Arg(args, 0)) b->Base64Decode(QZGS(args, 1), QZGI32(args, 2), -1);
}

// A new buffer holding a block made from a source buffer.
void StoreMade(RValue& result, const IBuffer* source, uint8_t* block, int32_t size)
{
    // A null block means the maker failed, and result keeps the -1 reference set by the caller.
    if (!block) return;
    // The block is owned here and must be freed when no buffer is made of it. Decompress can
    // return a one-byte block with size 0, for a stream that holds no data.
    if (size <= 0) return Mem_Free(block);
    // The new buffer takes its type and alignment from the source, so a wrapping source gives a
    // wrapping result.
    const int32_t id = Buffer_CreateFromMemory(block, size, true, source->m_type, source->m_alignment);
    if (id >= 0) Buffer_SetRef(result, id);
}

IBuffer* MakerArg(const RValue* args, const char* message)
{
    const int32_t id = QZGRefChecked(args, 0, REFKIND_BUFFER, g_BufferCount, nullptr, false, false);
    IBuffer* b = Buffer_Get(id);
    // The text goes through "%s" so that it is not itself read as a format.
    if (!b) Error_Raise("%s", message);
    return b;
}

BUILTIN(F_BufferCompress)
{
    Buffer_SetRef(result, -1);
    IBuffer* b = MakerArg(args, "Error in buffer_compress(): Illegal Buffer Index");
    if (!b) return;
    int32_t size = 0;
    uint8_t* block = b->Compress(QZGI32(args, 1), QZGI32(args, 2), &size);
    StoreMade(result, b, block, size);
}

BUILTIN(F_BufferDecompress)
{
    Buffer_SetRef(result, -1);
    IBuffer* b = MakerArg(args, "Error in buffer_decompress(): Illegal Buffer Index");
    if (!b) return;
    int32_t size = 0;
    // There is no range to choose: Decompress takes all the used bytes from the start, whatever
    // the current position.
    uint8_t* block = b->Decompress(&size);
    StoreMade(result, b, block, size);
}

#undef BUILTIN

}  // namespace

// Runs as a registrar, not directly from Buffer_Install. The async, surface and vertex parts add
// their own functions from here.
void InitBufferFunctions()
{
    Function_Add("buffer_create", F_BufferCreate, 3);
    Function_Add("buffer_delete", F_BufferDelete, 1);
    Function_Add("buffer_write", F_BufferWrite, 3);
    Function_Add("buffer_read", F_BufferRead, 2);
    Function_Add("buffer_poke", F_BufferPoke, 4);
    Function_Add("buffer_peek", F_BufferPeek, 3);
    Function_Add("buffer_seek", F_BufferSeek, 3);
    Function_Add("buffer_save", F_BufferSave, 2);
    Function_Add("buffer_save_ext", F_BufferSaveExt, 4);
    Function_Add("buffer_load", F_BufferLoad, 1);
    Function_Add("buffer_load_ext", F_BufferLoadExt, 3);
    Function_Add("buffer_load_partial", F_BufferLoadPartial, 5);
    Buffer_RegisterAsync();
    Function_Add("buffer_copy", F_BufferCopy, 5);
    Function_Add("buffer_copy_stride", F_BufferCopyStride, 8);
    Function_Add("buffer_exists", F_BufferExists, 1);
    Function_Add("buffer_get_type", F_BufferInfo<&IBuffer::m_type>, 1);
    Function_Add("buffer_get_alignment", F_BufferInfo<&IBuffer::m_alignment>, 1);
    Function_Add("buffer_fill", F_BufferFill, 5);
    Function_Add("buffer_get_size", F_BufferField<&IBuffer::m_size>, 1);
    Function_Add("buffer_tell", F_BufferField<&IBuffer::m_position>, 1);
    Function_Add("buffer_resize", F_BufferResize, 2);
    Function_Add("buffer_md5", F_BufferDigest<0>, 3);
    Function_Add("buffer_sha1", F_BufferDigest<1>, 3);
    Function_Add("buffer_crc32", F_BufferDigest<2>, 3);
    Function_Add("buffer_base64_encode", F_BufferDigest<3>, 3);
    Function_Add("buffer_base64_decode", F_BufferBase64Decode, 1);
    Function_Add("buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3);
    Function_Add("buffer_sizeof", F_BufferSizeof, 1);
    Function_Add("buffer_get_address", F_BufferGetAddress, 1);
    Function_Add("buffer_get_used_size", F_BufferField<&IBuffer::m_usedSize>, 1);
    Function_Add("buffer_set_used_size", F_BufferSetUsedSize, 2);
    // The vertex hooks are optional and tested before the call. They are read at this moment, so
    // they must be filled in before the registrar runs.
    if (void (*copies)() = Buffer_VertexHooks().registerCopies) copies();
    Function_Add("buffer_compress", F_BufferCompress, 3);
    Function_Add("buffer_decompress", F_BufferDecompress, 1);
    Buffer_RegisterSurfaceFunctions();
    if (void (*vertex)() = Buffer_VertexHooks().registerVertexFunctions) vertex();
}

// The static local is built on first use, so other code can fill in hooks without depending on the
// order of static initialisation.
BufferVertexHooks& Buffer_VertexHooks()
{
    static BufferVertexHooks hooks;
    return hooks;
}

void Buffer_Install()
{
    // The function is handed over, not called, so the built-ins are added when the registrars run.
    Builtins_AddRegistrar(BUILTINS_BUFFERS, InitBufferFunctions);
    Buffer_InstallResourceTable();
    // Freeing is hooked up twice, for the end of a game and for a change of game, so
    // Buffer_FreeAll has to cope with a table that is already empty.
    Program_Steps().freeGame.Add(Buffer_FreeAll);
    World_GameChangeHooks().freeBuffers = Buffer_FreeAll;
}
