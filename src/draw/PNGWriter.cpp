/*
 * Encodes RGBA pixels as a PNG in memory and can save the result as a file. PNG_EncodeRGBA owns
 * the libpng structures and hands them to Encode, which runs the stages in a fixed order while
 * libpng passes the finished bytes to Append. write_png_file resolves the name first, then
 * encodes, and saves the collected bytes in one go.
 */
#include "draw/PNGWriter.h"

#include "core/DebugConsole.h"
#include "draw/PNGHandlers.h"
#include "platform/Files.h"

#include <png.h>

#include <csetjmp>

namespace {

struct Encoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t>* out = nullptr;
    // Kept here rather than as a local of Encode, because a longjmp must not skip the destructor
    // of a vector in the frames it leaves.
    std::vector<png_bytep> rows;
};

void Append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // Adds to what the vector already holds; nothing here clears it first.
    out->insert(out->end(), data, data + length);
}

// Without a flush function libpng would use its default, which treats the io pointer as a FILE.
void NoFlush(png_structp) {}

// Each stage under its own error return, as libpng's longjmp needs.
bool Stage(Encoder* e, int stage)
{
    if (setjmp(png_jmpbuf(e->png))) return false;
    switch (stage) {
    case 0: png_set_write_fn(e->png, e->out, Append, NoFlush); break;
    case 1: png_write_info(e->png, e->info); break;
    case 2: png_write_image(e->png, e->rows.data()); break;
    default: png_write_end(e->png, nullptr); break;
    }
    return true;
}

bool Encode(Encoder* e, const uint8_t* pixels, int32_t width, int32_t height, const char** failure)
{
    static const char* const kStages[] = {"[write_png_file] Error during init_io\n",
                                          "[write_png_file] Error during writing header\n",
                                          "[write_png_file] Error during writing bytes",
                                          "[write_png_file] Error during end of write"};
    if (!Stage(e, 0)) return *failure = kStages[0], false;
    // The return point set in stage 0 ended with that call, so png_set_IHDR needs a new one. A
    // width or height of 0 raises an error here and is reported as a header failure.
    if (setjmp(png_jmpbuf(e->png))) return *failure = kStages[1], false;
    png_set_IHDR(e->png, e->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!Stage(e, 1)) return *failure = kStages[1], false;
    // png_set_IHDR has already refused a zero or negative height, so the count is positive here.
    e->rows.resize(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        e->rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels) + static_cast<size_t>(y) * width * 4;
    if (!Stage(e, 2)) return *failure = kStages[2], false;
    if (!Stage(e, 3)) return *failure = kStages[3], false;
    return true;
}

}  // namespace

bool PNG_EncodeRGBA(const void* pixels, int32_t width, int32_t height, std::vector<uint8_t>* out,
                    const char** failure)
{
    const char* ignored = nullptr;
    if (!failure) failure = &ignored;
    Encoder e;
    e.out = out;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Png_Fatal, Png_IgnoreWarning);
    if (!e.png) return *failure = "[write_png_file] png_create_write_struct failed\n", false;
    e.info = png_create_info_struct(e.png);
    bool ok = false;
    if (!e.info) {
        *failure = "[write_png_file] png_create_info_struct failed\n";
    } else {
        ok = Encode(&e, static_cast<const uint8_t*>(pixels), width, height, failure);
    }
    // Reached on success and failure alike, since errors inside Encode come back as a false
    // result.
    png_destroy_write_struct(&e.png, e.info ? &e.info : nullptr);
    return ok;
}

int32_t write_png_file(const char* name, const void* pixels, int32_t width, int32_t height)
{
    // Resolved for writing as every writer's name is: inside the save area
    // (or a granted folder), "" when refused (the resolver says why).
    std::string path;
    File_ResolveSavePath(path, name);
    // A refused name ends the call before any folder is made or pixel encoded.
    if (path.empty()) return 0;
    const std::string folder = Path_GetDirectory(path, false);
    if (!folder.empty()) File_CreateDirectoryChain(folder);
    std::vector<uint8_t> bytes;
    const char* failure = nullptr;
    const bool ok = PNG_EncodeRGBA(pixels, width, height, &bytes, &failure);
    if (!ok && failure) g_OutputConsole.Output("%s", failure);
    // What was produced is written even after a failure; through a file
    // beside it, so a link at the name is replaced rather than followed.
    const bool written = File_SaveWholeAtPath(path, bytes.data(), static_cast<int32_t>(bytes.size()));
    // Bytes saved from a failed encoding still give 0.
    return ok && written ? 1 : 0;
}
