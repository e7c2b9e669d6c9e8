// A skeleton asset drawn on the test device: its atlas's one page is a
// texture of a single colour, made and freed with the test.
#pragma once

#include "gfx/GfxFixture.h"

#include "gfx/TextureTable.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonRender.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <cstring>
#include <vector>

class SkeletonDeviceTest : public GfxTest {
protected:
    // Reads the skeleton over a w x h page filled with the colour.
    void OpenAsset(const char* atlas, const char* json, int32_t w, int32_t h, uint32_t colour)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, colour);
        m_texture = GR_Texture_CreateFromMemory(w, h, pixels.data(), w * h * 4, TEXFORMAT_RGBA8, 0);
        m_asset.atlas = Atlas_Create(atlas, static_cast<int32_t>(strlen(atlas)), "", nullptr, {});
        m_page.textureId = m_texture;
        m_asset.atlas->pages->rendererObject = &m_page;
        m_asset.json = SkeletonJson_Create(m_asset.atlas);
        m_asset.skeletonData = SkeletonJson_ReadSkeletonData(m_asset.json, json);
        ASSERT_NE(nullptr, m_asset.skeletonData);
    }
    void TearDown() override
    {
        if (m_asset.atlas) m_asset.atlas->pages->rendererObject = nullptr;
        SkeletonData_Dispose(m_asset.skeletonData);
        SkeletonJson_Dispose(m_asset.json);
        Atlas_Dispose(m_asset.atlas);
        m_asset.skeletonData = nullptr, m_asset.json = nullptr, m_asset.atlas = nullptr;
        if (m_texture >= 0) GR_Texture_Free(m_texture);
        GfxTest::TearDown();
    }

    CSkeletonAsset m_asset;
    SkeletonPageTexture m_page;
    int32_t m_texture = -1;
};
