// texturegroup_add definitions as JSON text: deep, malformed or hostile
// definitions (huge boxes, negative sizes, masks of any shape) give sprites
// or reports, never a crash. The group has one placeholder page.
#include "draw/TextureGroupDef.h"

#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "core/RValue.h"
#include "draw/Sprite.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureTable.h"
#include "stdlib/Json.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Structs need this thread as the main one and a rooted prototype holder.
void StartRuntimeOnce()
{
    static const bool started = (Thread_MarkMainThread(), GC_SetMultithreaded(false), GC_CreateRootHolder(), true);
    (void)started;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartRuntimeOnce();
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue parsed{};
    parsed.kind = RV_UNDEFINED;
    std::string error;
    if (JSON_Parse(&parsed, text.c_str(), &error) && RValue_GetKind(&parsed) == RV_OBJECT) {
        int32_t group = -1;
        TextureGroup* g = GR_TextureGroup_Add(&group);
        g->loadType = TEXGROUP_RUNTIME;
        g->textures = {GR_Texture_AllocSlot()};
        TextureGroupDef_Apply(group, parsed.obj);
        GR_TextureGroup_Delete(group);
    }
    RValue_Free(&parsed);
    Sprite_FreeAll();
    GR_TextureGroup_Clear();
    GR_Texture_ClearTable();
    GC_CollectAll();  // the structs JSON_Parse made
    return 0;
}
