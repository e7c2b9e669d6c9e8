// Buffers to and from files, zlib streams, digests and base64; deferred
// file requests; the machine-bound map form.
#include "BufferFixture.h"

#include <random>

namespace buftest {
namespace buffer_data_test {
namespace {

// The generator has a fixed seed, so the same length gives the same bytes in each run and a
// failure can be repeated. Each character takes the low 8 bits of one draw, so NUL and bytes above
// 0x7F occur too.
std::string Random(size_t n)
{
    std::mt19937 random(3);
    std::string s(n, '\0');
    for (char& c : s) c = char(random());
    return s;
}

TEST_F(BufferTest, CompressedStreamsRoundTripWithPython)
{
    // The inputs are one byte, a long run that packs well, and a mebibyte of noise that deflate
    // cannot shrink, where the packed form comes out a little longer than the input.
    for (const std::string& input : {std::string("x"), std::string(1000, '\0'), Random(1 << 20)}) {
        RValue b = FromBytes(input);
        RValue packed = Call("buffer_compress", {b, Num(0), Num(-1)});
        ASSERT_GE(Id(packed), 0);
        // Bytes 78 9c open a zlib stream with a 32 KiB window at the default level, so this pins
        // both the container and the level.
        if (input.size() == 1000) {
            EXPECT_EQ("\x78\x9c", Bytes(packed).substr(0, 2));
        }
        WriteFile(root + "/packed", Bytes(packed));
        WriteFile(root + "/plain", input);
        // Python reads the packed stream and does the comparison itself, so only a 1 or a 0 has to
        // come back as text.
        EXPECT_EQ("1\n", Python("import zlib\nprint(int(zlib.decompress(open('" + root + "/packed','rb').read()) == "
                                "open('" + root + "/plain','rb').read()))\n"));
        // The other direction: a stream made by Python's zlib has to open here. Bytes() spans the
        // whole buffer, so the size of the result must be exact as well.
        Python("import zlib\nopen('" + root + "/py.z','wb').write(zlib.compress(open('" + root + "/plain','rb').read()))\n");
        RValue theirs = FromBytes(ReadFile(root + "/py.z"));
        RValue unpacked = Call("buffer_decompress", {theirs});
        ASSERT_GE(Id(unpacked), 0);
        // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of binary.
        EXPECT_TRUE(Bytes(unpacked) == input);
        EXPECT_TRUE(Bytes(Call("buffer_decompress", {packed})) == input);
    }
}

TEST_F(BufferTest, DamagedStreamsFailWithTheInflateLine)
{
    RValue b = FromBytes(Random(64));
    // The capture has to begin before the call, because the reason for the failure goes to the
    // output and the caller gets only -1. Code -3 is zlib's Z_DATA_ERROR.
    CaptureFd out;
    RValue r = Call("buffer_decompress", {b});
    EXPECT_EQ(-1, Id(r));
    EXPECT_NE(std::string::npos, out.Finish().find("inflate failed with error:-3 "));
}

TEST_F(BufferTest, DigestsAndBase64OverRanges)
{
    RValue abc = FromBytes("abc");
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Text("buffer_md5", {abc, Num(0), Num(-1)}));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Text("buffer_sha1", {abc, Num(0), Num(-1)}));
    // The CRC is returned without the usual final inversion: the common CRC-32 of "abc" is
    // 891568578, and 4294967295 - 891568578 = 3403398717. For the same reason an empty range gives
    // the untouched start value, 4294967295.
    EXPECT_EQ(3403398717.0, Real("buffer_crc32", {abc, Num(0), Num(-1)}));
    EXPECT_EQ(4294967295.0, Real("buffer_crc32", {abc, Num(0), Num(0)}));
    RValue wrap = FromBytes("abcd", BUFFER_WRAP);
    // Four bytes from offset 2 of a 4-byte wrap buffer are bytes 2, 3, 0 and 1, hence "cdab".
    EXPECT_EQ(MD5_Of("cdab", 4), Text("buffer_md5", {wrap, Num(2), Num(4)}));
    // A buffer of size 0 has nothing to digest and gives undefined, not the digest of empty text.
    RValue none = Call("buffer_md5", {Create(0, BUFFER_GROW, 1), Num(0), Num(-1)});
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&none));
    RValue decoded = Call("buffer_base64_decode", {Str("QUJD")});
    EXPECT_EQ("ABC", Bytes(decoded));
    EXPECT_EQ(3, Buf(decoded)->m_usedSize);
    EXPECT_EQ("QUJD", Text("buffer_base64_encode", {decoded, Num(0), Num(-1)}));
    // Size -1 reaches only as far as the used size. Nothing was written to this buffer, so its
    // text is empty although it holds 4 bytes.
    EXPECT_EQ("", Text("buffer_base64_encode", {Create(4, BUFFER_FIXED, 1), Num(0), Num(-1)}));
}

TEST_F(BufferTest, Base64DecodeKeepsTheBytesDecoded)
{
    // Decoding stops at the first character outside the alphabet.
    RValue decoded = Call("buffer_base64_decode", {Str("QUJD\nRUZH")});
    EXPECT_EQ("ABC", Bytes(decoded));
    EXPECT_EQ(3, Buf(decoded)->m_usedSize);
    // A leading space stops decoding before the first byte, and with nothing decoded no buffer is
    // made.
    EXPECT_EQ(-1, Id(Call("buffer_base64_decode", {Str(" QUJD")})));
    RValue fixed = FromBytes("xxxxxxxx", BUFFER_FIXED);
    // The three decoded bytes land at offsets 2 to 4. The bytes around them must stay, and "RUZH"
    // after the newline must not arrive.
    Call("buffer_base64_decode_ext", {fixed, Str("QUJD\nRUZH"), Num(2)});
    EXPECT_EQ("xxABCxxx", Bytes(fixed));
}

TEST_F(BufferTest, FilesLoadFromTheSaveAreaBeforeTheBundle)
{
    WriteFile(BundlePath("f.bin"), "bundle");
    EXPECT_EQ("bundle", Bytes(Call("buffer_load", {Str("f.bin")})));
    // The same name now exists in both places, and the copy in the save area has to win over the
    // bundled one.
    WriteFile(SavePath("f.bin"), "saved-copy12");
    EXPECT_EQ("saved-copy12", Bytes(Call("buffer_load", {Str("f.bin")})));
    RValue b = Create(4, BUFFER_FIXED, 1);
    // The file has 12 bytes, so reading 4 from offset 10 finds only "12", and the last two bytes
    // of the buffer keep their zeros.
    Call("buffer_load_partial", {b, Str("f.bin"), Num(10), Num(4), Num(0)});
    EXPECT_EQ(std::string("12\0\0", 4), Bytes(b));
    CaptureFd out;
    RValue url = Call("buffer_load", {Str("http://x")});
    // The failure value is a plain number, not a buffer reference, so the kind is checked before
    // the value.
    EXPECT_EQ(RV_NUMBER, RValue_GetKind(&url));
    EXPECT_EQ(-1, url.real);
    EXPECT_NE(std::string::npos, out.Finish().find("ERROR!!! :: Failed to open file: http://x for buffer_load()\n"));
    RValue used = FromBytes(std::string(20, 'z'));
    // Offset 50 lies past the 20 bytes, yet one byte is saved, as if the offset were moved back to
    // 19 and the size cut to the 1 byte left there.
    Call("buffer_save_ext", {used, Str("tail"), Num(50), Num(10)});
    EXPECT_EQ("z", ReadFile(SavePath("tail")));
    // Names outside the save area and the bundle are refused.
    Call("buffer_save", {used, Str("/tmp/ravlin-outside")});
    EXPECT_FALSE(std::filesystem::exists("/tmp/ravlin-outside"));
}

TEST_F(BufferTest, AsyncSavesAndLoadsCompleteInProcess)
{
    RValue b = FromBytes("payload");
    const double id = Real("buffer_save_async", {b, Str("a.dat"), Num(0), Num(-1)});
    AsyncRequest* r = AsyncRequest_Find(int32_t(id));
    ASSERT_TRUE(r);
    // The test runs the work and the completion itself, in that order and on its own thread, so
    // there is no waiting. The request has to be removed by hand afterwards.
    Buffer_AsyncWork(r);
    int32_t map = -1;
    EXPECT_EQ(72, Buffer_AsyncComplete(r, nullptr, &map));
    // A save made outside a group goes into the folder "default" of the save area.
    EXPECT_EQ("payload", ReadFile(SavePath("default/a.dat")));
    EXPECT_EQ("{\"error\":0.0,\"id\":" + std::to_string(int(id)) + ".0,\"status\":1.0}", JSON_EncodeDSMap(map, false));
    AsyncRequest_Remove(r);

    Call("buffer_async_group_begin", {Str("slot1")});
    // Inside a group a save has no id of its own and returns -1. The id comes from
    // buffer_async_group_end, and one run of the work then writes both files into the folder named
    // after the group.
    EXPECT_EQ(-1, Real("buffer_save_async", {b, Str("x"), Num(0), Num(-1)}));
    Call("buffer_save_async", {b, Str("y"), Num(0), Num(3)});
    const double group = Real("buffer_async_group_end", {});
    r = AsyncRequest_Find(int32_t(group));
    Buffer_AsyncWork(r);
    AsyncRequest_Remove(r);
    EXPECT_EQ("payload", ReadFile(SavePath("slot1/x")));
    EXPECT_EQ("pay", ReadFile(SavePath("slot1/y")));

    RValue into = Create(4, BUFFER_FIXED, 1);
    const double load = Real("buffer_load_async", {into, Str("a.dat"), Num(2), Num(-1)});
    // The pending load holds a reference to its target, so deleting the buffer is refused until
    // the request is completed and removed. The delete at the end of the test shows that the
    // reference is gone.
    EXPECT_EQ("Cannot delete buffer, it's in use by 1 others", Raised([&] { Call("buffer_delete", {into}); }));
    r = AsyncRequest_Find(int32_t(load));
    Buffer_AsyncWork(r);
    Buffer_AsyncComplete(r, nullptr, &map);
    AsyncRequest_Remove(r);
    // "payload" is loaded at offset 2 of a fixed buffer of 4 bytes, so only "pa" fits and the
    // first two bytes stay zero.
    EXPECT_EQ(std::string("\0\0pa", 4), Bytes(into));
    Call("buffer_delete", {into});
    EXPECT_FALSE(Real("buffer_exists", {into}));
}

TEST_F(BufferTest, AsyncGroupMessages)
{
    RValue b = FromBytes("x");
    // The rows run in order and share their state. Row 3 fails with a group open, and row 4 can
    // begin "g" again only because that group is gone by then.
    const std::pair<std::function<void()>, std::string> rows[] = {
        {[] { Call("buffer_async_group_begin", {Str("a b")}); },
         "Group name should not contain whitespace or slash characters."},
        {[] { Call("buffer_async_group_end", {}); }, "no matching buffer_group_begin"},
        {[] { Call("buffer_async_group_begin", {Str("g")}), Call("buffer_async_group_begin", {Str("h")}); },
         "only one buffer group at a time"},
        {[] { Call("buffer_async_group_begin", {Str("g")}), Call("buffer_async_group_end", {}); },
         "no content in group to save"},
        {[&] {
             Call("buffer_async_group_begin", {Str("g")});
             Call("buffer_save_async", {b, Str("s"), Num(0), Num(-1)});
             Call("buffer_load_async", {b, Str("l"), Num(0), Num(-1)});
         },
         "mixing async save and loads in the same group"},
        {[&] {
             WriteFile(BundlePath("g/one"), "1");
             Call("buffer_async_group_begin", {Str("g")});
             Call("buffer_load_async", {b, Str("g/one"), Num(0), Num(-1)});
             // "two" is not in the bundle, so it counts as save data. The mix is reported when the
             // group ends, not when the load is added.
             Call("buffer_load_async", {b, Str("two"), Num(0), Num(-1)});
             Call("buffer_async_group_end", {});
         },
         "Do not mix buffer loads from bundle and savedata in one group."},
    };
    for (const auto& [code, message] : rows) EXPECT_EQ(message, Raised(code));
}

TEST_F(BufferTest, RefusedLoadGroupsReleaseTheirBuffers)
{
    WriteFile(BundlePath("one"), "1");
    RValue b = FromBytes("x");
    Call("buffer_async_group_begin", {Str("g")});
    Call("buffer_load_async", {b, Str("one"), Num(0), Num(-1)});
    Call("buffer_load_async", {b, Str("two"), Num(0), Num(-1)});
    // Each queued load takes its own reference, so naming one buffer twice counts 2.
    EXPECT_EQ(2, Buf(b)->m_refCount);
    // With errors suppressed the call returns its failure value instead of raising. The flag is
    // global and has to be cleared again for the code that follows.
    g_ErrorState.suppressed = true;
    EXPECT_EQ(-1, Real("buffer_async_group_end", {}));
    g_ErrorState.suppressed = false;
    // A refused group must give back both references, or the buffer could not be deleted any more.
    EXPECT_EQ(0, Buf(b)->m_refCount);
    Call("buffer_delete", {b});
    EXPECT_FALSE(Real("buffer_exists", {b}));
}

TEST_F(BufferTest, SecureMapsRoundTripAndStayOnThisMachine)
{
    RValue map = NewMap();
    RValue list = NewList();
    Call("ds_list_add", {list, Num(1), Str("two")});
    RValue inner = NewMap();
    Call("ds_map_add", {inner, Str("k"), Num(5)});
    Call("ds_map_add_list", {map, Str("list"), list});
    Call("ds_map_add_map", {map, Str("map"), inner});
    Call("ds_map_secure_save", {map, Str("m.sav")});
    const std::string form = ReadFile(SavePath("m.sav"));
    // An 80-character header comes before the base64 text. The size is asserted first because
    // substr(80) throws on a shorter string.
    ASSERT_GT(form.size(), 80u);
    EXPECT_EQ(DSMap_SecureHeader(), form.substr(0, 80));
    const std::string expected = JSON_EncodeDSMap(Id(map), false);
    // Behind the header Python finds the map's JSON followed by one zero byte, which is printed as
    // the "0" after the bar.
    EXPECT_EQ(expected + "|0\n", Python("import base64\nb = base64.b64decode(open('" + SavePath("m.sav") +
                                        "').read()[80:])\nprint(b[:-1].decode() + '|' + str(b[-1]))\n"));
    RValue loaded = Call("ds_map_secure_load", {Str("m.sav")});
    ASSERT_GE(Id(loaded), 0);
    EXPECT_EQ(expected, JSON_EncodeDSMap(Id(loaded), false));

    RValue grow = Create(1, BUFFER_GROW, 1);
    EXPECT_EQ(0, Real("ds_map_secure_save_buffer", {map, grow}));
    // Loading is meant to begin at the first saved byte, so the position is put back to the start.
    Buf(grow)->Seek(0, 0);
    EXPECT_EQ(expected, JSON_EncodeDSMap(Id(Call("ds_map_secure_load_buffer", {grow})), false));
    RValue small = Create(10, BUFFER_FIXED, 1);
    // The form does not fit in 10 bytes: the save gives -2 and leaves no partial data behind.
    EXPECT_EQ(-2, Real("ds_map_secure_save_buffer", {map, small}));
    EXPECT_EQ(std::string(10, '\0'), Bytes(small));

    // The body stays as it was, so only the changed header can cause the refusal.
    WriteFile(SavePath("other.sav"), std::string(80, '0') + form.substr(80));
    EXPECT_EQ(-1, Id(Call("ds_map_secure_load", {Str("other.sav")})));
    WriteFile(SavePath("short.sav"), form.substr(0, 40));
    EXPECT_EQ(-1, Id(Call("ds_map_secure_load", {Str("short.sav")})));
}

}  // namespace
}  // namespace buffer_data_test
}  // namespace buftest
