// Page files of dynamic texture groups: any bytes go through the page
// request's magic sniffing into the native texture (PNG, qoif, GIF, JPEG,
// raw blocks) and are then decoded as the device would; corrupt or short
// data end the request as failed, never in a crash.
#include "core/MemoryManager.h"
#include "draw/PNGReader.h"
#include "gfx/Texture.h"
#include "gfx/TextureData.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    Image_InstallDecoders();
    GR_Texture_ClearTable();
    const int32_t id = GR_Texture_AllocSlot();
    TexturePage* page = GR_Texture_Entry(id);
    page->inUse = 1;
    page->fileIndex = -2;
    TextureRequest* r = TextureLoadManager::NewTextureRequest(id, false);
    auto* copy = static_cast<uint8_t*>(MM_ALLOC(size));
    memcpy(copy, data, size);
    r->page = page;
    r->data = copy;
    r->dataSize = static_cast<int32_t>(size);
    r->state = TEXREQ_START_DECODE;
    TextureLoadManager::ProcessTextureRequest(r, false);
    delete r;
    if (page->native) {
        DecodedImage decoded;
        if (Image_DecodeForTexture(page->native, &decoded)) Image_FreeDecoded(&decoded);
    }
    GR_Texture_ClearTable();
    return 0;
}
