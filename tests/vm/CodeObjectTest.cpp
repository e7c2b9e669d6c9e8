// Code objects, preparation and the stack pool.
#include "harness/VMHarness.h"

#include "core/MemoryManager.h"
#include "core/ScriptMethod.h"
#include "vm/CodeObject.h"
#include "vm/HandlerPrep.h"
#include "vm/Instruction.h"
#include "vm/StackPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace code_object_test {

namespace {

using namespace vm;

// A game file image with a newer-format code table.
struct GameImage {
    // Grows by appending, which can move the storage. Positions are therefore kept as offsets, and
    // pointers into it are taken only once the image is complete.
    std::vector<uint8_t> bytes;
    std::vector<const uint8_t*> entries;
    GameCodeTable table;

    // Appends the text with its terminating zero, pads to a multiple of 4 and returns the offset
    // where it starts. "vxl_Script_go" takes 13 + 1 bytes and is padded to 16, so the code that
    // follows begins at offset 16.
    uint32_t AddText(const char* text)
    {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        for (const char* c = text;; ++c) {
            bytes.push_back(static_cast<uint8_t>(*c));
            if (!*c) break;
        }
        while (bytes.size() % 4) bytes.push_back(0);
        return at;
    }
    // Writes the lowest byte first, whatever the byte order of the host.
    void AddWord(uint32_t w)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
};

TEST(CodeObjectTest, ConstructedFromTheGamesCodeTable)
{
    GameImage g;
    const uint32_t name = g.AddText("vxl_Script_go");
    const size_t code = g.bytes.size();
    g.AddWord(Instr_Make(kOpExit, kTypeInt32));
    g.AddWord(Instr_Make(kOpExit, kTypeInt32));
    const size_t entry = g.bytes.size();
    g.AddWord(name);
    g.AddWord(8);                              // length
    g.AddWord(3 | (0x8002u << 16));            // 3 locals; 2 arguments with flag 4 (no locals)
    // The code is at 16 and the entry at 24, so this word sits at 36 and holds 16 - 36 = -20,
    // stored as its unsigned 32-bit form.
    g.AddWord(static_cast<uint32_t>(code - (entry + 12)));  // code, from this word
    g.AddWord(4);                              // entry offset
    g.table.file = g.bytes.data();
    g.table.fileSize = g.bytes.size();
    g.table.count = 1;
    const uint8_t* e = g.bytes.data() + entry;
    g.table.entries = &e;
    Code_SetGameCode(&g.table);

    // Counts are compared with this starting value, so code objects already on the list do not
    // matter. The inner scope destroys the three objects, and the count must then return to it.
    const int32_t listed = Code_ListCount();
    {
        CCodeObject c(0);
        EXPECT_STREQ(c.m_name, "vxl_Script_go");
        ASSERT_NE(c.m_bytecode, nullptr);
        EXPECT_EQ(c.m_bytecode->m_words, g.bytes.data() + code);
        EXPECT_EQ(c.m_bytecode->m_length, 8);
        EXPECT_EQ(c.m_locals, 3);
        EXPECT_EQ(c.m_arguments, 2);
        EXPECT_EQ(c.m_codeFlags, CODE_FLAG_NO_LOCALS);
        EXPECT_EQ(c.EntryOffset(), 4);
        EXPECT_EQ(Code_ListCount(), listed + 1);
        EXPECT_EQ(Code_ListHead(), &c);

        // The top bit marks a constructor and the remaining bits give the index, 0 here. As an
        // int32 this is negative too, yet the object is listed, while the -1 below is not.
        CCodeObject constructor(static_cast<int32_t>(0x80000000u));
        EXPECT_EQ(constructor.m_codeIndex, 0);
        EXPECT_EQ(constructor.m_codeFlags, CODE_FLAG_CONSTRUCTOR | CODE_FLAG_NO_LOCALS);

        CCodeObject none(-1);
        EXPECT_EQ(none.m_name, nullptr);
        EXPECT_EQ(none.m_bytecode, nullptr);
        EXPECT_EQ(Code_ListCount(), listed + 2);  // a negative index is not listed
    }
    EXPECT_EQ(Code_ListCount(), listed);

    // A code block that lies outside the file runs nothing.
    g.bytes[entry + 4] = 0xF0;
    CCodeObject damaged(0);
    EXPECT_EQ(damaged.m_bytecode, nullptr);
    // The table is a local of this test, so the global pointer to it must not remain set after the
    // test returns.
    Code_SetGameCode(nullptr);
}

TEST(CodeObjectTest, NativeCodeGamesPickTheCallFormByName)
{
    // Lambdas without captures convert to plain function pointers and can still reach static
    // locals. Statics keep their values, hence the explicit reset.
    static int scripts, events;
    scripts = events = 0;
    // A run whose result the caller drops still gives the script a cell to
    // write (its string is released, not leaked).
    NativeScriptFn script = [](CInstance*, CInstance*, RValue* r, int32_t, RValue**) {
        ++scripts;
        EXPECT_NE(r, nullptr);
        if (r) {
            r->str = ScriptString_Create("result");
            r->kind = RV_STRING;
        }
        return r;
    };
    NativeEventFn event = [](CInstance*, CInstance*) { ++events; };
    // Both function forms are stored as void*, so the entry itself does not tell how to call it.
    // The name prefix decides: the first two are called as scripts, the third as an event with two
    // arguments.
    const NativeCodeEntry natives[] = {
        {"vxl_Script_a", reinterpret_cast<void*>(script)},
        {"vxl_GlobalScript_b", reinterpret_cast<void*>(script)},
        {"vxl_Object_c_Create_0", reinterpret_cast<void*>(event)},
    };
    GameCodeTable table;
    table.count = 3;
    table.natives = natives;
    Code_SetGameCode(&table);
    for (int32_t i = 0; i < 3; ++i) {
        CCodeObject c(i);
        EXPECT_STREQ(c.m_source, "");
        Code_Run(nullptr, nullptr, &c, nullptr);
    }
    EXPECT_EQ(scripts, 2);
    EXPECT_EQ(events, 1);

    // With execution switched off the run must not reach the native function, so the count stays
    // at 2. The flag is global and is switched back on for the tests that follow.
    g_CodeExecutionEnabled = false;  // -oldexec
    CCodeObject c(0);
    Code_Run(nullptr, nullptr, &c, nullptr);
    EXPECT_EQ(scripts, 2);
    g_CodeExecutionEnabled = true;
    Code_SetGameCode(nullptr);
}

TEST(CodeObjectTest, RegisteredCodeAndConstants)
{
    GameCodeTable table;
    Code_SetGameCode(&table);
    EXPECT_EQ(Code_Register(-1), 0);
    EXPECT_EQ(Code_GetRegistered(0), nullptr);
    Code_ClearRegistered();

    // A constant run twice into one cell: the old content is released.
    CCodeObject constant(nullptr, nullptr, 0, 0, 0, 0);
    constant.m_kind = CODE_KIND_CONSTANT;
    constant.m_constant.str = ScriptString_Create("k");
    constant.m_constant.kind = RV_STRING;
    RValue cell = {{0.0}, 0, RV_UNDEFINED};
    Code_Run(nullptr, nullptr, &constant, &cell);
    Code_Run(nullptr, nullptr, &constant, &cell);
    EXPECT_EQ(cell.str, constant.m_constant.str);
    // One reference belongs to the constant and one to the cell. If the second run did not release
    // what the first had left in the cell, the count would be 3.
    EXPECT_EQ(cell.str->refCount.load(), 2);
    RValue_Free(&cell);
    Code_SetGameCode(nullptr);
}

TEST(CodeObjectTest, FunctionTextAndStatics)
{
    VMHarness vm;  // the main-thread mark and a world for objects
    CScriptObject* statics = Statics_Create();
    EXPECT_STREQ(statics->m_className, "[[Method]]");
    auto* method = new CScriptMethod();
    RValue text = {{0.0}, 0, RV_UNDEFINED};
    // The method goes in as the self argument and the text comes back through the first parameter.
    // Without a script name the result is the bare word; with one, the name follows it.
    Method_FunctionText(text, ObjectAsInstance(method), nullptr, 0, nullptr);
    EXPECT_STREQ(text.str->text, "function");
    method->m_scriptName = "vxl_Script_walk";
    Method_FunctionText(text, ObjectAsInstance(method), nullptr, 0, nullptr);
    EXPECT_STREQ(text.str->text, "function vxl_Script_walk");
    RValue_Free(&text);
    CScriptObject::Free(method, false);
}

TEST(HandlerPrepTest, CodeObjectsOverOneBlockShareItsTables)
{
    VMHarness vm;
    // push.d takes 12 bytes, popz.d and exit.i 4 each, so the label second is at byte 20, the
    // entry checked for b. The word table maps word 0 to instruction 0 and word 3 to instruction
    // 1.
    const std::vector<uint8_t> bytes = vm.Assemble(
        "push.d 1.0\npopz.d\nexit.i\n"
        "second: push.i.e 4\nconv.i.v\nret.v");
    CBytecode a(static_cast<int32_t>(bytes.size()), 0, 0, bytes.data());
    CBytecode b(static_cast<int32_t>(bytes.size()), 0, 0, bytes.data());
    ASSERT_TRUE(a.VerifyEntry(0));
    ASSERT_TRUE(b.VerifyEntry(20));
    EXPECT_EQ(a.m_handlers, b.m_handlers);
    EXPECT_EQ(a.m_wordIndex[0], 0);
    EXPECT_EQ(a.m_wordIndex[1], -1);  // the operand's words
    EXPECT_EQ(a.m_wordIndex[2], -1);
    EXPECT_EQ(a.m_wordIndex[3], 1);

    // Other code at a recycled address is not mistaken for it.
    const uint8_t* words = bytes.data();
    // Same address as the first two but only 8 bytes long, while push.d alone needs 12. The
    // address by itself must not be enough to reuse the tables.
    CBytecode shorter(8, 0, 0, words);
    ASSERT_FALSE(shorter.Prepare());  // push.d's operand cut short
    EXPECT_NE(shorter.m_handlers, a.m_handlers);
}

TEST(HandlerPrepTest, FastPathsByPattern)
{
    VMHarness vm;
    ASSERT_TRUE(vm.AddScript("s", "exit.i"));
    const std::vector<uint8_t> bytes = vm.Assemble(
        "pop.v.v $x$ {local}\n"   // 0: local store
        "pop.v.v $x$ {stack}\n"   // 1: scope from the stack: general
        "conv.i.v\n"              // 2
        "call.i 100000 {argc=0}\n"  // 3: script
        "call.i 500000 {argc=0}\n"  // 4: script fast path too
        "call.i 499999 {argc=0}\n"  // 5: general
        "call.i 500001 {argc=0}\n"  // 6: general
        "call.i 5 {argc=0}\n");     // 7: built-in
    // The code is prepared but never run, as the program is only a list of patterns. The numbers
    // around 500000 show that this one value gets the script path while its neighbours on both
    // sides take the general one.
    CBytecode code(static_cast<int32_t>(bytes.size()), 0, 0, bytes.data());
    ASSERT_TRUE(code.Prepare());
    const VMHandler expected[] = {DoPopLocalFast,   DoPop,   DoConvIntToVarFast, DoCallScriptFast,
                                  DoCallScriptFast, DoCall, DoCall,             DoCallBuiltinFast};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(code.m_handlers[i], expected[i]);
    }
}

TEST(HandlerPrepTest, OlderNumberingIsRewritten)
{
    VMHarness vm;
    const std::vector<uint8_t> current =
        vm.Assemble("push.d 2.0\npush.d 3.0\nset.d.d {lt}\nbt yes\npush.d 0.5\nret.d\nyes: push.d 1.5\nret.d");
    // The same code in the older numbering.
    std::vector<uint8_t> old = current;
    // Walks from instruction to instruction, since operand words must not be renumbered. The
    // header has no step because the distance depends on each instruction's length.
    for (int32_t at = 0; at < static_cast<int32_t>(old.size());) {
        uint32_t w;
        memcpy(&w, &old[static_cast<size_t>(at)], 4);
        const uint32_t op = Instr_Operation(w);
        uint32_t oldOp = op;
        // The older numbering has one operation per comparison, starting at 16, where the current
        // one has a single set with the comparison in a field of its own.
        if (op == kOperationSet) {
            oldOp = 16 + Instr_Comparison(w);
        } else if (op >= kOperationB && op <= kOperationExit) {
            oldOp = op + 1;
        } else if (op >= kOperationPop && op < kOperationSet) {
            oldOp = op - 4;
        }
        // Replaces only the five operation bits, 24 to 28, and keeps the types and the comparison
        // field as they are.
        const uint32_t rewritten = (w & ~(0x1Fu << 24)) | (oldOp << 24);
        memcpy(&old[static_cast<size_t>(at)], &rewritten, 4);
        // Takes the length from the unmodified word, because the older number would be read as a
        // different operation.
        at += Instr_Length(w);
    }
    // Makes sure the conversion above changed something; otherwise the final comparison would pass
    // without any renumbering.
    ASSERT_NE(old, current);
    ASSERT_TRUE(VM_RenumberOldCode(old.data(), static_cast<int32_t>(old.size())));
    EXPECT_EQ(old, current);
}

TEST(StackPoolTest, ChunksOfThirtyOneAlignedBlocks)
{
    const VMStackPoolCounts start = VMStackPool_Counts();
    std::vector<uint8_t*> blocks;
    // Takes the blocks already free plus 31 more, which fills exactly one new chunk. A further
    // block then has to open another.
    for (int i = 0; i < 31 + start.free; ++i) blocks.push_back(VMStackPool_Acquire());
    for (uint8_t* b : blocks) EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32768, 0u);
    EXPECT_EQ(VMStackPool_Counts().chunks, start.chunks + 1);  // the 32nd block needed a chunk
    blocks.push_back(VMStackPool_Acquire());
    EXPECT_EQ(VMStackPool_Counts().chunks, start.chunks + 2);
    for (uint8_t* b : blocks) EXPECT_TRUE(VMStackPool_Release(b));
    // Validation gives the number of free blocks it finds, which must agree with the pool's own
    // counter.
    EXPECT_EQ(VMStackPool_Validate(), VMStackPool_Counts().free);
    EXPECT_EQ(VMStackPool_Counts().inUse, start.inUse);

    // A stack from the general allocator is not the pool's to take back. Release answers false,
    // and the caller still has to free the memory itself.
    void* grown = MemoryManager::Alloc(65536, __FILE__, __LINE__, false);
    EXPECT_FALSE(VMStackPool_Release(static_cast<uint8_t*>(grown)));
    MemoryManager::Free(grown);
}

}  // namespace

}  // namespace code_object_test
