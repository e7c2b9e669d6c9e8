// Binding the functions a sequence names once the scripts are prepared: the
// event members, and each moment's "event" (its name is dropped after, so
// a second preparation binds nothing new).
#include "sequences/KeyframeStore.h"
#include "sequences/Sequence.h"

#include "core/GCOwnerStack.h"
#include "core/RValue.h"
#include "vm/FunctionTable.h"

namespace {

constexpr const char* kEventMembers[] = {"event_create",     "event_destroy",    "event_clean_up",
                                         "event_step",       "event_step_begin", "event_step_end",
                                         "event_async_system"};

// What method(undefined, function) gives; false when it gives no method.
bool UnboundMethod(int32_t function, RValue* out)
{
    int32_t id = -1;
    const FunctionEntry* method = Function_Find("method", &id) ? Function_GetEntry(id) : nullptr;
    if (!method) return false;
    RValue args[2];
    args[0].kind = RV_UNDEFINED;
    RValue_SetReal(&args[1], function);
    method->handler(*out, nullptr, nullptr, 2, args);
    return RValue_GetKind(out) == RV_OBJECT && out->obj;
}

void BindEvents(Sequence* s)
{
    for (const auto& [event, function] : s->eventFunctions) {
        RValue method{};
        if (event < 0 || event > 6 || !UnboundMethod(function, &method)) continue;
        s->AddRValue(kEventMembers[event], &method, 0);
        RValue_Free(&method);
    }
}

void BindMoments(Sequence* s)
{
    for (SequenceKeyframe* k : s->moments->Keyframes()) {
        SequenceKeyframeData* data = k->GetFirstChannel();
        if (!data || !data->functionName) continue;
        int32_t function = -1;
        RValue method{};
        if (Function_Find(data->functionName->c_str(), &function) && UnboundMethod(function, &method)) {
            data->AddRValue("event", &method, 0);
            GC_WriteBarrier(data, method.obj);
        }
        RValue_Free(&method);
        data->functionName.reset();
    }
}

}  // namespace

bool Sequence_PrepareAll()
{
    for (int32_t i = 0; i < Sequence_Count(); ++i) {
        Sequence* s = Sequence_Get(i);
        if (!s) continue;
        BindEvents(s);
        BindMoments(s);
    }
    return true;
}
