// Sync groups as scripts see them: small handles into the library's table.
#include "audio/BuiltinResults.h"
#include "audio/RuntimeSoundBuiltins.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/SyncGroup.h"
#include "vm/ArgGetters.h"

namespace {

// Shared shape of the calls that return nothing: the library operation runs only if the guard
// passes, and its result code goes to Audio_CheckResult.
void Operate(int32_t handle, const char* guard, int32_t (*operation)(int32_t))
{
    if (AudioGuard(guard)) Audio_CheckResult(operation(handle));
}

template <typename T>
T Ask(int32_t handle, const char* guard, int32_t (*query)(int32_t, T*), T neutral)
{
    // The neutral value is what scripts see when the guard refuses or the query leaves its output
    // unwritten, so each caller picks one that reads as "nothing there".
    T out = neutral;
    if (AudioGuard(guard)) Audio_CheckResult(query(handle, &out));
    return out;
}

}  // namespace

void F_AudioCreateSyncGroup(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Only values above 0 loop; 0 and negatives do not.
    const bool looping = QZGI32(args, 0) > 0;
    // There is no handle yet, so the looping flag travels through Ask's handle parameter as 0 or 1
    // and the lambda turns it back into a bool. The explicit template argument is needed because a
    // lambda cannot have T deduced through a function pointer parameter. The script gets -1 if no
    // group was made.
    Int32(result, Ask<int32_t>(looping, "Audio_SyncGroupCreate",
                               [](int32_t loop, int32_t* out) { return QZAL_SyncGroupCreate(loop != 0, out); }, -1));
}

void F_AudioDestroySyncGroup(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Operate(QZGI32(args, 0), "Audio_SyncGroupFree", QZAL_SyncGroupFree);
}

// The third and fourth arguments are not read.
void F_AudioPlayInSyncGroup(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t group = QZGI32(args, 0);
    const int32_t sound = QZGRef(args, 1, REFKIND_SOUND, false);
    // Written out rather than passed to Ask, because this call takes both a group and a sound. The
    // script receives -1 when no track was added.
    int32_t track = -1;
    if (AudioGuard("Audio_SyncGroupAddSound")) Audio_CheckResult(QZAL_SyncGroupAddSound(group, sound, &track));
    Int32(result, track);
}

void F_AudioStartSyncGroup(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Operate(QZGI32(args, 0), "Audio_SyncGroupPlay", QZAL_SyncGroupPlay);
}

void F_AudioPauseSyncGroup(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Operate(QZGI32(args, 0), "Audio_SyncGroupPause", QZAL_SyncGroupPause);
}

void F_AudioResumeSyncGroup(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Operate(QZGI32(args, 0), "Audio_SyncGroupResume", QZAL_SyncGroupResume);
}

void F_AudioStopSyncGroup(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Operate(QZGI32(args, 0), "Audio_SyncGroupStop", QZAL_SyncGroupStop);
}

void F_AudioSyncGroupGetTrackPos(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // A refused query reads as position 0, which a script cannot tell from a group at its very
    // start.
    Real(result, Ask<float>(QZGI32(args, 0), "Audio_SyncGroupGetPlaybackPosition", QZAL_SyncGroupGetPlaybackPosition,
                            0.0f));
}

// Does nothing, as it always did.
void F_AudioSyncGroupDebug(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

void F_AudioSyncGroupIsPlaying(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Without an answer the group counts as not playing. The paused query below also falls back to
    // false, so both can be false at once.
    Bool(result, Ask<bool>(QZGI32(args, 0), "Audio_SyncGroupIsPlaying", QZAL_SyncGroupIsPlaying, false));
}

void F_AudioSyncGroupIsPaused(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Bool(result, Ask<bool>(QZGI32(args, 0), "Audio_SyncGroupIsPaused", QZAL_SyncGroupIsPaused, false));
}
