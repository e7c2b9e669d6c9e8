// The file sandbox through the real program: every writer keeps to the save
// area (the PNG writers and binary files too), a write that fails says why,
// a game always has a save area whatever its name and environment, the
// cache folder is the user's own and keeps its files (the temporary folder
// too) whatever folder the program started in, "@" names are unpacked only
// in the game's folder and without replacing anything, saves hold only
// values a load can restore, and the stop signals end a frame that never
// ends.
#include "program/ScriptText.h"
#include "support/WaitFor.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <filesystem>
#include <string>
#include <vector>

namespace program_test {
namespace file_sandbox_program_test {
namespace {

namespace fs = std::filesystem;

std::string Controller(const std::string& create, const std::string& step = "")
{
    std::string text = "code c_create\n" + create + "end\n";
    if (!step.empty()) text += "code c_step\n" + step + "end\n";
    text += "object o_ctl\nevent 0 0 c_create\n";
    if (!step.empty()) text += "event 3 0 c_step\n";
    return text + "room r0 width=64 height=64\ninstance 0 100001\nroom-order 0\n";
}

std::string Header(const std::string& project) { return "project " + project + "\nwindow 64 64 0\nspeed 60\n"; }

// "../" enough times to climb out of any save area, then the absolute path.
std::string Climb(const std::string& absolute)
{
    std::string up;
    for (int i = 0; i < 40; ++i) up += "../";
    return up + absolute.substr(1);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below a folder, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory()) files.push_back(fs::relative(e.path(), folder).string());
    return files;
}

class FileSandboxProgram : public ProgramTest {
protected:
    // A folder neither under the program's working folder nor the game's
    // (whose names the sandbox moves into the save area).
    std::string outside;

    void SetUp() override
    {
        ProgramTest::SetUp();
        char name[] = "/tmp/ravlin-outside-XXXXXX";
        outside = mkdtemp(name);
    }
    void TearDown() override
    {
        fs::remove_all(outside);
        ProgramTest::TearDown();
    }

    // Builds a game whose project name is set after parsing (a description
    // cannot spell an empty one).
    void WriteNamed(const std::string& name, const std::string& project, const std::string& description)
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(description, &game, &error)) << error;
        game.projectName = project;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    }
};

// The six PNG writers with a name outside the save area (absolute), a climb
// out of it, and a link in it to a file outside: each is refused with the
// resolver's line, nothing is written outside and no linked file is
// overwritten. A name inside the save area still writes.
TEST_F(FileSandboxProgram, PngWritersKeepToTheSaveArea)
{
    const std::string save = Path("save/PngSbx");
    fs::create_directories(save);
    struct Writer {
        const char* name;
        std::string (*call)(const std::string& file);
    };
    const Writer writers[] = {
        {"surface", [](const std::string& f) { return Call("surface_save", {Var("s"), S(f)}); }},
        {"surfpart", [](const std::string& f) {
             return Call("surface_save_part", {Var("s"), S(f), N(0), N(0), N(8), N(8)});
         }},
        {"screen", [](const std::string& f) { return Call("screen_save", {S(f)}); }},
        {"screenpart", [](const std::string& f) { return Call("screen_save_part", {S(f), N(0), N(0), N(8), N(8)}); }},
        {"sprite", [](const std::string& f) { return Call("sprite_save", {Var("sp"), N(0), S(f)}); }},
        {"strip", [](const std::string& f) { return Call("sprite_save_strip", {Var("sp"), S(f)}); }},
    };
    std::string create = SetVar("s", Call("surface_create", {N(16), N(16)})) +
                         SetVar("sp", Call("sprite_create_from_surface",
                                           {Var("s"), N(0), N(0), N(16), N(16), N(0), N(0), N(0), N(0)}));
    for (const Writer& w : writers) {
        const std::string file = std::string(w.name);
        WriteFile(outside + "/" + file + "_victim.txt", "precious");
        fs::create_symlink(outside + "/" + file + "_victim.txt", save + "/" + file + "_link.png");
        for (const std::string& name : {outside + "/" + file + "_abs.png", Climb(outside + "/" + file + "_climb.png"),
                                        file + "_link.png", file + "_in.png"})
            create += Do(w.call(name));
    }
    // An absolute name in the game's own folder goes to the save area, as
    // its relative name would; a link planted there is never followed.
    WriteFile(outside + "/beside_victim.txt", "precious");
    fs::create_symlink(outside + "/beside_victim.txt", Path("beside_link.png"));
    create += Do(Call("screen_save", {S(Path("beside.png"))})) + Do(Call("screen_save", {S(Path("beside_link.png"))}));
    Write("g.win", Header("PngSbx") + Controller(create + Say("done") + Do(Call("game_end"))));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_TRUE(Has(run.out, "done\n")) << run.out << run.err;
    EXPECT_FALSE(fs::exists(Path("beside.png")));
    EXPECT_EQ("precious", ReadFile(outside + "/beside_victim.txt"));
    for (const char* beside : {"beside.png", "beside_link.png"}) {
        EXPECT_FALSE(fs::is_symlink(save + "/" + beside)) << beside;
        EXPECT_EQ("\x89PNG", ReadFile(save + "/" + beside).substr(0, 4)) << beside;
    }
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string file = w.name;
        for (const char* place : {"_abs", "_climb"})
            EXPECT_TRUE(Has(run.out, "Error! not allowing file operation with filename '" + outside + "/" + file +
                                         place + ".png'.\n"))
                << place << run.out;
        EXPECT_TRUE(Has(run.out, "Error! not allowing file operation with filename '" + save + "/" + file +
                                     "_link.png': a link leads outside.\n"))
            << run.out;
        EXPECT_EQ("precious", ReadFile(outside + "/" + file + "_victim.txt"));
        EXPECT_EQ("\x89PNG", ReadFile(save + "/" + file + "_in.png").substr(0, 4));
    }
    EXPECT_EQ(7u, FilesBelow(outside).size());  // the victims alone
}

// file_bin_open of a refused name opens nothing, in every mode.
TEST_F(FileSandboxProgram, BinaryOpensOfRefusedNamesGiveMinusOne)
{
    WriteFile(outside + "/exists.bin", "outside");
    std::string create;
    std::vector<std::string> names;
    for (int mode = 0; mode <= 2; ++mode) {
        for (const std::string& name : {outside + "/m" + std::to_string(mode) + ".bin",
                                        Climb(outside + "/c" + std::to_string(mode) + ".bin"), outside + "/exists.bin"}) {
            const std::string tag = "open" + std::to_string(names.size());
            names.push_back(name);
            create += SetVar("f", Call("file_bin_open", {S(name), N(mode)})) + Say(tag, {Var("f")}) +
                      If(Var("f"), N(0), Do(Call("file_bin_write_byte", {Var("f"), N(65)})) +
                                             Do(Call("file_bin_close", {Var("f")})), "gt");
        }
    }
    Write("g.win", Header("BinSbx") + Controller(create + Say("done") + Do(Call("game_end"))));
    const ProgramRun run = Run({"-game", "g.win"}, {}, nullptr);
    ASSERT_TRUE(Has(run.out, "done\n")) << run.out << run.err;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(Has(run.out, "open" + std::to_string(i) + " -1\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "Error opening binary file " + names[i] + "\n")) << run.out;
    }
    EXPECT_EQ(std::vector<std::string>{"exists.bin"}, FilesBelow(outside));
    EXPECT_EQ("outside", ReadFile(outside + "/exists.bin"));
}

// Whatever the project name and the environment, a game has a save area
// (or, failing that, writes only where it was granted): climbs and absolute
// names are refused and relative names never land in the working folder.
TEST_F(FileSandboxProgram, EveryGameHasASaveArea)
{
    const std::string uid = std::to_string(geteuid());
    const std::string longName = std::string(300, 'n');
    struct Case {
        const char* title;
        std::string project;
        bool home;             // HOME set (to dir/home)
        std::string xdg;       // XDG_DATA_HOME (relative ones are ignored)
        bool sharedFallback;   // the temporary fallback folder is one others may write
        std::string area;      // where "w.txt" lands ("" when nowhere)
        std::string line;      // a console line saying so
        bool warned = false;   // the line is said once on standard error instead
    };
    const std::string shortened = std::string(183, 'n') + "-";
    const std::vector<Case> cases = {
        {"empty name", "", true, Path("data"), false, "data/Vantorix/",
         "The game has no project name: saving in \"Vantorix\"\n"},
        {"no home", "Plain", false, "rel/data", false, "tmp/ravlin-" + uid + "/save/Plain/",
         "No home folder is set: saving in \"" + Path("tmp/ravlin-" + uid + "/save/Plain/") + "\"\n", true},
        {"relative XDG_DATA_HOME", "Plain", true, "rel/data", false, "home/.local/share/Plain/", "SavePrePend = "},
        {"no home, shared fallback", "Plain", false, "rel/data", true, "",
         "no private folder could be made (" + Path("tmp/ravlin-" + uid) + ": others may write to it)", true},
        {"long name", longName, true, Path("data"), false, "data/" + shortened,
         "The project name is too long for a folder name (300 bytes): saving in \"" + shortened},
    };
    const std::string create =
        SetVar("f", Call("file_text_open_write", {S("w.txt")})) + Say("openw", {Var("f")}) +
        If(Var("f"), N(0), Do(Call("file_text_write_string", {Var("f"), S("w")})) +
                               Do(Call("file_text_close", {Var("f")})), "gt") +
        Say("climb", {Call("file_text_open_write", {S(Climb(outside + "/climb.txt"))})}) +
        Say("abs", {Call("file_text_open_write", {S(outside + "/abs.txt")})}) + Do(Call("game_end"));
    const char* savedHome = getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (const char* folder : {"data", "home", "tmp", "work"}) fs::remove_all(Path(folder));
        for (const char* folder : {"tmp", "work", "home"}) fs::create_directories(Path(folder));
        if (c.sharedFallback) {
            fs::create_directory(Path("tmp/ravlin-" + uid));
            chmod(Path("tmp/ravlin-" + uid).c_str(), 0777);
        }
        WriteNamed("work/g.win", c.project, Header("X") + Controller(create));
        if (c.home) {
            setenv("HOME", Path("home").c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        const ProgramRun run = Run({"-game", Path("work/g.win")}, {"XDG_DATA_HOME=" + c.xdg, "TMPDIR=" + Path("tmp")});
        if (savedHome) setenv("HOME", home.c_str(), 1);
        const std::string& said = c.warned ? run.err : run.out;
        EXPECT_TRUE(Has(said, c.line)) << run.out << run.err;
        if (c.warned) {
            EXPECT_EQ(said.find(c.line), said.rfind(c.line)) << "said once";
        }
        EXPECT_TRUE(Has(run.out, "climb -1\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "abs -1\n")) << run.out;
        EXPECT_TRUE(FilesBelow(outside).empty());
        EXPECT_TRUE(FilesBelow(Path("work")) == std::vector<std::string>{"g.win"});
        if (c.area.empty()) {
            EXPECT_TRUE(Has(run.out, "openw -1\n")) << run.out;
            continue;
        }
        EXPECT_TRUE(Has(run.out, "openw 1\n")) << run.out;
        std::string written;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename() == "w.txt") written = e.path().string();
        EXPECT_EQ(0u, written.find(Path(c.area))) << written;
    }
    fs::remove_all(Path("tmp"));
}

// "@" names are unpacked in the game's folder only: the working folder is
// left as it is, an existing file is never replaced and no move goes
// through a link. Each move and each refusal is said.
TEST_F(FileSandboxProgram, AtNamesAreUnpackedInTheGameFolderOnly)
{
    for (const char* name : {"notes@todo.txt", "me@example.com.vcf"}) WriteFile(Path(name), "working");
    WriteFile(Path("notes/todo.txt"), "old list");
    WriteFile(Path("game/a@b@c.txt"), "new");
    WriteFile(Path("game/d@e.txt"), "second");
    WriteFile(Path("game/d/e.txt"), "first");
    fs::create_directories(Path("elsewhere"));
    fs::create_directory_symlink(Path("elsewhere"), Path("game/out"));
    WriteFile(Path("game/out@f.txt"), "linked");
    Write("game/g.win", Header("AtSbx") + Controller(Do(Call("game_end"))));
    const ProgramRun help = Run({"-h"});
    const ProgramRun run = Run({"-game", "game/g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    struct Expect {
        const char* path;
        const char* bytes;
    };
    const Expect files[] = {
        {"notes@todo.txt", "working"}, {"me@example.com.vcf", "working"}, {"notes/todo.txt", "old list"},
        {"game/a/b/c.txt", "new"},     {"game/d/e.txt", "first"},         {"game/d@e.txt", "second"},
        {"game/out@f.txt", "linked"},
    };
    for (const Expect& f : files) EXPECT_EQ(f.bytes, ReadFile(Path(f.path))) << f.path;
    EXPECT_FALSE(fs::exists(Path("game/a@b@c.txt")));
    EXPECT_TRUE(fs::is_empty(Path("elsewhere")));
    EXPECT_TRUE(Has(run.err, "Unpacked \"a@b@c.txt\" to \"a/b/c.txt\"\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "Not unpacking \"d@e.txt\": d/e.txt exists already\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "Not unpacking \"out@f.txt\": a link is in the way to out/f.txt\n")) << run.err;
    EXPECT_FALSE(Has(help.out + help.err, "npack")) << help.out << help.err;
}

// A file limit of the size the test sets in its own process (and so in the
// program it starts), with the signal that the kernel sends past it ignored:
// a write past it then fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
};

// Each write that fails says so on standard error with the system's
// reason; the game goes on. A small text file and a 1 MB buffer are
// written into a save area that is a plain file, read-only (the
// superuser writes there all the same) or limited to 64 KB a file.
TEST_F(FileSandboxProgram, EachFailedSaveSaysWhy)
{
    const std::string write =
        SetVar("f", Call("file_text_open_write", {S("notes.txt")})) +
        Do(Call("file_text_write_string", {Var("f"), S("n")})) + Do(Call("file_text_close", {Var("f")})) +
        SetVar("b", Call("buffer_create", {N(1 << 20), N(0), N(1)})) +
        Do(Call("buffer_poke", {Var("b"), N((1 << 20) - 1), N(1), N(7)})) +  // the whole buffer in use
        Do(Call("buffer_save", {Var("b"), S("big.bin")})) + Say("done") + Do(Call("game_end"));
    Write("g.win", Header("FailSbx") + Controller(write));
    const std::string area = Path("save/FailSbx");
    struct Case {
        const char* title;
        void (*block)(const std::string& area);
        rlim_t fileLimit;  // 0: none
        std::vector<std::string> lines;
        std::string console;  // also said on the console
    };
    const auto both = [&](const std::string& why) {
        return std::vector<std::string>{"could not save " + area + "/notes.txt: " + why,
                                        "could not save " + area + "/big.bin: " + why};
    };
    const std::vector<Case> cases = {
        {"a plain file", [](const std::string& a) { WriteFile(a, "in the way"); }, 0, both("Not a directory"),
         "Error creating directory " + area + " (File exists)\n"},
        {"64 KB a file", [](const std::string& a) { fs::create_directories(a); }, 64 << 10,
         {"could not save " + area + "/big.bin: File too large"}, ""},
        {"read-only",
         [](const std::string& a) {
             fs::create_directories(a);
             chmod(a.c_str(), 0500);
         },
         0, both("Permission denied"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (std::string(c.title) == "read-only" && geteuid() == 0) continue;
        fs::remove_all(Path("save"));
        c.block(area);
        ProgramRun run;
        if (c.fileLimit) {
            const FileSizeLimit limit(c.fileLimit);
            run = Run({"-game", "g.win"});
        } else {
            run = Run({"-game", "g.win"});
        }
        chmod(area.c_str(), 0700);
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "done\n")) << run.out;
        std::vector<std::string> said;
        std::istringstream err(run.err);
        for (std::string line; std::getline(err, line);)
            if (line.rfind("could not save ", 0) == 0) said.push_back(line);
        EXPECT_EQ(c.lines, said) << run.err;
        EXPECT_TRUE(Has(run.out, c.console)) << run.out;
    }
}

// cache_directory is the user's own private folder: $XDG_CACHE_HOME (an
// absolute one), else ~/.cache; a folder others may write is not used, and
// a private one under the temporary folder is used instead.
TEST_F(FileSandboxProgram, TheCacheFolderIsPrivate)
{
    // Outside the working folder, whose paths are moved into the save area.
    const auto At = [&](const std::string& name) { return outside + "/" + name; };
    const std::string uid = std::to_string(geteuid());
    struct Case {
        const char* title;
        std::string xdg;
        bool shared;         // the folder exists beforehand with mode 0777
        std::string folder;  // cache_directory, below the folder outside
        std::string line;
    };
    const std::vector<Case> cases = {
        {"XDG_CACHE_HOME", At("cache"), false, "cache/CacheSbx/", ""},
        {"relative XDG_CACHE_HOME", "rel", false, "home/.cache/CacheSbx/", ""},
        {"a folder others may write", At("cache"), true, "tmp/ravlin-" + uid + "/cache/CacheSbx/",
         "Not using the cache directory " + At("cache/CacheSbx") + "/: others may write to it\n"},
    };
    const std::string write = SetVar("f", Call("file_text_open_write", {Add("push.v $cache_directory$ {builtin}\n", S("c.txt"))})) +
                              Say("open", {Var("f")}) + Do(Call("file_text_write_string", {Var("f"), S("c")})) +
                              Do(Call("file_text_close", {Var("f")})) +
                              Say("cache", {"push.v $cache_directory$ {builtin}\n"}) + Do(Call("game_end"));
    Write("g.win", Header("CacheSbx") + Controller(write));
    const char* savedHome = getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (const char* folder : {"cache", "home", "tmp"}) fs::remove_all(At(folder));
        for (const char* folder : {"home", "tmp"}) fs::create_directories(At(folder));
        if (c.shared) {
            fs::create_directories(At("cache/CacheSbx"));
            chmod(At("cache/CacheSbx").c_str(), 0777);
        }
        setenv("HOME", At("home").c_str(), 1);
        const ProgramRun run = Run({"-game", "g.win"}, {"XDG_CACHE_HOME=" + c.xdg, "TMPDIR=" + At("tmp")});
        if (savedHome) setenv("HOME", home.c_str(), 1);
        EXPECT_TRUE(Has(run.out, "cache " + At(c.folder) + "\n")) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "open 1\n")) << run.out;
        EXPECT_TRUE(Has(run.out, c.line)) << run.out;
        struct stat st {};
        ASSERT_EQ(0, lstat(At(c.folder).c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 0777u);
        EXPECT_TRUE(fs::exists(At(c.folder + "c.txt")));
    }
}

// The folders the program makes for the game keep what the game writes
// there also when the program was started from a folder above them (the
// home folder, say): the files written to cache_directory and
// temp_directory land there and nothing of them in the save area, and a
// file written to the game's folder lands in the save area by its name in
// the game's folder.
TEST_F(FileSandboxProgram, TheProgramsFoldersKeepTheirFilesWhenStartedAboveThem)
{
    const auto writeTo = [](const char* folder, const char* name) {
        const std::string file = Add("push.v $" + std::string(folder) + "$ {builtin}\n", S(name));
        return SetVar("f", Call("file_text_open_write", {file})) +
               Do(Call("file_text_write_string", {Var("f"), S("x")})) + Do(Call("file_text_close", {Var("f")}));
    };
    const std::string temporary = Add("push.v $temp_directory$ {builtin}\n", S("t.txt"));
    const std::string create = writeTo("cache_directory", "c.txt") + writeTo("temp_directory", "t.txt") +
                               writeTo("working_directory", "w.txt") +
                               Say("exists", {Call("file_exists", {temporary})}) + Do(Call("game_end"));
    for (const char* folder : {"game", "tmp"}) fs::create_directories(Path(folder));
    Write("game/g.win", Header("Above") + Controller(create));
    // Started in the test's folder, above the game's folder and the others.
    const ProgramRun run = Run({"-game", "game/g.win"}, {"XDG_CACHE_HOME=" + Path("cache"), "TMPDIR=" + Path("tmp")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "exists 1\n")) << run.out;
    EXPECT_EQ(std::vector<std::string>{"w.txt"}, FilesBelow(Path("save/Above"))) << run.out;
    EXPECT_TRUE(fs::exists(Path("cache/Above/c.txt")));
    EXPECT_TRUE(FilesBelow(Path("tmp")).empty()) << "the temporary folder goes with its files";
}

// A save whose value record holds a kind no save is written with (a
// pointer, struct, accessor, iterator or vector kind, a kind word with a
// mark, an unknown word) is refused as damaged, and the global keeps the
// value it had before the load. The control, a number, loads.
TEST_F(FileSandboxProgram, SavesWithKindsNoScriptSavesAreRefused)
{
    const std::string saving = SetG("g", N(12345.5)) + Do(Call("game_save", {S("v.sav")})) + Do(Call("game_end"));
    const std::string loading = SetG("g", N(7)) + Do(Call("game_load", {S("patched.sav")}));
    const std::string create = SetVar("t", N(0)) + If(Call("file_exists", {S("v.sav")}), N(0), saving) +
                               If(Call("file_exists", {S("v.sav")}), N(1), loading);
    const std::string step = SetVar("t", Add(Var("t"), N(1))) +
                             When("t", 2, Say("after", {Call("typeof", {G("g")}), G("g")}) + Do(Call("game_end")));
    Write("g.win", Header("KindSbx") + Controller(create, step));
    ASSERT_EQ(0, Run({"-game", "g.win"}).exitCode);
    const std::string saved = ReadFile(Path("save/KindSbx/v.sav"));
    std::string record(12, '\0');
    const double value = 12345.5;
    memcpy(&record[4], &value, 8);
    const size_t at = saved.find(record);
    ASSERT_NE(std::string::npos, at);
    struct Case {
        uint32_t kind;
        std::string payload;
        const char* after;
    };
    const double control = 99;
    const std::vector<Case> cases = {
        {0, std::string(reinterpret_cast<const char*>(&control), 8), "after number 99\n"},
        {3, "AAAAAAA\0", "after number 7\n"},  {4, "", "after number 7\n"},  {6, "", "after number 7\n"},
        {9, "", "after number 7\n"},           {11, "", "after number 7\n"}, {14, "", "after number 7\n"},
        {0x01000001, "", "after number 7\n"},  {0x01000002, "", "after number 7\n"},
        {0x77, "", "after number 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string kind(4, '\0');
        memcpy(kind.data(), &c.kind, 4);
        WriteFile(Path("save/KindSbx/patched.sav"), saved.substr(0, at) + kind + c.payload + saved.substr(at + 12));
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_TRUE(Has(run.out, c.after)) << run.out << run.err;
        EXPECT_EQ(c.kind != 0, Has(run.out, "WARNING: Game load failed, damaged save data at offset ")) << run.out;
    }
}

// The first stop signal asks for the game's end at its next frame; a frame
// that never ends is ended by the second: the run's temporary folder goes
// and the exit status tells the signal.
TEST_F(FileSandboxProgram, ASecondStopSignalEndsAStuckFrame)
{
    const std::string loop = Label();
    Write("g.win", Header("StopSbx") + Controller(Say("looping") + loop + ": b " + loop + "\n"));
    fs::create_directories(Path("tmp"));
    const ProgramRun run = Run({"-game", "g.win"}, {"TMPDIR=" + Path("tmp")}, [](pid_t pid, const std::string& dir) {
        WaitFor([&] { return ChildEnded(pid) || ReadFile(dir + "/.stdout").find("looping\n") != std::string::npos; });
        // Two kinds of stop signal, so that the kernel never merges them
        // into one; a program that ignores both hangs until CTest's time-out.
        kill(pid, SIGTERM);
        kill(pid, SIGINT);
    });
    // Whichever of the two is taken second ends the process with its number.
    EXPECT_TRUE(run.exitCode == 128 + SIGTERM || run.exitCode == 128 + SIGINT) << run.exitCode << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "looping\n")) << run.out;
    EXPECT_TRUE(fs::is_empty(Path("tmp")));
}

}  // namespace
}  // namespace file_sandbox_program_test
}  // namespace program_test
