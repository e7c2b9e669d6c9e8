// Sequences: the assets, the playing instances of them and the text
// track's drawer. A sequence is a script struct with its playback settings
// and its message and moment keyframe stores, listed in a slot table (its
// index is its slot); an instance holds its head, direction, speed and
// state. Tracks, their evaluation and drawing come later. Main thread only.
#pragma once

#include "sequences/SequenceObject.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RValue;
class SequenceKeyframeStore;
class SequenceTrack;

enum SequencePlayback : int32_t { SEQUENCE_ONE_SHOT = 0, SEQUENCE_LOOP = 1, SEQUENCE_PING_PONG = 2 };

class Sequence : public SequenceObject {
public:
    Sequence();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    // The name, or null for none.
    const char* Name() const { return named ? name.c_str() : nullptr; }
    void SetName(const char* text);

    int32_t index = 0;
    std::string name;
    bool named = false;
    int32_t playbackType = SEQUENCE_ONE_SHOT;
    float playbackSpeed = 30;
    int32_t playbackSpeedType = 0;  // 0 frames per second, 1 per game frame
    float length = 0;
    float xorigin = 0, yorigin = 0;
    float volume = 1;
    bool fromGameData = false;  // scripts cannot destroy it
    SequenceKeyframeStore* messages;  // broadcast messages
    SequenceKeyframeStore* moments;
    SequenceTrack* firstTrack = nullptr;  // the track list, in reverse file order
    // Event index (0 create .. 6 async system) to the function it calls,
    // bound to the event members when the game is prepared; eventCount
    // counts the named entries, bound or not.
    std::map<int32_t, int32_t> eventFunctions;
    int32_t eventCount = 0;

    // Puts the track at the front of the track list.
    void PrependTrack(SequenceTrack* track);
};

// A new sequence in the first empty slot (the table doubles when full),
// rooted while it is listed.
Sequence* Sequence_Create();
// The first sequence of the name in slot order; null when none.
Sequence* SequenceManager_FindByName(const char* name);
// Unlists and unroots a sequence scripts made (scripts may keep the struct).
void Sequence_Remove(Sequence* sequence);
// The objects the instance tracks of the sequence use, each once, in the
// order of a depth-first walk (nested sequences entered once per chain).
void Sequence_CollectObjects(const Sequence* sequence, std::vector<int32_t>* out);
// Registers the sequence_* built-ins.
void SequenceBuiltins_Install();
// Fills the layers' sequence hooks (element instances, text drawing, the
// layer_sequence_* built-ins).
void LayerSequences_Install();
// Unlists and unroots every sequence and frees the instance table.
void SequenceManager_Clear();

// Brings a head that left the timeline back by the playback type: a
// one-shot clamps (finishing when it ran off the end it moves towards), a
// loop wraps, a ping-pong reflects and turns. finished is cleared first;
// wrapped is only ever set. A length of 0 or less keeps a looping head and
// puts a ping-pong head at 0.
void Sequence_WrapHeadPosition(const Sequence& sequence, float* head, float* direction, bool* finished, bool* wrapped);
// A position t on a timeline of the length brought back by a playback type
// (a one-shot clamps, a loop wraps, a ping-pong reflects); a ping-pong
// that turned reports the direction it ends with (direction may be null).
float Sequence_ApplyLoopMode(int32_t mode, float t, float length, float* direction);
// How far a head at position is into the keyframe at key of the length,
// clamped to the keyframe.
inline float Sequence_Within(float position, float key, float length)
{
    return std::min(std::max(position, key), key + length) - key;
}


// The asset table.
// A sequence with the name (copied; null for none) and length; its index.
int32_t Sequence_Add(const char* name, float length);
int32_t Sequence_Count();                // slots, empty ones included
Sequence* Sequence_Get(int32_t index);   // null for an empty slot or outside
void Sequence_FreeAll();
// A sequence named by an argument: a Sequence struct, its name, or its
// index or reference (an invalid reference raises the reference message
// naming argument 1 of the running built-in). Null when none.
Sequence* Sequence_FromArgument(const RValue* args, int32_t index);

// The SEQN chunk (the loader's owner of the tag); false on damage.
struct WadChunk;
bool SEQN_Load(const WadChunk& chunk);

// The most evaluation nodes one sequence instance expands to. Nested
// sequences are played once per reference, so a sequence that nests another
// twice, which nests a third twice, and so on, would grow exponentially with
// the depth.
constexpr int32_t kSequenceMostNodes = 4096;

// Leaves out of every listed sequence the tracks whose expansion, nested
// sequences included, would pass the bound, with one console line for each
// sequence trimmed. Run once the whole chunk is read: a nested sequence may
// come later in it.
void Sequence_BoundNesting();

// One sequence record into the sequence; false on damage (an unknown track
// type sets the load's failure naming the chunk tag and entry).
class ChunkReader;
bool Sequence_Load(ChunkReader& r, Sequence* s, const char* tag, int32_t entry);
// Fills the sprites' sequence and information hooks.
void SpriteSequences_Install();
// Binds the functions the sequences name (event members, moments' "event")
// once the scripts are prepared; true.
bool Sequence_PrepareAll();
// Registers the chunk's loader and the freeing of the tables at game end.
void Sequences_Install();

#include "sequences/SequenceInstance.h"
