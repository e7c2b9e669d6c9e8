// Bytecode assembler: turns the text of the instruction listing back into
// instruction words, so tests can write the code of their games by hand.
//
// One instruction per line, as the listing prints it after the raw bytes:
//
//     [label:] mnemonic[.type[.type]] [operand] [{item, ...}] [; comment]
//
// Operands are written as the listing shows them: numbers ("%d", "%f",
// "%lld"), true/false, $name$ for variables, "text" for strings (from the
// first to the last double quote of the line, taken as is), a function name
// (anything that does not read as a number) or a number for call.i, and
// 0x%08x byte addresses for branches, where a label may stand instead; a
// label also stands for its byte offset as the operand of push.i. Items in braces carry what the listing leaves out:
//
//     variables      self other all noone global builtin local stacktop
//                    keyed argument static, or scope=N: the scope immediate;
//                    stack: the scope is popped instead; indexed: an array
//                    index is popped; instance: 100000 is added to the scope;
//                    modifier: bit 28 of the reference
//     call           argc=N (required)
//     set            lt le eq ne ge gt (required)
//     pushenv        struct: the struct form (bit 23)
//     popenv         exit: leaves the block early; no target needed
//     any other      imm=N: the word's low 16 bits
//
// push.l, push.g and push.b default to the local, global and builtin scopes;
// push and pop need a scope (or stack). pop.i.X also takes a $name$ operand
// (the listing shows that reference as a number). Extended instructions are
// written by name (chkindex ... pushref, break); the listing adds their
// sub-operation as operand, which is accepted. pushref takes a number or a
// function name.
//
// Variable and function names are recorded with the offset of the
// instruction word (the operand follows it) so that the data file builder
// can chain them as the loader links them; names the resolver knows also
// get their ids written in, so the code lists and runs as is.
#pragma once

#include "vm/Listing.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct AsmReference {
    std::string name;
    int32_t offset;  // byte offset of the instruction word
    bool local = false;  // may name a local of the code: a local scope, or one a target or the stack gives
};

struct AsmOutput {
    std::vector<uint8_t> code;
    std::vector<AsmReference> variables;
    std::vector<AsmReference> functions;
};

// Name -> id lookups; a missing one, or a result below 0, leaves the id 0.
struct AsmResolver {
    std::function<int32_t(const std::string&)> variable;
    std::function<int32_t(const std::string&)> function;
};

// Holds the string tables that every code entry assembled with it shares,
// and lends them to the listing.
class Assembler : public IStringTables {
public:
    explicit Assembler(AsmResolver resolver = {});

    // False on bad input; Error() then says what and on which line.
    bool Assemble(std::string_view text, AsmOutput* out);
    const std::string& Error() const { return m_error; }

    const std::vector<std::string>& Strings() const { return m_strings[0]; }
    const std::vector<std::string>& SecondStrings() const { return m_strings[1]; }
    const char* String(int32_t index) const override { return Lookup(0, index); }
    const char* SecondString(int32_t index) const override { return Lookup(1, index); }

    // Index of a text in a string table (0: strings, 1: second strings), added when new.
    int32_t Intern(int table, const std::string& text);

private:
    const char* Lookup(int table, int32_t index) const;

    AsmResolver m_resolver;
    std::string m_error;
    std::vector<std::string> m_strings[2];
    std::map<std::string, int32_t> m_index[2];
};
