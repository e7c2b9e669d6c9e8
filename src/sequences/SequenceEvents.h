// The events sequences raise: the event members of a sequence run for its
// playing instances, the broadcast messages and moments the heads crossed
// (queued during the frame's sequence step, run after it), and the
// messages of sequences that play inside sprites. Main thread only.
#pragma once

#include <cstdint>

class Sequence;
class SequenceInstance;
class SequenceKeyframe;
class SequenceKeyframeStore;

// Runs the sequence's member of the name with the instance as self and
// other when it holds a method; anything else runs nothing.
void Sequence_RunEventMember(Sequence* sequence, const char* member, SequenceInstance* instance);
// The member of the event kind and number (step 0, 1, 2; other 75, 76) for
// every running (not paused, not finished) sequence element of the room.
void Sequence_PerformEventAll(int32_t kind, int32_t number);

// The three queues of the frame.
enum SequenceQueue : int32_t { QUEUE_SEQUENCE_MESSAGES, QUEUE_MOMENTS, QUEUE_SPRITE_MESSAGES };
// The keyframes of the store the head crossed moving from `from` to `to`
// (the advance per game frame `step`, wrapped or not), appended to the
// queue in the order of travel with the target (an element id, or the
// sequence instance for moments).
void Sequence_QueueCrossed(SequenceQueue queue, const Sequence& sequence, const SequenceKeyframeStore* store,
                           double step, float direction, float from, float to, bool wrapped, int64_t target);
// The element's crossed messages and moments after an update.
void SequenceInstance_QueueMessages(SequenceInstance* instance, const Sequence& sequence, int32_t elementId,
                                    double gameSpeed);
void SequenceInstance_QueueMoments(SequenceInstance* instance, const Sequence& sequence, double gameSpeed);
// A sprite's sequence: its messages between the two positions.
void Sequence_QueueMessageEvents(const Sequence& sequence, int32_t elementId, double fps, float speedScale,
                                 float direction, float from, float to);
void Sequence_ClearQueue(SequenceQueue queue);

// Sends the queued sequence messages as Broadcast Message events.
void Sequence_DispatchBroadcastEvents();
// Runs the queued moments.
void Sequence_RunMomentEvents();
// Sends the queued sprite messages, then empties their queue.
void Sprite_DispatchBroadcastEvents();
