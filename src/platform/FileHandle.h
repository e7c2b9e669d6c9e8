// An open file: its whole content lives in memory from the open to the
// close, and a writable handle writes it back in one piece at the close.
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFileHandle {
public:
    // Writes the content back when writable (to the name as given, so it
    // lands where the write resolver sends it), then deletes the handle.
    // True only when a write-back happened and succeeded.
    bool Close();
    // Writes the text at the position, each line feed that does not follow
    // a carriage return of the same text written as CR LF.
    void WriteString(const char* text);
    // Writes bytes at the position, growing the content (a gap past its
    // end reads as zero bytes), and moves the position on. False (nothing
    // written) when the content would outgrow what an int32 counts.
    bool Write(const void* bytes, size_t size);

    bool AtEnd() const { return position >= content.size(); }

    std::vector<uint8_t> content;
    size_t position = 0;
    bool text = false;
    bool writable = false;
    std::string writeName;
};

// Opens a name with a stdio-style mode ('r' read, 'a' read and append, 'w'
// or '+' write, 't' skip a UTF-8 byte-order mark). Reading tries the bundle
// first, then the save area. Null when the mode only reads and the file
// does not load, or when the mode neither reads nor writes.
CFileHandle* File_Open(const char* name, const char* mode);
// A read-only handle over the bytes (never written back).
CFileHandle* File_OpenFromBytes(const char* bytes, size_t size);
