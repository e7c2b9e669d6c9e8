/*
 * Serialises particle descriptions as chunks at the end of one growing buffer. Positions in that
 * buffer are stored as file offsets, so it must already hold whatever precedes the chunk in the
 * file. The writers reserve a table first, append the data behind it, patch the table with the
 * positions reached, and close the chunk last, when its length is known. The same positions go to
 * BuiltParticleEntries for the caller.
 */
#include "builder/ParticleWriters.h"

#include "builder/ByteWriter.h"

namespace {

void F(std::vector<uint8_t>* out, float f) { Bytes_Put(out, Bytes_FloatBits(f)); }
void I(std::vector<uint8_t>* out, int32_t v) { Bytes_Put(out, static_cast<uint32_t>(v)); }

// The sequence of writes is the entry's layout: 59 words of 4 bytes, which is 236 or 0xEC. Flags
// take a whole word too, so a field added, dropped or moved shifts what follows.
void WriteTemplate(std::vector<uint8_t>* out, const GameParticleTemplateDesc& t, uint32_t name)
{
    Bytes_Put(out, name);
    I(out, t.enabled);
    I(out, t.mode);
    F(out, t.number);
    I(out, t.relative);
    F(out, t.delayMin);
    F(out, t.delayMax);
    I(out, t.delayUnit);
    F(out, t.intervalMin);
    F(out, t.intervalMax);
    I(out, t.intervalUnit);
    I(out, t.distribution);
    I(out, t.regionShape);
    for (float v : {t.centreX, t.centreY, t.width, t.height}) F(out, v);
    // A zero word that keeps the sprite at byte 72 of the entry.
    I(out, 0);
    I(out, t.sprite);
    I(out, t.shape);
    F(out, t.frame);
    for (bool v : {t.animate, t.stretch, t.random}) I(out, v);
    for (uint32_t c : t.colours) Bytes_Put(out, c);
    I(out, t.additive);
    for (float v : {t.lifeMin, t.lifeMax, t.xscale, t.yscale}) F(out, v);
    for (float v : t.motion) F(out, v);
    I(out, t.angleRelative);
    for (int32_t v : {t.deathType, t.deathNumber, t.stepType, t.stepNumber}) I(out, v);
}

}  // namespace

uint32_t ParticleTemplates_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameParticleTemplateDesc>& templates,
                                      BuiltParticleEntries* built)
{
    uint32_t sizeAt;
    const uint32_t list = Bytes_BeginChunk(out, "PSEM", templates.size(), &sizeAt, 1);
    built->templateAt.assign(templates.size(), 0);
    for (size_t i = 0; i < templates.size(); ++i) {
        // Skipping leaves templateAt[i] at 0 and the table slot unpatched, while later templates
        // keep their index.
        if (!templates[i].present) continue;
        // The name's text goes out before the entry's position is taken, so that it does not land
        // inside the fixed layout.
        const uint32_t name = Bytes_Text(out, templates[i].name);
        built->templateAt[i] = Bytes_Pos(out);
        Bytes_Set(out, list + 4 * i, built->templateAt[i]);
        WriteTemplate(out, templates[i], name);
    }
    Bytes_EndChunk(out, sizeAt);
    return sizeAt + 4;
}

uint32_t ParticleSystems_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameParticleSystemDesc>& systems,
                                    BuiltParticleEntries* built)
{
    uint32_t sizeAt;
    const uint32_t list = Bytes_BeginChunk(out, "PSYS", systems.size(), &sizeAt, 1);
    built->systemAt.assign(systems.size(), 0);
    for (size_t i = 0; i < systems.size(); ++i) {
        const GameParticleSystemDesc& s = systems[i];
        if (!s.present) continue;
        const uint32_t name = Bytes_Text(out, s.name);
        built->systemAt[i] = Bytes_Pos(out);
        Bytes_Set(out, list + 4 * i, built->systemAt[i]);
        Bytes_Put(out, name);
        // The template count goes right before the indices, so an entry is 6 words plus one per
        // template: 32 bytes for two.
        for (int32_t v : {s.xOrigin, s.yOrigin, s.drawOrder, static_cast<int32_t>(s.globalSpace),
                          static_cast<int32_t>(s.templates.size())})
            I(out, v);
        for (int32_t t : s.templates) I(out, t);
    }
    Bytes_EndChunk(out, sizeAt);
    return sizeAt + 4;
}

uint32_t EmbeddedImages_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameEmbeddedImageDesc>& images,
                                   const std::vector<uint32_t>& tpeAt, BuiltParticleEntries* built)
{
    out->insert(out->end(), {'E', 'M', 'B', 'I'});
    const uint32_t sizeAt = Bytes_Pos(out);
    Bytes_Put(out, 0);
    built->embeddedAt = Bytes_Pos(out);
    Bytes_Put(out, 1);
    Bytes_Put(out, static_cast<uint32_t>(images.size()));
    const uint32_t table = Bytes_Pos(out);
    for (size_t i = 0; i < images.size(); ++i) {
        const int32_t page = images[i].pageEntry;
        Bytes_Put(out, 0);
        // An index of -1 or one past the end of tpeAt becomes offset 0, so with an empty tpeAt
        // that is what the images get.
        Bytes_Put(out, page >= 0 && static_cast<size_t>(page) < tpeAt.size() ? tpeAt[static_cast<size_t>(page)] : 0);
    }
    // The names follow the complete table, which keeps its 8-byte entries adjacent; image 2 has
    // its name offset at table + 16.
    for (size_t i = 0; i < images.size(); ++i) Bytes_Set(out, table + 8 * i, Bytes_Text(out, images[i].name));
    Bytes_EndChunk(out, sizeAt);
    return built->embeddedAt;
}
