// debug_input_record, debug_input_save and debug_input_playback: the
// recorder's files live in the save area (and, for playback, the bundle).
#include "platform/InputRecordingBuiltins.h"

#include "core/RValue.h"
#include "input/InputRecording.h"
#include "platform/Files.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

namespace {

// The whole file from the bundle, else from the save area; null when neither reads.
uint8_t* LoadRecording(const char* name, int32_t* size)
{
    std::string path;
    File_ResolveBundlePath(path, name);
    uint8_t* bytes = path.empty() || !File_ExistsAtPath(path) ? nullptr : File_LoadWhole(path, size);
    if (bytes) return bytes;
    File_ResolveSavePath(path, name);
    return path.empty() || !File_ExistsAtPath(path) ? nullptr : File_LoadWhole(path, size);
}

void F_Record(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    RValue_SetUndefined(&r);
    InputRecord_Start(QZGI32(a, 0));
}

void F_Save(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    RValue_SetUndefined(&r);
    std::vector<uint8_t> bytes;
    if (InputRecord_Finish(&bytes))
        File_SaveWhole(QZGS(a, 0), bytes.data(), static_cast<int32_t>(bytes.size()));
}

void F_Playback(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    RValue_SetUndefined(&r);
    const char* name = QZGS(a, 0);
    int32_t size = 0;
    uint8_t* bytes = name ? LoadRecording(name, &size) : nullptr;
    InputPlayback_Start(name ? name : "", bytes, size);
    if (bytes) Mem_Free(bytes);
}

}  // namespace

void InitInputRecordingFunctions()
{
    Function_Add("debug_input_record", F_Record, 1);
    Function_Add("debug_input_save", F_Save, 1);
    Function_Add("debug_input_playback", F_Playback, 1);
}
