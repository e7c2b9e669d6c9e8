// The animcurve_* built-ins: create, find, test, destroy and evaluate
// curves, and make channels and points. Every result starts as -1.
#include "sequences/AnimCurve.h"

#include "core/Error.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <cstring>

namespace {

// A wrong argument count raises the message; false then.
bool Count(int32_t argc, int32_t wanted, const char* message)
{
    if (argc == wanted) return true;
    // The message is passed as an argument rather than as the format, so a percent sign in it
    // would stay plain text.
    Error_Raise("%s", message);
    return false;
}

void F_AnimCurveCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The global list roots the new curve, so it lives on after the script drops its last
    // reference, until animcurve_destroy or the end of the game.
    RValue_SetObject(&result, AnimCurve_Create());
}

void F_AnimCurveDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!Count(argc, 1, "animcurve_destroy() - requires a curve ID or object")) return;
    AnimationCurve* curve = AnimCurve_FromArgument(args, 0);
    if (!curve) return Error_Raise("animcurve_destroy() - specified curve not valid");
    // The flag is set by the ACRV loader for each entry that has a record, so only curves made at
    // run time get past this point.
    if (curve->fromGameData) return Error_Raise("animcurve_destroy() - can't delete a curve created in the IDE");
    // Only the listing and the root go. A script that still holds the struct can go on using it,
    // and the result stays -1 on success as well.
    AnimCurve_Remove(curve);
}

void F_AnimCurveExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!Count(argc, 1, "animcurve_exists() - requires an animcurve ID or struct")) return;
    int32_t index = -1;
    switch (RValue_GetKind(&args[0])) {
    case RV_OBJECT: {
        const auto* curve = static_cast<AnimationCurve*>(SequenceObject_FromValue(&args[0], OBJECT_KIND_ANIMCURVE));
        // A struct can outlive its listing, and its old slot may since have been given away. If a
        // curve from slot 3 was destroyed and a new one took the slot, the pointers differ and the
        // old struct counts as not existing.
        index = curve && AnimCurve_Get(curve->index) == curve ? curve->index : -1;
        break;
    }
    // Undefined keeps the index at -1 and answers 0 instead of going through the number
    // conversion.
    case RV_UNDEFINED: break;
    case RV_REF:
        // A reference to another kind of asset also leaves -1, so its index is not mistaken for a
        // curve slot.
        if (RefKind_CodeOf(args[0].i64) == REFKIND_ANIMCURVE) index = RefKind_IndexOf(args[0].i64);
        break;
    default: index = QZGI32(args, 0);
    }
    RValue_SetReal(&result, AnimCurve_Get(index) ? 1 : 0);
}

void F_AnimCurveGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!Count(argc, 1, "animcurve_get() - requires a curve ID")) return;
    AnimationCurve* curve = AnimCurve_FromArgument(args, 0);
    if (!curve) return Error_Raise("animcurve_get() - specified curve not valid");
    RValue_SetObject(&result, curve);
}

// The curve of animcurve_get_channel's first argument: a struct of
// another class raises; an index names a slot, quietly.
AnimationCurve* ChannelCurve(const RValue* arg)
{
    if (RValue_GetKind(arg) != RV_OBJECT) return AnimCurve_Get(QZGI32(arg, 0));
    auto* curve = static_cast<AnimationCurve*>(SequenceObject_FromValue(arg, OBJECT_KIND_ANIMCURVE));
    if (!curve) Error_Raise("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    return curve;
}

void F_AnimCurveGetChannel(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!Count(argc, 2, "animcurve_get_channel() - wrong number of arguments")) return;
    AnimationCurve* curve = ChannelCurve(&args[0]);
    // Null arrives in two ways, after a raised message for a wrong struct or silently for an empty
    // slot. Either way the result is still -1.
    if (!curve) return;
    int32_t index;
    if (RValue_GetKind(&args[1]) == RV_STRING) {
        index = curve->ChannelIndex(QZGS(args, 1));
        // An unknown name is an ordinary answer of -1, unlike a bad index below, which raises.
        if (index < 0) return;
    } else {
        index = QZGI32(args, 1);
        // The range is tested while the index is still signed, before the cast to size_t. With
        // three channels 0 to 2 pass, and -1 and 3 raise.
        if (index < 0 || index >= static_cast<int32_t>(curve->channels.size()))
            return Error_Raise("animcurve_get_channel() - specified channel index out of range");
    }
    AnimationCurveChannel* channel = curve->channels[static_cast<size_t>(index)];
    if (!channel) return Error_Raise("animcurve_get_channel() - specified channel is invalid");
    RValue_SetObject(&result, channel);
}

void F_AnimCurveGetChannelIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!Count(argc, 2, "animcurve_get_channel_index() - wrong number of arguments")) return;
    AnimationCurve* curve = AnimCurve_FromArgument(args, 0);
    if (!curve) return Error_Raise("animcurve_get() - specified curve not valid");
    if (RValue_GetKind(&args[1]) != RV_STRING)
        return Error_Raise("animcurve_get_channel() - second parameter must be channel name");
    RValue_SetReal(&result, curve->ChannelIndex(QZGS(args, 1)));
}

// Works on the channel struct alone, so the channel need not belong to a curve. The first call
// after an edit pays for the sampling and later ones read the cache.
void F_AnimCurveChannelEvaluate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, -1);
    if (!Count(argc, 2, "animcurve_channel_evaluate() - wrong number of arguments")) return;
    auto* channel =
        static_cast<AnimationCurveChannel*>(SequenceObject_FromValue(&args[0], OBJECT_KIND_ANIMCURVE_CHANNEL));
    if (!channel) return Error_Raise("animcurve_channel_evaluate() - first parameter is not valid animation curve channel");
    RValue_SetReal(&result, channel->Evaluate(QZGR(args, 1)));
}

void F_AnimCurveChannelNew(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Unlike a curve, a new channel goes into no list. It lasts only as long as something refers
    // to it, such as a script variable or a curve's channels.
    RValue_SetObject(&result, new AnimationCurveChannel());
}

void F_AnimCurvePointNew(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // All fields start at 0, the bezier handles included, and scripts can only fill in posx and
    // value.
    RValue_SetObject(&result, new CurvePoint());
}

}  // namespace

// The last number is the argument count. It repeats the count that the functions with arguments
// test for themselves, so the two have to be changed together.
void AnimCurve_RegisterFunctions()
{
    Function_Add("animcurve_create", F_AnimCurveCreate, 0);
    Function_Add("animcurve_destroy", F_AnimCurveDestroy, 1);
    Function_Add("animcurve_exists", F_AnimCurveExists, 1);
    Function_Add("animcurve_get", F_AnimCurveGet, 1);
    Function_Add("animcurve_get_channel", F_AnimCurveGetChannel, 2);
    Function_Add("animcurve_get_channel_index", F_AnimCurveGetChannelIndex, 2);
    Function_Add("animcurve_channel_evaluate", F_AnimCurveChannelEvaluate, 2);
    Function_Add("animcurve_channel_new", F_AnimCurveChannelNew, 0);
    Function_Add("animcurve_point_new", F_AnimCurvePointNew, 0);
}
