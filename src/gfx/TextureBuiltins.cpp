// The script built-ins over textures, page entries and texture groups that
// need no sprite or font: sizes, UVs, readiness, prefetching and flushing,
// and the texturegroup_* family except texturegroup_add.
#include "gfx/TextureBuiltins.h"

#include "core/DebugConsole.h"
#include "core/DebugOverlayFlags.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "startup/BuiltinRegistry.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

namespace {

// Lets scripts query and steer texture pages and texture groups: a built-in reads its arguments,
// looks the page or group up in the shared tables and writes its answer into the result value.
// Pages are given by number or handle, groups by a name that is first turned into an index, and
// some built-ins take either and branch on the kind of the argument. The functions after the
// unnamed namespace hold the work that other built-ins share. Scripts can call nothing here until
// the registrar added by TextureBuiltins_Install has run.
bool IsString(const RValue* v) { return RValue_GetKind(v) == RV_STRING; }

// The group a string argument names, or -1 (printing `missing` with the name).
int32_t GroupArgument(const RValue* args, const char* missing)
{
    const char* name = QZGS(args, 0);
    const int32_t group = GR_TextureGroup_Find(name);
    // A null `missing` keeps the lookup quiet, for callers to whom an unknown name is an ordinary
    // answer. A null name is printed as an empty string because %s must not receive a null
    // pointer.
    if (group < 0 && missing) g_OutputConsole.Output(missing, name ? name : "");
    return group;
}

// Makes the result an array value. The real has to be written first, since it would otherwise
// replace the array's kind again.
void SetArray(RValue& r, ScriptArray* array)
{
    Result_Real(r, 0);
    r.arr = array;
    r.kind = RV_ARRAY;
}

// Script numbers are reals, so page ids and resource indices pass through double too; an int32_t
// fits in one exactly.
void PushReal(ScriptArray* array, double value)
{
    RValue v{};
    Result_Real(v, value);
    array->Push(&v);
}

// The page of a handle: its entry's page, or the id's own.
const TexturePage* HandlePage(const RValue* args, const TPE** entry)
{
    int32_t id = -1;
    if (!GR_Texture_ResolveHandle(QZGIntPtr(args, 0), &id, entry)) return nullptr;
    // An entry lies on a page, so its page id takes over from the id that the handle gave.
    if (*entry) id = (*entry)->texturePage;
    // The answer is not used: the page record is looked up either way, and callers have to cope
    // with null.
    GR_Texture_CheckReady(id, true, false, false, true);
    return GR_Texture_Entry(id);
}

void F_TextureGetWidth(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    const TPE* entry = nullptr;
    const TexturePage* page = HandlePage(args, &entry);
    // The page's size is scaled by its texel size: a width of 512 with a texelWidth of 1/512 gives
    // 1.0, which is also the answer when there is no page.
    Result_Real(r, page ? page->width * page->texelWidth : 1.0);
}

void F_TextureGetHeight(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    const TPE* entry = nullptr;
    const TexturePage* page = HandlePage(args, &entry);
    Result_Real(r, page ? page->height * page->texelHeight : 1.0);
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t id = QZGI32(args, 0);
    // The page is fetched only when the check accepts the id. The result value is not written.
    if (GR_Texture_CheckReady(id, false, false, false, true)) GR_Texture_Get(id, false, true, false, true);
}

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    QZGI32(args, 1);  // read, as scripts expect, but pages have no priority
    GR_Texture_Get(QZGI32(args, 0), false, false, false, true);
}

void F_TextureGetUvs(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    int32_t id = -1;
    const TPE* entry = nullptr;
    // The return value can be ignored, because an unresolved handle leaves `entry` null and
    // Texture_SetUvs then answers with its defaults.
    GR_Texture_ResolveHandle(QZGIntPtr(args, 0), &id, &entry);
    Texture_SetUvs(r, entry, 8);
}

// Fetches the page and makes it resident; with asynchronous loads a page
// not loaded yet becomes resident when its request ends.
void PrefetchPage(int32_t id)
{
    const TexturePage* page = GR_Texture_Get(id, true, true, false, false);
    // PrepareTexture runs with its default mip mode of -1, so device objects that exist already
    // are not built again. Borrowed pages are left alone, as they are in PageReady and
    // Texture_FlushPage.
    if (page && page->native && !page->borrowed) Graphics::PrepareTexture(page->native);
}

// Reads the present state and requests no load. The resident flag sits on the native texture, so a
// page that is in use but has had its device objects dropped is not ready.
bool PageReady(int32_t id)
{
    const TexturePage* page = GR_Texture_Entry(id);
    return page && page->inUse && !page->borrowed && page->native && (page->native->flags & TEXFLAG_RESIDENT);
}

void F_TextureIsReady(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(r, 0);
    if (!IsString(&args[0])) return Result_Real(r, PageReady(QZGI32(args, 0)));
    // An unknown name travels on as index -1, and the null group that follows ends the call with
    // the 0 set above.
    const TextureGroup* group = GR_TextureGroup_Get(GroupArgument(args, "texture_is_ready(): Texture group %s not found\n"));
    if (!group) return;
    // One page that is not ready decides the answer for the whole group; a group without pages
    // answers 1.
    for (int32_t id : group->textures)
        if (!PageReady(id)) return;
    Result_Real(r, 1);
}

void F_TexturePrefetch(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    // This is the answer on every path, so a script has to ask texture_is_ready whether the
    // prefetch worked.
    Result_Real(r, -1);
    if (!IsString(&args[0])) {
        const int32_t id = QZGI32(args, 0);
        PrefetchPage(id);
        // The group's status depends on its pages, so it is recomputed once this page may have
        // become resident.
        if (const TexturePage* page = GR_Texture_Entry(id)) GR_TextureGroup_UpdateStatus(page->group);
        return;
    }
    const int32_t index = GroupArgument(args, "texture_prefetch(): Texture group %s not found\n");
    const TextureGroup* group = GR_TextureGroup_Get(index);
    if (!group) return;
    // The loop walks a copy of the list, so a change to group->textures while a page is being
    // fetched cannot invalidate the iteration.
    for (int32_t id : std::vector<int32_t>(group->textures)) PrefetchPage(id);
    GR_TextureGroup_UpdateStatus(index);
}

void F_TextureFlush(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(r, -1);
    if (!IsString(&args[0])) {
        const int32_t id = QZGI32(args, 0);
        // A pending load is cancelled before the flush; if it ended afterwards it could make the
        // page resident again.
        TextureLoadManager::CancelTexture(id);
        return Texture_FlushPage(id);
    }
    const int32_t index = GroupArgument(args, "texture_flush(): Texture group %s not found\n");
    const TextureGroup* group = GR_TextureGroup_Get(index);
    if (!group) return;
    // The group's pending request is dropped first, for the same reason as for a single page.
    // Graphics::Flush then sends out the batched drawing, which may still use the textures evicted
    // below.
    TextureLoadManager::CancelGroupRequest(index);
    Graphics::Flush();
    for (int32_t id : group->textures) Texture_FlushPage(id);
    GR_TextureGroup_UpdateStatus(index);
}

// One body serves four built-ins: the member pointer given as template argument selects both the
// list to copy and the error text.
template <std::vector<int32_t> TextureGroup::*List>
void F_GroupList(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    static const char* const kNeeds[] = {"texturegroup_get_textures() - needs the name of the texture group",
                                         "texturegroup_get_sprites() - needs the name of the texture group",
                                         "texturegroup_get_fonts() - needs the name of the texture group",
                                         "texturegroup_get_tilesets() - needs the name of the texture group"};
    // Whatever is not textures, sprites or fonts counts as tilesets, so instantiating this with
    // another list needs a new text and a new case here.
    const int which = List == &TextureGroup::textures ? 0 : List == &TextureGroup::sprites ? 1
                      : List == &TextureGroup::fonts ? 2 : 3;
    Result_Real(r, -1);
    if (argc != 1) return Error_Raise("%s", kNeeds[which]);
    ScriptArray* array = Array_Create();
    // The array is attached before the group is looked up, so an unknown name yields an empty
    // array; -1 remains only after a wrong argument count.
    SetArray(r, array);
    if (const TextureGroup* group = GR_TextureGroup_Get(GroupArgument(args, nullptr)))
        for (int32_t v : group->*List) PushReal(array, v);
}

void F_GroupGetNames(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    ScriptArray* array = Array_Create();
    SetArray(r, array);
    for (int32_t i = 0; i < GR_TextureGroup_Count(); ++i) {
        const TextureGroup* group = GR_TextureGroup_Get(i);
        // Indices without a group are skipped, so a name's position in the array need not equal
        // its group index.
        if (!group) continue;
        RValue v{};
        RValue_InitString(&v, group->name.c_str());
        array->Push(&v);
    }
}

void F_GroupLoad(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(r, -1);
    if (argc < 1 || !IsString(&args[0])) return;
    // Prefetching is the default when the script leaves the second argument out.
    const bool prefetch = argc < 2 || QZGB(args, 1);
    const int32_t index = GroupArgument(args, "texturegroup_load(): Texture group \"%s\" not found\n");
    const TextureGroup* group = GR_TextureGroup_Get(index);
    if (!group) return;
    Result_Real(r, Texture_LoadGroup(index, prefetch));
}

void F_GroupUnload(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(r, -1);
    if (!IsString(&args[0])) return;
    const int32_t index = GroupArgument(args, "texturegroup_load(): Texture group %s not found\n");
    // The -1 stays unless the group exists and UnloadGroup reports success.
    if (GR_TextureGroup_Get(index) && TextureLoadManager::UnloadGroup(index)) Result_Real(r, 0);
}

void F_GroupGetStatus(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(r, -1);
    if (!IsString(&args[0])) return;
    const int32_t index = GroupArgument(args, "texturegroup_load(): Texture group %s not found\n");
    if (GR_TextureGroup_Get(index)) Result_Real(r, GR_TextureGroup_GetStatus(index));
}

void F_GroupSetMode(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(r, -1);
    TextureLoadManager::Settings& settings = TextureLoadManager::Config();
    // The script's flag is the opposite of the setting: passing true turns automatic loading off.
    // Each setting changes only when its argument is given, so a shorter call leaves the later
    // ones as they were.
    if (argc >= 1) settings.automatic = !QZGB(args, 0);
    if (argc >= 2) {
        settings.debugDisplay = QZGB(args, 1);
        // Switching the display on sets two bits, while switching it off clears 0x80 alone and
        // leaves 0x40000000 as it is.
        if (settings.debugDisplay) DebugOverlay_Flags.windows |= 0x80u | 0x40000000u;
        else DebugOverlay_Flags.windows &= ~0x80u;
    }
    if (argc >= 3) {
        const int32_t sprite = QZGI32(args, 2);
        auto exists = TextureLoad_Hooks().spriteExists;
        settings.loadingSprite = sprite;
        // Without a spriteExists hook no sprite can be confirmed, so any index falls back to -1
        // here.
        if (!exists || !exists(sprite)) {
            g_OutputConsole.Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n",
                                   sprite);
            settings.loadingSprite = -1;
        }
    }
}

void F_GroupExists(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Bool(r, IsString(&args[0]) && GroupArgument(args, nullptr) >= 0);
}

void F_GroupDelete(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    // A non-string argument becomes -1 as well, so the delete is attempted only with an index that
    // the lookup found.
    const int32_t index = IsString(&args[0]) ? GroupArgument(args, nullptr) : -1;
    Result_Bool(r, index >= 0 && GR_TextureGroup_Delete(index));
}

void F_TextureDebugMessages(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    TextureLoadManager::Config().debugMessages = QZGI32(args, 0);
    Result_Real(r, -1);
}

// The last number is the argument count. The two entries with -1 take a varying number and test
// argc themselves, while most others read args[0] without a test and rely on the count given here.
void RegisterTextureFunctions()
{
    Function_Add("texture_get_width", F_TextureGetWidth, 1);
    Function_Add("texture_get_height", F_TextureGetHeight, 1);
    Function_Add("texture_preload", F_TexturePreload, 1);
    Function_Add("texture_set_priority", F_TextureSetPriority, 2);
    Function_Add("texture_get_uvs", F_TextureGetUvs, 1);
    Function_Add("texture_is_ready", F_TextureIsReady, 1);
    Function_Add("texture_prefetch", F_TexturePrefetch, 1);
    Function_Add("texture_flush", F_TextureFlush, 1);
    Function_Add("texture_debug_messages", F_TextureDebugMessages, 1);
    Function_Add("texturegroup_get_textures", F_GroupList<&TextureGroup::textures>, 1);
    Function_Add("texturegroup_get_sprites", F_GroupList<&TextureGroup::sprites>, 1);
    Function_Add("texturegroup_get_fonts", F_GroupList<&TextureGroup::fonts>, 1);
    Function_Add("texturegroup_get_tilesets", F_GroupList<&TextureGroup::tilesets>, 1);
    Function_Add("texturegroup_get_names", F_GroupGetNames, 0);
    Function_Add("texturegroup_load", F_GroupLoad, -1);
    Function_Add("texturegroup_unload", F_GroupUnload, 1);
    Function_Add("texturegroup_get_status", F_GroupGetStatus, 1);
    Function_Add("texturegroup_set_mode", F_GroupSetMode, -1);
    Function_Add("texturegroup_exists", F_GroupExists, 1);
    Function_Add("texturegroup_delete", F_GroupDelete, 1);
}

}  // namespace

void Texture_SetUvs(RValue& r, const TPE* entry, int32_t count)
{
    // The defaults describe a whole, untrimmed page: corners 0 to 1, no offset, both ratios 1.
    // They also stay when the page has no positive size, which keeps the divisions below away from
    // zero.
    double v[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    const TexturePage* page = entry ? GR_Texture_Entry(entry->texturePage) : nullptr;
    if (page && page->actualWidth > 0 && page->actualHeight > 0) {
        // On a page of 1024 x 512, an entry at 256, 128 of size 128 x 64 gives left 0.25, top
        // 0.25, right 384/1024 = 0.375 and bottom 192/512 = 0.375.
        const float tw = 1.0f / static_cast<float>(page->actualWidth), th = 1.0f / static_cast<float>(page->actualHeight);
        v[0] = entry->x * tw, v[1] = entry->y * th;
        v[2] = (entry->x + entry->w) * tw, v[3] = (entry->y + entry->h) * th;
        v[4] = entry->xOffset, v[5] = entry->yOffset;
        // The ratio is the share of the untrimmed image that was kept: 48 of 64 gives 0.75. An
        // untrimmed size of zero gives 1.0 instead of a division by zero.
        v[6] = entry->untrimmedWidth ? static_cast<double>(entry->cropWidth) / entry->untrimmedWidth : 1.0;
        v[7] = entry->untrimmedHeight ? static_cast<double>(entry->cropHeight) / entry->untrimmedHeight : 1.0;
    }
    ScriptArray* array = Array_Create();
    SetArray(r, array);
    // `count` must not exceed 8, the size of `v`.
    for (int32_t i = 0; i < count; ++i) PushReal(array, v[i]);
}

void Texture_FlushPage(int32_t id)
{
    // GR_Texture_Entry is used and not GR_Texture_Get, as flushing needs only the record. The page
    // keeps its native texture, from which PrepareTexture can make the device objects again.
    const TexturePage* page = GR_Texture_Entry(id);
    if (!page || !page->inUse || page->borrowed || !page->native) return;
    Graphics::EvictTexture(page->native);
}

int32_t Texture_LoadGroup(int32_t index, bool prefetch)
{
    // The index must name an existing group, since the pointer is used untested; F_GroupLoad
    // checks this before it calls.
    const TextureGroup* group = GR_TextureGroup_Get(index);
    if (group->loadType == TEXGROUP_IN_FILE) {
        g_OutputConsole.Output("TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with "
                               "texturegroup_load() - \"%s\" is of type Default\n",
                               group->name.c_str());
        return 0;
    }
    // A loaded group still goes on to a request when prefetching is wanted and it is not resident.
    if (group->loaded && (!prefetch || group->resident)) return 0;
    if (TextureLoadManager::FindGroupRequest(index, prefetch ? 1 : 0) != -1) return -1;
    // Read once, because the same value decides both how the request is processed and who deletes
    // it.
    const bool queued = TextureLoadManager::Config().asynchronous;
    TextureGroupRequest* request = TextureLoadManager::NewGroupRequest(index, prefetch);
    TextureLoadManager::ProcessGroupRequest(request, queued);
    // A queued request is left to the load manager and must not be touched from here on; a
    // synchronous one has ended and is deleted below.
    if (queued) return 0;
    delete request;
    // The group is looked up afresh after the load, and success is judged by its state: it must be
    // loaded, and resident too if prefetching was asked for.
    group = GR_TextureGroup_Get(index);
    return group && group->loaded && (group->resident || !prefetch) ? 0 : -1;
}

void TextureBuiltins_Install() { Builtins_AddRegistrar(BUILTINS_GRAPHIC, RegisterTextureFunctions); }
