// Audio tracks: the sound of the keyframe under the head, played on the
// emitter of its track occurrence, placed and levelled by the track's node
// and routed through the track's bus with the effects of its audio-effect
// sub-tracks. Main thread only.
#pragma once

class Sequence;
class SequenceEvalNode;
class SequenceInstance;
class SequenceTrack;

// Starts the active keyframe's sound when the head enters it (from the
// point the head reached, in seconds of playback), stops the sounds of the
// other keyframes, and restarts one when the head turns round. A track that
// is hidden, or an instance that is paused or finished, has no active
// keyframe. Called with the track on the path stack; records the emitter
// and sound in the node (-1 when none).
void Sequence_EvaluateAudioTrack(SequenceEvalNode* node, const Sequence* sequence, SequenceInstance* instance,
                                 const float world[16], SequenceTrack* track, float head, float previousHead,
                                 float direction);
