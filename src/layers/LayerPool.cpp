// The layer and element pools, the list links, the owned data of layers
// and the id counters. Rooms are rebuilt on every room change, so records
// are never freed one by one: they come from free lists refilled in
// doubling batches.
#include "layers/Layer.h"

#include "layers/LayerInternal.h"
#include "startup/WadFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

uint32_t g_TilemapGlobalMask = 0x7FFFFFFF;

namespace {

// A free list of default records, refilled a batch at a time.
template <class T>
class RecordPool {
public:
    // Allocates nothing; the first batch comes from Prepare or from the first Take.
    explicit RecordPool(int32_t firstBatch) : m_first(firstBatch), m_batch(firstBatch) {}

    // Reuses the record given back last. After Prepare with a first batch of 32, the refills are
    // 32, 64, 128 and so on, each made only when the list is empty.
    T* Take()
    {
        if (m_free.empty()) {
            Fill(m_batch);
            m_batch *= 2;
        }
        T* record = m_free.back();
        m_free.pop_back();
        return record;
    }
    // The reset overwrites pointers without freeing what they refer to, so owned data must be
    // released before the call.
    void Give(T* record)
    {
        *record = T();
        m_free.push_back(record);
    }
    // The first batch, handed out before any refill doubles the size.
    void Prepare()
    {
        Fill(m_first);
        m_batch = m_first;
    }
    // The size of the next refill, not the number of free records.
    int32_t BatchSize() const { return m_batch; }

private:
    void Fill(int32_t n)
    {
        m_blocks.push_back(std::make_unique<T[]>(static_cast<size_t>(n)));
        T* block = m_blocks.back().get();
        // Handed out from the start of the batch.
        for (int32_t i = n - 1; i >= 0; --i) m_free.push_back(&block[i]);
    }

    int32_t m_first;
    int32_t m_batch;
    // Owns the arrays. Growing this vector moves only the owning pointers, so records already
    // handed out keep their addresses.
    std::vector<std::unique_ptr<T[]>> m_blocks;
    // Points into the blocks and owns nothing.
    std::vector<T*> m_free;
};

RecordPool<CLayer> g_layerPool(32);
RecordPool<CLayerBackgroundElement> g_backgroundPool(32);
RecordPool<CLayerInstanceElement> g_instancePool(256);
RecordPool<CLayerSpriteElement> g_spritePool(64);
RecordPool<CLayerTilemapElement> g_tilemapPool(32);
RecordPool<CLayerParticleElement> g_particlePool(32);
RecordPool<CLayerTileElement> g_tilePool(1024);
RecordPool<CLayerSequenceElement> g_sequencePool(32);
RecordPool<CLayerTextElement> g_textPool(32);
bool g_poolsPrepared = false;

int32_t g_nextElementId = 0;
int32_t g_lastLayerId = 0;
int32_t g_highestDataLayerId = 0;

template <class List, class Node>
void ListUnlink(List& list, Node* n)
{
    (n->prev ? n->prev->next : list.head) = n->next;
    (n->next ? n->next->prev : list.tail) = n->prev;
    // The cleared links are why a loop that unlinks must fetch the next node first. The node has
    // to be on this very list, or another list's head, tail and count would go wrong.
    n->next = n->prev = nullptr;
    --list.count;
}

template <class List, class Node>
void ListInsertAfter(List& list, Node* after, Node* n)
{
    // A null predecessor means the front. The node's own links are set first, because the old
    // successor is read from them when the neighbours are joined up.
    n->prev = after;
    n->next = after ? after->next : list.head;
    (n->next ? n->next->prev : list.tail) = n;
    (after ? after->next : list.head) = n;
    ++list.count;
}

// Names, cells and texts may point straight into the loaded image, which must not be passed to
// free; only heap copies are.
void FreeOwned(const void* p)
{
    if (!Layer_InImage(p)) std::free(const_cast<void*>(p));
}

void FreeParam(LayerEffectParam& p)
{
    std::free(p.name);
    // In a string parameter the values are pointers to separately allocated strings, which have to
    // go before the array that holds them.
    if (p.valueKind == LayerEffectParam::kStrings)
        for (int32_t i = 0; i < p.count; ++i) std::free(static_cast<char**>(p.values)[i]);
    std::free(p.values);
}

char* CopyText(const char* text) { return text ? strdup(text) : nullptr; }

// Size of one stored value. Three values of a default kind take 12 bytes, three byte values take
// 3.
size_t ValueBytes(const LayerEffectParam& p)
{
    switch (p.valueKind) {
    case LayerEffectParam::kBytes: return 1;
    case LayerEffectParam::kStrings: return sizeof(char*);
    default: return 4;
    }
}

// The cast is unchecked, so the pool must match the element's kind, as the switch in
// LayerPool_FreeElement ensures.
template <class T>
void Give(RecordPool<T>& pool, CLayerElement* e)
{
    pool.Give(static_cast<T*>(e));
}

}  // namespace

void LayerElementList::Unlink(CLayerElement* e) { ListUnlink(*this, e); }
// The types are spelled out because a bare nullptr gives the compiler no node type to deduce.
void LayerElementList::PushFront(CLayerElement* e) { ListInsertAfter<LayerElementList, CLayerElement>(*this, nullptr, e); }
// On an empty list the tail is null, which makes the element the head as well.
void LayerElementList::PushBack(CLayerElement* e) { ListInsertAfter(*this, tail, e); }
void LayerElementList::InsertAfter(CLayerElement* after, CLayerElement* e) { ListInsertAfter(*this, after, e); }

void LayerList::Unlink(CLayer* l) { ListUnlink(*this, l); }
void LayerList::PushFront(CLayer* l) { ListInsertAfter<LayerList, CLayer>(*this, nullptr, l); }
void LayerList::PushBack(CLayer* l) { ListInsertAfter(*this, tail, l); }
void LayerList::InsertAfter(CLayer* after, CLayer* l) { ListInsertAfter(*this, after, l); }

// The image buffer ends with a NUL past its last byte: an empty run read at
// the very end (no cells, an empty text) points there and is the image's too.
bool Layer_InImage(const void* p) { return p && Wad_Contains(static_cast<const uint8_t*>(p), 0); }

// Expects the type, the names and the values to be heap memory of their own, as
// LayerEffectData_Copy makes them; there is no image check here.
void LayerEffectData_Free(LayerEffectData* data)
{
    if (!data) return;
    std::free(data->type);
    for (int32_t i = 0; i < data->paramCount; ++i) FreeParam(data->params[i]);
    std::free(data->params);
    delete data;
}

// A deep copy that shares no memory with the source, so each can be freed without the other.
LayerEffectData* LayerEffectData_Copy(const LayerEffectData* source)
{
    if (!source) return nullptr;
    auto* copy = new LayerEffectData();
    copy->type = CopyText(source->type);
    copy->singleLayer = source->singleLayer;
    copy->paramCount = source->paramCount;
    // The extra entry keeps the request above zero bytes when there are no parameters.
    copy->params = static_cast<LayerEffectParam*>(std::calloc(static_cast<size_t>(source->paramCount) + 1, sizeof(LayerEffectParam)));
    for (int32_t i = 0; i < source->paramCount; ++i) {
        const LayerEffectParam& from = source->params[i];
        LayerEffectParam& to = copy->params[i];
        to.name = CopyText(from.name);
        to.valueKind = from.valueKind;
        to.count = from.count;
        const size_t bytes = ValueBytes(from) * static_cast<size_t>(from.count);
        to.values = std::calloc(bytes + 1, 1);
        if (from.valueKind == LayerEffectParam::kStrings) {
            // Each string is duplicated; copying only the pointers would make both copies free the
            // same text.
            for (int32_t k = 0; k < from.count; ++k)
                static_cast<char**>(to.values)[k] = CopyText(static_cast<char**>(from.values)[k]);
        } else if (bytes) {
            std::memcpy(to.values, from.values, bytes);
        }
    }
    return copy;
}

CLayer::CLayer()
{
    beginScript = RValue{{-1.0}, 0, RV_NUMBER};
    endScript = RValue{{-1.0}, 0, RV_NUMBER};
    RValue_SetUndefined(&effect);
}

// Frees what the layer owns and clears the pointers it freed. It has to run before the record goes
// back to the pool, whose reset would lose them.
void CLayer::Release()
{
    FreeOwned(name);
    name = nullptr;
    LayerEffectData_Free(effectData);
    effectData = nullptr;
    for (RValue* v : {&beginScript, &endScript, &effect})
        if (RValue_NeedsRelease(v)) RValue_Free(v);
    if (wrapper) Layer_DisposeWrapper(this);
    // Elements still linked are freed without touching the room's element and instance maps, so
    // Layer_Destroy removes them one by one beforehand.
    while (CLayerElement* e = elements.head) {
        elements.Unlink(e);
        LayerPool_FreeElement(e);
    }
}

void LayerPool_Prepare()
{
    // The pools are filled on the first call only; the tilemap mask below is reset on each call.
    if (!g_poolsPrepared) {
        g_poolsPrepared = true;
        g_layerPool.Prepare();
        g_backgroundPool.Prepare();
        g_instancePool.Prepare();
        g_spritePool.Prepare();
        g_tilemapPool.Prepare();
        g_particlePool.Prepare();
        g_tilePool.Prepare();
        g_sequencePool.Prepare();
        g_textPool.Prepare();
        Layer_ForgetScriptInstance();
    }
    g_TilemapGlobalMask = 0x7FFFFFFF;
}

CLayer* LayerPool_AllocLayer() { return g_layerPool.Take(); }

void LayerPool_FreeLayer(CLayer* layer)
{
    if (!layer) return;
    // Must precede Give, which overwrites the record with a default one.
    layer->Release();
    g_layerPool.Give(layer);
}

CLayerBackgroundElement* LayerPool_AllocBackgroundElement()
{
    CLayerBackgroundElement* e = g_backgroundPool.Take();
    // Background elements are the only ones that get a separate allocation here;
    // LayerPool_FreeElement deletes it.
    e->settings = new LayerBackgroundSettings{};
    return e;
}
CLayerInstanceElement* LayerPool_AllocInstanceElement() { return g_instancePool.Take(); }
CLayerSpriteElement* LayerPool_AllocSpriteElement() { return g_spritePool.Take(); }
CLayerTilemapElement* LayerPool_AllocTilemapElement() { return g_tilemapPool.Take(); }
CLayerParticleElement* LayerPool_AllocParticleElement() { return g_particlePool.Take(); }
CLayerTileElement* LayerPool_AllocTileElement() { return g_tilePool.Take(); }
CLayerSequenceElement* LayerPool_AllocSequenceElement() { return g_sequencePool.Take(); }
CLayerTextElement* LayerPool_AllocTextElement() { return g_textPool.Take(); }

void LayerPool_FreeInstanceElement(CLayerInstanceElement* element)
{
    if (element) g_instancePool.Give(element);
}

void LayerPool_FreeElement(CLayerElement* e)
{
    if (!e) return;
    delete[] e->clip;
    // The removal mark shares the kind field and would otherwise keep a marked element from
    // matching its case.
    switch (e->kind & ~kLayerElementRemovalPending) {
    case LAYER_ELEMENT_BACKGROUND:
        delete static_cast<CLayerBackgroundElement*>(e)->settings;
        return Give(g_backgroundPool, e);
    case LAYER_ELEMENT_INSTANCE: return Give(g_instancePool, e);
    case LAYER_ELEMENT_SPRITE: return Give(g_spritePool, e);
    case LAYER_ELEMENT_TILEMAP:
        // Cells read from the image stay where they are; FreeOwned frees only a heap copy.
        FreeOwned(static_cast<CLayerTilemapElement*>(e)->cells);
        return Give(g_tilemapPool, e);
    case LAYER_ELEMENT_PARTICLE: return Give(g_particlePool, e);
    case LAYER_ELEMENT_TILE: return Give(g_tilePool, e);
    case LAYER_ELEMENT_SEQUENCE: return Give(g_sequencePool, e);
    case LAYER_ELEMENT_TEXT:
        FreeOwned(static_cast<CLayerTextElement*>(e)->text);
        return Give(g_textPool, e);
    default: return;
    }
}

// Kind 0 stands for the layer pool here. The kind must come without the removal mark, since an
// unmatched value gives 0.
int32_t LayerPool_BatchSize(uint32_t kind)
{
    switch (kind) {
    case 0: return g_layerPool.BatchSize();
    case LAYER_ELEMENT_BACKGROUND: return g_backgroundPool.BatchSize();
    case LAYER_ELEMENT_INSTANCE: return g_instancePool.BatchSize();
    case LAYER_ELEMENT_SPRITE: return g_spritePool.BatchSize();
    case LAYER_ELEMENT_TILEMAP: return g_tilemapPool.BatchSize();
    case LAYER_ELEMENT_PARTICLE: return g_particlePool.BatchSize();
    case LAYER_ELEMENT_TILE: return g_tilePool.BatchSize();
    case LAYER_ELEMENT_SEQUENCE: return g_sequencePool.BatchSize();
    case LAYER_ELEMENT_TEXT: return g_textPool.BatchSize();
    default: return 0;
    }
}

// Element ids start at 0 and are shared by all rooms.
int32_t Layer_NextElementId() { return g_nextElementId++; }

// Continues above both the last id given out and the highest one noted from data: after 5 with a
// noted 12 comes 13, then 14. The first id is 1 when no data id was noted.
int32_t Layer_NextLayerId()
{
    // Wraps rather than overflows after a data layer id of the largest int32.
    g_lastLayerId = static_cast<int32_t>(static_cast<uint32_t>(std::max(g_lastLayerId, g_highestDataLayerId)) + 1u);
    return g_lastLayerId;
}

// Only the maximum is kept, so data ids should be noted before new layers are made; an id already
// given out is not checked against them.
void Layer_NoteDataLayerId(int32_t id) { g_highestDataLayerId = std::max(g_highestDataLayerId, id); }
