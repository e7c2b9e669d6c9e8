// The sequence and sequence instance tables.
#include "sequences/Sequence.h"
#include "sequences/AnimCurve.h"
#include "sequences/TimeSource.h"

#include "core/RValue.h"
#include "startup/AssetRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {
std::vector<Sequence> g_sequences;
std::vector<std::unique_ptr<SequenceInstance>> g_instances;
}  // namespace

void SequenceInstance::PerformEvent(int32_t) {}

int32_t Sequence_Add(const char* name, float length)
{
    const auto index = static_cast<int32_t>(g_sequences.size());
    g_sequences.push_back({index, name, length});
    return index;
}

int32_t Sequence_Count() { return static_cast<int32_t>(g_sequences.size()); }

Sequence* Sequence_Get(int32_t index)
{
    return index >= 0 && index < Sequence_Count() ? &g_sequences[static_cast<size_t>(index)] : nullptr;
}

void Sequence_FreeAll()
{
    g_sequences.clear();
    g_instances.clear();
}

Sequence* Sequence_FromArgument(const RValue* args, int32_t index)
{
    if (RValue_GetKind(args + index) == RV_STRING) {
        const char* name = QZGS(args, index);
        for (Sequence& s : g_sequences)
            if (s.name && std::strcmp(s.name, name) == 0) return &s;
        return nullptr;
    }
    const int32_t ref = QZGRefChecked(args, index, REFKIND_SEQUENCE, Sequence_Count(), nullptr, false, false);
    return Sequence_Get(ref);
}

int32_t SequenceInstance_Create(int32_t sequenceIndex)
{
    auto instance = std::make_unique<SequenceInstance>();
    instance->id = static_cast<int32_t>(g_instances.size());
    instance->sequenceIndex = sequenceIndex;
    g_instances.push_back(std::move(instance));
    return g_instances.back()->id;
}

SequenceInstance* SequenceInstance_Get(int32_t id)
{
    return id >= 0 && id < SequenceInstance_Count() ? g_instances[static_cast<size_t>(id)].get() : nullptr;
}

void SequenceInstance_Destroy(int32_t id)
{
    if (id >= 0 && id < SequenceInstance_Count()) g_instances[static_cast<size_t>(id)].reset();
}

int32_t SequenceInstance_Count() { return static_cast<int32_t>(g_instances.size()); }

namespace {

const char* SequenceName(int32_t index)
{
    const Sequence* s = Sequence_Get(index);
    return s ? s->name : nullptr;
}

bool LoadSequences(const WadChunk& chunk)
{
    const bool ok = SEQN_Load(chunk);
    Asset_NamesChanged(ASSET_SEQUENCE);
    return ok;
}

void FreeSequences()
{
    Sequence_FreeAll();
    Asset_NamesChanged(ASSET_SEQUENCE);
}

}  // namespace

void Sequences_Install()
{
    Load_SetChunkOwner(Wad_Tag("SEQN"), LoadSequences);
    AssetTable* table = Asset_Table(ASSET_SEQUENCE);
    table->count = Sequence_Count;
    table->name = SequenceName;
    Program_Steps().freeGame.Add(FreeSequences);
    TimeSources_Install();
    AnimCurves_Install();
}
