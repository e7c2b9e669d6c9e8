/*
 * Explains in one sentence why a library file cannot be loaded, or returns "" when it finds no
 * fault. DLL_Diagnose checks the path, reads the start of the file and hands the bytes to
 * DLL_DiagnoseBytes, which picks the ELF or the PE check by the first bytes. The checks run from
 * outside in, and each size test comes before the reads that depend on it.
 */
#include "platform/LibraryDiagnose.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The PE code of x86-64; messages print it in decimal, as 34404.
constexpr uint32_t kOwnMachine = 0x8664;
constexpr uint16_t kElfOwnMachine = 62;  // x86-64

struct MachineName {
    uint16_t code;
    const char* name;
};

// Searched from the front; the codes are distinct, so the order of rows does not affect the
// result.
constexpr MachineName kMachines[] = {
    {0x0001, "TARGET_HOST"}, {0x014C, "x86/I386"}, {0x0162, "R3000"},     {0x0166, "R4000"},
    {0x0168, "R10000"},      {0x0169, "WCEMIPSV2"}, {0x0184, "ALPHA"},    {0x01A2, "SH3"},
    {0x01A3, "SH3DSP"},      {0x01A4, "SH3E"},      {0x01A6, "SH4"},      {0x01A8, "SH5"},
    {0x01C0, "ARM"},         {0x01C2, "THUMB"},     {0x01C4, "ARMNT"},    {0x01D3, "AM33"},
    {0x01F0, "POWERPC"},     {0x01F1, "POWERPCFP"}, {0x0200, "IA64"},     {0x0266, "MIPS16"},
    {0x0284, "ALPHA64"},     {0x0366, "MIPSFPU"},   {0x0466, "MIPSFPU16"}, {0x0520, "TRICORE"},
    {0x0CEF, "CEF"},         {0x0EBC, "EBC"},       {0x8664, "x64/AMD64"}, {0x9041, "M32R"},
    {0xAA64, "ARM64"},       {0xC0EE, "CEE"},
};

// The text is cut at 255 characters. The values go straight to snprintf, so pass plain numbers and
// C strings that match the format.
std::string Format(const char* format, auto... values)
{
    char text[256];
    snprintf(text, sizeof text, format, values...);
    return text;
}

// Builds the number byte by byte, so neither alignment nor the host's byte order matters: 4D 5A
// gives 0x5A4D. It takes at most 4 bytes, and the caller must know they are there.
uint32_t ReadLittleEndian(const uint8_t* at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return v;
}

// Compares the first four bytes as two little-endian halves: a file starting CF FA ED FE gives
// 0xFACF and 0xFEED, a Mach-O library.
const char* ForeignHint(const uint8_t* bytes, uint64_t size, uint32_t first)
{
    const uint32_t next = size >= 4 ? ReadLittleEndian(bytes + 2, 2) : 0;
    if (first == 0x457F && next == 0x464C) return " Looks like a Mac/Linux binary (ELF).";
    if (((first == 0xFACE || first == 0xFACF) && next == 0xFEED) || (first == 0xFECA && next == 0xBEBA))
        return " Looks like a Mac binary (DyLib).";
    return "";
}

// An ELF file is what this platform loads: only its machine can be wrong.
std::string DiagnoseElf(const uint8_t* bytes, uint64_t size)
{
    // The machine field fills bytes 18 and 19, so 20 bytes are the least that can be read.
    if (size < 20) return "The file is too small to be a valid library.";
    const uint16_t machine = static_cast<uint16_t>(ReadLittleEndian(bytes + 18, 2));
    if (machine == kElfOwnMachine) return "";
    return Format("Machine type mismatch - library is ELF machine %d, game is ELF machine 62 (x86-64).", machine);
}

std::string DiagnosePe(const uint8_t* bytes, uint64_t size)
{
    // The four bytes at 60 give the PE header's offset; DLL_DiagnoseBytes has already refused
    // files of 64 bytes or fewer.
    const uint32_t offset = ReadLittleEndian(bytes + 60, 4);
    // The sum is made in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
    // With 100 bytes, offset 81 passes and 82 is refused.
    if (static_cast<uint64_t>(offset) + 18 >= size || static_cast<uint64_t>(offset) + 4 > size)
        return Format("The file is not a valid DLL (file size of %lluB is too small to fit a PE header at reported "
                      "offset %u).",
                      static_cast<unsigned long long>(size), offset);
    const uint32_t signature = ReadLittleEndian(bytes + offset, 4);
    // The bytes "PE" and two zeros, read as a little-endian number. The machine code follows
    // directly after them.
    if (signature != 0x00004550)
        return Format("The file is not a valid DLL (expected PE header at offset %u to start with 0x00004550, got "
                      "0x%08x).",
                      offset, signature);
    const uint32_t machine = ReadLittleEndian(bytes + offset + 4, 2);
    if (machine == kOwnMachine) return "";
    // These four codes are reported as a definite mismatch, others only as a possible one. 0x014C
    // gives "Machine type mismatch - DLL is type 332 (x86/I386)", while 0x01C0 starts with
    // "Possible machine type".
    const bool known = machine == 0x014C || machine == 0x0200 || machine == 0x8664 || machine == 0xAA64;
    return Format("%s mismatch - DLL is type %u (%s), game is type %u (%s).", known ? "Machine type" : "Possible machine type",
                  machine, PE_MachineName(machine), kOwnMachine, PE_MachineName(kOwnMachine));
}

}  // namespace

// The returned name is a string constant, so the caller does not free it.
const char* PE_MachineName(uint32_t code)
{
    for (const MachineName& m : kMachines)
        if (m.code == code) return m.name;
    return "Unknown";
}

std::string DLL_DiagnoseBytes(const uint8_t* bytes, uint64_t size)
{
    if (size == 0) return "The file is empty.";
    if (size <= 64) return "The file is too small to be a valid DLL.";
    const uint32_t first = ReadLittleEndian(bytes, 2);
    // ELF is tested before the DLL signature, because such a file would otherwise be refused as
    // not being a DLL.
    if (first == 0x457F && ReadLittleEndian(bytes + 2, 2) == 0x464C) return DiagnoseElf(bytes, size);
    if (first != 0x5A4D)
        return Format("The file is not a valid DLL (expected a 0x5a4d signature, got 0x%04x).%s", first,
                      ForeignHint(bytes, size, first));
    return DiagnosePe(bytes, size);
}

std::string DLL_Diagnose(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return "File doesn't exist.";
    // Tested before opening, since on Linux a directory can be opened and would only fail at the
    // read.
    if (S_ISDIR(info.st_mode)) return "Path points to a directory, not a file.";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "Couldn't open the file for inspection.";
    // The headers lie in the first pages; the PE offset may point further,
    // so the whole file is read, up to a bound no library header passes.
    constexpr uint64_t kHeaderLimit = 1u << 20;
    // At most 1048576 bytes are read. An empty file gives an empty buffer, passes the count check
    // and is reported by DLL_DiagnoseBytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), kHeaderLimit)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<size_t>(in.gcount()) != bytes.size()) return "Couldn't check the PE signature for the file.";
    return DLL_DiagnoseBytes(bytes.data(), bytes.size());
}
