// The sprite record, its own textures and the sprite table with its name map.
#include "draw/Sprite.h"
#include "draw/SpriteSkeletonHooks.h"
#include "draw/SpriteTableInternal.h"
#include "draw/VectorSprite.h"

#include "core/GarbageCollector.h"
#include "core/StringMap.h"
#include "vm/RealToInt.h"
#include "gfx/TextureTable.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Holds the sprites in two parallel arrays, a pointer and a name copy per index, with a map from
// name to index beside them, and resets and frees the records themselves. A slot is reserved empty
// by SpriteTable_Append or SpriteTable_Resize and filled later by SpriteTable_Place or
// SpriteTable_Store; until then Sprite_Get returns null for it. The table owns its sprites, and
// each stored sprite's name points into the table's text, so that text must outlive the sprite.
struct SpriteTable {
    std::vector<CSprite*> sprites;
    std::vector<std::unique_ptr<char[]>> names;
    CStringMap map;
};
SpriteTable g_Sprites;

std::unique_ptr<char[]> CopyText(const char* text)
{
    const size_t n = strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[n]);
    memcpy(copy.get(), text, n);
    return copy;
}

// Squared in double and rounded up, so a radius never falls short of the corner: (3, 4) gives 5,
// (10, 10) gives 15.
int32_t CornerDistance(float dx, float dy)
{
    return Real_ToInt32Sat(std::ceil(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy)));
}

}  // namespace

SpriteSkeletonHooks& Sprite_SkeletonHooks()
{
    // Made on the first call, so hooks can be set during static initialisation in whatever order
    // that runs.
    static SpriteSkeletonHooks hooks;
    return hooks;
}

CSprite::CSprite() = default;
CSprite::~CSprite() { Clear(); }

void CSprite::Clear()
{
    if (skeleton && Sprite_SkeletonHooks().free) Sprite_SkeletonHooks().free(this);
    // Entries the sprite does not own are only dropped from the list below, not deleted.
    if (ownsTpes) {
        for (TPE* entry : tpes) {
            TPE_Unregister(entry);
            delete entry;
        }
        ownsTpes = false;
        ownedTpeCount = 0;
    }
    vector.reset();
    FreeTextures();
    ownedTextures.clear();
    frameBitmaps.clear();
    FreeCollisionMasks();
    tpes.clear();
    storedMasks = nullptr;
    storedMaskCount = 0;
    SetNineSlice(nullptr);
    // Without this the collector would keep the sequence alive after the sprite lets go of it.
    GC_RemoveRoot(sequence);
    sequence = nullptr;
    sequenceOffset = nineSliceOffset = payloadOffset = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    width = height = 1;
    originX = originY = 0;
    frameCount = 0;
    transparent = true;
    smooth = false;
    preload = true;
    bboxMode = 0;
    collisionKind = 1;
    name = nullptr;
    index = 0;
    kind = SPRITE_BITMAP;
}

void CSprite::FreeTextures()
{
    for (int32_t& id : ownedTextures) {
        if (id >= 0 && id < GR_Texture_TableSize()) GR_Texture_Free(id);
        // A second call finds only -1 and frees nothing twice.
        id = -1;
    }
}

int64_t CSprite::GetTexture(int32_t frame) const
{
    if (kind == SPRITE_VECTOR || kind == SPRITE_VECTOR2 || frameCount <= 0) return -1;
    frame %= frameCount;
    // The remainder keeps the sign of the frame: with 4 frames, -1 stays -1 and becomes 3 here,
    // while 5 is already 1.
    if (frame < 0) frame += frameCount;
    if (!tpes.empty()) return static_cast<int64_t>(reinterpret_cast<intptr_t>(tpes[frame]));
    return static_cast<size_t>(frame) < ownedTextures.size() ? ownedTextures[frame] : -1;
}

int32_t Sprite_CullRadius(int32_t width, int32_t height, int32_t originX, int32_t originY)
{
    const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
    // In 64 bits: a stored origin may lie anywhere in the 32-bit range.
    const float rx = static_cast<float>(int64_t{width} - originX), by = static_cast<float>(int64_t{height} - originY);
    // The signs of the distances don't matter, so an origin outside the frame works too. A 32 by
    // 32 frame with origin (16, 16) gives 23, with origin (0, 0) 46.
    int32_t r = CornerDistance(ox, oy);
    for (int32_t d : {CornerDistance(rx, oy), CornerDistance(ox, by), CornerDistance(rx, by)})
        if (d > r) r = d;
    return r;
}

// --- The table ------------------------------------------------------------------------------

int32_t Sprite_Count() { return static_cast<int32_t>(g_Sprites.sprites.size()); }

CSprite* Sprite_Get(int32_t index)
{
    return index >= 0 && index < Sprite_Count() ? g_Sprites.sprites[index] : nullptr;
}

// The pointer goes stale once the array grows or is resized.
const void* const* Sprite_Slots() { return reinterpret_cast<const void* const*>(g_Sprites.sprites.data()); }

const char* Sprite_GetName(int32_t index)
{
    // A reserved slot may already have a name, but it reads as undefined until a sprite is placed.
    return Sprite_Get(index) ? g_Sprites.names[index].get() : "<undefined>";
}

int32_t Sprite_GetFrameCount(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    if (!s) return 0;
    if (s->kind != SPRITE_SKELETON) return s->frameCount;
    // Skeletons count their first animation's frames; without one, one.
    const auto count = Sprite_SkeletonHooks().frameCount;
    return s->skeleton && count ? count(s) : 1;
}

int32_t Sprite_Find(const char* name)
{
    const CStringMap::Entry* e = name ? g_Sprites.map.Find(name) : nullptr;
    return e ? e->value : -1;
}

void Sprite_FreeAll()
{
    // The sprites go before the names their name pointers refer to.
    for (CSprite* s : g_Sprites.sprites) delete s;
    g_Sprites.sprites.clear();
    g_Sprites.map.Free();
    g_Sprites.names.clear();
}

void Sprite_InitTextures()
{
    for (CSprite* s : g_Sprites.sprites) {
        if (!s || s->frameBitmaps.empty()) continue;
        s->CreateTextures(false, false);
        // Comes second because the entries are laid over the textures just made.
        s->CreateTexturePageEntries();
    }
}

void SpriteTable_Resize(int32_t count)
{
    Sprite_FreeAll();
    g_Sprites.sprites.assign(count, nullptr);
    g_Sprites.names.resize(count);
}

int32_t SpriteTable_Append(const char* name)
{
    const auto index = static_cast<int32_t>(g_Sprites.sprites.size());
    // With 12 slots in the table a null name becomes "__newsprite12". The map learns the name only
    // when a sprite is placed.
    const std::string made = name ? name : "__newsprite" + std::to_string(index);
    g_Sprites.sprites.push_back(nullptr);
    g_Sprites.names.push_back(CopyText(made.c_str()));
    return index;
}

// The slot must be empty, as a sprite already there is not deleted, and must have its name text,
// which Append copies but Resize does not.
void SpriteTable_Place(int32_t index, CSprite* sprite)
{
    g_Sprites.sprites[index] = sprite;
    sprite->index = index;
    sprite->name = g_Sprites.names[index].get();
    g_Sprites.map.Insert(sprite->name, index);
}

void SpriteTable_GiveBack(int32_t index)
{
    // Only the last slot can go, since removing an earlier one would shift the indices after it.
    if (index != Sprite_Count() - 1) return;
    SpriteTable_Delete(index);
    g_Sprites.sprites.pop_back();
    g_Sprites.names.pop_back();
}

void SpriteTable_Delete(int32_t index)
{
    const char* name = g_Sprites.names[index].get();
    const CStringMap::Entry* e = name ? g_Sprites.map.Find(name) : nullptr;
    // Two sprites may share a name: if the map gives 7 for it, deleting sprite 3 must leave that
    // entry alone.
    if (e && e->value == index) g_Sprites.map.Remove(name);
    delete g_Sprites.sprites[index];
    // The slot stays as a null, so the other sprites keep their indices.
    g_Sprites.sprites[index] = nullptr;
    g_Sprites.names[index].reset();
}

void SpriteTable_Store(int32_t index, CSprite* sprite, const char* name)
{
    // Replaces the slot's earlier text; unlike in Append, the name must not be null.
    g_Sprites.names[index] = CopyText(name);
    g_Sprites.sprites[index] = sprite;
    sprite->index = index;
    sprite->name = g_Sprites.names[index].get();
    g_Sprites.map.Insert(sprite->name, index);
}
