// The digest and base64 built-ins against the published vectors, python's
// hashlib and the system's md5sum and sha1sum.
#include "LibraryFixture.h"

#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "stdlib/Base64.h"
#include "stdlib/Digest.h"
#include "vm/ValueMakers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace digest_test {

namespace {

// The value owns its string, and Text frees it after the call, so a value made here serves for one
// call.
RValue Str(const char* text)
{
    RValue v = Undefined();
    RValue_InitString(&v, text);
    return v;
}

class DigestTest : public LibraryTest {
protected:
    static std::string Text(const char* name, RValue arg)
    {
        RValue r = Call(name, {arg});
        std::string s = RValue_GetKind(&r) == RV_STRING && r.str && r.str->text ? r.str->text : "<none>";
        RValue_Free(&r);
        RValue_Free(&arg);
        return s;
    }
    static std::string Command(const std::string& command)
    {
        std::string out;
        // If the command cannot be started the output stays empty and pclose is skipped; the
        // comparison then fails.
        FILE* p = popen(command.c_str(), "r");
        char chunk[256];
        while (p && fgets(chunk, sizeof chunk, p)) out += chunk;
        if (p) pclose(p);
        return out;
    }
};

TEST_F(DigestTest, PublishedVectors)
{
    // The lengths matter as well as the contents. MD5 works on blocks of 64 bytes and adds at
    // least 9 bytes of padding, so the 62-character text needs a second block for its padding and
    // the 80 digits fill more than one block by themselves.
    const std::pair<std::string, std::string> md5[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {[] { std::string s; for (int i = 0; i < 8; ++i) s += "1234567890"; return s; }(),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : md5) EXPECT_EQ(digest, Text("md5_string_utf8", Str(text.c_str()))) << text;
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Text("sha1_string_utf8", Str("abc")));
    // 56 characters, the shortest length whose padding no longer fits in the first block: 56 + 9 =
    // 65.
    EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1",
              Text("sha1_string_utf8", Str("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")));
    const std::string million(1000000, 'a');
    // Calls the hash function directly with a pointer and a length, over many blocks.
    EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", SHA1_Of(million.data(), million.size()));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", Text("sha1_string_utf8", Str("")));
    // A number is hashed as its text, so 5 and "5" agree.
    EXPECT_EQ(Text("md5_string_utf8", Str("5")), Text("md5_string_utf8", Real(5)));

    const std::pair<const char*, const char*> base64[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : base64) {
        EXPECT_EQ(encoded, Text("base64_encode", Str(plain)));
        EXPECT_EQ(plain, Text("base64_decode", Str(encoded)));
    }
    // Decoding ends at the first character outside the alphabet, here the newline, and keeps what
    // came before it.
    EXPECT_EQ("foo", Text("base64_decode", Str("Zm9v\nYmFy")));
    EXPECT_EQ("a", Text("base64_decode", Str("YQBi")));  // "a", a zero, "b"
    // Eight characters hold 6 bytes, less 2 for the padding signs, which gives 4. "QQ" has no
    // padding, and its 12 bits still hold 1 whole byte.
    EXPECT_EQ(4, Base64_DecodedLength("QUJDRA=="));
    EXPECT_EQ(3, Base64_DecodedLength("QUJD"));
    EXPECT_EQ(1, Base64_DecodedLength("QQ"));
}

TEST_F(DigestTest, UnicodeFormHashesOneUnitPerCodePointAsPythonDoes)
{
    // One-byte characters, a two-byte one, and a code point above 0xFFFF.
    const char* texts[] = {"abc", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"};
    for (const char* text : texts) {
        // Above 0xFFFF the script packs the low 16 bits and then the high bits, not a surrogate
        // pair: U+1F600 becomes F600 and 0001, each in little-endian order.
        const std::string script = "import hashlib,struct\ns=open(0,'rb').read().decode()\n"
                                   "u=b''.join(struct.pack('<H',ord(c)&0xFFFF)+(struct.pack('<H',ord(c)>>16) if ord(c)>0xFFFF else b'') for c in s)\n"
                                   "print(hashlib.md5(u).hexdigest()+hashlib.sha1(u).hexdigest())\n";
        // Per process: parallel test runs must not share the files.
        const std::string tag = std::to_string(getpid());
        const std::string path = "/tmp/ravlin-digest-input-" + tag, py = "/tmp/ravlin-digest-" + tag + ".py";
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // python reads it.
        std::ofstream(path, std::ios::binary) << text;
        std::ofstream(py) << script;
        const std::string expected = Command("python3 " + py + " < " + path);
        std::remove(py.c_str());
        // The newline matches the one python's print adds.
        EXPECT_EQ(expected, Text("md5_string_unicode", Str(text)) + Text("sha1_string_unicode", Str(text)) + "\n");
        std::remove(path.c_str());
    }
    EXPECT_NE(Text("md5_string_utf8", Str("abc")), Text("md5_string_unicode", Str("abc")));
    // A sequence cut by the terminator stops there.
    EXPECT_EQ(1, UTF8_CountUnits16("a\xE2\x82"));
}

TEST_F(DigestTest, FileDigestsMatchTheSystemTools)
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char name[] = "/tmp/ravlin-digest-XXXXXX";
    const std::string root = mkdtemp(name);
    setenv("XDG_DATA_HOME", (root + "/save").c_str(), 1);
    g_GameHeader.projectName = "Proj";
    g_GameOptions.noSandbox = false;
    // Only the directory of this path matters here; the game file itself is not created.
    g_ProgramOptions.gameFile = root + "/game.win";
    Game_FreePaths();
    std::string bytes;
    // 7 and 256 share no factor, so the bytes run through all 256 values, zero included. A digest
    // that stopped at a zero byte would differ.
    for (int i = 0; i < 5000; ++i) bytes += char(i * 7);
    std::ofstream(root + "/data.bin", std::ios::binary) << bytes;
    const std::string path = root + "/data.bin";
    // The tools print the file name after the digest; 32 and 40 are the hex digits of MD5 and
    // SHA-1.
    EXPECT_EQ(Command("md5sum " + path).substr(0, 32), Text("md5_file", Str("data.bin")));
    EXPECT_EQ(Command("sha1sum " + path).substr(0, 40), Text("sha1_file", Str("data.bin")));
    EXPECT_EQ("", Text("md5_file", Str("absent.bin")));
    std::filesystem::create_directories(root + "/save/Proj");
    std::ofstream(root + "/save/Proj/data.bin", std::ios::binary) << "abc";
    // The same name now exists in the save directory and beside the game. The digest is that of
    // "abc", so the saved file is read first.
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Text("md5_file", Str("data.bin")));
    std::filesystem::remove_all(root);
}

}  // namespace

}  // namespace digest_test
