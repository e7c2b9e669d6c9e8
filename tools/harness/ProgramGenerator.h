// Writes small programs of several scripts from a fuzzer's bytes, in the
// assembler's text, for the differential run of the two interpreter loops.
//
// The programs combine what invalidates or renumbers a cell, a slot or a
// table the register loop keeps across operations: script calls and returns
// (a callee's first call and its inline repeats, callees with and without
// locals, recursion, calls of values and methods, calls from with blocks),
// locals that turn into an object (a string, array, struct or bool stored),
// each script with locals of its own names and count, variables of self
// below and above the self slots' bound, loops long enough to pump the
// messages, exceptions thrown in a callee and caught in its caller, callees
// that fail with a run-time error caught in a caller (the error's call stack
// and text folded), deep recursion, what only the frames say read mid-call
// (the call stack, argument_count, argument[i]), a call's result stored into
// a local, a variable of self or an array element, callees that add or
// remove variables of self or of a struct, instances created and destroyed
// in callees, int32 and int64 stores, and arrays kept in locals (shared
// between locals and written after, grown, nested, passed to a script that
// writes and returns them, held across calls, unwinding and a request for a
// collection). Struct members (in locals and in a variable of self) are read
// and written by the same operations again and again while members are added
// and removed between (a removed member's cell may go to another member),
// while the struct outgrows the room inside its map, and while other
// structs, of the same or other members in another order, copies and
// clones, pass through the same local; with blocks make a struct self.
//
// Whoever runs them registers the built-ins they call: variable_instance_set,
// variable_struct_remove, struct_remove, variable_struct_set, variable_clone,
// method, string_length, array_length, debug_get_callstack, gc_collect,
// instance_create_depth and instance_destroy.
//
// Every value a program computes ends in its result: each script folds what
// it reads into a hash it returns, and the entry folds in its callees'
// hashes and, at its end, every variable of self it named. So a read of the
// wrong cell changes the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vmgen {

struct Script {
    std::string name;
    int argc;
    std::string text;
    bool constructor = false;  // called by new: its self is the struct it makes
};

// The scripts in the order they must be added (callees first: a call names
// only scripts added before it); the entry, of no arguments, is the last.
struct Program {
    std::vector<Script> scripts;
};

struct Options {
    int32_t scriptIdBase = 100000;  // script i is the callable value scriptIdBase + i
    std::string callPrefix;         // before a script's name in calls (a game's are "vxl_Script_"...)
    bool constructors = false;      // some callees are constructors (the runner marks them so)
};

// Writes a program from the bytes (bytes past the end read as zero).
Program Generate(const uint8_t* data, size_t size, const Options& options);

}  // namespace vmgen
