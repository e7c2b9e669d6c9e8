/*
 * Calls a native entry whose signature is known only at run time, by choosing among function types
 * instantiated at compile time. The two public functions fix the result type and Dispatch goes by
 * the count: up to four arguments are typed one by one from their kinds, five to sixteen go as
 * doubles without a look at the kinds.
 */
#include "platform/ExternalCall.h"

#include <cstddef>
#include <utility>

namespace {

template <class R, class... A>
R Invoke(void* entry, A... args)
{
    // The cast must name the export's exact types, since reals and pointers may travel in
    // different registers.
    return reinterpret_cast<R (*)(A...)>(entry)(args...);
}

// Picks each argument's type from its kind, one position at a time: every
// mix of reals and texts up to four arguments gets its own typed call.
template <class R, int N, class... Done>
R Mixed(void* entry, const int32_t* kinds, const ExternalSlot* slots, Done... done)
{
    constexpr int i = static_cast<int>(sizeof...(Done));
    if constexpr (i == N) {
        return Invoke<R>(entry, done...);
    } else {
        // With kinds {1, 0} the pack grows to a text, then to a text and a double; i is then 2,
        // equal to N, and the call is made.
        if (kinds[i] == 1) return Mixed<R, N>(entry, kinds, slots, done..., slots[i].text);
        return Mixed<R, N>(entry, kinds, slots, done..., slots[i].real);
    }
}

template <size_t>
using Real = double;

template <class R, size_t... I>
R Reals(void* entry, const ExternalSlot* slots, std::index_sequence<I...>)
{
    return Invoke<R, Real<I>...>(entry, slots[I].real...);
}

template <class R, size_t... N>
R RealsTable(void* entry, int32_t argc, const ExternalSlot* slots, std::index_sequence<N...>)
{
    using Call = R (*)(void*, const ExternalSlot*);
    // One entry per count: N runs from 0 to 11 and gives 5 to 16 doubles, so argc 7 takes
    // kCalls[2].
    static constexpr Call kCalls[] = {[](void* e, const ExternalSlot* s) {
        return Reals<R>(e, s, std::make_index_sequence<N + 5>());
    }...};
    return kCalls[argc - 5](entry, slots);
}

template <class R>
R Dispatch(void* entry, int32_t argc, const int32_t* kinds, const ExternalSlot* slots)
{
    switch (argc) {
    case 0: return Mixed<R, 0>(entry, kinds, slots);
    case 1: return Mixed<R, 1>(entry, kinds, slots);
    case 2: return Mixed<R, 2>(entry, kinds, slots);
    case 3: return Mixed<R, 3>(entry, kinds, slots);
    case 4: return Mixed<R, 4>(entry, kinds, slots);
    default: return RealsTable<R>(entry, argc, slots, std::make_index_sequence<12>());
    }
}

}  // namespace

double ExternalCall_Real(void* entry, int32_t argc, const int32_t* argKinds, const ExternalSlot* slots)
{
    return Dispatch<double>(entry, argc, argKinds, slots);
}

const char* ExternalCall_Text(void* entry, int32_t argc, const int32_t* argKinds, const ExternalSlot* slots)
{
    return Dispatch<const char*>(entry, argc, argKinds, slots);
}
