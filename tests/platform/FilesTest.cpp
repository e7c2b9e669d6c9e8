// The file sandbox: where names resolve in both directions, what is
// refused and said, the path lists, the path helpers, the whole-file
// services and the device id.
#include "support/SandboxFixture.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace files_test {

namespace {

using Files = SandboxTest;

// One row holds the state to set up, the name, and the answers of both resolvers. An empty read or
// write means the name is refused in that direction.
struct ResolveCase {
    const char* cwd;        // below the root
    const char* name;       // '@' stands for the root
    const char* writeList;  // a whole-path entry on the write list, or null
    bool sandboxOff;
    const char* read;       // expected, '@' for the root
    const char* write;
    const char* line;       // what the write resolution printed
};

// The root is known only at run time, so the table writes '@' for it. With root "/tmp/r",
// "@/game/x" becomes "/tmp/r/game/x".
std::string Rooted(const std::string& root, const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c) out += *c == '@' ? root : std::string(1, *c);
    return out;
}

TEST_F(Files, NamesResolveInBothDirections)
{
    // A relative name is joined to the game's folder for reading and to data/Proj for writing,
    // whatever the current directory is. In "sub\..\x/./y.txt" the backslashes count as slashes,
    // "sub\.." cancels out and "." drops, leaving x/y.txt. The refusal of "../../x" names '@/x'
    // because two steps up from @/data/Proj is the root. A write-list entry inside the game's
    // folder is still redirected to the save area, with a warning. With the sandbox off absolute
    // names pass unchanged, but relative ones resolve as before.
    const ResolveCase cases[] = {
        {"outside", "save1.ini", nullptr, false, "@/game/save1.ini", "@/data/Proj/save1.ini", ""},
        {"outside", "sub\\..\\x/./y.txt", nullptr, false, "@/game/x/y.txt", "@/data/Proj/x/y.txt", ""},
        // The current directory grants nothing.
        {"outside", "@/outside/data/a.txt", nullptr, false, "", "",
         "Error! not allowing file operation with filename '@/outside/data/a.txt'.\n"},
        // The game's folder from a folder above it: its name in the game's folder.
        {"", "@/game/x.txt", nullptr, false, "@/game/x.txt", "@/data/Proj/x.txt", ""},
        // The working directory from elsewhere.
        {"outside", "@/game/level.txt", nullptr, false, "@/game/level.txt", "@/data/Proj/level.txt", ""},
        {"outside", "@/data/Proj/s.dat", nullptr, false, "", "@/data/Proj/s.dat", ""},
        {"outside", "@/other/f", nullptr, false, "", "",
         "Error! not allowing file operation with filename '@/other/f'.\n"},
        {"outside", "../../x", nullptr, false, "", "",
         "Error! not allowing file operation with filename '@/x'.\n"},
        // A folder's name continuing is not inside it.
        {"game", "@/game2/x", nullptr, false, "", "", "Error! not allowing file operation with filename '@/game2/x'.\n"},
        {"outside", "@/other/pick.txt", "@/other/pick.txt", false, "", "@/other/pick.txt", ""},
        {"outside", "@/other/pick.txt2", "@/other/pick.txt", false, "", "",
         "Error! not allowing file operation with filename '@/other/pick.txt2'.\n"},
        {"outside", "@/outside/pick.txt", "@/outside/pick.txt", false, "", "@/outside/pick.txt", ""},
        {"outside", "@/game/pick.txt", "@/game/pick.txt", false, "@/game/pick.txt", "@/data/Proj/pick.txt",
         "Warning! Save location - redirected to: '@/data/Proj/pick.txt'\n"},
        {"outside", "@/other/f", nullptr, true, "@/other/f", "@/other/f", ""},
        {"outside", "rel", nullptr, true, "@/game/rel", "@/data/Proj/rel", ""},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(std::string(c.cwd) + " " + c.name);
        // The lists outlast a row, so without this the entry granted to one case would also admit
        // the names of the next.
        File_ClearPathLists();
        // The folder has to exist before it can become the current directory. An empty cwd gives
        // the root itself.
        std::filesystem::create_directories(root + "/" + c.cwd);
        SetCurrentDirectory(root + "/" + c.cwd);
        SetSandboxOff(c.sandboxOff);
        // The false makes the entry match that one path; true would grant a whole folder.
        if (c.writeList) PathList_Add(WRITE_PATH_LIST, Rooted(root, c.writeList).c_str(), false);
        const std::string name = Rooted(root, c.name);
        std::string read, write;
        // A refused name still returns 0, so the refusal shows in the empty path and not in the
        // return value.
        EXPECT_EQ(0, File_ResolveBundlePath(read, name.c_str()));
        // Only the write resolution runs inside Printed, so the expected line covers nothing that
        // the read above may have said.
        const std::string printed = Printed([&] { EXPECT_EQ(0, File_ResolveSavePath(write, name.c_str())); });
        EXPECT_EQ(Rooted(root, c.read), read);
        EXPECT_EQ(Rooted(root, c.write), write);
        EXPECT_EQ(Rooted(root, c.line), printed);
    }
}

// The folders the program makes for the game (temporary files, cache) keep
// the names in them, read and written, whatever folder the program was
// started from; a name in the game's folder is written to the save area by
// its name there.
TEST_F(Files, TheProgramsFoldersKeepTheirNamesFromAnyCurrentDirectory)
{
    const char* cacheHome = getenv("XDG_CACHE_HOME");
    // Whether the variable was set is kept apart from its value, because at the end an unset
    // variable must be unset again and not left empty.
    const bool hadCacheHome = cacheHome != nullptr;
    // The value is copied before setenv, which may invalidate the pointer from getenv.
    const std::string savedCacheHome = hadCacheHome ? cacheHome : "";
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    // The cache folder is asked for after the variable is set, so that it lies below the test's
    // root. Both functions return a trailing slash, as the file names are appended directly.
    const std::string names[] = {File_CreateTempDirectory() + "t.txt", File_CacheDirectory("Proj") + "c.txt"};
    for (const std::string& cwd : {root, std::string("/")}) {
        SCOPED_TRACE(cwd);
        SetCurrentDirectory(cwd);
        for (const std::string& name : names) {
            EXPECT_FALSE(name.empty());
            std::string read, write;
            const std::string printed = Printed([&] {
                File_ResolveBundlePath(read, name.c_str());
                File_ResolveSavePath(write, name.c_str());
            });
            EXPECT_EQ(name, read);
            EXPECT_EQ(name, write);
            // A name in these folders is admitted without a refusal or a redirect being printed.
            EXPECT_EQ("", printed);
        }
        std::string write;
        // The contrast to the names above: an absolute name in the game's folder is moved to the
        // save area, from either current directory.
        File_ResolveSavePath(write, (bundle + "x.txt").c_str());
        EXPECT_EQ(save + "x.txt", write);
    }
    File_ForgetCacheDirectory();
    if (hadCacheHome) setenv("XDG_CACHE_HOME", savedCacheHome.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

TEST_F(Files, NamesAreRefusedWhenMissingOrTooLong)
{
    // The string starts non-empty to show that a rejected call clears it and leaves no old path
    // behind.
    std::string out = "x";
    EXPECT_EQ(-1, File_ResolveBundlePath(out, nullptr));
    EXPECT_EQ("", out);
    EXPECT_EQ(-1, File_ResolveSavePath(out, ""));
    EXPECT_EQ(-1, File_ResolveSavePath(out, nullptr));
    // A name one byte over the limit is treated differently from a missing one: the call returns 0
    // but leaves the path empty. Callers therefore have to check the path as well as the return
    // value.
    const std::string longName(kFileMaxPath + 1, 'a');
    EXPECT_EQ(0, File_ResolveSavePath(out, longName.c_str()));
    EXPECT_EQ("", out);
    File_ResolveBundlePath(out, longName.c_str());
    EXPECT_EQ("", out);
}

// A game without a save area (none could be made) writes only where it
// was granted: relative names and names outside are refused.
TEST_F(Files, WithoutASaveAreaOnlyGrantedPlacesAreWritten)
{
    g_GameHeader.projectName.clear();
    // The paths are derived from the project name, so they are dropped after it changes and the
    // next resolution works them out again.
    Game_FreePaths();
    // This entry grants a folder with all that lies below it, which is why granted/f resolves to
    // itself while the other absolute names come back empty.
    PathList_Add(WRITE_PATH_LIST, (root + "/granted").c_str(), true);
    const std::pair<std::string, std::string> cases[] = {
        {"a.txt", ""},
        {root + "/other/f", ""},
        {outside + "b", ""},
        {root + "/granted/f", root + "/granted/f"},
    };
    for (const auto& [name, expected] : cases) {
        std::string out;
        Printed([&] { File_ResolveSavePath(out, name.c_str()); });
        EXPECT_EQ(expected, out) << name;
    }
}

// The project name is one folder of the save area whatever the data file
// says: a name that would climb out or nest is flattened, and said so.
TEST_F(Files, ProjectNamesStayOneFolderOfTheSaveArea)
{
    // Each slash or backslash becomes an underscore, so "../.." turns into the harmless single
    // name ".._..". The names "." and ".." hold no separator but still mean a folder, so their
    // dots are replaced instead.
    const std::pair<const char*, const char*> cases[] = {
        {"Proj", "Proj"}, {"../..", ".._.."}, {"..", "__"}, {".", "_"},   {"/", "_"},
        {"\\", "_"},      {"a/b", "a_b"},    {"..\\..", ".._.."},        {"/etc", "_etc"},
    };
    for (const auto& [project, folder] : cases) {
        SCOPED_TRACE(project);
        g_GameHeader.projectName = project;
        Game_FreePaths();
        const std::string said = Printed([] { Game_GetSavePrePend(); });
        // The message is expected exactly when the name had to change, so "Proj" must pass in
        // silence.
        EXPECT_EQ(std::string(project) != folder, said.find("is not a folder name") != std::string::npos) << said;
        std::string write;
        Printed([&] { File_ResolveSavePath(write, ".bashrc"); });
        EXPECT_EQ(root + "/data/" + folder + "/.bashrc", write);
        // The ".." is resolved inside the project's folder, so the name lands beside .bashrc and
        // does not climb.
        Printed([&] { File_ResolveSavePath(write, "sub/../notes.txt"); });
        EXPECT_EQ(root + "/data/" + folder + "/notes.txt", write);
    }
}

// Links are followed to where the bytes would go: out of the save area or
// the bundle they are refused, inside they are fine.
TEST_F(Files, LinksLeadingOutOfTheSandboxAreRefused)
{
    std::filesystem::create_directories(save + "in");
    std::filesystem::create_directory_symlink(outside, save + "out");
    std::filesystem::create_directory_symlink(save + "in", save + "inner");
    std::filesystem::create_symlink(outside + "t.txt", save + "file.txt");
    // The target does not exist, but opening this link for writing would create it outside. A
    // check that looked only at existing targets would let it through.
    std::filesystem::create_symlink(outside + "none.txt", save + "dangling.txt");
    std::filesystem::create_directory_symlink(outside, bundle + "out");
    WriteFile(outside + "t.txt", "t");
    WriteFile(bundle + "ok.txt", "ok");
    std::string path;
    for (const char* name : {"out/a.txt", "file.txt", "dangling.txt"}) {
        const std::string said = Printed([&] { File_ResolveSavePath(path, name); });
        EXPECT_EQ("", path) << name;
        EXPECT_NE(said.find("a link leads outside"), std::string::npos) << name << said;
    }
    Printed([&] { File_ResolveSavePath(path, "inner/a.txt"); });
    // The answer keeps the name as it was asked for, with the link in it, and does not replace it
    // by the target "in/a.txt".
    EXPECT_EQ(save + "inner/a.txt", path);
    Printed([&] { File_ResolveBundlePath(path, "out/t.txt"); });
    EXPECT_EQ("", path);
    File_ResolveBundlePath(path, "ok.txt");
    EXPECT_EQ(bundle + "ok.txt", path);
    // The same for whole-file writes: nothing is written outside.
    Printed([&] { EXPECT_FALSE(File_SaveWhole("out/w.txt", "w", 1)); });
    // Had the link been followed, the bytes would have landed here, so the disk is checked as well
    // as the return value.
    EXPECT_FALSE(Exists(outside + "w.txt"));
}

// Widening the write sandbox is said in one line; a relative or empty
// location is refused.
TEST_F(Files, WideningTheWriteSandboxIsSaidAndNeedsAnAbsolutePath)
{
    struct Case {
        const char* path;
        bool added;
        const char* line;
    };
    // The third argument of PathList_WidenWrite names who asks and appears in the line. The root
    // is a valid location and admits every absolute path, while the other two must leave the list
    // as it was.
    const Case cases[] = {
        {"/", true, "File sandbox: a test allows writing under \"/\"\n"},
        {"", false, "File sandbox: a test refused the write location \"\": not an absolute path\n"},
        {"rel/dir", false, "File sandbox: a test refused the write location \"rel/dir\": not an absolute path\n"},
    };
    for (const Case& c : cases) {
        // The first case grants "/", which would make the later refusals look as if they had added
        // something.
        File_ClearPathLists();
        bool added = false;
        // The lambda hands the result out through added, because Printed itself returns the
        // captured text.
        EXPECT_EQ(c.line, Printed([&] { added = PathList_WidenWrite(c.path, true, "a test"); })) << c.path;
        EXPECT_EQ(c.added, added) << c.path;
        EXPECT_EQ(c.added, PathList_Contains(WRITE_PATH_LIST, outside + "x")) << c.path;
    }
}

TEST_F(Files, PathListsMatchWholeFoldersByteWise)
{
    PathList_Add(READ_PATH_LIST, (root + "/tmp/game").c_str(), true);
    PathList_Add(READ_PATH_LIST, (root + "/pick/file.txt").c_str(), false);
    // A folder entry admits the folder itself and what lies below it. "/tmp/game2" shares its
    // first bytes but has no slash after "game", and "/TMP/GAME" differs in case, so neither
    // matches. A whole-path entry admits neither its parent nor a name below it.
    const std::pair<std::string, bool> cases[] = {
        {root + "/tmp/game", true},       {root + "/tmp/game/x.txt", true}, {root + "/tmp/game2/x.txt", false},
        {root + "/TMP/GAME/x.txt", false}, {root + "/pick/file.txt", true}, {root + "/pick/file.txt/x", false},
        {root + "/pick", false},
    };
    for (const auto& [path, admitted] : cases) EXPECT_EQ(admitted, PathList_Contains(READ_PATH_LIST, path)) << path;
    // The lists are separate: a grant to read gives no right to write.
    EXPECT_FALSE(PathList_Contains(WRITE_PATH_LIST, root + "/tmp/game/x.txt"));
}

TEST_F(Files, PathHelpers)
{
    // The second argument decides whether the trailing slash is kept.
    EXPECT_EQ("a/b/", Path_GetDirectory("a/b/c.txt", true));
    EXPECT_EQ("a/b", Path_GetDirectory("a/b/c.txt", false));
    EXPECT_EQ("", Path_GetDirectory("c.txt", true));
    EXPECT_EQ(".txt", Path_GetExtension("a/b.c/d.txt"));
    // The extension runs from the last dot of the whole text, so a dot in a folder name counts
    // when the file name has none.
    EXPECT_EQ(".c/d", Path_GetExtension("a/b.c/d"));
    EXPECT_EQ("", Path_GetExtension("abc"));
    EXPECT_TRUE(File_CreateDirectoryChain(root + "/x/y/z"));
    EXPECT_TRUE(File_IsDirectory(root + "/x/y/z"));
    // Creating a single folder that already exists reports failure, so false does not mean that
    // the folder is absent.
    EXPECT_FALSE(File_CreateDirectory(root + "/x/y/z"));
    EXPECT_FALSE(File_CreateDirectoryChain(""));
    // The fixture starts each test in the outside folder. The returned name has no trailing slash,
    // so the expected one is cut by a character.
    EXPECT_EQ(outside.substr(0, outside.size() - 1), File_GetCurrentDirectory());
    WriteFile(bundle + "b.txt", "b");
    EXPECT_TRUE(File_ExistsInBundle("b.txt"));
    EXPECT_FALSE(File_ExistsInBundle("c.txt"));
}

TEST_F(Files, WholeFilesLoadAndSaveThroughTheSandbox)
{
    EXPECT_FALSE(File_SaveWhole("/tmp/ravlin-refused", "x", 1));
    // Both kinds of separator are accepted, and the missing folders sub/dir are made on the way.
    EXPECT_TRUE(File_SaveWhole("sub\\dir/x.bin", "xy", 2));
    // An impossible size, so that the check below fails if the loader does not set it.
    int32_t size = -1;
    uint8_t* bytes = File_LoadWhole(save + "sub/dir/x.bin", &size);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(2, size);
    // The loader puts a zero byte after the contents and leaves it out of the size, so the buffer
    // can be read as a C string.
    EXPECT_EQ(0, bytes[2]);
    // The buffer belongs to the caller and is released with Mem_Free.
    Mem_Free(bytes);
    WriteFile(save + "empty", "");
    bytes = File_LoadWhole(save + "empty", &size);
    // An empty file still gives a buffer holding just the zero byte, which tells it apart from a
    // failed load.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(0, size);
    EXPECT_EQ(0, bytes[0]);
    Mem_Free(bytes);
    EXPECT_TRUE(File_Delete("sub/dir/x.bin"));
    EXPECT_FALSE(File_Delete("sub/dir/x.bin"));
    EXPECT_EQ(nullptr, File_OpenUtf8("", "rb"));
}

TEST_F(Files, AFailedSaveKeepsTheOldFile)
{
    WriteFile(save + "keep/old.txt", "old content");
    // The write fails part way: the process may not make files that large.
    const pid_t child = fork();
    // The limit is set in a child process because it would otherwise stay in force for the tests
    // that follow. The child leaves through _exit, so it runs none of the parent's exit handlers
    // and flushes none of its buffered output.
    if (child == 0) {
        // By default this signal ends the process at the limit. When it is ignored, the write
        // fails with an error that the save can handle.
        signal(SIGXFSZ, SIG_IGN);
        // Four bytes are allowed and fourteen are written, so the failure comes after the save has
        // begun.
        const rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code is 0 when the save reports failure, which is the outcome wanted here.
        _exit(File_SaveWhole("keep/old.txt", "new and longer", 14) ? 1 : 0);
    }
    // A status that is not 0 makes the check fail if waitpid does not fill it. A child killed by a
    // signal also gives a value other than 0.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(0, status);
    EXPECT_EQ("old content", ReadFile(save + "keep/old.txt"));
    EXPECT_TRUE(File_SaveWhole("keep/old.txt", "new", 3));
    EXPECT_EQ("new", ReadFile(save + "keep/old.txt"));
    // One entry means that neither the failed save nor the good one left a temporary file beside
    // the target.
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(save + "keep"), {}));
}

TEST_F(Files, TheTreeDeleteNeverFollowsLinks)
{
    WriteFile(outside + "target/kept.txt", "kept");
    WriteFile(root + "/tree/a/b.txt", "b");
    WriteFile(root + "/tree/ro.txt", "r");
    chmod((root + "/tree/ro.txt").c_str(), 0400);
    // Without write permission on the folder an ordinary user cannot remove b.txt from it, so the
    // delete has to restore the permission first. The read-only ro.txt needs no such step.
    chmod((root + "/tree/a").c_str(), 0500);
    std::filesystem::create_directory_symlink(outside + "target", root + "/tree/link");
    // A trailing slash on the tree's name is accepted.
    EXPECT_TRUE(File_DeleteDirectoryTree((root + "/tree/").c_str()));
    EXPECT_FALSE(Exists(root + "/tree"));
    EXPECT_EQ("kept", ReadFile(outside + "target/kept.txt"));
    // An empty name and the root in either spelling are refused before anything is removed, and so
    // is null below.
    for (const char* refused : {"", "/", "//"}) EXPECT_FALSE(File_DeleteDirectoryTree(refused)) << refused;
    EXPECT_FALSE(File_DeleteDirectoryTree(nullptr));
}

TEST_F(Files, DeviceIdIsTheMachineIdLine)
{
    std::ifstream in("/etc/machine-id");
    std::string line;
    // Machines without the file, or with an empty first line, have nothing to compare with.
    // getline drops the line break, so the id must come back without one.
    if (!std::getline(in, line) || line.empty()) GTEST_SKIP() << "no machine id here";
    EXPECT_EQ(line, OS_GetDeviceId());
}

}  // namespace

}  // namespace files_test
