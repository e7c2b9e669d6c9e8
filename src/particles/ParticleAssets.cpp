/*
 * Loads emitter templates and particle system assets from two chunks of the data file and builds
 * live systems from them. PSEM_Load must run before PSYS_Load, since each asset lists template
 * indexes that are checked against g_templates. ParticleAsset_Instantiate and
 * ParticleSystem_BurstAsset then read those tables, and ParticleAssets_RemakeTypes gives the
 * templates fresh types after a restart. EntryList does the bounds checks of both loaders. A
 * separate part finds the images of the stock shapes by name and keeps pointers to them.
 */
#include "particles/ParticleAssets.h"

#include "particles/ParticleRooms.h"
#include "particles/ParticleType.h"

#include "core/DebugConsole.h"
#include "startup/AssetRegistry.h"
#include "startup/WadFile.h"

#include <cstring>
#include <memory>

namespace {

// Indexed by the entry's place in PSEM; an entry with offset 0 stays null, so readers must test
// for it.
std::vector<std::unique_ptr<CParticleEmitter>> g_templates;
// The settings of the type each template made, by template slot: a game
// restart makes the types again from them.
std::vector<CParticleType> g_templateTypes;
std::vector<std::unique_ptr<CParticleSystemAsset>> g_assets;
// Borrowed pointers into the image list last searched, null for a shape without an image.
const WadEmbeddedImage* g_embeddedShapes[kParticleShapeCount] = {};

// The last field of an entry starts at 0xE8 and has 4 bytes, so it ends at 0xEC. The asset header
// ends the same way after its word at 0x14.
constexpr uint32_t kTemplateSize = 0xEC;
constexpr uint32_t kAssetHeader = 0x18;
// The most emitter templates one system asset keeps: a few bytes per entry
// could otherwise multiply a template's particles without end.
constexpr int32_t kMaxEmittersPerAsset = 64;

// A chunk's entry list: the count and the offset of each entry.
struct EntryList {
    const WadChunk& chunk;
    const char* tag;
    uint32_t count = 0;

    bool Read()
    {
        if (chunk.size < 8) return Wad_Fail("Damaged game file: %s is too short for its entry count\n", tag);
        const int32_t n = Wad_ReadI32(chunk.data + 4);
        // Compared by division so a huge count cannot overflow: a chunk of 20 bytes has room for
        // (20 - 8) / 4 = 3 offsets.
        if (n < 0 || (chunk.size - 8) / 4 < static_cast<uint32_t>(n))
            return Wad_Fail("Damaged game file: %s lists %d entries, more than the chunk holds\n", tag, n);
        count = static_cast<uint32_t>(n);
        return true;
    }
    uint32_t Offset(uint32_t i) const { return Wad_ReadU32(chunk.data + 8 + 4 * i); }
    bool Inside(uint32_t i, uint64_t bytes) const
    {
        // Offsets count from the start of the file image. Each comparison guards the subtraction
        // in the next, so a low offset or a large size cannot wrap round.
        const uint64_t start = chunk.offset + 8ull, at = Offset(i);
        return at >= start && at - start <= chunk.size && bytes <= chunk.size - (at - start);
    }
    // The entry's bytes when `bytes` from its offset lie inside the chunk.
    const uint8_t* Entry(uint32_t i, uint64_t bytes) const
    {
        if (Inside(i, bytes)) return g_WadFile.image + Offset(i);
        Wad_Fail("Damaged game file: %s entry %u lies outside the chunk\n", tag, i);
        return nullptr;
    }
    bool Name(uint32_t i, uint32_t offset, std::string* out, bool* has) const
    {
        bool ok = true;
        // A null text with ok still set means the entry has no name, which is allowed; only ok
        // being false counts as damage.
        const char* text = Wad_Text(offset, &ok);
        if (!ok) return Wad_Fail("Damaged game file: the name of %s entry %u lies outside the file\n", tag, i);
        *has = text != nullptr;
        *out = text ? text : "";
        return true;
    }
};

float F(const uint8_t* e, uint32_t at) { return Wad_ReadF32(e + at); }
int32_t I(const uint8_t* e, uint32_t at) { return Wad_ReadI32(e + at); }
bool B(const uint8_t* e, uint32_t at) { return Wad_ReadU32(e + at) != 0; }

// The type half of a template entry. Colours keep their alpha in the top
// byte; the low 24 bits are the colour.
void ReadType(const uint8_t* e, CParticleType& t)
{
    t.sprite = I(e, 0x48);
    t.shape = I(e, 0x4C);
    t.frame = Particle_Truncate(F(e, 0x50));
    t.animate = B(e, 0x54);
    t.stretch = B(e, 0x58);
    t.random = B(e, 0x5C);
    // Template types use three colours, so the mode is fixed and not read from the entry.
    t.color_mode = PARTICLE_COLOUR_THREE;
    float* alphas[] = {&t.alpha1, &t.alpha2, &t.alpha3};
    for (int k = 0; k < 3; ++k) {
        // The alpha byte is also written to its own field, scaled to the range 0 to 1: 0x80FFFFFF
        // gives 128 / 255, about 0.5.
        const uint32_t word = Wad_ReadU32(e + 0x60 + 4 * k);
        t.color[k] = static_cast<int32_t>(word);
        *alphas[k] = static_cast<float>(word >> 24) / 255.0f;
    }
    t.additive = B(e, 0x6C);
    t.life_min = Particle_Truncate(F(e, 0x70));
    t.life_max = Particle_Truncate(F(e, 0x74));
    t.xscale = F(e, 0x78);
    t.yscale = F(e, 0x7C);
    // This is the order in the file: 22 floats from 0x80 on end at 0xD8, where ang_relative
    // follows. Moving one entry shifts the meaning of others.
    float* floats[] = {&t.size_xmin, &t.size_xmax, &t.size_ymin, &t.size_ymax,
                      &t.size_xincr, &t.size_yincr, &t.size_xwiggle, &t.size_ywiggle,
                      &t.speed_min, &t.speed_max, &t.speed_incr, &t.speed_wiggle,
                      &t.grav_amount, &t.grav_dir,
                      &t.dir_min, &t.dir_max, &t.dir_incr, &t.dir_wiggle,
                      &t.ang_min, &t.ang_max, &t.ang_incr, &t.ang_wiggle};
    for (uint32_t k = 0; k < std::size(floats); ++k) *floats[k] = F(e, 0x80 + 4 * k);
    t.ang_relative = B(e, 0xD8);
    t.death_type = I(e, 0xDC);
    t.death_number = I(e, 0xE0);
    t.step_type = I(e, 0xE4);
    t.step_number = I(e, 0xE8);
}

void ReadTemplate(const uint8_t* e, CParticleEmitter& t)
{
    t.enabled = B(e, 0x04);
    t.mode = I(e, 0x08);
    t.number = F(e, 0x0C);
    t.relative = B(e, 0x10);
    t.delayMin = F(e, 0x14);
    t.delayMax = F(e, 0x18);
    t.delayUnit = I(e, 0x1C);
    t.intervalMin = F(e, 0x20);
    t.intervalMax = F(e, 0x24);
    t.intervalUnit = I(e, 0x28);
    t.distribution = I(e, 0x2C);
    t.shape = I(e, 0x30);
    // The file gives centre and size, the emitter wants edges: centre 10 and width 4 become 8 and
    // 12.
    const float cx = F(e, 0x34), cy = F(e, 0x38), w = F(e, 0x3C), h = F(e, 0x40);
    t.xmin = cx - w * 0.5f;
    t.xmax = cx + w * 0.5f;
    t.ymin = cy - h * 0.5f;
    t.ymax = cy + h * 0.5f;
}

constexpr const char* kShapeKeys[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

}  // namespace

CParticleSystemAsset* ParticleAsset_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_assets.size()) return nullptr;
    return g_assets[static_cast<size_t>(index)].get();
}

int32_t ParticleAsset_Count() { return static_cast<int32_t>(g_assets.size()); }

const CParticleEmitter* ParticleTemplate_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_templates.size()) return nullptr;
    return g_templates[static_cast<size_t>(index)].get();
}

// The particle types made for the templates are not destroyed here; only the indexes to them go.
void ParticleAssets_Free()
{
    g_templates.clear();
    g_templateTypes.clear();
    g_assets.clear();
    std::fill(std::begin(g_embeddedShapes), std::end(g_embeddedShapes), nullptr);
}

bool PSEM_Load(const WadChunk& chunk)
{
    EntryList list{chunk, "PSEM"};
    if (!list.Read()) return false;
    g_templates.clear();
    g_templates.resize(list.count);
    g_templateTypes.assign(list.count, CParticleType{});
    for (uint32_t i = 0; i < list.count; ++i) {
        // Offset 0 marks an unused entry; its slot stays null so later indexes keep their place.
        if (list.Offset(i) == 0) continue;
        const uint8_t* e = list.Entry(i, kTemplateSize);
        if (!e) return false;
        auto t = std::make_unique<CParticleEmitter>();
        bool hasName;
        if (!list.Name(i, Wad_ReadU32(e), &t->name, &hasName)) return false;
        ReadTemplate(e, *t);
        t->parttype = ParticleType_Create();
        ReadType(e, *ParticleType_Get(t->parttype));
        // Copied before anything in the game can change the live type, so a restart gets the
        // file's settings back.
        g_templateTypes[i] = *ParticleType_Get(t->parttype);
        g_templates[i] = std::move(t);
    }
    return true;
}

void ParticleAssets_RemakeTypes()
{
    for (size_t i = 0; i < g_templates.size(); ++i) {
        if (!g_templates[i]) continue;
        const int32_t index = ParticleType_Create();
        CParticleType* type = ParticleType_Get(index);
        // The saved copy carries the serial of the type it was taken from, so the new type's own
        // serial is put back after the copy.
        const uint32_t serial = type->serial;
        *type = g_templateTypes[i];
        type->serial = serial;
        g_templates[i]->parttype = index;
    }
}

bool PSYS_Load(const WadChunk& chunk)
{
    EntryList list{chunk, "PSYS"};
    if (!list.Read()) return false;
    for (uint32_t i = 0; i < list.count; ++i) {
        // The slot is added before any check, so asset ids equal entry positions when the table
        // was empty, unused entries included.
        g_assets.emplace_back();
        if (list.Offset(i) == 0) continue;
        const uint8_t* e = list.Entry(i, kAssetHeader);
        if (!e) return false;
        const int32_t templates = I(e, 0x14);
        // Header and template list must both fit; the 64-bit sum keeps a large count from
        // wrapping.
        if (templates < 0 || !list.Inside(i, kAssetHeader + 4ull * static_cast<uint32_t>(templates)))
            return Wad_Fail("Damaged game file: PSYS entry %u lists %d templates, past the chunk\n", i, templates);
        auto a = std::make_unique<CParticleSystemAsset>();
        if (!list.Name(i, Wad_ReadU32(e), &a->name, &a->hasName)) return false;
        a->xOrigin = I(e, 0x04);
        a->yOrigin = I(e, 0x08);
        a->drawOrder = I(e, 0x0C);
        a->globalSpace = B(e, 0x10);
        a->index = static_cast<int32_t>(g_assets.size()) - 1;
        for (int32_t k = 0; k < templates; ++k) {
            // Indexes past the limit are checked too, though they are not kept. The index of an
            // empty template passes and is skipped when the asset is used.
            const int32_t t = I(e, kAssetHeader + 4 * static_cast<uint32_t>(k));
            if (t < 0 || static_cast<size_t>(t) >= g_templates.size())
                return Wad_Fail("Damaged game file: PSYS entry %u names template %d, past the PSEM table\n", i, t);
            if (k < kMaxEmittersPerAsset) a->templates.push_back(t);
        }
        if (templates > kMaxEmittersPerAsset)
            g_OutputConsole.Output("PSYS entry %u lists %d emitters; the first %d are kept\n", i, templates,
                                   kMaxEmittersPerAsset);
        g_assets.back() = std::move(a);
    }
    Asset_NamesChanged(ASSET_PARTICLE_SYSTEM);
    return true;
}

namespace {

// An emitter of the system set from a template: settings, delay and interval.
void StartFromTemplate(int32_t system, const CParticleEmitter& t)
{
    const int32_t index = ParticleEmitter_Create(system);
    CParticleEmitter& e = *ParticleSystem_Get(system)->Emitter(index);
    e.name = t.name;
    e.enabled = t.enabled;
    e.mode = t.mode;
    e.number = t.number;
    e.relative = t.relative;
    e.xmin = t.xmin;
    e.xmax = t.xmax;
    e.ymin = t.ymin;
    e.ymax = t.ymax;
    e.distribution = t.distribution;
    e.shape = t.shape;
    e.parttype = t.parttype;
    e.delayUnit = t.delayUnit;
    e.delayMin = t.delayMin;
    e.delayMax = t.delayMax;
    ParticleEmitter_RollDelay(&e);
    e.intervalUnit = t.intervalUnit;
    e.intervalMin = t.intervalMin;
    e.intervalMax = t.intervalMax;
    ParticleEmitter_RollInterval(&e);
    // A disabled emitter keeps its settings but is given no particles here.
    if (!t.enabled) return;
    // Streams are handed over whatever the delay; a burst is made here only when no delay is left
    // to wait.
    if (t.mode == EMITTER_STREAM)
        ParticleEmitter_Stream(system, index, t.parttype, t.number);
    else if (e.delayCountdown <= 0)
        ParticleEmitter_Burst(system, index, t.parttype, t.number);
}

}  // namespace

int32_t ParticleAsset_Instantiate(int32_t asset, int32_t layerId, bool persistent, CLayerParticleElement* element)
{
    const CParticleSystemAsset* a = ParticleAsset_Get(asset);
    if (!a) return -1;
    // With an element from the caller the layer id is dropped; otherwise one is made on the layer,
    // and failure there returns before a system exists.
    if (element)
        layerId = -1;
    else if (!(element = ParticleSystem_CreateElement(layerId)))
        return -1;
    const int32_t system = ParticleSystem_Create(layerId, persistent, element);
    CParticleSystem* ps = ParticleSystem_Get(system);
    ps->asset = asset;
    ps->oldtonew = a->drawOrder == 0;
    ps->globalSpace = a->globalSpace;
    // The last template becomes emitter 0.
    for (auto t = a->templates.rbegin(); t != a->templates.rend(); ++t)
        if (const CParticleEmitter* source = ParticleTemplate_Get(*t)) StartFromTemplate(system, *source);
    return system;
}

void ParticleSystem_BurstAsset(int32_t system, float x, float y, int32_t asset)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (!ps) {
        g_DebugConsole.Output("part_particles_burst :: particle system does not exist!\n");
        return;
    }
    const CParticleSystemAsset* a = ParticleAsset_Get(asset);
    if (!a) {
        g_DebugConsole.Output("part_particles_burst :: particle system asset does not exist!\n");
        return;
    }
    // Enabled emitters come first, in index order; new ones are created until each template has a
    // target. Three templates on a system with one enabled emitter add two.
    std::vector<int32_t> targets;
    for (int32_t i = 0; i < ps->EmitterCount(); ++i)
        if (ps->emitters[static_cast<size_t>(i)]->enabled) targets.push_back(i);
    while (targets.size() < a->templates.size()) targets.push_back(ParticleEmitter_Create(system));
    const size_t count = a->templates.size();
    for (size_t k = 0; k < count; ++k) {
        // Templates are taken from the last to the first, as in ParticleAsset_Instantiate, so
        // target 0 gets the last one.
        const CParticleEmitter* t = ParticleTemplate_Get(a->templates[count - 1 - k]);
        if (!t || !t->enabled) continue;
        // The template's region is moved by x and y and keeps its width and height.
        ParticleSystem_CreateParticlesInRegion(ps, ps->Emitter(targets[k]), t->xmin + x, t->ymin + y, t->xmax - t->xmin,
                                               t->ymax - t->ymin, t->shape, t->distribution, t->parttype, t->number);
    }
}

const WadEmbeddedImage* ParticleShapes_Embedded(int32_t shape)
{
    // The data file's image table is looked through again whenever it changed
    // (a new game file), so the slots never point into a table that went.
    static const WadEmbeddedImage* seenData = nullptr;
    static size_t seenSize = 0;
    const std::vector<WadEmbeddedImage>& images = g_WadFile.embeddedImages;
    if (images.data() != seenData || images.size() != seenSize) {
        seenData = images.data();
        seenSize = images.size();
        ParticleShapes_FindEmbedded(images);
    }
    return shape >= 0 && shape < kParticleShapeCount ? g_embeddedShapes[shape] : nullptr;
}

void ParticleShapes_FindEmbedded(const std::vector<WadEmbeddedImage>& images)
{
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        // Cleared first, so a shape the new list lacks does not keep a pointer into the old one.
        g_embeddedShapes[shape] = nullptr;
        for (const WadEmbeddedImage& image : images)
            if (image.name && std::strstr(image.name, kShapeKeys[shape])) {
                // The first image whose name contains the key wins; the pointer is into the
                // caller's vector, which must outlive it.
                g_embeddedShapes[shape] = &image;
                break;
            }
    }
}
