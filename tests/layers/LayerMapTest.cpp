// The room maps and the record pools: growth, agreement with a standard
// map under random work, batch sizes and pooled defaults.
#include "layers/Layer.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace layer_map_test {

namespace {

// Checks the int-keyed map that rooms use and the pools that layer records come from. The map test
// first fixes the growth step, then runs the same random inserts, removals and lookups on the map
// and on a standard map, which must agree throughout. The pool tests take records, look at batch
// sizes and default values, and give the records back, since the pools are shared by the whole
// process.
TEST(LayerMapTest, GrowsAtTheSixthInsertAndAgreesWithAStandardMap)
{
    IntHashMap<CLayer> map;
    map.Init();
    std::vector<CLayer> layers(8);
    for (int32_t k = 0; k < 5; ++k) map.Insert(k * 8, &layers[k]);  // one home bucket: a colliding run
    EXPECT_EQ(8, map.Capacity());
    map.Insert(99, &layers[5]);
    EXPECT_EQ(16, map.Capacity());
    map.Insert(99, &layers[6]);
    EXPECT_EQ(6, map.Count()) << "replacing keeps the count";
    EXPECT_EQ(&layers[6], map.Find(99));

    std::unordered_map<int32_t, CLayer*> reference;
    for (int32_t k = 0; k < 5; ++k) reference[k * 8] = &layers[k];
    reference[99] = &layers[6];
    std::mt19937 random(20);
    for (int32_t step = 0; step < 100000; ++step) {
        // Keys from 0 to 699 over 100000 steps come up again and again, so replacing, removing and
        // looking up a removed key are all tried. The fixed seed makes a failure repeatable.
        const int32_t key = static_cast<int32_t>(random() % 700);
        CLayer* value = &layers[random() % 8];
        switch (random() % 3) {
        case 0:
            map.Insert(key, value);
            reference[key] = value;
            break;
        case 1:
            // erase gives 1 for a key that was there and 0 otherwise, so Remove must report the
            // same, and a missing key is no error.
            EXPECT_EQ(reference.erase(key) == 1, map.Remove(key));
            break;
        default: {
            const auto it = reference.find(key);
            ASSERT_EQ(it == reference.end() ? nullptr : it->second, map.Find(key)) << "step " << step;
        }
        }
        ASSERT_EQ(static_cast<int32_t>(reference.size()), map.Count());
    }
    for (const auto& [key, value] : reference) EXPECT_EQ(value, map.Find(key));
}

TEST(LayerPoolTest, BatchesStartAtTheirFirstSizeAndDouble)
{
    LayerPool_Prepare();
    ASSERT_EQ(64, LayerPool_BatchSize(LAYER_ELEMENT_SPRITE));
    std::vector<CLayerSpriteElement*> taken;
    std::vector<int32_t> refills;
    while (refills.size() < 2) {
        const int32_t before = LayerPool_BatchSize(LAYER_ELEMENT_SPRITE);
        taken.push_back(LayerPool_AllocSpriteElement());
        // The batch size changes when an empty pool refills. The first 64 records are used up by
        // allocation 64, so number 65 refills, and the next 64 last until number 129.
        if (LayerPool_BatchSize(LAYER_ELEMENT_SPRITE) != before) refills.push_back(static_cast<int32_t>(taken.size()));
    }
    EXPECT_EQ((std::vector<int32_t>{65, 129}), refills) << "first batch 64, then 64, then 128";
    EXPECT_EQ(256, LayerPool_BatchSize(LAYER_ELEMENT_SPRITE));
    for (CLayerSpriteElement* e : taken) LayerPool_FreeElement(e);
}

TEST(LayerPoolTest, PooledRecordsHoldTheirDefaults)
{
    CLayer* layer = LayerPool_AllocLayer();
    EXPECT_EQ(-1, layer->id);
    EXPECT_EQ(0, layer->depth);
    EXPECT_TRUE(layer->visible);
    EXPECT_EQ(LAYER_KIND_ROOM, layer->kind);
    EXPECT_EQ(-1.0, layer->beginScript.real);
    EXPECT_EQ(-1.0, layer->endScript.real);
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&layer->effect));
    EXPECT_EQ(-1, layer->shader);
    EXPECT_TRUE(layer->effectApplied && layer->effectEnabled);
    EXPECT_FALSE(layer->HasBeginScript());
    LayerPool_FreeLayer(layer);

    CLayerTilemapElement* tilemap = LayerPool_AllocTilemapElement();
    EXPECT_EQ(0x7FFFFFFFu, tilemap->mask);
    EXPECT_EQ(-1, tilemap->tileSet);
    CLayerTextElement* text = LayerPool_AllocTextElement();
    EXPECT_EQ(-1.0f, text->frameWidth);
    EXPECT_EQ(-1.0f, text->frameHeight);
    EXPECT_EQ(0xFFFFFFu, text->blend);
    CLayerTileElement* tile = LayerPool_AllocTileElement();
    EXPECT_EQ(0xFFFFFFFFu, tile->blend);
    EXPECT_FALSE(tile->visible);
    for (CLayerElement* e : {static_cast<CLayerElement*>(tilemap), static_cast<CLayerElement*>(text),
                             static_cast<CLayerElement*>(tile)})
        LayerPool_FreeElement(e);

    // The index drops the flag bits above it, so a cell that holds only a flag has index 0.
    EXPECT_EQ(5u, TileData_Index(5 | kTileMirror | kTileFlip));
    EXPECT_EQ(0u, TileData_Index(kTileRotate));
}

}  // namespace

}  // namespace layer_map_test
