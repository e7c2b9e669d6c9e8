/*
 * Loads audio group files and gives scripts their calls on groups. A load reads the whole file,
 * queues it on a list shared with the frame step, checks the AUDO chunk's offset table against the
 * file size and gives the library pointers into the image. An accepted image must stay allocated
 * until the library returns it through a poll, because those pointers refer to it.
 * Audio_TickGroups drains the queue first, then turns finished loads into events and frees
 * returned images.
 */
#include "audio/GroupBuiltins.h"

#include "audio/Audio.h"
#include "audio/BuiltinResults.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "core/DebugConsole.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "ds/DSMap.h"
#include "world/AsyncPost.h"
#include "platform/Files.h"
#include "vm/ArgGetters.h"
#include "vm/ValueMakers.h"

#include <cstring>
#include <string>

namespace {

constexpr int32_t kGroupLoadedEvent = 72;
// The outer header takes 8 bytes, so the tag is at 8, the size at 12, the count at 16, and the
// table of u32 entry offsets starts at 20.
constexpr uint32_t kFileHead = 20;  // outer header, tag, size, count

// Owns its image until Finish either frees it or passes it on. There is no destructor for the
// image, so deleting an entry before Finish would leak it.
struct PendingGroupFile {
    PendingGroupFile* next = nullptr;
    std::string fileName;
    int32_t state = 0;  // 2: the image waits to be handed over
    uint8_t* image = nullptr;
    int32_t size = 0;
    int32_t group = -1;
};

// Newest first.
PendingGroupFile* g_pendingGroupFiles = nullptr;

// The u32 at `at`, or false when it is not inside the file.
bool ReadU32(const PendingGroupFile& f, uint64_t at, uint32_t* out)
{
    // The 64-bit sum cannot wrap for a large u32 offset. With size 32, position 28 is the last one
    // that passes and 29 fails.
    if (at + 4 > static_cast<uint64_t>(f.size)) return false;
    memcpy(out, f.image + at, 4);
    return true;
}

// A missing field reads as 0, so a file too short for its header fails WellFormed and its error
// line can still be printed.
uint32_t U32OrZero(const PendingGroupFile& f, uint64_t at)
{
    uint32_t v = 0;
    ReadU32(f, at, &v);
    return v;
}

bool WellFormed(const PendingGroupFile& f)
{
    uint32_t tag;
    // The tag is copied from its characters just as ReadU32 copies file bytes, so the comparison
    // holds on either byte order.
    memcpy(&tag, "AUDO", 4);
    return U32OrZero(f, 8) == tag && U32OrZero(f, 12) != 0;
}

// The first entry whose offset, length or bytes lie outside the file, or
// -1 when every entry is inside.
int64_t FirstEntryOutside(const PendingGroupFile& f)
{
    uint32_t count = 0;
    if (!ReadU32(f, 16, &count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0, length = 0;
        // A count that is too large needs no test of its own: the first table slot past the end of
        // the file stops the loop.
        if (!ReadU32(f, kFileHead + 4ull * i, &offset)) return i;
        // Offset 0 marks an entry without data, which HandOver passes on as null.
        if (offset == 0) continue;
        // An entry is a u32 length followed by that many bytes. In a 32-byte file an entry at 24
        // with length 4 ends at 24 + 4 + 4 = 32 and passes, while length 5 is reported.
        if (!ReadU32(f, offset, &length) || offset + 4ull + length > static_cast<uint64_t>(f.size)) return i;
    }
    return -1;
}

// Needs a file that FirstEntryOutside has passed, because the library gets bare pointers without
// sizes. Each pointer leads to the entry's length field, not to its first data byte.
void HandOver(PendingGroupFile& f)
{
    const uint32_t count = U32OrZero(f, 16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = U32OrZero(f, kFileHead + 4ull * i);
        Audio_CheckResult(QZAL_GroupAddAssetData(f.group, static_cast<int32_t>(i), offset ? f.image + offset : nullptr));
    }
    // A refused image stays the engine's.
    if (Audio_CheckResult(QZAL_GroupLoad(f.group, f.image)) != 0) Mem_Free(f.image);
}

void Finish(PendingGroupFile& f)
{
    const char* name = f.fileName.c_str();
    if (!WellFormed(f)) {
        g_OutputConsole.Output("Format error loading %s, id=%08x, size=%08x\n", name, U32OrZero(f, 8),
                               U32OrZero(f, 12));
        Mem_Free(f.image);
        return;
    }
    // Counts and offsets come from a file: every entry must lie inside it
    // before the library reads one.
    const int64_t outside = FirstEntryOutside(f);
    if (outside >= 0) {
        g_OutputConsole.Output("Damaged AUDO chunk: entry %d is outside the file\n", static_cast<int32_t>(outside));
        Mem_Free(f.image);
        return;
    }
    HandOver(f);
}

const char* LoadStateText(int32_t state)
{
    switch (state) {
    case 1: return "currently loading";
    case 2: return "already loaded";
    case 3: return "currently unloading";
    default: return "in an unknown state";
    }
}

// Whether the group may be loaded now; prints why not for a group that is
// not unloaded.
bool Unloaded(int32_t group)
{
    int32_t state = -1;
    if (Audio_CheckResult(QZAL_GroupGetState(group, &state)) != 0) return false;
    if (state == 0) return true;
    const char* name = "";
    if (QZAL_GroupGetName(group, &name) != 0) name = "";
    g_DebugConsole.Output("audio_group_load() -> Group '%s' is %s\n", name, LoadStateText(state));
    return false;
}

void PostGroupLoaded(int32_t group)
{
    const DSMapPair pairs[] = {{"type", 0, "audiogroup_load"}, {"group_id", static_cast<double>(group), nullptr}};
    Async_PostEvent(DSMap_CreateFromPairs(2, pairs), kGroupLoadedEvent);
}

void FreeReleasedImages()
{
    void* image = nullptr;
    // A null image skips the free but not the rest of the polling; the first non-zero result ends
    // the loop.
    while (Audio_CheckResult(QZAL_GroupPollReleasedImage(&image)) == 0)
        if (image) Mem_Free(image);
}

}  // namespace

// True means the file was read and passed through the queue, not that the group is ready. A
// damaged file still gives true, and readiness is announced later by the event from
// Audio_TickGroups.
bool Audio_GroupLoad(int32_t group)
{
    if (!AudioGuard("Audio_GroupLoad")) return false;
    int32_t count = 0;
    Audio_CheckResult(QZAL_GroupGetCount(&count));
    // A failed count query leaves count at 0, so every group is refused.
    if (group <= 0 || group >= count || !Unloaded(group)) return false;
    const char* fileName = "";
    Audio_CheckResult(QZAL_GroupGetFileName(group, &fileName));
    std::string path;
    File_ResolveBundlePath(path, fileName);
    int32_t size = 0;
    uint8_t* image = File_LoadWhole(path, &size);
    if (!image) {
        g_OutputConsole.Output("Failed to load %s\n", fileName);
        return false;
    }
    Audio_GroupAddPendingFile(group, fileName, image, size);
    Audio_GroupFinishPendingLoads();
    return true;
}

void Audio_GroupAddPendingFile(int32_t group, const char* fileName, uint8_t* image, int32_t size)
{
    auto* f = new PendingGroupFile;
    f->fileName = fileName ? fileName : "";
    f->state = 2;
    f->image = image;
    f->size = size;
    f->group = group;
    f->next = g_pendingGroupFiles;
    g_pendingGroupFiles = f;
}

void Audio_GroupFinishPendingLoads()
{
    // link points at the pointer that leads to f, so the head and later entries are unlinked the
    // same way. Entries in another state stay queued.
    for (PendingGroupFile** link = &g_pendingGroupFiles; *link;) {
        PendingGroupFile* f = *link;
        if (f->state != 2) {
            link = &f->next;
            continue;
        }
        Finish(*f);
        *link = f->next;
        delete f;
    }
}

std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group)
{
    if (!AudioGuard("Audio_GroupGetAssetIds")) return {};
    int32_t n = 0;
    if (Audio_CheckResult(QZAL_GroupGetNumAssets(group, &n)) != 0 || n <= 0) return {};
    std::vector<int32_t> ids(static_cast<size_t>(n));
    Audio_CheckResult(QZAL_GroupGetAssetIds(group, ids.data()));
    return ids;
}

void Audio_TickGroups()
{
    if (!AudioGuard("Audio_TickGroups")) return;
    // Runs before the poll so that files still queued reach the library in this frame.
    Audio_GroupFinishPendingLoads();
    int32_t group = -1;
    while (Audio_CheckResult(QZAL_GroupPollLoaded(&group)) == 0) PostGroupLoaded(group);
    FreeReleasedImages();
}

void Audio_FreeReleasedGroupImages() { FreeReleasedImages(); }

void F_AudioGroupLoad(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Bool(result, Audio_GroupLoad(QZGI32(args, 0)));
}

void F_AudioGroupUnload(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t group = QZGI32(args, 0);
    Bool(result, AudioGuard("Audio_GroupUnload") && Audio_CheckResult(QZAL_GroupUnload(group)) == 0);
}

void F_AudioGroupIsLoaded(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t group = QZGI32(args, 0);
    // State 0 is what Unloaded takes as not loaded, so a refused guard answers false.
    int32_t state = 0;
    if (AudioGuard("Audio_GroupIsLoaded")) Audio_CheckResult(QZAL_GroupGetState(group, &state));
    Bool(result, state == AudioGroupLoaded);
}

void F_AudioGroupLoadProgress(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    GetByIndex<double>(result, QZGI32(args, 0), QZAL_GroupGetLoadProgress, "Audio_GroupGetLoadProgress", 0.0);
}

void F_AudioGroupName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t group = QZGI32(args, 0);
    const char* name = "<undefined>";
    if (AudioGuard("Audio_GroupGetName")) Audio_CheckResult(QZAL_GroupGetName(group, &name));
    RValue_SetString(&result, name);
}

void F_AudioGroupStopAll(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t group = QZGI32(args, 0);
    if (AudioGuard("Audio_GroupStopAll")) Audio_CheckResult(QZAL_GroupStopAll(group));
}

void F_AudioGroupSetGain(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t group = QZGI32(args, 0);
    const float gain = QZGF(args, 1);
    // Without a third argument the gain change is given 0 milliseconds.
    const int32_t millis = argc > 2 ? QZGI32(args, 2) : 0;
    if (AudioGuard("Audio_GroupSetGain")) Audio_CheckResult(QZAL_GroupSetGain(group, gain, millis));
}

void F_AudioGroupGetGain(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    GetByIndex<float>(result, QZGI32(args, 0), QZAL_GroupGetGain, "Audio_GroupGetGain", 0.0f);
}

void F_AudioGroupGetAssets(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const std::vector<int32_t> ids = Audio_GroupGetAssetIds(QZGI32(args, 0));
    // The array is made even when there are no ids, so scripts get an empty array and can loop
    // over it without a check.
    ScriptArray* array = Array_Create();
    result.arr = array;
    result.flags = 0;
    result.kind = RV_ARRAY;
    for (int32_t id : ids) {
        RValue v;
        Int32(v, id);
        array->Push(&v);
    }
}

void F_AudioSoundGetAudioGroup(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t sound = QZGI32(args, 0);
    int32_t group = -1;
    if (AudioGuard("Audio_SoundGetGroupId")) Audio_CheckResult(QZAL_AudioGetGroupId(sound, &group));
    Int32(result, group);
}
