// Sprites' own sequences: the block a data-file sprite carries and the
// sequence texturegroup_add defines, both outside the sequence table and
// rooted while the sprite holds them; and what sprite_get_info reads of
// them (speed, messages, frame timing).
#include "sequences/ChunkReader.h"
#include "sequences/KeyframeData.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceTrack.h"

#include "core/GarbageCollector.h"
#include "core/ScriptArray.h"
#include "draw/Sprite.h"
#include "draw/SpriteInfo.h"
#include "draw/SpriteSequenceHooks.h"
#include "vm/ValueMakers.h"

#include <memory>
#include <vector>

namespace {

// The cast is unchecked, so the pointer kept in the sprite must be a Sequence or null; null stays
// null, and callers test for it where a sprite may have none.
Sequence* SequenceOf(const CSprite& sprite) { return static_cast<Sequence*>(sprite.sequence); }

// A sequence with no slot of the sequence table.
Sequence* NewSpriteSequence()
{
    // The index -1 marks the sequence as belonging to no table slot, so it must not be used to
    // look the sequence up.
    auto* s = new Sequence();
    s->index = -1;
    return s;
}

void Link(CSprite* sprite, Sequence* s)
{
    // The old sequence has to be unrooted while the sprite still points to it; once the pointer is
    // overwritten, nothing here could find that root again.
    GC_RemoveRoot(sprite->sequence);
    sprite->sequence = s;
    GC_AddRoot(s);
}

bool LoadBlock(CSprite* sprite, const WadChunk& chunk, int32_t entry)
{
    // The block starts with a word that is not read.
    ChunkReader r(chunk, static_cast<uint64_t>(sprite->sequenceOffset) + 4);
    Sequence* s = NewSpriteSequence();
    // Linked before it is filled, so the sequence is already rooted while Sequence_Load works on
    // it.
    Link(sprite, s);
    // An error text already set during the load is kept; only when there is none does
    // Chunk_DamagedEntry report the entry.
    if (!Sequence_Load(r, s, "SPRT", entry)) return g_WadFile.error.empty() ? Chunk_DamagedEntry("SPRT", entry) : false;
    // The loaded sequence decides the sprite's origin, here cut towards zero: 15.9 becomes 15.
    // Attach goes the other way and takes the origin from the definition.
    sprite->originX = static_cast<int32_t>(s->xorigin);
    sprite->originY = static_cast<int32_t>(s->yorigin);
    return true;
}

// One channel on channel 0.
std::unique_ptr<KeyframeChannelMap> OneChannel(SequenceKeyframeData* data)
{
    // The data's own channel number and its key in the map must agree, and both are 0. The readers
    // below fetch the data back with GetFirstChannel.
    data->channel = 0;
    auto map = std::make_unique<KeyframeChannelMap>(1);
    map->Insert(0, data);
    return map;
}

// Builds a complete sequence from the definition and links it last, so the sprite keeps its
// previous sequence until the new one has its messages and frames.
void Attach(const SpriteSequenceDefinition& d)
{
    CSprite* sprite = Sprite_Get(d.spriteIndex);
    // Tested before anything is allocated, so an unknown sprite index leaves nothing behind.
    if (!sprite) return;
    Sequence* s = NewSpriteSequence();
    s->playbackSpeed = d.playbackSpeed;
    s->playbackSpeedType = d.playbackSpeedType;
    s->length = d.length;
    s->xorigin = static_cast<float>(d.originX);
    s->yorigin = static_cast<float>(d.originY);
    for (const SpriteSequenceMessages& m : d.messages) {
        auto* data = new SequenceMessageEventKeyframeData();
        data->events.assign(m.messages.begin(), m.messages.end());
        auto map = OneChannel(data);
        // Message keyframes have length 0: they mark a point in time, while the frame keyframes
        // below last for their duration.
        s->messages->AddKeyframe(m.frame, 0, false, map);
    }
    auto* track = new SequenceTrack(TRACK_SPRITE_FRAMES);
    for (const SpriteSequenceFrame& f : d.frames) {
        auto* data = new SequenceIndexKeyframeData(TRACK_SPRITE_FRAMES);
        data->index = f.imageIndex;
        auto map = OneChannel(data);
        track->GetKeyframeStore()->AddKeyframe(f.frame, f.duration, false, map);
    }
    // AddFrameInfo reads only the first track, so the frames track has to stand there.
    s->PrependTrack(track);
    Link(sprite, s);
}

// Returns false and leaves both outputs untouched when the sprite has no sequence.
bool SequenceSpeed(const CSprite& sprite, float* speed, int32_t* type)
{
    const Sequence* s = SequenceOf(sprite);
    if (!s) return false;
    *speed = s->playbackSpeed;
    *type = s->playbackSpeedType;
    return true;
}

// A new struct with the real members.
RValue NewEntry(std::initializer_list<std::pair<const char*, double>> members)
{
    CScriptObject* entry = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(entry);
    for (const auto& [name, value] : members) entry->AddReal(name, value);
    RValue v{};
    RValue_SetObject(&v, entry);
    return v;
}

// The entries as an array (taken), or the number 0 when there are none.
void AddListOrZero(CScriptObject* info, const char* member, std::vector<RValue>& entries)
{
    RValue value{};
    RValue_SetReal(&value, 0);
    // With no entries the member stays the number 0, so scripts must tell a number from an array
    // before indexing it.
    if (!entries.empty()) {
        value.arr = Array_Create();
        value.kind = RV_ARRAY;
        // Each entry is released once pushed, so the caller must not use the vector's values
        // afterwards.
        for (RValue& entry : entries) {
            value.arr->Push(&entry);
            RValue_Free(&entry);
        }
    }
    info->AddRValue(member, &value, 0);
    RValue_Free(&value);
}

// One struct per message of each keyframe's first channel, at its frame.
void AddMessages(CScriptObject* info, const Sequence& s)
{
    std::vector<RValue> entries;
    for (const SequenceKeyframe* k : s.messages->Keyframes()) {
        const auto* data = static_cast<const SequenceMessageEventKeyframeData*>(k->GetFirstChannel());
        // The class is checked before any field of the cast data is read; keyframes holding
        // something else are skipped.
        if (!data || data->dataClass != KEYFRAME_DATA_MESSAGE) continue;
        // Two messages on a keyframe at frame 5 give two structs, both with frame 5. An event
        // without text is reported as an empty string.
        for (const auto& text : data->events) {
            RValue entry = NewEntry({{"frame", k->frame}});
            RValue message{};
            RValue_InitString(&message, text.value_or("").c_str());
            entry.obj->AddRValue("message", &message, 0);
            RValue_Free(&message);
            entries.push_back(entry);
        }
    }
    AddListOrZero(info, "messages", entries);
}

// The first track's keyframes: undefined without a track.
void AddFrameInfo(CScriptObject* info, const Sequence& s)
{
    // Three results are possible: undefined when no keyframe store is found, 0 when the store has
    // no usable keyframes, otherwise an array of structs.
    const SequenceKeyframeStore* store = s.firstTrack ? s.firstTrack->ResolveKeyframeStore() : nullptr;
    if (!store) {
        RValue undefined{};
        undefined.kind = RV_UNDEFINED;
        info->AddRValue("frame_info", &undefined, 0);
        return;
    }
    std::vector<RValue> entries;
    for (const SequenceKeyframe* k : store->Keyframes()) {
        const auto* data = static_cast<const SequenceIndexKeyframeData*>(k->GetFirstChannel());
        if (!data || data->dataClass != TRACK_SPRITE_FRAMES) continue;
        entries.push_back(NewEntry({{"frame", k->frame}, {"duration", k->length}, {"image_index", data->index}}));
    }
    AddListOrZero(info, "frame_info", entries);
}

// Needs a sprite that has a sequence, since the pointer is dereferenced without a test;
// SequenceSpeed's result tells whether there is one.
void AddSequenceMembers(CScriptObject* info, const CSprite& sprite)
{
    const Sequence* s = SequenceOf(sprite);
    AddMessages(info, *s);
    AddFrameInfo(info, *s);
}

}  // namespace

void SpriteSequences_Install()
{
    // Both hook records are changed in place and only the fields named here are set, so hooks
    // installed by others stay as they were.
    SpriteSequenceHooks& hooks = Sprite_SequenceHooks();
    hooks.attach = Attach;
    hooks.load = LoadBlock;
    SpriteInfoHooks& info = Sprite_InfoHooks();
    info.sequenceSpeed = SequenceSpeed;
    info.addSequenceMembers = AddSequenceMembers;
}
