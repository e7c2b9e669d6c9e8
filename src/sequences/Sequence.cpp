// The sequence and sequence instance tables.
#include "sequences/Sequence.h"
#include "sequences/AnimCurve.h"
#include "sequences/RootedSlots.h"
#include "sequences/SequenceDraw.h"
#include "sequences/SequenceUpdate.h"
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

// Keeps the listed sequences in one slot table, where a sequence's slot is its asset index and
// being listed is what roots it for the collector. Creation, lookup and removal go through this
// table, and script arguments resolve to its entries by struct, name or reference.
// Sequences_Install ties it to the SEQN chunk, the asset registry and the end-of-game steps, so it
// has to run before that chunk is read.
RootedSlots<Sequence> g_sequences;

}  // namespace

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

// The upper bound for indices, not the number of live sequences: three additions to an empty table
// grow it 1, 2, 4, so this gives 4 and slot 3 reads as null.
int32_t Sequence_Count() { return g_sequences.Capacity(); }

// The sequence keeps its old index afterwards; a second call does nothing, even if a newer
// sequence has taken the slot, because the table compares the pointer first.
void Sequence_Remove(Sequence* sequence) { g_sequences.Remove(sequence, sequence->index); }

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
    SequenceInstance_ClearAll();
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


namespace {

const char* SequenceName(int32_t index)
{
    const Sequence* s = Sequence_Get(index);
    return s ? s->Name() : nullptr;
}

bool LoadSequences(const WadChunk& chunk)
{
    const bool ok = SEQN_Load(chunk);
    // Trimming needs the complete table, so it is skipped when the load failed; the name change
    // below is announced either way.
    if (ok) Sequence_BoundNesting();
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
    SequenceUpdate_Install();
    SequenceBuiltins_Install();
    LayerSequences_Install();
    LayerSpriteSequence_Install();
    SequenceDraw_Install();
}
