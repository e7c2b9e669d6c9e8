// The built-ins on whole files, folders and names.
#include "support/SandboxFixture.h"

#include <sys/stat.h>

namespace file_system_test {

namespace {

using FileSystem = SandboxTest;

TEST_F(FileSystem, BundleFilesExistButOnlyTheSaveAreaChanges)
{
    // Both folder strings end in a slash, so a name is appended to them directly.
    WriteFile(bundle + "b.txt", "bundle");
    EXPECT_EQ(1, Number("file_exists", {Text("b.txt")}));
    // Delete and rename act on the save area. The bundle's b.txt is readable there but cannot be
    // changed, so both calls answer 0 and the file stays.
    EXPECT_EQ(0, Number("file_delete", {Text("b.txt")}));
    EXPECT_EQ(0, Number("file_rename", {Text("b.txt"), Text("c.txt")}));
    EXPECT_TRUE(Exists(bundle + "b.txt"));
    WriteFile(save + "s.txt", "save");
    EXPECT_EQ(1, Number("file_rename", {Text("s.txt"), Text("t.txt")}));
    EXPECT_EQ("save", ReadFile(save + "t.txt"));
    EXPECT_EQ(1, Number("file_delete", {Text("t.txt")}));
    EXPECT_EQ(0, Number("file_exists", {Text("t.txt")}));
    // The file is present on an ordinary Linux system, so the 0 comes from the sandbox and not
    // from a missing file.
    EXPECT_EQ(0, Number("file_exists", {Text("/etc/passwd")}));
}

TEST_F(FileSystem, CopyReadsEitherPlaceAndWritesTheSaveArea)
{
    WriteFile(bundle + "src.bin", std::string(10000, 'x'));
    // Unlike delete and rename, which answer 1 on success, a copy answers 0 on success and -1 on
    // failure. The folders a/b do not exist beforehand, so the copy has to make them.
    EXPECT_EQ(0, Number("file_copy", {Text("src.bin"), Text("a/b/dst.bin")}));
    EXPECT_EQ(std::string(10000, 'x'), ReadFile(save + "a/b/dst.bin"));
    std::string printed;
    printed = Printed([&] { EXPECT_EQ(-1, Number("file_copy", {Text("missing"), Text("d")})); });
    EXPECT_EQ("Unable to open source file missing\n", printed);
    printed = Printed([&] { EXPECT_EQ(-1, Number("file_copy", {Text("src.bin"), Text("/etc/x")})); });
    // The text is searched and not compared whole, because the sandbox may print its own refusal
    // line around this one.
    EXPECT_NE(std::string::npos, printed.find("Unable to open destination file /etc/x\n")) << printed;
}

TEST_F(FileSystem, FoldersAreMadeAndDestroyedInTheSaveArea)
{
    EXPECT_EQ(1, Number("directory_create", {Text("d/e/f")}));
    EXPECT_TRUE(File_IsDirectory(save + "d/e/f"));
    EXPECT_EQ(1, Number("directory_exists", {Text("d/e")}));
    std::filesystem::create_directories(bundle + "shipped");
    EXPECT_EQ(1, Number("directory_exists", {Text("shipped")}));
    WriteFile(save + "d/ro.txt", "r");
    // Removing a file needs write permission on its folder, not on the file, so a read-only file
    // must not stop the destroy.
    chmod((save + "d/ro.txt").c_str(), 0400);
    WriteFile(outside + "target/kept.txt", "kept");
    // A destroy that walked through this link would empty the folder outside. It has to remove the
    // link itself, which the surviving kept.txt shows.
    std::filesystem::create_directory_symlink(outside + "target", save + "d/e/link");
    Call("directory_destroy", {Text("d")});
    EXPECT_FALSE(Exists(save + "d"));
    EXPECT_EQ("kept", ReadFile(outside + "target/kept.txt"));
    EXPECT_EQ(0, Number("directory_create", {Text("/etc/nope")}));
}

TEST_F(FileSystem, ListingsTakeTheSaveAreaThenTheBundleOnce)
{
    WriteFile(save + "b.sav", "");
    WriteFile(save + "a.sav", "");
    WriteFile(save + "x.txt", "");
    WriteFile(bundle + "a.sav", "");
    WriteFile(bundle + "c.sav", "");
    // The folder's name matches the pattern too, so the attribute argument alone decides whether
    // it is listed: 0 leaves it out, 16 brings it in.
    std::filesystem::create_directories(save + "dir.sav");
    // The search is state kept between calls: file_find_first starts it, file_find_next continues
    // it, and an empty string marks the end.
    const auto list = [&](double attributes) {
        std::vector<std::string> names;
        for (std::string name = String("file_find_first", {Text("*.sav"), Real(attributes)}); !name.empty();
             name = String("file_find_next"))
            names.push_back(name);
        return names;
    };
    std::vector<std::string> saveArea = list(0);
    ASSERT_EQ(3u, saveArea.size());
    // The order inside one folder is not fixed, so the two save-area names are sorted. The third
    // stays where it is: c.sav must come last because the bundle is listed second, and sorting all
    // three would hide a wrong order.
    std::sort(saveArea.begin(), saveArea.begin() + 2);
    EXPECT_EQ((std::vector<std::string>{"a.sav", "b.sav", "c.sav"}), saveArea);
    EXPECT_EQ(4u, list(16).size());
    EXPECT_EQ("", String("file_find_next"));
    Call("file_find_close");
    EXPECT_EQ("", String("file_find_next"));
    EXPECT_EQ("", String("file_find_first", {Text("*.none"), Real(0)}));
    // The second argument selects the attribute bits asked for. 0x37 contains both 16 and 2, so
    // the folder answers 16 and the dot name below answers 2, while a plain file asked for 16
    // answers 0.
    EXPECT_EQ(16, Number("file_attributes", {Text("dir.sav"), Real(0x37)}));
    EXPECT_EQ(0, Number("file_attributes", {Text("a.sav"), Real(16)}));
    WriteFile(save + ".hidden", "");
    EXPECT_EQ(2, Number("file_attributes", {Text(".hidden"), Real(0x37)}));
}

TEST_F(FileSystem, NamesComeApart)
{
    // filename_path keeps the trailing separator and filename_dir drops it, except that the root
    // stays "/". The extension includes its dot, and the drive is empty even for a name with a
    // drive letter.
    const struct {
        const char* function;
        const char* name;
        const char* result;
    } cases[] = {
        {"filename_name", "a\\b.txt", "b.txt"}, {"filename_name", "plain", "plain"},
        {"filename_path", "a\\b.txt", "a\\"},   {"filename_path", "", ""},
        {"filename_path", "missing", ""},       {"filename_dir", "a\\b.txt", "a"},
        {"filename_dir", "/x", "/"},            {"filename_ext", "a\\b.txt", ".txt"},
        {"filename_ext", "noext", ""},          {"filename_drive", "C:\\x\\y.txt", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, String(c.function, {Text(c.name)})) << c.function << " " << c.name;
    WriteFile(bundle + "found.txt", "");
    // A bare name has no folder of its own, so "missing" above gives an empty path, but one that
    // exists in the bundle gives the bundle's folder.
    EXPECT_EQ(bundle, String("filename_path", {Text("found.txt")}));
    EXPECT_EQ(bundle.substr(0, bundle.size() - 1), String("filename_dir", {Text("found.txt")}));
    // The name is cut at its dot and the extension is appended as given, so "a.txt" with "ini"
    // becomes "aini". A dot is supplied when the name had none, as in "a" to "a.ini". The dot may
    // sit in a folder name: "rel.2/a" becomes "rel.ini".
    const struct {
        const char* name;
        const char* ext;
        const char* result;
    } changes[] = {
        {"a.txt", ".ini", "a.ini"}, {"a.txt", "ini", "aini"}, {"a", "ini", "a.ini"},
        {"a", ".ini", "a.ini"},     {"a", "", "a"},          {"rel.2/a", ".ini", "rel.ini"},
    };
    for (const auto& c : changes)
        EXPECT_EQ(c.result, String("filename_change_ext", {Text(c.name), Text(c.ext)})) << c.name << " " << c.ext;
}

TEST_F(FileSystem, ParametersAndEnvironment)
{
    const double count = Number("parameter_count");
    EXPECT_EQ("", String("parameter_string", {Real(-1)}));
    // The count itself is already past the last parameter, and an index out of range gives an
    // empty string.
    EXPECT_EQ("", String("parameter_string", {Real(count)}));
    setenv("RAVLIN_FILE_TEST", "value", 1);
    EXPECT_EQ("value", String("environment_get_variable", {Text("RAVLIN_FILE_TEST")}));
    unsetenv("RAVLIN_FILE_TEST");
    EXPECT_EQ("", String("environment_get_variable", {Text("RAVLIN_FILE_TEST")}));
}

}  // namespace

}  // namespace file_system_test
