// Member-wise view of a hook record (an aggregate of plain members): how
// many members it has, each member's name and whether it is filled. Lets
// the wiring test walk every record without a hand-kept member list.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace hook_reflect {

// The largest record Apply has a branch for. Raising it means adding a branch to Apply for each
// new count as well, since MemberCount would otherwise return sizes that no branch handles.
inline constexpr std::size_t kMaxMembers = 64;

struct Any {
    template <class T>
    operator T&() const&&;
    // An rvalue reference cannot bind to the lvalue that the conversion above yields, so this
    // second form covers the targets that need an rvalue.
    template <class T>
    operator T&&() const&&;
};

// Tells whether T can be brace-initialised from as many values as the sequence has indices. The
// sequence argument serves only to deduce I, and its numbers do not matter, just how many there
// are.
template <class T, std::size_t... I>
constexpr bool InitsWith(std::index_sequence<I...>)
{
    // Each index expands to one Any{}: indices 0, 1, 2 test T{Any{}, Any{}, Any{}}. The comma
    // expression ties the value to the pack, and the cast to void discards the index explicitly.
    // Because T is a template parameter, an initialisation that does not compile makes the
    // requires expression false instead of stopping the build.
    return requires { T{(static_cast<void>(I), Any{})...}; };
}

// The number of members: aggregate initialisation with one more value than
// members fails (members with default values may be left out).
template <class T, std::size_t N = 0>
constexpr std::size_t MemberCount()
{
    // Counts upwards from N = 0. For a record of three members, lists of one, two and three values
    // work, the list of four fails at N = 3, and 3 is returned. The search stops at the first
    // failure, so every shorter list must be valid too: a reference member in second place would
    // make a one-value list ill-formed and end the count at 0. The limit ends the recursion for
    // large records: one of 70 members returns 65, which Apply then rejects at compile time.
    if constexpr (N > kMaxMembers || !InitsWith<T>(std::make_index_sequence<N + 1>{})) return N;
    else return MemberCount<T, N + 1>();
}

// Calls f(members...) with references to every member of t, in order.
template <std::size_t N, class T, class F>
constexpr decltype(auto) Apply(T& t, F&& f)
{
    // A structured binding must name exactly as many parts as the record has, and the number of
    // names is fixed in the source, hence one branch per count. N is a template parameter, so the
    // branches not chosen are discarded without being instantiated, and their mismatched bindings
    // cause no error. Callers pass N explicitly, normally from MemberCount, while T and F are
    // deduced.
    if constexpr (N == 1) {
        // Binding by auto& makes the names refer to the members of t itself, with no copy. Writes
        // made by f therefore reach the caller's record, and addresses taken in f are those of the
        // real members. If t is const, the names are const too.
        auto& [m0] = t;
        // The decltype(auto) return type hands back exactly what f returns, whether a value, a
        // reference or nothing. MemberAddresses uses this to get its array out.
        return f(m0);
    }
    else if constexpr (N == 2) {
        // The names follow declaration order, and f receives them in that same order. MemberName
        // and ForEachMember depend on it, as they match a member to its name purely by position.
        // Each further branch keeps this pattern with one more name.
        auto& [m0,m1] = t;
        return f(m0,m1);
    }
    else if constexpr (N == 3) {
        auto& [m0,m1,m2] = t;
        return f(m0,m1,m2);
    }
    else if constexpr (N == 4) {
        auto& [m0,m1,m2,m3] = t;
        return f(m0,m1,m2,m3);
    }
    else if constexpr (N == 5) {
        auto& [m0,m1,m2,m3,m4] = t;
        return f(m0,m1,m2,m3,m4);
    }
    else if constexpr (N == 6) {
        auto& [m0,m1,m2,m3,m4,m5] = t;
        return f(m0,m1,m2,m3,m4,m5);
    }
    else if constexpr (N == 7) {
        auto& [m0,m1,m2,m3,m4,m5,m6] = t;
        return f(m0,m1,m2,m3,m4,m5,m6);
    }
    else if constexpr (N == 8) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7);
    }
    else if constexpr (N == 9) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8);
    }
    else if constexpr (N == 10) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9);
    }
    else if constexpr (N == 11) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10);
    }
    else if constexpr (N == 12) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11);
    }
    else if constexpr (N == 13) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12);
    }
    else if constexpr (N == 14) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13);
    }
    else if constexpr (N == 15) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14);
    }
    else if constexpr (N == 16) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15);
    }
    else if constexpr (N == 17) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16);
    }
    else if constexpr (N == 18) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17);
    }
    else if constexpr (N == 19) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18);
    }
    else if constexpr (N == 20) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19);
    }
    else if constexpr (N == 21) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20);
    }
    else if constexpr (N == 22) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21);
    }
    else if constexpr (N == 23) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22);
    }
    else if constexpr (N == 24) {
        // With 24 members the names run from m0 to m23: the last index is always one less than N.
        // A branch whose binding list and argument list differed would still compile if f accepts
        // a pack, but positions and names would no longer agree.
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23);
    }
    else if constexpr (N == 25) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24);
    }
    else if constexpr (N == 26) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25);
    }
    else if constexpr (N == 27) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26);
    }
    else if constexpr (N == 28) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27);
    }
    else if constexpr (N == 29) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28);
    }
    else if constexpr (N == 30) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29);
    }
    else if constexpr (N == 31) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30);
    }
    else if constexpr (N == 32) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31);
    }
    else if constexpr (N == 33) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32);
    }
    else if constexpr (N == 34) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33);
    }
    else if constexpr (N == 35) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34);
    }
    else if constexpr (N == 36) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35);
    }
    else if constexpr (N == 37) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36);
    }
    else if constexpr (N == 38) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37);
    }
    else if constexpr (N == 39) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38);
    }
    else if constexpr (N == 40) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39);
    }
    else if constexpr (N == 41) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40);
    }
    else if constexpr (N == 42) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41);
    }
    else if constexpr (N == 43) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42);
    }
    else if constexpr (N == 44) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43);
    }
    else if constexpr (N == 45) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44);
    }
    else if constexpr (N == 46) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45);
    }
    else if constexpr (N == 47) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46);
    }
    else if constexpr (N == 48) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47);
    }
    else if constexpr (N == 49) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48);
    }
    else if constexpr (N == 50) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49);
    }
    else if constexpr (N == 51) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50);
    }
    else if constexpr (N == 52) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51);
    }
    else if constexpr (N == 53) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52);
    }
    else if constexpr (N == 54) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53);
    }
    else if constexpr (N == 55) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54);
    }
    else if constexpr (N == 56) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55);
    }
    else if constexpr (N == 57) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56);
    }
    else if constexpr (N == 58) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57);
    }
    else if constexpr (N == 59) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58);
    }
    else if constexpr (N == 60) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59);
    }
    else if constexpr (N == 61) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59,m60] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59,m60);
    }
    else if constexpr (N == 62) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59,m60,m61] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59,m60,m61);
    }
    else if constexpr (N == 63) {
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59,m60,m61,m62] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59,m60,m61,m62);
    }
    else if constexpr (N == 64) {
        // The last branch, for N equal to kMaxMembers, binds m0 to m63. A new branch for 65
        // members belongs right after it, before the final else, together with a higher limit.
        auto& [m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59,m60,m61,m62,m63] = t;
        return f(m0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19,m20,m21,m22,m23,m24,m25,m26,m27,m28,m29,m30,m31,m32,m33,m34,m35,m36,m37,m38,m39,m40,m41,m42,m43,m44,m45,m46,m47,m48,m49,m50,m51,m52,m53,m54,m55,m56,m57,m58,m59,m60,m61,m62,m63);
    }
    else {
        // Reached for N = 0 and for counts above the limit. An empty record passes the assertion
        // and f is called without arguments. A count of 65, which MemberCount returns for anything
        // larger than the table, fails here with a readable message. The condition depends on N,
        // so it is checked only when this branch is instantiated.
        static_assert(N <= kMaxMembers, "hook record too large for the reflection table");
        return f();
    }
}

// Wraps the record so that the path to a member goes through a field with a known name. That field
// shows up in the compiler's spelling of the address and gives MemberName a fixed place to start
// its search.
template <class T>
struct Holder {
    // The name of this field is part of the parsing: MemberName looks for the text "value.", so
    // renaming the field requires changing that search as well.
    T value;
};
// Declared but not defined, so no record has to be constructed and T needs no usable constructor
// here. An object with static storage has an address that is a constant expression, even when only
// its declaration is visible, and this is all that is needed. Reading a member through it is not
// possible, since there is no object behind the declaration.
template <class T>
extern const Holder<T> g_fake;

// The address of every member of the never-defined object, once per type.
template <class T>
constexpr auto MemberAddresses()
{
    // The count is taken from the plain type T, while Apply deduces a const T from the const
    // object. The lambda's parameters must be references: parameters taken by value would yield
    // the addresses of short-lived copies, which are neither the members nor usable as constants.
    return Apply<MemberCount<T>()>(g_fake<T>.value, [](const auto&... m) {
        // Members have different types, so each address is converted to const void* to fit in one
        // array. The array has one element per member, in declaration order: three members give a
        // std::array of three pointers, and element 0 points to the first.
        return std::array<const void*, sizeof...(m)>{static_cast<const void*>(&m)...};
    });
}
template <class T>
inline constexpr auto kMemberAddresses = MemberAddresses<T>();

// Takes the address as a template argument because the compiler writes template arguments into the
// function's signature text, which is where the member name comes from. A pointer to a member
// inside an object is accepted as such an argument from C++20 on.
template <const void* P>
constexpr std::string_view RawName()
{
    // __PRETTY_FUNCTION__ is a GCC and Clang extension, and its exact wording is up to the
    // compiler. It names an array with static storage, so the returned view, and any part cut from
    // it, stays valid after the function returns.
    return __PRETTY_FUNCTION__;
}

// The compiler spells the address as "(& g_fake<T>.Holder<T>::value.T::name)":
// the name is what follows the last "::" before the closing parenthesis.
template <class T, std::size_t I>
constexpr std::string_view MemberName()
{
    // Declared constexpr, like the two positions below, so that the whole search runs at compile
    // time and no text is parsed when the test runs.
    constexpr std::string_view raw = RawName<kMemberAddresses<T>[I]>();
    // The search for the parenthesis starts at "value." because the signature has an earlier one
    // in RawName() itself. Starting from the beginning of the text would find that one and cut the
    // name in the wrong place.
    constexpr std::size_t end = raw.find(')', raw.find("value."));
    // Searching backwards from the closing parenthesis skips the qualifiers of namespaces and
    // enclosing types, however many there are, and stops at the last one. The 2 steps over the
    // "::" itself.
    constexpr std::size_t begin = raw.rfind("::", end) + 2;
    // For a record Hooks with a member onDraw, the text ends in "value.Hooks::onDraw)". end is the
    // position of the parenthesis, begin is the position of the o, and the result is "onDraw".
    return raw.substr(begin, end - begin);
}

// Calls f(name, member) for every member of the record, in order.
template <class T, class F>
void ForEachMember(T& record, F&& f)
{
    // A constant expression, as it serves both as the template argument of Apply and as the length
    // of the index sequence. Both must use the same count, or the two packs below would have
    // different lengths and fail to expand.
    constexpr std::size_t count = MemberCount<T>();
    // The outer lambda receives the members as non-const lvalue references when the record is not
    // const, so f can change them as well as inspect them. f is captured by reference and called
    // once per member, which is why it is not forwarded: a forwarded f could be moved from after
    // the first call.
    Apply<count>(record, [&](auto&... m) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (f(MemberName<T, I>(), m), ...);
        }(std::make_index_sequence<count>{});
    });
}

}  // namespace hook_reflect
