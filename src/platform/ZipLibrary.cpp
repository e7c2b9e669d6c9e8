/*
 * Resolves libzip's functions by name from the shared library at run time, which lets the program
 * start without it. Zip_Library owns one static loader; Bind supplies the symbol for each table
 * field, and Failed turns a loading error into a console line.
 */
#include "platform/ZipLibrary.h"

#include "core/DebugConsole.h"
#include "os/LibraryLoader.h"

namespace {

// The names must match libzip's exported symbols exactly, because the compiler cannot check a
// string against the field's type.
void Bind(os::LibraryTable& t, ZipLibrary* z)
{
    t.Bind(z->open, "zip_open");
    t.Bind(z->openFromSource, "zip_open_from_source");
    t.Bind(z->close, "zip_close");
    t.Bind(z->discard, "zip_discard");
    t.Bind(z->entryCount, "zip_get_num_entries");
    t.Bind(z->entryName, "zip_get_name");
    t.Bind(z->statIndex, "zip_stat_index");
    t.Bind(z->openEntry, "zip_fopen_index");
    t.Bind(z->readEntry, "zip_fread");
    t.Bind(z->closeEntry, "zip_fclose");
    t.Bind(z->sourceBufferCreate, "zip_source_buffer_create");
    t.Bind(z->sourceBuffer, "zip_source_buffer");
    t.Bind(z->sourceFree, "zip_source_free");
    t.Bind(z->fileAdd, "zip_file_add");
    t.Bind(z->errorInit, "zip_error_init");
    t.Bind(z->errorFini, "zip_error_fini");
}

void Failed(const std::string& why) { g_DebugConsole.Output("Zip files are not available: %s\n", why.c_str()); }

}  // namespace

const ZipLibrary* Zip_Library()
{
    // libzip's interface 4 (every libzip 1.x since 1.0).
    static os::LazyLibrary<ZipLibrary> library({"libzip.so.4"}, Bind);
    return library.Get(Failed);
}
