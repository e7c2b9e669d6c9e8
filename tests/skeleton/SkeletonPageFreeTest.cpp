// Freeing a skeleton asset frees the textures its pages made for
// themselves and no other: pages on the data file's texture pages and
// borrowed textures stay with their owners.
#include "gfx/GfxFixture.h"

#include "gfx/TextureTable.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/runtime/Atlas.h"

#include <cstring>
#include <vector>

namespace skeleton_page_free_test {

namespace {

class SkeletonPageFree : public GfxTest {
protected:
    static int32_t Texture()
    {
        std::vector<uint32_t> pixels(16, 0xFFFFFFFFu);
        return GR_Texture_CreateFromMemory(4, 4, pixels.data(), 64, TEXFORMAT_RGBA8, 0);
    }
    static bool Alive(int32_t id)
    {
        const TexturePage* page = GR_Texture_Entry(id);
        return page && page->native;
    }
};

TEST_F(SkeletonPageFree, OnlyThePagesOwnTexturesGoWithTheAsset)
{
    const int32_t game = Texture(), borrowed = Texture(), own = Texture();
    TPE entry;
    entry.texturePage = static_cast<int16_t>(game);
    const char* atlas = "a.png\nsize: 4,4\n\nb.png\nsize: 4,4\n\nc.png\nsize: 4,4\n";
    auto* asset = new CSkeletonAsset;
    // The pages are given their textures here; the asset's release hook frees them.
    asset->atlas = Atlas_Create(atlas, static_cast<int32_t>(strlen(atlas)), "", nullptr,
                                AtlasPageHooks{nullptr, SkeletonAsset_PageHooks().release});
    AtlasPage* page = asset->atlas->pages;
    auto* onGamePage = new SkeletonPageTexture;
    onGamePage->entry = &entry;
    page->rendererObject = onGamePage;
    auto* lent = new SkeletonPageTexture;
    lent->textureId = borrowed, lent->borrowed = true;
    page->next->rendererObject = lent;
    auto* made = new SkeletonPageTexture;
    made->textureId = own;
    page->next->next->rendererObject = made;
    EXPECT_EQ(game, asset->GetAtlasPageTexture(0));

    CSkeletonAsset::Free(asset);
    EXPECT_TRUE(Alive(game)) << "the data file's page";
    EXPECT_TRUE(Alive(borrowed));
    EXPECT_FALSE(Alive(own));
    GR_Texture_Free(game);
    GR_Texture_Free(borrowed);
}

}  // namespace

}  // namespace skeleton_page_free_test
