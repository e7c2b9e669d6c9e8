// The saved-game records of layers and cameras: round trips of every saved
// field, what is left out or saved as -1, and damaged records that the
// walk must refuse and the reader survive.
#include "world/EventFixture.h"

#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "ds/Buffer.h"
#include "layers/Camera.h"
#include "layers/Layer.h"
#include "layers/LayerSave.h"
#include "world/LayerHooks.h"
#include "world/Room.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace event_test {
namespace layer_save_test {
namespace {

// Writes layers and cameras to buffers as saved-game records, reads them back and compares. A
// round trip goes through Saved, which leaves the buffer position at the record's end, then
// through the skip function, which must stop at the same place, and then through the reader, which
// fills a second room or camera so that the original stays for comparison. Damaged and shortened
// records go the same way and must be refused. The hooks and the camera table are shared state, so
// the fixtures reset them before the next test.
std::unique_ptr<IBuffer> GrowBuffer() { return std::make_unique<IBuffer>(16, BUFFER_GROW, 1); }

// The first n bytes of a written buffer, as a fixed buffer at position 0.
std::unique_ptr<IBuffer> Prefix(const IBuffer& b, int32_t n)
{
    auto cut = std::make_unique<IBuffer>(n, BUFFER_FIXED, 1);
    if (n > 0) memcpy(cut->m_data, b.m_data, size_t(n));
    return cut;
}

RValue Number(double d) { return RValue{{d}, 0, RV_NUMBER}; }

// Every saved field of a layer and its saved elements, ids aside, in list order.
std::string Describe(const CLayer* l)
{
    std::ostringstream o;
    o << (l->name ? l->name : "(none)") << " d" << l->depth << " o" << l->xOffset << "," << l->yOffset << " s"
      << l->hspeed << "," << l->vspeed << " v" << l->visible << " m" << l->managed << " b"
      << ScriptValue_Index(l->beginScript) << " e" << ScriptValue_Index(l->endScript) << " fx"
      << ScriptValue_Index(l->effect) << " sh" << l->shader << "\n";
    for (const CLayerElement* e = l->elements.head; e; e = e->next) {
        switch (e->kind) {
        case LAYER_ELEMENT_BACKGROUND: {
            const auto& s = *static_cast<const CLayerBackgroundElement*>(e)->settings;
            o << "bg " << s.visible << s.foreground << " " << s.spriteIndex << " " << s.htiled << s.vtiled << " "
              << s.xScale << "," << s.yScale << " " << s.stretch << " " << s.blend << " " << s.alpha << " "
              << s.imageIndex << " " << s.imageSpeed << " " << s.speedType << "\n";
            break;
        }
        case LAYER_ELEMENT_TILEMAP: {
            const auto* t = static_cast<const CLayerTilemapElement*>(e);
            o << "map " << t->tileSet << " " << (t->name ? t->name : "(none)") << " " << t->x << "," << t->y << " "
              << t->width << "x" << t->height << " f" << t->frame << " mask" << t->mask << " cells";
            for (int32_t i = 0; i < t->width * t->height; ++i) o << " " << t->cells[i];
            o << "\n";
            break;
        }
        case LAYER_ELEMENT_SPRITE: {
            const auto* s = static_cast<const CLayerSpriteElement*>(e);
            o << "sprite " << s->spriteIndex << " i" << s->imageIndex << " " << s->imageSpeed << " " << s->speedType
              << " " << s->xScale << "," << s->yScale << " a" << s->angle << " " << s->blend << " " << s->alpha << " "
              << s->x << "," << s->y << "\n";
            break;
        }
        case LAYER_ELEMENT_TILE: {
            const auto* t = static_cast<const CLayerTileElement*>(e);
            o << "tile " << t->visible << " " << t->index << " " << t->x << "," << t->y << " " << t->width << "x"
              << t->height << " " << t->xScale << "," << t->yScale << " " << t->blend << " " << t->alpha << " "
              << t->sourceLeft << "," << t->sourceTop << "\n";
            break;
        }
        default:
            // Text and particle elements end up here; Expected drops these lines, as no saved
            // group begins with this word.
            o << "kind " << e->kind << "\n";
        }
    }
    return o.str();
}

class LayerSaveTest : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        Layers_Install();
        room = Room_Running();
    }
    void TearDown() override
    {
        // The second room is not known to the base teardown, so its layers are cleared here,
        // before the shared state goes and while the hooks are still in place.
        Layer_ClearRoomLayers(&loaded);
        EventTest::TearDown();
        Layer_Hooks() = LayerHooks();
    }

    CLayer* NewLayer(const char* name)
    {
        // The fields get values unlike the pooled defaults, such as shader 4 and visible false, so
        // one that is not saved shows up as a difference.
        CLayer* l = Layer_Create(room, 250, name, LAYER_KIND_ROOM);
        l->xOffset = 3.5f, l->yOffset = -2;
        l->hspeed = 0.25f, l->vspeed = -1;
        l->visible = false;
        l->shader = 4;
        l->SetBeginScript(Number(7));
        l->SetEffect(Number(12));
        return l;
    }
    void Add(CLayer* l, CLayerElement* e) { Layer_AddElementNewId(room, l, e, true); }

    // A layer holding every saved element kind, interleaved, and a text and
    // a particle element, which saves leave out.
    CLayer* FullLayer()
    {
        CLayer* l = NewLayer("Scenery");
        // The order in the list is sprite, tile, sprite, tile, then background and tilemap. The
        // record groups by kind instead, so a layer made this way shows whether each group keeps
        // its inner order.
        for (int32_t k = 0; k < 2; ++k) {
            CLayerSpriteElement* s = LayerPool_AllocSpriteElement();
            s->spriteIndex = 3 + k, s->imageIndex = 5, s->imageSpeed = 0.5f, s->speedType = 1;
            s->xScale = 2, s->yScale = -1, s->angle = 45, s->blend = 0xFF00FF80u, s->alpha = 0.75f;
            s->x = 10.5f + k, s->y = 20;
            Add(l, s);
            CLayerTileElement* t = LayerPool_AllocTileElement();
            t->visible = true, t->index = 9 + k, t->x = 32, t->y = 64 + k, t->width = 16, t->height = 8;
            t->xScale = 1.5f, t->blend = 0x80FFFFFFu, t->alpha = 0.5f, t->sourceLeft = 4, t->sourceTop = 6;
            Add(l, t);
        }
        CLayerBackgroundElement* bg = LayerPool_AllocBackgroundElement();
        *bg->settings = LayerBackgroundSettings{true, true, 2, true, false, 1.5f, 2, true, 0xFFEEDDu, 0.5f, 1, 0.25f, 1};
        Add(l, bg);
        CLayerTilemapElement* map = LayerPool_AllocTilemapElement();
        map->tileSet = 1, map->x = 8, map->y = 16, map->width = 3, map->height = 2, map->frame = 2, map->mask = 0x1234;
        map->name = l->name;
        // Seven zeroed cells are allocated for the six of 3 x 2. The element holds the pointer
        // from here on, and the test does not free it.
        map->cells = static_cast<uint32_t*>(calloc(7, sizeof(uint32_t)));
        const uint32_t cells[6] = {1, 2, kTileFlip | 3, 0, kTileMirror | kTileRotate | 5, 0xFFFFFFFFu};
        memcpy(map->cells, cells, sizeof cells);
        Add(l, map);
        Add(l, LayerPool_AllocTextElement());
        Add(l, LayerPool_AllocParticleElement());
        return l;
    }

    std::unique_ptr<IBuffer> Saved(const CLayer* l)
    {
        auto b = GrowBuffer();
        Layer_WriteToBuffer(l, b.get());
        return b;
    }
    // Reads the buffer from its start into the second room.
    CLayer* Load(IBuffer* b, bool ok = true)
    {
        b->m_position = 0;
        EXPECT_EQ(ok, Layer_ReadFromBuffer(&loaded, b, true));
        // The tail is the layer just read as long as the second room holds no other. The result is
        // null when the room has no layers.
        return loaded.layers ? loaded.layers->layers.tail : nullptr;
    }

    CRoom* room = nullptr;
    // A second room lets the read layer keep the saved id while the original with the same id
    // still exists.
    CRoom loaded;
};

// The saved layer's description with its elements grouped as the record
// holds them, the image index of sprites at 0.
std::string Expected(const CLayer* l)
{
    std::istringstream lines(Describe(l));
    std::string line, head, groups[4];
    std::getline(lines, head);
    // The record's order of groups: backgrounds, tilemaps, sprites, tiles. A line that begins with
    // none of these, such as the one for a text element, is dropped.
    const char* kinds[4] = {"bg ", "map ", "sprite ", "tile "};
    while (std::getline(lines, line))
        for (int k = 0; k < 4; ++k)
            if (line.rfind(kinds[k], 0) == 0) {
                // The reader brings sprites back at image 0. This replaces the text i5, so each
                // sprite in the layer must have image index 5; otherwise find gives npos and
                // replace throws.
                if (k == 2) line.replace(line.find(" i5 "), 4, " i0 ");
                groups[k] += line + "\n";
            }
    return head + "\n" + groups[0] + groups[1] + groups[2] + groups[3];
}

TEST_F(LayerSaveTest, ARoundTripRestoresEverySavedFieldWithNewElementIds)
{
    CLayer* original = FullLayer();
    auto b = Saved(original);
    const int32_t end = b->m_position;

    b->m_position = 0;
    EXPECT_TRUE(Layer_SkipRecord(b.get()));
    EXPECT_EQ(end, b->m_position);

    const int32_t nextId = Layer_NextElementId();
    CLayer* l = Load(b.get());
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(end, b->m_position);
    EXPECT_EQ(Expected(original), Describe(l));
    EXPECT_EQ(original->id, l->id);
    EXPECT_EQ(l, Layer_FindById(&loaded, original->id));
    EXPECT_EQ(LAYER_KIND_ROOM, l->kind);
    EXPECT_NE(nullptr, Layer_ScriptInstance(false)) << "a layer with a begin script gets the script instance";
    // Every element took a new id of its own and can be found by it.
    int32_t count = 0;
    for (CLayerElement* e = l->elements.head; e; e = e->next, ++count) {
        EXPECT_GT(e->id, nextId);
        EXPECT_EQ(e, Layer_FindElement(&loaded, e->id, nullptr));
        EXPECT_EQ(e->kind != LAYER_ELEMENT_TILE, e->runtimeCreated);
    }
    EXPECT_EQ(6, count) << "text and particle elements are not saved";

    // A second round trip writes the same bytes.
    auto again = Saved(l);
    ASSERT_EQ(end, again->m_position);
    // The bytes match although the original's sprites stood at image 5 and these stand at 0, so
    // that index does not reach the record. Element ids differ too and leave no trace.
    EXPECT_EQ(0, memcmp(b->m_data, again->m_data, size_t(end)));
}

TEST_F(LayerSaveTest, MethodsStructsAndEmptyTilemapsSaveAsMinusOneAndNoCells)
{
    CLayer* l = NewLayer(nullptr);
    auto* method = new CScriptMethod();
    RValue methodValue{};
    RValue_SetObject(&methodValue, method);
    l->SetBeginScript(methodValue);
    l->SetEndScript(methodValue);
    RValue structValue{};
    RValue_SetObject(&structValue, CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT));
    l->SetEffect(structValue);
    CLayerTilemapElement* empty = LayerPool_AllocTilemapElement();
    Add(l, empty);

    auto b = Saved(l);
    // Header: id, the missing name (2 bytes), depth, 4 floats, 2 flags, then the scripts and effect.
    int32_t fields[3];
    // The offset is 4 + 2 + 4 + 16 + 8 = 34, where the begin script, end script and effect lie as
    // three 4-byte integers. A method or struct is written as -1 instead of an index.
    memcpy(fields, b->m_data + 4 + 2 + 4 + 16 + 8, sizeof fields);
    EXPECT_EQ(-1, fields[0]);
    EXPECT_EQ(-1, fields[1]);
    EXPECT_EQ(-1, fields[2]);
    // One tilemap of 0 x 0: tile set, missing name, x, y, size, frame, then straight to the mask.
    const int32_t header = 4 + 2 + 4 + 16 + 8 + 16;
    const int32_t tilemap = 4 + 2 + 4 + 4 + 8 + 4 + 4;
    // The header is 50 bytes, the tilemap 30, and the four element counts 4 bytes each: 50 + 8 +
    // 30 + 8 = 96. An empty tilemap adds no cell bytes.
    EXPECT_EQ(header + 4 + 4 + tilemap + 4 + 4, b->m_position);

    CLayer* back = Load(b.get());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(nullptr, back->name) << "a layer without a name comes back without one";
    EXPECT_FALSE(back->HasBeginScript());
    EXPECT_FALSE(back->HasEndScript());
    // The effect comes back as the integer -1, not as undefined, which is the pooled default.
    EXPECT_EQ(RV_INT32, RValue_GetKind(&back->effect));
    EXPECT_EQ(-1, back->effect.i32);
    ASSERT_EQ(1, back->elements.count);
    const auto* map = static_cast<const CLayerTilemapElement*>(back->elements.head);
    EXPECT_EQ(0, map->width * map->height);
}

// The byte offset of the first cell of the only tilemap of FullLayer's record.
int32_t FirstCellOffset(const IBuffer& b)
{
    const uint8_t* p = b.m_data;
    // With the name Scenery the header is 4 + 8 + 4 + 16 + 8 + 16 = 56 bytes. The background group
    // adds a count and 13 fields, also 56, and the tilemap count 4, so the tilemap starts at 116.
    const int32_t header = 4 + int32_t(strlen(reinterpret_cast<const char*>(p + 4))) + 1 + 4 + 16 + 8 + 16;
    const int32_t background = 4 + 13 * 4;
    const int32_t mapStart = header + background + 4;
    // Tile set 4, name 8, position 8, size 8 and frame 4 lead to the cells at 148. The name's 8 is
    // fixed, so this holds for a seven-letter name only. Height then lies at cells - 8 and width
    // at cells - 12.
    return mapStart + 4 + 8 + 8 + 8 + 4;
}

TEST_F(LayerSaveTest, DamagedRecordsAreRefusedByTheWalkAndSurvivedByTheReader)
{
    auto whole = Saved(FullLayer());
    const int32_t size = whole->m_position;
    const int32_t cells = FirstCellOffset(*whole);
    // The position of the name's NUL, 4 + 7 = 11. Past it come 44 bytes of header, so nameEnd + 1
    // + 44 = 56 is the background count.
    const int32_t nameEnd = 4 + int32_t(strlen("Scenery"));
    struct Case {
        const char* what;
        std::function<void(IBuffer&)> damage;
    };
    auto poke = [](int32_t at, int32_t value) {
        return [=](IBuffer& b) { memcpy(b.m_data + at, &value, 4); };
    };
    const std::vector<Case> cases = {
        {"layer count of backgrounds negative", poke(nameEnd + 1 + 44, -1)},
        {"background count huge", poke(nameEnd + 1 + 44, 0x7FFFFFFF)},
        {"tilemap height past the bytes", poke(cells - 8, 0x10000)},
        // 7 x 1227133514 wraps to the six cells really there in 32 bits.
        {"tilemap size wrapping in 32 bits", [&](IBuffer& b) { poke(cells - 12, 7)(b), poke(cells - 8, 1227133514)(b); }},
        {"tilemap width negative", poke(cells - 12, -3)},
        {"name without its NUL", [&](IBuffer& b) { memset(b.m_data + 4, 'x', size_t(b.m_size - 4)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a copy cut to the record's exact size, so reading past the record is
        // reading past the buffer.
        auto b = Prefix(*whole, size);
        c.damage(*b);
        EXPECT_FALSE(Layer_SkipRecord(b.get()));
        Load(b.get(), false);
    }
    // Cut at every field boundary (and inside fields): never whole.
    for (int32_t n = 0; n < size; ++n) {
        SCOPED_TRACE(n);
        auto b = Prefix(*whole, n);
        EXPECT_FALSE(Layer_SkipRecord(b.get()));
        Load(b.get(), false);
    }
}

// --- Cameras ----------------------------------------------------------------------------------

class CameraRecordTest : public LayerSaveTest {
protected:
    void TearDown() override
    {
        // Clearing the cameras comes first, then the table goes back to one empty slot, so the
        // next test does not see the sizes set here.
        CameraManager::Clear();
        g_CameraManager.table.assign(1, nullptr);
        g_CameraManager.firstFreeStart = 0;
        LayerSaveTest::TearDown();
    }

    // Hides the Saved that takes a layer, so a layer record in this fixture has to be asked for as
    // LayerSaveTest::Saved.
    static std::unique_ptr<IBuffer> Saved(const CCamera& c)
    {
        auto b = GrowBuffer();
        c.WriteToBuffer(b.get());
        return b;
    }
};

TEST_F(CameraRecordTest, ARoundTripRestoresMatricesRectangleFollowingScriptsAndFlags)
{
    CCamera c;
    c.m_id = 5;
    c.m_viewX = 10, c.m_viewY = 20, c.m_viewWidth = 320, c.m_viewHeight = 240;
    c.m_speedX = 4, c.m_speedY = -1, c.m_borderX = 32, c.m_borderY = 16, c.m_angle = 30;
    c.BuildOrtho(170, 140);
    Matrix skew = c.m_projection;
    skew.m[2][3] = 1;  // a perspective term, so that the products and inverses differ
    c.SetProjMat(skew);
    c.m_target = 100005;
    c.SetBeginScript(Number(4));
    auto* method = new CScriptMethod();
    RValue methodValue{};
    RValue_SetObject(&methodValue, method);
    c.SetEndScript(methodValue);
    c.SetUpdateScript(Number(6));
    // The dirty flag is saved; the two set on the next line are not, and must read back as false
    // although they were true here.
    c.m_dirty = true;
    c.m_roomCopy = c.m_kept = true;
    ASSERT_FALSE(c.m_is2D);

    auto b = Saved(c);
    // Id, six matrices of 64 bytes, nine floats, target, three script indexes and two 4-byte
    // flags: 4 + 384 + 36 + 4 + 12 + 8 = 448.
    EXPECT_EQ(4 + 6 * 64 + 9 * 4 + 4 + 3 * 4 + 8, b->m_position);
    const int32_t end = b->m_position;
    b->m_position = 0;
    EXPECT_TRUE(CCamera::SkipRecord(b.get()));
    EXPECT_EQ(end, b->m_position);

    b->m_position = 0;
    CCamera back;
    ASSERT_TRUE(back.ReadFromBuffer(b.get()));
    EXPECT_EQ(end, b->m_position);
    const Matrix* mine[] = {&c.m_projection, &c.m_view, &c.m_viewProj, &c.m_invProjection, &c.m_invView, &c.m_invViewProj};
    const Matrix* theirs[] = {&back.m_projection, &back.m_view, &back.m_viewProj,
                              &back.m_invProjection, &back.m_invView, &back.m_invViewProj};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(0, memcmp(mine[k], theirs[k], sizeof(Matrix))) << "matrix " << k;
    const float want[] = {10, 20, 320, 240, 4, -1, 32, 16, 30};
    const float got[] = {back.m_viewX,  back.m_viewY,   back.m_viewWidth, back.m_viewHeight, back.m_speedX,
                         back.m_speedY, back.m_borderX, back.m_borderY,   back.m_angle};
    EXPECT_EQ(0, memcmp(want, got, sizeof want));
    EXPECT_EQ(5, back.m_id);
    EXPECT_EQ(100005, back.m_target);
    // Scripts come back as plain numbers. The end script was a method, which is saved as -1, so it
    // returns as that.
    for (const auto& [script, index] : {std::pair{&back.m_beginScript, 4.0}, {&back.m_endScript, -1.0},
                                        {&back.m_updateScript, 6.0}}) {
        EXPECT_EQ(RV_NUMBER, RValue_GetKind(script));
        EXPECT_EQ(index, script->real);
    }
    EXPECT_FALSE(back.m_is2D);
    EXPECT_TRUE(back.m_dirty);
    EXPECT_FALSE(back.m_roomCopy || back.m_kept) << "only the saved flags come back";
}

TEST_F(CameraRecordTest, AddCameraGrowsTheTableByItsRuleAndReplacesWhatHoldsTheSlot)
{
    struct Case {
        int32_t id;
        size_t capacity;
    };
    // From four slots, id 5 doubles the table to 8. Id 8 does not fit in 8 and gives 24, id 3
    // needs no growth, and -5 leaves the table as it is.
    for (const Case c : {Case{5, 8}, Case{8, 24}, Case{3, 4}, Case{-5, 4}}) {
        SCOPED_TRACE(c.id);
        CameraManager::Clear();
        g_CameraManager.table.assign(4, nullptr);
        auto* camera = new CCamera();
        CameraManager::AddCamera(camera, c.id);
        EXPECT_EQ(c.capacity, g_CameraManager.table.size());
        // A negative id is refused, so the camera still belongs to the caller and is deleted here.
        // In the other cases the manager holds it.
        if (c.id < 0) {
            delete camera;
            continue;
        }
        EXPECT_EQ(c.id, camera->m_id);
        EXPECT_EQ(camera, CameraManager::GetCamera(c.id));
    }
    CCamera* old = CameraManager::GetCamera(3);
    g_CameraManager.active = old;
    auto* replacement = new CCamera();
    CameraManager::AddCamera(replacement, 3);
    EXPECT_EQ(nullptr, g_CameraManager.active) << "the camera in the slot was destroyed";
    EXPECT_EQ(replacement, CameraManager::GetCamera(3));
}

TEST_F(CameraRecordTest, ACutRecordIsRefusedByTheWalkAndSurvivedByTheReader)
{
    CCamera c;
    auto whole = Saved(c);
    for (int32_t n = 0; n < whole->m_position; ++n) {
        SCOPED_TRACE(n);
        auto b = Prefix(*whole, n);
        EXPECT_FALSE(CCamera::SkipRecord(b.get()));
        b->m_position = 0;
        CCamera back;
        EXPECT_FALSE(back.ReadFromBuffer(b.get()));
    }
}

// The fuzz targets' seeds are real records, and each still walks whole.
// RAVLIN_WRITE_RECORD_CORPUS=1 writes them anew from the records made here.
TEST_F(CameraRecordTest, TheFuzzSeedsAreWholeRecords)
{
    CCamera camera;
    camera.m_viewWidth = 640, camera.m_viewHeight = 480, camera.m_angle = 15, camera.m_target = 3;
    camera.BuildOrtho(320, 240);
    struct Corpus {
        const char* folder;
        std::unique_ptr<IBuffer> seed;
        bool (*walk)(IBuffer*);
    } corpora[] = {
        {"layer_record", LayerSaveTest::Saved(FullLayer()), Layer_SkipRecord},
        {"camera_record", Saved(camera), CCamera::SkipRecord},
    };
    for (const Corpus& c : corpora) {
        const std::filesystem::path folder = std::filesystem::path(RAVLIN_SOURCE_DIR) / "fuzz/corpus" / c.folder;
        // Only the presence of the variable counts, so any value, even 0, rewrites the seeds.
        if (getenv("RAVLIN_WRITE_RECORD_CORPUS")) {
            std::filesystem::create_directories(folder);
            // Writes up to the position, not the buffer's size, since a growing buffer can be
            // larger than its record.
            std::ofstream(folder / "seed-0", std::ios::binary)
                .write(reinterpret_cast<const char*>(c.seed->m_data), c.seed->m_position);
        }
        int32_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses keep this from being parsed as a function declaration.
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            IBuffer b(int32_t(bytes.size()), BUFFER_FIXED, 1);
            memcpy(b.m_data, bytes.data(), bytes.size());
            EXPECT_TRUE(c.walk(&b));
            // The buffer is as long as the file, so ending exactly at its size means no bytes
            // follow the record.
            EXPECT_EQ(b.m_size, b.m_position);
            ++files;
        }
        // An empty folder would otherwise pass without a single record being walked.
        EXPECT_GT(files, 0) << c.folder;
    }
}

}  // namespace
}  // namespace layer_save_test
}  // namespace event_test
