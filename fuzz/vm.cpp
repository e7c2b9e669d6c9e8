// Instruction streams through preparation, the bytecode check and the
// interpreter: damaged code must be refused or fail with a script error,
// never misbehave. The first byte picks the mode: bit 0 runs with errors
// suppressed, bit 1 builds the code from a menu of plausible instructions
// (so that it gets past the check; it may give an operand to instructions
// that take none), bit 2 (without bit 1) reads the bytes
// as runs of one word (a 2-byte count, then the word), so that a short
// input can make long code; otherwise the bytes are the code as they are.
// The menu also reaches variables through every scope code (instances of a
// small world, structs on the stack, arguments, statics), call.v, with
// blocks and try blocks with their throws, unhooks and finishes, and
// (choice bytes 248 and up) typed constants under operations that declare
// other types.
// Each input runs without the register form, with it, and without it again:
// when the two runs without it agree (the code does not depend on what an
// earlier run left in the world), the run with it must give the same
// result and error. A full collection follows each run, so that a run that
// reaches what an earlier one left unrooted reaches freed objects.
// A first byte of 0xF0 or more runs one of the instruction-form variants
// of the bench programs (bench/vm_forms.h) instead, a few iterations long:
// the next bytes pick the program, the variant and the iteration counts.
// A first byte from 0xE0 to 0xEF runs a program of several scripts that
// tools/harness/ProgramGenerator writes from the rest: calls and returns,
// locals that turn into objects, variables of self that move, loops that
// pump the messages, exceptions across frames, instances made (their Create
// event runs the program's initialiser) and destroyed (each run starts from
// the same five instances, those it made gone).
// Seeds: fuzz/corpus/vm.
#include "harness/ProgramGenerator.h"
#include "harness/VMHarness.h"
#include "../bench/vm_forms.h"

#include "core/Error.h"
#include "core/GCObjects.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "vm/BuiltinVariables.h"
#include "vm/ObjectBuiltins.h"
#include "world/Instance.h"
#include "os/MessagePump.h"
#include "stdlib/ArrayBuiltins.h"
#include "vm/CallStack.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Instruction.h"
#include "vm/Interpreter.h"
#include "vm/RegisterForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace vm;

namespace {

// Ends code that loops for too long: thrown from the message pump.
struct Enough {};
int g_pumps = 0;
// The pumps a run may pass: a generated program's loops pump on purpose.
constexpr int kPumpsOfRawCode = 4;
constexpr int kPumpsOfPrograms = 64;
int g_pumpLimit = kPumpsOfRawCode;
bool g_freshWorld = false;  // a generated program: each run starts from the five instances
VMHarness* g_vm = nullptr;

void Sum(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) {
        if (RValue_GetKind(&args[i]) == RV_NUMBER) sum += args[i].real;
    }
    result = MakeReal(sum);
}

// Runs the fuzzed script again from native code: nested contexts. Code
// that calls it twice would double its work at every level, so the runs
// per input are counted.
int g_nestedRuns = 0;
void RunAgain(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    CCodeObject* code = g_vm ? g_vm->Script(0) : nullptr;
    if (code && ++g_nestedRuns < 64) Code_Run(self, other, code, &result);
}

// A pump in a generated program adds 1 to every number among the variables
// of its self, as handling the messages may change a game's variables: a
// pump at another branch (a loop's counter, say, read before the pump
// rather than after it) shows in the result.
void BumpSelfNumbers()
{
    CInstance* self = Instance_FindById(100001);
    CScriptObject* object = self ? InstanceAsObject(self) : nullptr;
    if (!object || !object->m_variables) return;
    object->m_variables->ForEachCell([](RValue* cell) {
        if (RValue_GetKind(cell) == RV_NUMBER) cell->real += 1;
    });
}

// Ids of the intrinsics the menu calls.
struct Intrinsics {
    int32_t tryHook, tryUnhook, throwValue, finishCatch, finishFinally, newObject;
} g_ids;

void StringLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const bool text = argc == 1 && RValue_GetKind(&args[0]) == RV_STRING && args[0].str && args[0].str->text;
    result = MakeReal(text ? static_cast<double>(strlen(args[0].str->text)) : -1);
}

// The instance built-ins the generated programs call, on the world's own
// creation and destruction (the game's registrar brings much else: files,
// sleeps, room changes).
void CreateDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const auto number = [&](int32_t i) { return i < argc && RValue_GetKind(&args[i]) == RV_NUMBER ? args[i].real : 0.0; };
    CInstance* made = Instance_CreateDepth(static_cast<int32_t>(number(3)) & 1, static_cast<float>(number(0)),
                                           static_cast<float>(number(1)), static_cast<int32_t>(number(2)), nullptr);
    // A generated program's initialiser is the new instance's Create event:
    // code of its own runs before the caller goes on.
    if (made && g_freshWorld) {
        RValue ignored = MakeUndefined();
        Code_Run(made, made, g_vm->Script(0), &ignored);
        RValue_Free(&ignored);
    }
    result = MakeReal(made ? made->m_id : -4);
}

void Destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CInstance* gone = argc == 1 && RValue_GetKind(&args[0]) == RV_NUMBER ? Instance_FindById(static_cast<int32_t>(args[0].real)) : nullptr;
    if (gone) Instance_Destroy(gone);
    result = MakeReal(gone ? 1 : 0);
}

int32_t IdOf(const char* name)
{
    int32_t id = 0;
    Function_Find(name, &id);
    return id;
}

// The ids the world hands out next come after the five's: an instance a
// program makes never takes the id of one of them.
void MakeInstances()
{
    for (int32_t i = 0; i < 5; ++i) Instance_Create(0, 0, 100001 + i, i < 3 ? 0 : 1);
    g_World.lastInstanceId = std::max(g_World.lastInstanceId, 100005);
}

// Object 0 with three instances, object 1 (a child of 0) with two.
void MakeWorld()
{
    GC_CreateRootHolder();  // instances, shared prototypes and the global object stay rooted through collections
    static CObjectType objects[2];
    for (int32_t i = 0; i < 2; ++i) {
        objects[i].m_name = i == 0 ? "obj_a" : "obj_b";
        objects[i].m_index = i;
        objects[i].m_parentIndex = i - 1;
        Object_Add(&objects[i]);
    }
    MakeInstances();
    World_InstallHooks();
    CScriptObject* global = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Object_SetGlobal(global);
    GC_AddRoot(global);
}

VMHarness& Harness()
{
    if (!g_vm) {
        Function_Add("t_sum", Sum, -1);         // id 0
        Function_Add("t_run_again", RunAgain, 0);  // id 1
        Function_Add("string_length", StringLength, 1);
        InitIntrinsicFunctions([](const char* name, TRoutine handler, int32_t argc) { Function_Add(name, handler, argc); });
        StructBuiltins_Register();
        MethodBuiltins_Register();
        Function_Add("instance_create_depth", CreateDepth, 4);
        Function_Add("instance_destroy", Destroy, 1);
        InitArrayFunctions();          // array_length
        CallStack_RegisterFunctions();  // debug_get_callstack
        g_ids = {IdOf("@@try_hook@@"), IdOf("@@try_unhook@@"), IdOf("@@throw@@"),
                 IdOf("@@finish_catch@@"), IdOf("@@finish_finally@@"), IdOf("@@NewObject@@")};
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        g_vm = new VMHarness();
        MakeWorld();
        g_vm->Asm().Intern(0, "a");
        g_vm->Asm().Intern(0, "bc");
        g_VMStackLimit = 1 << 18;
        os::MessagePump_Set([] {
            if (++g_pumps > g_pumpLimit) throw Enough{};  // long loops end here
            if (g_freshWorld) BumpSelfNumbers();
        });
    }
    return *g_vm;
}

void Put(std::vector<uint8_t>& code, uint32_t word)
{
    const size_t at = code.size();
    code.resize(at + 4);
    memcpy(&code[at], &word, 4);
}

void Put64(std::vector<uint8_t>& code, uint64_t value)
{
    Put(code, static_cast<uint32_t>(value));
    Put(code, static_cast<uint32_t>(value >> 32));
}

uint32_t LocalRef(uint8_t q) { return kVarScopeImmediate | kVarNoIndex | (kUserVariableBase + q % 4); }

// Scope codes a variable access may name: every negative code, object
// indices 0-2 and (with bit 30) instance ids 100000-100006.
constexpr int16_t kScopes[] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -13, -14, -15, -16, 0, 1, 2};

void PushIntValue(std::vector<uint8_t>& code, int16_t value)
{
    Put(code, 0x840F0000u | static_cast<uint16_t>(value));  // push.i.e
    Put(code, 0x07520000u);                                 // conv.i.v
}

void Call(std::vector<uint8_t>& code, int32_t id, int32_t argc)
{
    Put(code, 0xD9020000u | static_cast<uint32_t>(argc));
    Put(code, static_cast<uint32_t>(id));
}

// Variable accesses, call.v, with and try blocks: one choice from the
// input's bytes; false when the choice is not one of them.
bool GenerateScoped(std::vector<uint8_t>& code, uint8_t choice, uint16_t p, uint8_t q)
{
    const int16_t scope = kScopes[p % (sizeof kScopes / sizeof kScopes[0])];
    const bool instance = (p & 0x100) != 0;
    const uint32_t ref = kVarScopeImmediate | (q & 1 ? 0 : kVarNoIndex) | (instance ? kVarScopeInstance : 0) |
                         ((q & 2) ? kVarModifier : 0) | static_cast<uint32_t>(kUserVariableBase + (q >> 2) % 4);
    const int32_t jump = static_cast<int8_t>(q) % 12;
    const int32_t target = static_cast<int32_t>(code.size()) + 4 * (static_cast<int8_t>(q) % 16);
    switch (choice) {
    case 32: Put(code, 0xC0050000u | static_cast<uint16_t>(instance ? p % 7 : scope)); Put(code, ref); break;  // push.v
    case 33: Put(code, 0x45550000u | static_cast<uint16_t>(instance ? p % 7 : scope)); Put(code, ref); break;  // pop.v.v
    case 34: Put(code, 0x80050000u); break;                                      // pushv
    case 35: Put(code, 0x05550000u); break;                                      // popv.v.v
    case 36: Put(code, 0x99050000u | (q % 3)); break;                            // call.v
    case 37: Put(code, Instr_MakeBranch(kOpPushEnv, jump)); break;               // pushenv
    case 38: Put(code, Instr_MakeBranch(kOpPopEnv, jump)); break;                // popenv
    case 39: Put(code, 0xBBF00000u); break;                                      // popenv, leaving early
    case 40: PushIntValue(code, static_cast<int16_t>(scope)); Put(code, Instr_MakeBranch(kOpPushEnv, jump)); break;
    case 41:  // try hook with a catch or finally target near here
        PushIntValue(code, q & 1 ? -1 : static_cast<int16_t>(target));
        PushIntValue(code, q & 1 ? static_cast<int16_t>(target) : -1);
        Call(code, g_ids.tryHook, 2);
        break;
    case 42: Call(code, g_ids.tryUnhook, 0); break;
    case 43: Call(code, g_ids.throwValue, 1); break;
    case 44: Call(code, q & 1 ? g_ids.finishCatch : g_ids.finishFinally, 0); break;
    case 45: Call(code, g_ids.newObject, q % 3); break;                         // a struct on the stack
    case 46: Put(code, 0xC0050000u | static_cast<uint16_t>(-9)); Put(code, ref); break;  // push.v through a stack target
    case 47: Put(code, 0xC0020000u); Put(code, 100001u + q % 7); break;          // push.i an instance id
    default: return false;
    }
    return true;
}

// Choice bytes from here up pick from the typed menu below.
constexpr uint8_t kTypedChoices = 248;

// Typed items and the typed forms of operations, so that a constant is
// met by an operation declaring another type of the same or another size
// (push.l of a double's bits under add.d.v, push.i of a float's bits under
// add.f.v, set.d.v over a variable, a double under add.v.l): the register
// form must read them as the handlers do.
constexpr uint8_t kStackTypes[] = {kTypeReal, kTypeFloat, kTypeInt32, kTypeInt64, kTypeBool, kTypeVariable};

uint8_t TypeOf(uint8_t bits) { return kStackTypes[bits % (sizeof kStackTypes / sizeof kStackTypes[0])]; }

void GenerateTyped(std::vector<uint8_t>& code, uint8_t choice, uint16_t p, uint8_t q)
{
    const double d = static_cast<int16_t>(p) / 4.0;
    const float f = static_cast<float>(d);
    uint32_t floatBits;
    memcpy(&floatBits, &f, 4);
    uint64_t doubleBits;
    memcpy(&doubleBits, &d, 8);
    const uint32_t types = static_cast<uint32_t>(TypeOf(q >> 4)) << 20 | static_cast<uint32_t>(TypeOf(q)) << 16;
    constexpr uint8_t kArithmetic[] = {0x0C, 0x0D, 0x08, 0x09};  // add, sub, mul, div
    switch (choice % 8) {
    case 0: Put(code, 0xC0030000u); Put64(code, doubleBits); break;                // push.l with a double's bits
    case 1: Put(code, 0xC0020000u); Put(code, floatBits); break;                   // push.i with a float's bits
    case 2: Put(code, 0xC0000000u); Put64(code, doubleBits); break;                // push.d
    case 3: Put(code, 0xC0030000u); Put64(code, static_cast<uint64_t>(static_cast<int16_t>(p))); break;  // push.l
    case 4: Put(code, static_cast<uint32_t>(kArithmetic[p % 4]) << 24 | types); break;
    case 5: Put(code, 0x15000000u | types | ((p % 6 + 1) << 8)); break;            // set.T1.T2
    case 6: Put(code, 0x07000000u | types); break;                                 // conv.T1.T2
    default: Put(code, 0x9C000000u | (types & 0xF0000u)); break;                   // ret.T
    }
}

// One instruction from four input bytes: a choice and its parameters.
void GenerateOne(std::vector<uint8_t>& code, const uint8_t* in)
{
    const uint8_t q = in[3];
    const uint16_t p = static_cast<uint16_t>(in[1] | in[2] << 8);
    const int32_t jump = static_cast<int8_t>(q) % 12;
    if (in[0] >= kTypedChoices) return GenerateTyped(code, in[0], p, q);
    if (GenerateScoped(code, in[0] % 48, p, q)) return;
    switch (in[0] % 32) {
    case 0: Put(code, 0x840F0000u | p); break;                          // push.i.e
    case 1: Put(code, 0x07520000u); break;                              // conv.i.v
    case 2: Put(code, 0x07250000u); break;                              // conv.v.i
    case 3: Put(code, 0x07450000u); break;                              // conv.v.b
    case 4: Put(code, 0x0C550000u); break;                              // add.v.v
    case 5: Put(code, 0x0D550000u); break;                              // sub.v.v
    case 6: Put(code, 0x08550000u); break;                              // mul.v.v
    case 7: Put(code, 0x15550000u | ((q % 6 + 1) << 8)); break;         // set.v.v
    case 8: Put(code, Instr_MakeBranch(kOpB, jump)); break;
    case 9: Put(code, Instr_MakeBranch(kOpBt, jump)); break;
    case 10: Put(code, Instr_MakeBranch(kOpBf, jump)); break;
    case 11: Put(code, 0x4555FFF9u); Put(code, LocalRef(q)); break;     // pop.v.v local
    case 12: Put(code, 0xC105FFF9u); Put(code, LocalRef(q)); break;     // push.l.v
    case 13: Put(code, 0x86050000u | (q % 3)); break;                   // dup.v
    case 14: Put(code, 0x9E050000u); break;                             // popz.v
    case 15: Put(code, 0x9E020000u); break;                             // popz.i
    case 16: Put(code, 0xD9020000u | (q % 3)); Put(code, 0); break;     // call t_sum
    case 17: Put(code, 0xD9020000u | (q % 3)); Put(code, kScriptIdBase); break;  // call itself
    case 18: Put(code, 0x9C050000u); break;                             // ret.v
    case 19: Put(code, 0x9D020000u); break;                             // exit.i
    case 20: Put(code, 0xC0000000u); Put64(code, static_cast<uint64_t>(p) << 48); break;  // push.d
    case 21: Put(code, 0xC0060000u); Put(code, q % 3); break;           // push.s
    case 22: Put(code, 0x86058000u | ((q & 3u) << 11) | ((q >> 2) & 3u)); break;  // dup swap
    case 23: Put(code, 0x455F0000u | ((q % 3) * 4)); break;             // pop.e.v move
    case 24: Put(code, 0xFFFF0000u | static_cast<uint16_t>(-(q % 13))); break;  // extended
    case 25: Put(code, 0x11550000u); break;                             // neg.v.v
    case 26: Put(code, 0x07560000u); break;                             // conv.s.v
    case 27: Put(code, 0x0C660000u); break;                             // add.s.s
    case 28: Put(code, 0x4522FFF9u); Put(code, LocalRef(q)); break;     // pop.i.i local
    case 29: Put(code, 0xD9020000u | (q % 3 + 1)); Put(code, kScriptByArgumentId); break;
    case 30: Put(code, 0xD9020000u); Put(code, 1); break;               // call t_run_again
    default: Put(code, static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(p) << 8 | q); break;  // raw
    }
}

// A choice byte of 192 or more (below the typed menu) also sets the operand
// bit of a one-word instruction: the check then takes the next word as its operand.
void Generate(std::vector<uint8_t>& code, const uint8_t* in)
{
    const size_t at = code.size();
    GenerateOne(code, in);
    if (in[0] >= 192 && in[0] < kTypedChoices && code.size() == at + 4) code[at + 3] |= kOpHasOperand;
}

// Runs of words: the count (2 bytes) and the word (4), little-endian.
void Expand(std::vector<uint8_t>& code, const uint8_t* in, size_t size)
{
    constexpr size_t kMostWords = size_t{1} << 19;
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const size_t count = std::min<size_t>(in[at] | in[at + 1] << 8, kMostWords - code.size() / 4);
        uint32_t word;
        memcpy(&word, in + at + 2, 4);
        for (size_t i = 0; i < count; ++i) Put(code, word);
    }
}

// What a run gave: its error, or its value's kind and contents.
std::string Describe(const VMRun& run)
{
    if (!run.error.empty()) return "error " + run.error;
    const RValue& v = run.value;
    char text[64];
    snprintf(text, sizeof text, "kind %u ", RValue_GetKind(&v));
    switch (RValue_GetKind(&v)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        snprintf(text + strlen(text), sizeof text - strlen(text), "%016llx", static_cast<unsigned long long>(v.i64));
        return text;
    case RV_STRING:
        return text + std::string(v.str && v.str->text ? v.str->text : "<null>");
    default:
        return text;
    }
}

// The program of a bench variant, its scripts before it; returns its index.
int32_t AddFormVariant(VMHarness& vm, const uint8_t* data, size_t size)
{
    uint8_t in[8] = {};
    memcpy(in, data, std::min(size, sizeof in));
    const auto& algorithms = vmforms::Algorithms();
    const vmforms::Algorithm& algorithm = algorithms[in[1] % algorithms.size()];
    vmforms::Sizes sizes = vmforms::SmallSizes();
    sizes.fib = in[4] % 12;
    sizes.loop = sizes.strings = sizes.fields = sizes.calls = in[5];
    sizes.array = in[6] % 64 + 1;
    sizes.rounds = in[7] % 3;
    const vmforms::Writer writer(vmforms::FormOf(in[2] | in[3] << 8), "");
    int32_t index = -1;
    for (const vmforms::Script& script : algorithm.write(writer, sizes)) {
        if (!vm.AddScript(script.name, script.text, script.argc)) __builtin_trap();  // the generator writes only valid code
        ++index;
    }
    return index;
}

CInstance* g_self = nullptr;
int32_t g_entry = 0;

void CollectMade(CInstance* instance, void* made)
{
    if (instance->m_id > 100005) static_cast<std::vector<CInstance*>*>(made)->push_back(instance);
}

// The instances a run made go, and the dead ones leave the lists (a game's
// frame end sweeps them); the five keep their variables, which each
// program sets first.
void ResetWorld()
{
    std::vector<CInstance*> made;
    Instance_ForEachInTableOf(0, CollectMade, &made);
    for (CInstance* instance : made) Instance_Destroy(instance);
    Room_SweepDeadInstances(false);
}

std::string RunOnce(VMHarness& vm, bool quiet, bool registers)
{
    if (g_freshWorld) {
        ResetWorld();
        // A program may destroy one of the five, self among them: a later
        // run has no self to run with (the collection freed it).
        g_self = Instance_FindById(100001);
        if (!g_self) return "self destroyed";
    }
    RegisterForm_SetEnabled(registers);
    g_pumps = 0;
    g_nestedRuns = 0;
    g_VMBranchCount = 0;
    std::string what = "stopped";
    try {
        if (quiet) {
            ErrorQuietScope silence;
            what = Describe(vm.RunCode(vm.Script(g_entry), {}, g_self));
        } else {
            what = Describe(vm.RunCode(vm.Script(g_entry), {}, g_self));
        }
    } catch (const Enough&) {
    }
    if (g_pCurrentExec) __builtin_trap();  // a context outlived its run
    g_CurrentArgs = nullptr;
    g_CurrentArgCount = 0;
    // What the run left unrooted goes before the next run of the input, as
    // it would at a game's frame end: a later run that still reached it
    // shows at once.
    GC_CollectAll();
    return what;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    VMHarness& vm = Harness();
    std::vector<uint8_t> code;
    g_entry = 0;
    g_self = nullptr;
    g_freshWorld = false;
    g_pumpLimit = kPumpsOfRawCode;
    if (data[0] >= 0xE0 && data[0] < 0xF0) {
        for (const vmgen::Script& script : vmgen::Generate(data + 1, size - 1, vmgen::Options{kScriptIdBase, "", false}).scripts) {
            if (getenv("VMGEN_PRINT")) fprintf(stderr, "== %s %d\n%s", script.name.c_str(), script.argc, script.text.c_str());
            if (!vm.AddScript(script.name, script.text, script.argc)) {
                fprintf(stderr, "%s\n%s\n", vm.Error().c_str(), script.text.c_str());
                __builtin_trap();  // the generator writes only valid code
            }
            ++g_entry;
        }
        --g_entry;
        g_self = Instance_FindById(100001);
        g_freshWorld = true;
        g_pumpLimit = kPumpsOfPrograms;
    } else if (data[0] >= 0xF0) {
        g_entry = AddFormVariant(vm, data, size);
        g_self = Instance_FindById(100001);  // the variants' self variables are an instance's
    } else if (data[0] & 2) {
        for (size_t at = 1; at + 4 <= size; at += 4) Generate(code, data + at);
    } else if (data[0] & 4) {
        Expand(code, data + 1, size - 1);
    } else {
        code.assign(data + 1, data + size);
    }
    if (data[0] < 0xE0) vm.AddScriptBytes("fuzz", code);
    const bool quiet = data[0] & 1;
    const std::string plain = RunOnce(vm, quiet, false);
    const std::string registers = RunOnce(vm, quiet, true);
    if (getenv("VMGEN_PRINT")) fprintf(stderr, "result: %s\n", plain.c_str());
    if (registers != plain && RunOnce(vm, quiet, false) == plain) {
        fprintf(stderr, "register form: %s\nstack instructions: %s\n", registers.c_str(), plain.c_str());
        __builtin_trap();
    }
    RegisterForm_SetEnabled(true);
    if (g_freshWorld) ResetWorld();  // what the program made goes with it
    vm.Clear();
    GC_CollectAll();  // what a run left behind (error objects, structs) does not pile up across inputs
    return 0;
}
