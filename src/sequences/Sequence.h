// Sequences: the assets, the playing instances of them and the text
// track's drawer. This is the least form room layers need: a sequence is
// an index and a length, an instance its head, direction, speed and
// state; evaluation and drawing of tracks come later. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

enum SequencePlayback : int32_t { SEQUENCE_ONE_SHOT = 0, SEQUENCE_LOOP = 1, SEQUENCE_PING_PONG = 2 };

struct Sequence {
    int32_t index = -1;
    const char* name = nullptr;  // not owned
    float length = 0;
    int32_t playbackType = SEQUENCE_ONE_SHOT;
};

// Brings a head that left the timeline back by the playback type: a
// one-shot clamps (finishing when it ran off the end it moves towards), a
// loop wraps, a ping-pong reflects and turns. finished is cleared first;
// wrapped is only ever set. A length of 0 or less keeps a looping head and
// puts a ping-pong head at 0.
void Sequence_WrapHeadPosition(const Sequence& sequence, float* head, float* direction, bool* finished, bool* wrapped);

struct SequenceInstance {
    int32_t id = -1;
    int32_t sequenceIndex = -1;
    float headPosition = 0;
    float lastHeadPosition = 0;
    float headDirection = 1;
    float speedScale = 1;
    bool paused = false;
    bool finished = false;

    void Pause() { paused = true; }
    void Resume() { paused = false; }
    // Runs the instance's event of the kind (1: destroy); no events yet.
    void PerformEvent(int32_t kind);
};

// The asset table.
int32_t Sequence_Add(const char* name, float length);
int32_t Sequence_Count();
Sequence* Sequence_Get(int32_t index);  // null outside the table
void Sequence_FreeAll();
// A sequence named by a struct-less argument: its name, or its index or
// reference (an invalid reference raises the reference message naming
// argument 1 of the running built-in). Null when none.
Sequence* Sequence_FromArgument(const RValue* args, int32_t index);

// The SEQN chunk (the loader's owner of the tag); false on damage.
struct WadChunk;
bool SEQN_Load(const WadChunk& chunk);
// Registers the chunk's loader and the freeing of the tables at game end.
void Sequences_Install();

// The instance table: an instance playing the sequence from its start.
int32_t SequenceInstance_Create(int32_t sequenceIndex);
SequenceInstance* SequenceInstance_Get(int32_t id);  // null when freed or outside
void SequenceInstance_Destroy(int32_t id);
int32_t SequenceInstance_Count();
