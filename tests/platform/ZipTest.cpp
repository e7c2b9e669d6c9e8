// Zip archives: extraction and building through the real program (the
// background forms end with event 72), and hostile archives.
#include "program/RunProgram.h"
#include "support/SandboxFixture.h"

#include "platform/Zip.h"

namespace zip_test {

namespace {

// Runs a Python program in the folder; what it printed.
std::string RunPython(const std::string& folder, const std::string& program)
{
    // The stream is a temporary, so the script is written out and closed at the end of this
    // statement, before the shell below starts Python on it.
    std::ofstream(folder + "/.make.py") << program;
    // Error output is merged into the pipe, so a Python traceback lands in the returned text and
    // fails a caller that expects "" or "ok". The exit status is not looked at.
    FILE* pipe = popen(("cd '" + folder + "' && /usr/bin/python3 .make.py 2>&1").c_str(), "r");
    if (!pipe) return "<cannot run python3>";
    std::string printed;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
    pclose(pipe);
    return printed;
}

std::string PushText(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string PushInt(int i) { return "push.i.e " + std::to_string(i) + "\nconv.i.v\n"; }
// Arguments are pushed last first, so the first one is on top of the stack at the call: {A, B}
// gives B, A, then argc=2. Each argument is a piece of code that leaves one value. The result
// stays on the stack, so the caller has to use it, store it or drop it with popz.v.
std::string CallWith(const char* name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
// The label is pushed before the value, so add.v.v joins them in reading order once string has
// made the value text: a result of 3 under "unzip " prints "unzip 3".
std::string Print(const std::string& label, const std::string& pushValue)
{
    return PushText(label) + pushValue + "call.i string {argc=1}\nadd.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}
// The value goes into an instance variable, not a local, because n is set in the Create code and
// counted up in the event code.
std::string Keep(const std::string& pushValue, const char* name) { return pushValue + "pop.v.v $" + name + "$ {self}\n"; }
std::string Self(const char* name) { return std::string("push.v $") + name + "$ {self}\n"; }
// Works only in the code of an asynchronous event, where async_load is that event's map.
std::string Found(const char* key)
{
    return CallWith("ds_map_find_value", {"push.v $async_load$ {builtin}\n", PushText(key)});
}

class ZipGame : public program_test::ProgramTest {};

TEST_F(ZipGame, ArchivesAreExtractedAndBuiltInTheSaveArea)
{
    // main.zip has three entries, the folder sub/ being one of them. In evil.zip two of the three
    // names climb with "..", one using slashes and one backslashes (the doubled escapes leave
    // a\..\b). src.bin is 10240 bytes and holds every byte value.
    ASSERT_EQ("", RunPython(dir, "import zipfile\n"
                                 "with zipfile.ZipFile('main.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    z.writestr('a.txt', 'alpha' * 100)\n"
                                 "    z.writestr('sub/', '')\n"
                                 "    z.writestr('sub/b.txt', 'beta')\n"
                                 "with zipfile.ZipFile('evil.zip', 'w') as z:\n"
                                 "    z.writestr('../x', 'x')\n"
                                 "    z.writestr('a\\\\..\\\\b', 'b')\n"
                                 "    z.writestr('ok/deep/c.txt', 'c')\n"
                                 "open('src.bin', 'wb').write(bytes(range(256)) * 40)\n"));
    std::string create = Keep(PushInt(0), "n");
    // This has to run before the zip_add_file calls: it writes out/a.txt, which the archive built
    // below takes in.
    create += Print("unzip ", CallWith("zip_unzip", {PushText("main.zip"), PushText("out")}));
    create += Print("evil ", CallWith("zip_unzip", {PushText("evil.zip"), PushText("ev")}));
    create += Print("missing ", CallWith("zip_unzip", {PushText("missing.zip"), PushText("m")}));
    create += Print("async ", CallWith("zip_unzip_async", {PushText("main.zip"), PushText("aout")}));
    create += Keep(CallWith("zip_create", {}), "z");
    // The name inside the archive comes first, the file to read second, so out/a.txt is stored as
    // in/a.txt.
    create += CallWith("zip_add_file", {Self("z"), PushText("in/a.txt"), PushText("out/a.txt")}) + "popz.v\n";
    create += CallWith("zip_add_file", {Self("z"), PushText("src.bin"), PushText("src.bin")}) + "popz.v\n";
    create += Print("save ", CallWith("zip_save", {Self("z"), PushText("made/made.zip")}));
    // Two cases in one line: level 12 is out of range and brings the warning checked below, and an
    // archive with no entries makes the save answer -1.
    create += Print("empty ", CallWith("zip_save", {CallWith("zip_create", {PushInt(12)}), PushText("none.zip")}));
    create += Keep(CallWith("zip_create", {}), "zb");
    // The source file does not exist. The complaint is expected from the save, which still hands
    // out a request id and reports the failure in its event.
    create += CallWith("zip_add_file", {Self("zb"), PushText("x"), PushText("nowhere.bin")}) + "popz.v\n";
    create += Print("broken ", CallWith("zip_save", {Self("zb"), PushText("bad.zip")}));
    // bf go jumps over game_end until n is 3, so the game outlives the first two events whatever
    // order the requests finish in.
    const std::string async =
        Print("event ", Found("id")) + Print("status ", Found("status")) + Self("n") + PushInt(1) + "add.v.v\n" +
        "pop.v.v $n$ {self}\n" + Self("n") + PushInt(3) + "set.v.v {eq}\nbf go\ncall.i game_end {argc=0}\npopz.v\ngo: ";
    // The event code ends in the label go:, so a push and a popz.v follow it to give the jump an
    // instruction to land on.
    Write("z.win", "project Test\nspeed 60\ncode c\n" + create + "end\ncode a\n" + async +
                       "push.i.e 0\nconv.i.v\npopz.v\nend\nobject o\nevent 0 0 c\nevent 7 72 a\nroom r0\n"
                       "instance 0 100001 x=0 y=0\nroom-order 0\n");
    const program_test::ProgramRun run = Run({"-game", "z.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string& out = run.out;
    const std::string save = dir + "/save/Test/";
    EXPECT_NE(std::string::npos, out.find("unzip 3\n")) << out;
    // "alpha" a hundred times is 500 bytes. Only the length is compared here; the text itself is
    // checked by the Python script at the end, through the rebuilt archive.
    EXPECT_EQ(std::string(500, 'a').size(), program_test::ReadFile(save + "out/a.txt").size());
    EXPECT_EQ("beta", program_test::ReadFile(save + "out/sub/b.txt"));
    // The count covers the ignored entries too: two are refused and one is written, yet the result
    // is 3.
    EXPECT_NE(std::string::npos, out.find("evil 3\n"));
    EXPECT_NE(std::string::npos, out.find("UNZIP: Suspicious zip entry file will be ignored: " + save + "ev/../x\n"));
    EXPECT_NE(std::string::npos, out.find("UNZIP: Suspicious zip entry file will be ignored: " + save + "ev/a\\..\\b\n"));
    EXPECT_EQ("c", program_test::ReadFile(save + "ev/ok/deep/c.txt"));
    // These are the places the two refused names would resolve to: ev/../x is x in the save area,
    // and ev/a\..\b is ev/b.
    EXPECT_FALSE(std::filesystem::exists(save + "x"));
    EXPECT_FALSE(std::filesystem::exists(save + "ev/b"));
    // Message and result are searched as one string, which also proves that the message comes
    // directly before the returned 0.
    EXPECT_NE(std::string::npos, out.find("Unable to open " + save + "missing.zip for decompression\nmissing 0\n"));
    EXPECT_NE(std::string::npos, out.find("empty -1\n"));
    EXPECT_NE(std::string::npos, out.find("zip_create() - compression level must be between 0 and 9 but specified value "
                                          "was 12 - reverting to default\n"));
    // Each background request ends with its own id and status. The game
    // ends at the third event; one from the save without entries would be
    // posted at once and take the place of one of these.
    size_t events = 0;
    for (size_t at = out.find("\nevent "); at != std::string::npos; at = out.find("\nevent ", at + 1)) ++events;
    EXPECT_EQ(3u, events) << out;
    // Events are looked up by the id their request returned, so the order in which the background
    // work finishes does not matter.
    for (const char* label : {"async ", "save ", "broken "}) {
        const size_t at = out.find(label);
        ASSERT_NE(std::string::npos, at) << label << out;
        // Cuts out the rest of the line after the label: for "async 5" the id is "5".
        const std::string id = out.substr(at + strlen(label), out.find('\n', at) - at - strlen(label));
        const size_t event = out.find("event " + id + "\nstatus ");
        ASSERT_NE(std::string::npos, event) << label << out;
        // "event " is 6 characters, the line break 1 and "status " 7, so 14 plus the id's length
        // is the first character of the status. It is '-' for a negative status and '0' for
        // success.
        EXPECT_EQ(std::string(label) == "broken " ? '-' : '0', out[event + 14 + id.size()]) << label << out;
    }
    EXPECT_EQ("beta", program_test::ReadFile(save + "aout/sub/b.txt"));
    // A save that fails must not leave a partial archive behind.
    EXPECT_FALSE(std::filesystem::exists(save + "bad.zip"));
    EXPECT_NE(std::string::npos, out.find("Couldn't load file: nowhere.bin to add to zip: " + save + "bad.zip\n"));
    // testzip gives None when the stored checksums match. Printing "ok" last shows that the script
    // got past its assertions.
    EXPECT_EQ("ok\n", RunPython(dir, "import zipfile\n"
                                     "z = zipfile.ZipFile('save/Test/made/made.zip')\n"
                                     "assert z.testzip() is None\n"
                                     "assert z.read('in/a.txt') == b'alpha' * 100\n"
                                     "assert z.read('src.bin') == open('src.bin', 'rb').read()\n"
                                     "assert sorted(z.namelist()) == ['in/a.txt', 'src.bin']\n"
                                     "print('ok')\n"));
}

// A file of a background extraction that cannot be written is named, and
// the request ends with status -1; the at-once form keeps its own text.
TEST_F(ZipGame, AFileABackgroundExtractionCannotWriteIsNamed)
{
    // A folder called a.txt stands where each extraction wants to write its file, so opening the
    // file fails whatever rights the user has.
    ASSERT_EQ("", RunPython(dir, "import zipfile, os\n"
                                 "with zipfile.ZipFile('one.zip', 'w') as z:\n"
                                 "    z.writestr('a.txt', 'alpha')\n"
                                 "os.makedirs('save/Test/bg/a.txt')\n"
                                 "os.makedirs('save/Test/now/a.txt')\n"));
    const std::string create = Print("now ", CallWith("zip_unzip", {PushText("one.zip"), PushText("now")})) +
                               Print("async ", CallWith("zip_unzip_async", {PushText("one.zip"), PushText("bg")}));
    // One event is enough to end the game, since only the background request is expected to post
    // one.
    const std::string async = Print("status ", Found("status")) + "call.i game_end {argc=0}\npopz.v\n";
    Write("z.win", "project Test\nspeed 60\ncode c\n" + create + "end\ncode a\n" + async +
                       "push.i.e 0\nconv.i.v\npopz.v\nend\nobject o\nevent 0 0 c\nevent 7 72 a\nroom r0\n"
                       "instance 0 100001 x=0 y=0\nroom-order 0\n");
    const program_test::ProgramRun run = Run({"-game", "z.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string save = dir + "/save/Test/";
    // The entry counts although its file could not be written, hence 1.
    EXPECT_NE(std::string::npos, run.out.find("UNZIP: Failed to write compressed file entry :o\nnow 1\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Couldn't write file: " + save + "bg/a.txt\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("status -1\n")) << run.out;
}

using ZipArchives = SandboxTest;

TEST_F(ZipArchives, HostileArchivesGiveClearResults)
{
    // Cutting 30 bytes removes the 22-byte end record and part of the directory before it.
    // huge.zip claims 4294967280 unpacked bytes for 100, in the local header (offset 22) and the
    // directory (offset 24) alike. The NUL replaces one character, so the name keeps its length
    // and the archive's offsets stay valid.
    ASSERT_EQ("", Python("import zipfile, struct\n"
                         "def make(name, entries):\n"
                         "    with zipfile.ZipFile(name, 'w') as z:\n"
                         "        for n, data in entries: z.writestr(n, data)\n"
                         "    return bytearray(open(name, 'rb').read())\n"
                         "data = make('game/cut.zip', [('a.txt', 'a' * 100)])\n"
                         "open('game/cut.zip', 'wb').write(data[:-30])\n"
                         "data = make('game/huge.zip', [('big.bin', 'b' * 100)])\n"
                         "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
                         "    i = data.find(sig)\n"
                         "    data[i + at:i + at + 4] = struct.pack('<I', 0xFFFFFFF0)\n"
                         "open('game/huge.zip', 'wb').write(data)\n"
                         "make('game/many.zip', [('d%d/' % i, '') for i in range(10000)])\n"
                         "data = make('game/nul.zip', [('abXdef.txt', 'n')])\n"
                         "open('game/nul.zip', 'wb').write(data.replace(b'abXdef', b'ab\\0def'))\n"));
    // An empty line is found in any output, so many.zip and nul.zip are judged by their count
    // alone.
    const struct {
        const char* archive;
        int32_t entries;
        const char* line;
    } cases[] = {
        {"cut.zip", 0, "for decompression\n"},
        {"huge.zip", 1, "UNZIP: Failed to write compressed file entry :o\n"},
        {"many.zip", 10000, ""},
        {"nul.zip", 1, ""},
    };
    for (const auto& c : cases) {
        // No case expects -1, so a count that was never assigned fails the comparison.
        int32_t count = -1;
        const std::string printed = Printed([&] { count = Zip_Unzip(c.archive, "out"); });
        EXPECT_EQ(c.entries, count) << c.archive;
        EXPECT_NE(std::string::npos, printed.find(c.line)) << c.archive << ": " << printed;
    }
    EXPECT_FALSE(Exists(save + "out/big.bin"));
    // Nothing landed anywhere but the target folder, where the name with a
    // NUL byte made its one file.
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        // rfind with position 0 is a "starts with" test. The archives themselves and the helper
        // script are inputs, not results.
        if (path.rfind(bundle, 0) == 0 || path == root + "/.check.py") continue;
        EXPECT_EQ(0u, path.rfind(save + "out/", 0)) << path;
        // Only nul.zip can yield a file: cut.zip does not open, big.bin fails and many.zip holds
        // nothing but folders.
        EXPECT_EQ("n", ReadFile(path));
        ++files;
    }
    EXPECT_EQ(1u, files);
}

}  // namespace

namespace {

TEST_F(ZipArchives, BackgroundWorkIsRefusedInsideABufferGroup)
{
    // The hook outlives this test, so it is put back to null right after the two calls, before the
    // checks.
    Zip_Hooks().inBufferGroup = [] { return true; };
    // The archive is not created in this test; the expected text is the refusal, not a failure to
    // open it.
    const std::string unzip = Raised("zip_unzip_async", {Text("a.zip"), Text("out")});
    const std::string save = Raised("zip_save", {Call("zip_create"), Text("b.zip")});
    Zip_Hooks().inBufferGroup = nullptr;
    EXPECT_EQ("zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block", unzip);
    EXPECT_EQ("zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block", save);
}

}  // namespace

}  // namespace zip_test
