// A fuzz target without the fuzzer: runs its entry once on every file of
// the folders (or the files) named on the command line, in name order. The
// ordinary builds make one of these for every target that has a corpus, so
// the seeds and the inputs that once found a fault stay tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Absolute: a target may change the working folder.
std::vector<std::filesystem::path> Inputs(int argc, char** argv)
{
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        if (!std::filesystem::is_directory(argv[i])) {
            paths.push_back(std::filesystem::absolute(argv[i]));
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::absolute(argv[i])))
            if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<std::filesystem::path> paths = Inputs(argc, argv);
    if (paths.empty()) {
        std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...: no input found\n", argv[0]);
        return 2;
    }
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%s\n", path.filename().c_str());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs ran\n", paths.size());
    return 0;
}
