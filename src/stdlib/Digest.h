// MD5 and SHA-1, and the 16-bit unit form of a text that the *_unicode
// digests hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MD5Context {
    uint32_t count[2] = {0, 0};  // bits, low word first
    uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    uint8_t block[64] = {};
    uint8_t digest[16] = {};
};
void MD5_Update(MD5Context& context, const void* bytes, size_t length);
void MD5_Final(MD5Context& context);
void MD5_Transform(uint32_t state[4], const uint8_t block[64]);

struct SHA1Context {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint32_t lengthLow = 0;
    uint32_t lengthHigh = 0;
    int32_t index = 0;
    uint8_t block[64] = {};
    bool computed = false;
    bool corrupted = false;  // the length passed 2^64 bits: input is ignored
};
void SHA1_Input(SHA1Context& context, const void* bytes, size_t length);
void SHA1_Final(SHA1Context& context);
void SHA1_Transform(SHA1Context& context);

// The digests as lower-case hex text.
std::string MD5_Text(const MD5Context& finished);
std::string SHA1_Text(const SHA1Context& finished);
std::string MD5_Of(const void* bytes, size_t length);
std::string SHA1_Of(const void* bytes, size_t length);

// Units of the 16-bit form: one per code point (its low 16 bits), and a
// second (the bits above) for code points past 0xFFFF.
int32_t UTF8_CountUnits16(const char* text);
// Writes the units and one zero unit (room for the count + 1).
void UTF8_ToUnits16(const char* text, uint16_t* out);

// The file digests: the save area's copy, else the bundle's; "" when the
// file is in neither.
bool Digest_File(const char* name, bool sha1, std::string& out);

void InitDigestFunctions();
