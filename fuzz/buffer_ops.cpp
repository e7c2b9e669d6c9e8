// Operation sequences on buffers of the five types, file loads at random
// offsets and sizes included. Each step is one byte of operation and the
// bytes after it its arguments.
#include "FuzzFolder.h"
#include "core/EngineThread.h"
#include "ds/Buffer.h"
#include "platform/Files.h"
#include "startup/GameHeader.h"
#include "vm/ValueMakers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Reader {
    const uint8_t* p;
    size_t left;
    int32_t Small()  // -64..191, so that the edges are hit often
    {
        if (!left) return 0;
        --left;
        return int32_t(*p++) - 64;
    }
    bool More() const { return left > 0; }
};

void Step(IBuffer& b, Reader& in)
{
    RValue v = {{double(in.Small()) * 1.5}, 0, RV_NUMBER};
    switch (in.Small() & 15) {
    case 0: b.WriteTyped(in.Small() & 15, &v); break;
    case 1: b.ReadTyped(in.Small() & 15, &v); break;
    case 2: b.Peek(in.Small(), in.Small() & 15, &v); break;
    case 3: b.Poke(in.Small(), in.Small() & 15, &v); break;
    case 4: b.Seek(in.Small() & 3, in.Small()); break;
    case 5: b.Resize(in.Small()); break;
    case 6: b.Fill(in.Small(), in.Small(), in.Small() & 15, &v, in.Small(), true); break;
    case 7: b.Load("fuzz.bin", in.Small(), in.Small(), in.Small()); break;
    case 8: b.Copy(in.Small(), in.Small(), &b, in.Small(), false); break;
    case 9: b.CRC32(&v, in.Small(), in.Small()); break;
    case 10: b.MD5(&v, in.Small(), in.Small()); break;
    case 11: b.Base64Encode(&v, in.Small(), in.Small()); break;
    case 12: b.Base64Decode("QUJDRA==", in.Small(), in.Small()); break;
    case 13: {
        uint8_t bytes[300];
        b.Read(bytes, in.Small());
        b.Write(bytes, 1, in.Small());
        break;
    }
    default: {
        int32_t n = 0;
        Mem_Free(b.Compress(in.Small(), in.Small(), &n));
        break;
    }
    }
    RValue_Free(&v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        Thread_MarkMainThread();
        // The file lives in a save area of its own; the working directory
        // stays, so that corpus folders named by relative paths still open.
        setenv("XDG_DATA_HOME", FuzzFolder("buffer").c_str(), 1);
        g_GameHeader.projectName = "buffer_ops";
        File_SaveWhole("fuzz.bin", "0123456789abcdef", 16);
        return true;
    }();
    (void)started;
    if (size < 3) return 0;
    Reader in{data + 3, size - 3};
    const int32_t type = data[0] % 5;
    IBuffer* b = type == BUFFER_FAST ? new CBufferFast(data[1] % 64, data[2]) : new CBuffer(data[1] % 64, type, data[2]);
    for (int steps = 0; in.More() && steps < 256; ++steps) Step(*b, in);
    delete b;
    return 0;
}
