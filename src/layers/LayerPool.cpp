// The layer and instance-element pools, the list links and the id
// counters. Rooms are rebuilt on every room change, so records are never
// freed one by one: they come from free lists refilled in doubling batches.
#include "layers/Layer.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A free list of default records, refilled a batch at a time.
template <class T>
class RecordPool {
public:
    explicit RecordPool(int32_t firstBatch) : m_batch(firstBatch) {}

    T* Take()
    {
        if (m_free.empty()) Refill();
        T* record = m_free.back();
        m_free.pop_back();
        return record;
    }
    void Give(T* record)
    {
        *record = T();
        m_free.push_back(record);
    }
    int32_t BatchSize() const { return m_batch; }

private:
    void Refill()
    {
        m_blocks.push_back(std::make_unique<T[]>(static_cast<size_t>(m_batch)));
        T* block = m_blocks.back().get();
        // Handed out from the start of the batch.
        for (int32_t i = m_batch - 1; i >= 0; --i) m_free.push_back(&block[i]);
        m_batch *= 2;
    }

    int32_t m_batch;
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::vector<T*> m_free;
};

RecordPool<CLayer> g_layerPool(32);
RecordPool<CLayerInstanceElement> g_instanceElementPool(256);

int32_t g_nextElementId = 0;
int32_t g_lastLayerId = 0;
int32_t g_highestDataLayerId = 0;

template <class List, class Node>
void ListUnlink(List& list, Node* n)
{
    (n->prev ? n->prev->next : list.head) = n->next;
    (n->next ? n->next->prev : list.tail) = n->prev;
    n->next = n->prev = nullptr;
    --list.count;
}

template <class List, class Node>
void ListInsertAfter(List& list, Node* after, Node* n)
{
    n->prev = after;
    n->next = after ? after->next : list.head;
    (n->next ? n->next->prev : list.tail) = n;
    (after ? after->next : list.head) = n;
    ++list.count;
}

}  // namespace

void LayerElementList::Unlink(CLayerElement* e) { ListUnlink(*this, e); }
void LayerElementList::PushFront(CLayerElement* e) { ListInsertAfter<LayerElementList, CLayerElement>(*this, nullptr, e); }
void LayerElementList::PushBack(CLayerElement* e) { ListInsertAfter(*this, tail, e); }
void LayerElementList::InsertAfter(CLayerElement* after, CLayerElement* e) { ListInsertAfter(*this, after, e); }

void LayerList::Unlink(CLayer* l) { ListUnlink(*this, l); }
void LayerList::PushFront(CLayer* l) { ListInsertAfter<LayerList, CLayer>(*this, nullptr, l); }
void LayerList::PushBack(CLayer* l) { ListInsertAfter(*this, tail, l); }
void LayerList::InsertAfter(CLayer* after, CLayer* l) { ListInsertAfter(*this, after, l); }

void CLayer::Release()
{
    delete[] name;
    name = nullptr;
    // Only instance elements exist; their owner removes them before this.
    elements = LayerElementList();
}

CLayer* LayerPool_AllocLayer() { return g_layerPool.Take(); }

void LayerPool_FreeLayer(CLayer* layer)
{
    if (!layer) return;
    layer->Release();
    g_layerPool.Give(layer);
}

CLayerInstanceElement* LayerPool_AllocInstanceElement() { return g_instanceElementPool.Take(); }

void LayerPool_FreeInstanceElement(CLayerInstanceElement* element)
{
    if (element) g_instanceElementPool.Give(element);
}

int32_t LayerPool_LayerBatchSize() { return g_layerPool.BatchSize(); }
int32_t LayerPool_InstanceElementBatchSize() { return g_instanceElementPool.BatchSize(); }

int32_t Layer_NextElementId() { return g_nextElementId++; }

int32_t Layer_NextLayerId()
{
    g_lastLayerId = std::max(g_lastLayerId, g_highestDataLayerId) + 1;
    return g_lastLayerId;
}

void Layer_NoteDataLayerId(int32_t id) { g_highestDataLayerId = std::max(g_highestDataLayerId, id); }
