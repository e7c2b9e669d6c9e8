// Instruction listing and source lines: the two ways of looking inside
// running bytecode. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The game's string tables as the listing sees them (string operands).
class IStringTables {
public:
    virtual ~IStringTables() = default;
    // The text of entry `index`, or null when there is none.
    virtual const char* String(int32_t index) const = 0;
    virtual const char* SecondString(int32_t index) const = 0;
};

// The code being listed: its instruction words and the string tables.
struct ListingSource {
    const uint8_t* code = nullptr;
    int32_t length = 0;                     // bytes of code; nothing past it is read
    const IStringTables* strings = nullptr;  // may be null: strings list as ""
};

// The mnemonic of an opcode byte; the extended instruction is named by its
// sub-operation (the word's signed low 16 bits).
const char* Opcode_GetName(uint8_t opcode, uint32_t word);
// The listing suffix of a type code (".d", ".v" ...); "" for codes without one.
const char* Type_GetSuffix(int type);

// Lists the instruction at byte `offset` as one line on the debug console;
// returns the offset of the next instruction (never beyond the code).
int32_t Code_DisassembleInstruction(const ListingSource& source, int32_t offset);
// The same line (with its "\n") into `line` instead of the console.
int32_t Code_FormatInstruction(const ListingSource& source, int32_t offset, std::string* line);

// A position table entry: code byte offset -> source character offset,
// ascending by code offset.
struct CodePosition {
    int32_t codeOffset;
    int32_t sourceOffset;
};
// The position of an instruction: the entry with the greatest code offset
// not after it; null before the first entry.
const CodePosition* Code_FindPosition(const CodePosition* table, int32_t count, int32_t codeOffset);

// The source line of a position, or -1. When the line lies in a file named
// by a "#line " directive and fileName is given, *fileName receives a heap
// copy of the name (free it with MemoryManager::Free).
int32_t Code_GetLineNumber(const CodePosition* position, const char* source, char** fileName);
// The text of the line holding the position, at most 255 bytes, in a static
// buffer that the next call overwrites; "<unknown source line>" without one.
const char* Code_GetSourceLine(const CodePosition* position, const char* source);
// Forgets the line tables kept for source texts: they are keyed by the
// text's address, and a game's texts go with the game, so a later game's
// text may come back at the same address.
void Code_ForgetLineTables();
