// The zip library (and the crypto library it brings), opened by the first
// zip_* call instead of at start-up.
#pragma once

#include <zip.h>

// The functions zip reading and writing call.
struct ZipLibrary {
    decltype(&zip_open) open;
    decltype(&zip_open_from_source) openFromSource;
    decltype(&zip_close) close;
    decltype(&zip_discard) discard;
    decltype(&zip_get_num_entries) entryCount;
    decltype(&zip_get_name) entryName;
    decltype(&zip_stat_index) statIndex;
    decltype(&zip_fopen_index) openEntry;
    decltype(&zip_fread) readEntry;
    decltype(&zip_fclose) closeEntry;
    decltype(&zip_source_buffer_create) sourceBufferCreate;
    decltype(&zip_source_buffer) sourceBuffer;
    decltype(&zip_source_free) sourceFree;
    decltype(&zip_file_add) fileAdd;
    decltype(&zip_error_init) errorInit;
    decltype(&zip_error_fini) errorFini;
};

// The loaded functions, or null when the library is missing; the first
// call loads it (from any thread) and says on the console why it failed.
const ZipLibrary* Zip_Library();
