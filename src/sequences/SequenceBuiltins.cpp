// The sequence_* built-ins: sequences made, destroyed, tested and
// fetched, the objects their instance tracks use, instance overrides, and
// new tracks, keyframes and keyframe data by type. Every result starts as -1.
#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/TrackPath.h"

#include "core/Error.h"
#include "core/ScriptArray.h"
#include "startup/BuiltinRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/ObjectType.h"

#include <algorithm>
#include <vector>

namespace {

// Reports a wrong argument count and tells the caller to stop. The message goes through "%s", so a
// percent sign in it is never read as a format. Callers that write -1 into the result before this
// check leave that -1 standing when it fails.
bool CheckArgCount(int32_t argc, int32_t wanted, const char* message)
{
    if (argc == wanted) return true;
    Error_Raise("%s", message);
    return false;
}

// The result is the new sequence object itself rather than an index.
void F_SequenceCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Sequence* s = Sequence_Create();
    if (!s) return Error_Raise("sequence_create() - could not create new sequence");
    RValue_SetObject(&result, s);
}

// The checks run in order: argument count, then a sequence that can be found, then whether it came
// from the game data. Sequence_Remove is reached only when all three pass. The result stays -1 on
// success too, so a script cannot tell the outcome from it.
void F_SequenceDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!CheckArgCount(argc, 1, "sequence_destroy() - requires a sequence ID or object")) return;
    Sequence* s = Sequence_FromArgument(args, 0);
    if (!s) return Error_Raise("sequence_destroy() - specified sequence not valid");
    if (s->fromGameData) return Error_Raise("sequence_destroy() - can't delete a sequence created in the IDE");
    Sequence_Remove(s);
}

// Answers 1 or 0 for an argument of any kind, without raising an error for one that names no
// sequence. Each kind is reduced to an index, and the final lookup of that index decides; -1
// stands for "names no sequence". The result is still -1 only when the argument count was wrong.
void F_SequenceExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!CheckArgCount(argc, 1, "sequence_exists() - requires a sequence ID or struct")) return;
    int32_t index = -1;
    switch (RValue_GetKind(&args[0])) {
    case RV_OBJECT: {
        const auto* s = static_cast<Sequence*>(SequenceObject_FromValue(&args[0], OBJECT_KIND_SEQUENCE));
        // The object must be the very one registered under its own index. A struct whose sequence
        // was removed, or whose index now belongs to another sequence, gives -1 and so counts as
        // not existing.
        index = s && Sequence_Get(s->index) == s ? s->index : -1;
        break;
    }
    case RV_UNDEFINED: break;
    case RV_REF:
        // A reference to another kind of resource keeps index at -1, even if its number happens to
        // match a sequence's index.
        if (RefKind_CodeOf(args[0].i64) == REFKIND_SEQUENCE) index = RefKind_IndexOf(args[0].i64);
        break;
    default: index = QZGI32(args, 0);
    }
    RValue_SetReal(&result, Sequence_Get(index) ? 1 : 0);
}

void F_SequenceGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!CheckArgCount(argc, 1, "sequence_get() - requires a sequence ID")) return;
    Sequence* s = Sequence_FromArgument(args, 0);
    if (!s) return Error_Raise("sequence_get() - specified sequence not valid");
    RValue_SetObject(&result, s);
}

// Lists the objects as an array of references, each once, in the order the walk first meets them.
// An argument that finds no sequence returns -1 without raising an error, unlike sequence_get. A
// sequence without instance tracks gives an empty array.
void F_SequenceGetObjects(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!CheckArgCount(argc, 1, "sequence_get_objects() - wrong number of arguments")) return;
    const Sequence* s = Sequence_FromArgument(args, 0);
    if (!s) return;
    std::vector<int32_t> objects;
    Sequence_CollectObjects(s, &objects);
    ScriptArray* list = Array_Create();
    for (int32_t object : objects) {
        RValue entry;
        // A reference holds its kind in the upper 32 bits and the index in the lower 32. The index
        // passes through uint32_t first, because a negative one would otherwise be sign-extended
        // and overwrite the kind bits.
        entry.i64 = static_cast<int64_t>(static_cast<uint64_t>(REFKIND_OBJECT) << 32 | static_cast<uint32_t>(object));
        entry.flags = 0;
        entry.kind = RV_REF;
        list->Push(&entry);
    }
    // The array is written into the result by hand, replacing the -1 set at the start; the kind
    // must change together with the pointer.
    result.arr = list;
    result.flags = 0;
    result.kind = RV_ARRAY;
}

// Takes the sequence instance, the object to replace and a third integer that goes to
// SetUpTrackInstances unchanged. The set-up runs over the playing sequence's whole track list. The
// result is -1 on success as well.
void F_SequenceInstanceOverrideObject(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!CheckArgCount(argc, 3, "sequence_instance_override_object() - wrong number of arguments")) return;
    SequenceInstance* i = SequenceInstance_FromValue(&args[0]);
    Sequence* s = i ? i->Playing() : nullptr;
    if (!s) return Error_Raise("sequence_instance_override_object() - specified sequence instance is not valid");
    const int32_t object = QZGRefChecked(args, 1, REFKIND_OBJECT, g_ObjectCount, nullptr, false, false);
    if (object < 0) return;
    // Track instances are looked up by track path when they are drawn, and the draw walk also puts
    // the sequence on the path first. The sequence must be pushed here in the same way, and popped
    // afterwards, or the paths would not match.
    Sequence_PushTrackPath(s);
    i->SetUpTrackInstances(s->firstTrack, object, QZGI32(args, 2), -1);
    Sequence_PopTrackPath();
}

// Accepts 1 to 7 and 13 to 18; 8 to 12 and everything outside are refused. For example, 7 passes
// the first range, 12 fails both and 13 passes the second.
bool KeyframeType(int32_t type) { return (type >= 1 && type <= 7) || (type >= 13 && type <= 18); }

// The type is checked but not stored: the keyframe made is the same for each accepted type, and
// its kind comes from the data later put in its channels.
void F_SequenceKeyframeNew(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!CheckArgCount(argc, 1, "sequencekeyframe_new() - requires a type parameter")) return;
    if (!KeyframeType(QZGI32(args, 0))) return Error_Raise("Unsupported keyframe type");
    RValue_SetObject(&result, new SequenceKeyframe());
}

// Picks the data class for a type. The classes shared by several types take the type as an
// argument, since readers compare dataClass before they cast. A type without a case gives null,
// which the caller turns into an error.
SequenceKeyframeData* NewData(int32_t type)
{
    switch (type) {
    case TRACK_GRAPHIC:
    case TRACK_SEQUENCE:
    case TRACK_SPRITE_FRAMES:
    case TRACK_INSTANCE:
    case TRACK_PARTICLE: return new SequenceIndexKeyframeData(type);
    case TRACK_AUDIO: return new SequenceAudioKeyframeData();
    case TRACK_REAL:
    case TRACK_COLOUR: return new SequenceCurveKeyframeData(type);
    case TRACK_BOOL: return new SequenceBoolKeyframeData();
    case TRACK_STRING: return new SequenceStringKeyframeData();
    case TRACK_TEXT: return new SequenceTextKeyframeData();
    case 15: return new SequenceMessageEventKeyframeData();
    case 16: return new SequenceKeyframeData();
    default: return nullptr;
    }
}

void F_SequenceKeyframeDataNew(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!CheckArgCount(argc, 1, "sequencekeyframedata_new() - requires a type parameter")) return;
    SequenceKeyframeData* data = NewData(QZGI32(args, 0));
    if (!data) return Error_Raise("Unsupported keyframe type");
    // The class set-up comes before the object reaches the result, so a script does not receive
    // data that is still without it.
    KeyframeData_InitClass(data);
    RValue_SetObject(&result, data);
}

void F_SequenceTrackNew(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!CheckArgCount(argc, 1, "sequencetrack_new() - requires a type parameter")) return;
    const int32_t type = QZGI32(args, 0);
    // The range test comes before the cast to SequenceTrackType. The excluded 15 and 16 do have
    // keyframe data in NewData, so the set of track types and the set of keyframe types differ and
    // must be kept apart.
    if (type <= 0 || type > TRACK_AUDIO_EFFECT || type == 12 || type == 15 || type == 16)
        return Error_Raise("Unsupported track type");
    auto* track = new SequenceTrack(static_cast<SequenceTrackType>(type));
    Track_InitClass(track);
    RValue_SetObject(&result, track);
}

// The last number is the argument count of each function and agrees with the count its handler
// checks; change both together.
void RegisterFunctions()
{
    Function_Add("sequence_create", F_SequenceCreate, 0);
    Function_Add("sequence_destroy", F_SequenceDestroy, 1);
    Function_Add("sequence_exists", F_SequenceExists, 1);
    Function_Add("sequence_get", F_SequenceGet, 1);
    Function_Add("sequence_get_objects", F_SequenceGetObjects, 1);
    Function_Add("sequence_instance_override_object", F_SequenceInstanceOverrideObject, 3);
    Function_Add("sequence_keyframe_new", F_SequenceKeyframeNew, 1);
    Function_Add("sequence_keyframedata_new", F_SequenceKeyframeDataNew, 1);
    Function_Add("sequence_track_new", F_SequenceTrackNew, 1);
}

// Depth first: a track's instance keyframes, the sequences of its sequence
// keyframes, then its sub-tracks, then the next sibling.
// `entered`: the sequences of the walk's chain; one nested in itself is
// not entered again.
void Collect(const SequenceTrack* first, std::vector<int32_t>* out, std::vector<const Sequence*>& entered)
{
    for (const SequenceTrack* t = first; t; t = t->next) {
        const bool instances = t->type == TRACK_INSTANCE, nested = t->type == TRACK_SEQUENCE;
        // Only instance and sequence tracks need their keyframes read. For other types store stays
        // null, which ends the keyframe loop at once, and the walk goes on to the sub-tracks.
        SequenceKeyframeStore* store = instances || nested ? const_cast<SequenceTrack*>(t)->ResolveKeyframeStore() : nullptr;
        for (int32_t k = 0; store && k < store->GetCount(); ++k) {
            const KeyframeChannelMap& map = store->At(k)->Channels();
            const auto* entries = map.Entries();
            for (int32_t slot = 0; entries && slot < map.Capacity(); ++slot) {
                // The channel map is read slot by slot, so slots without an entry have to be
                // skipped.
                if (entries[slot].hash <= 0 || !entries[slot].value) continue;
                const int32_t index = static_cast<const SequenceIndexKeyframeData*>(entries[slot].value)->index;
                // The linear search keeps the list free of duplicates and in first-met order. An
                // index of -1 means no object was chosen.
                if (instances && index != -1 && std::find(out->begin(), out->end(), index) == out->end())
                    out->push_back(index);
                const Sequence* inner = nested ? Sequence_Get(index) : nullptr;
                // If A nests B and B nests A, the walk holds {A, B} when it meets A again and
                // skips it, which ends the recursion. Because the entry is popped afterwards, a
                // sequence used by two sibling tracks is walked twice; the duplicate check above
                // absorbs the repeats.
                if (!inner || std::find(entered.begin(), entered.end(), inner) != entered.end()) continue;
                entered.push_back(inner);
                Collect(inner->firstTrack, out, entered);
                entered.pop_back();
            }
        }
        Collect(t->firstSubTrack, out, entered);
    }
}

}  // namespace

// Appends to the list without clearing it, and objects already in it are not added again. The
// sequence must not be null. It starts the chain itself, so a track that nests the root does not
// enter it a second time.
void Sequence_CollectObjects(const Sequence* sequence, std::vector<int32_t>* out)
{
    std::vector<const Sequence*> entered{sequence};
    Collect(sequence->firstTrack, out, entered);
}

void SequenceBuiltins_Install() { Builtins_AddRegistrar(BUILTINS_RESOURCE, RegisterFunctions); }
