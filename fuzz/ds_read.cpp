// Feeds arbitrary texts to every ds reader: list, stack, queue, map (hex
// and the old map text), priority and grid. Nothing may crash, leak or
// read outside.
#include "core/EngineThread.h"
#include "ds/DSGrid.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "ds/DSPriority.h"
#include "ds/DSSequence.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        Thread_MarkMainThread();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const bool legacy = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CDSList list;
    list.ReadFromString(text.c_str(), legacy);
    CDSStack stack;
    stack.ReadFromString(text.c_str(), legacy);
    CDSQueue queue;
    queue.ReadFromString(text.c_str(), legacy);
    CDSMap map;
    map.ReadFromString(text.c_str());
    CDSPriority priority;
    priority.ReadFromString(text.c_str(), legacy);
    CDSGrid grid;
    grid.ReadFromString(text.c_str(), legacy);
    return 0;
}
