// The sequence and sequence instance tables.
#include "sequences/Sequence.h"
#include "sequences/AnimCurve.h"
#include "sequences/RootedSlots.h"
#include "sequences/TimeSource.h"

#include "core/RValue.h"
#include "startup/AssetRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"

#include <memory>
#include <vector>

namespace {

RootedSlots<Sequence> g_sequences;
std::vector<std::unique_ptr<SequenceInstance>> g_instances;

}  // namespace

void SequenceInstance::PerformEvent(int32_t) {}

Sequence* Sequence_Create()
{
    auto* sequence = new Sequence();
    sequence->index = g_sequences.Add(sequence);
    return sequence;
}

int32_t Sequence_Add(const char* name, float length)
{
    Sequence* s = Sequence_Create();
    s->SetName(name);
    s->length = length;
    return s->index;
}

int32_t Sequence_Count() { return g_sequences.Capacity(); }

Sequence* Sequence_Get(int32_t index) { return g_sequences.Get(index); }

Sequence* SequenceManager_FindByName(const char* name)
{
    for (Sequence* s : g_sequences.Slots())
        if (s && s->named && s->name == name) return s;
    return nullptr;
}

void SequenceManager_Clear()
{
    g_sequences.Clear();
    g_instances.clear();
}

void Sequence_FreeAll() { SequenceManager_Clear(); }

Sequence* Sequence_FromArgument(const RValue* args, int32_t index)
{
    switch (RValue_GetKind(args + index)) {
    case RV_STRING: return SequenceManager_FindByName(QZGS(args, index));
    case RV_OBJECT: return static_cast<Sequence*>(SequenceObject_FromValue(args + index, OBJECT_KIND_SEQUENCE));
    default: break;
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
    return s ? s->Name() : nullptr;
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
    Program_Steps().prepareSequences = Sequence_PrepareAll;
    TimeSources_Install();
    AnimCurves_Install();
    SpriteSequences_Install();
}
