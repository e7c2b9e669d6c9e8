// A sprite's nine-slice: attaching and detaching it, the rooted wrapper
// through which the collector keeps it alive, and its block in the SPRT
// entry (ten words: the insets, the enabled flag and the five tile modes).
#include "draw/NineSlice.h"
#include "draw/Sprite.h"

#include "core/EngineThread.h"
#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "core/GarbageCollector.h"
#include "startup/WadFile.h"

namespace {

constexpr uint64_t kBlockBytes = 40;

// The sprite's companion in the collector: a root while the sprite holds a
// nine-slice, marking it.
class CSpriteWrapper : public CScriptObject {
public:
    explicit CSpriteWrapper(CSprite* sprite) : CScriptObject(0, RV_UNSET, OBJECT_KIND_ENGINE), m_sprite(sprite) {}
    CSpriteWrapper(const CSpriteWrapper&) = delete;
    CSpriteWrapper& operator=(const CSpriteWrapper&) = delete;

    bool Mark(uint32_t* bitmap, int32_t bitCount) override
    {
        if (!CScriptObject::Mark(bitmap, bitCount)) return false;
        if (m_sprite && m_sprite->nineSlice) GC_AddToGrayList(m_sprite->nineSlice, false);
        return true;
    }
    void FreeContents(bool keepSmallMap) override
    {
        ReleaseValues(keepSmallMap, nullptr);
        delete this;
    }
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override
    {
        ReleaseValues(keepSmallMap, list);
        delete this;
    }
    void Forget() { m_sprite = nullptr; }

private:
    CSprite* m_sprite;
};

}  // namespace

void CSprite::SetNineSlice(CNineSlice* n)
{
    nineSlice = n;
    if (n) {
        if (!wrapper) {
            wrapper = new CSpriteWrapper(this);
            GC_AddRoot(wrapper);
        }
        if (Thread_CheckMainThread("You are copying a struct/array to another struct/array or a data structure on a thread"))
            GC_WriteBarrier(wrapper, n);
        return;
    }
    if (!wrapper) return;
    static_cast<CSpriteWrapper*>(wrapper)->Forget();
    GC_DisposeObject(wrapper);
    wrapper = nullptr;
}

CNineSlice* CSprite::EnabledNineSlice() const { return nineSlice && nineSlice->enabled ? nineSlice : nullptr; }

bool Sprite_LoadNineSlice(CSprite* s, uint32_t index, const char* name)
{
    if (!s->nineSliceOffset) return true;
    const uint8_t* block = Wad_At(s->nineSliceOffset, kBlockBytes);
    if (!block) {
        return Wad_Fail("Damaged game file: chunk SPRT, sprite %u (%s): nine-slice block runs past the end of the file\n",
                        index, name);
    }
    auto* n = new CNineSlice();
    int32_t* fields[] = {&n->left, &n->top, &n->right, &n->bottom};
    for (size_t i = 0; i < 4; ++i) *fields[i] = Wad_ReadI32(block + 4 * i);
    n->enabled = Wad_ReadI32(block + 16) != 0;
    for (size_t i = 0; i < kNineSliceModes; ++i) n->modes[i] = Wad_ReadI32(block + 20 + 4 * i);
    n->MarkDirty();
    s->SetNineSlice(n);
    return true;
}
