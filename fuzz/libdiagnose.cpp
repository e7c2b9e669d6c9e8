// Library headers (PE and ELF) through the diagnosis that explains a
// failed load: any bytes give a text, never a read past them.
#include "platform/LibraryDiagnose.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)DLL_DiagnoseBytes(data, size);
    return 0;
}
