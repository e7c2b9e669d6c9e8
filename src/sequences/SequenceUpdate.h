// The playback of sequence elements, frame by frame. Main thread only.
#pragma once

#include <vector>

class CScriptObject;
struct CLayerSequenceElement;
class Sequence;
class SequenceInstance;

// Advances (unless drawing), wraps and evaluates the element's instance and
// queues what its head crossed.
void SequenceInstance_Update(CLayerSequenceElement* element, bool drawing);
// The element's transform: T(-origin) x S(scale) x R(angle) x T(position
// plus the layer's offset), row vectors; the identity when all are neutral.
void SequenceElement_BuildMatrix(const CLayerSequenceElement* element, const Sequence& sequence, float out[16]);
// Walks the sequence's tracks at the instance's head under the matrix.
void SequenceInstance_Evaluate(CLayerSequenceElement* element, Sequence* sequence, SequenceInstance* instance,
                               const float world[16]);
// The frame's sequence step: the queues emptied, every sequence element of
// the room updated, then the crossed messages sent and moments run.
void Sequence_UpdateRoomElements();
// Fills the world's sequence hooks.
void SequenceUpdate_Install();
// Fills the hooks of instances whose sprite plays its own sequence.
void InstanceSpriteSequence_Install();
// Fills the layers' hooks of sprite elements whose sprite plays its own
// sequence (after LayerSequences_Install, which sets the whole record).
void LayerSpriteSequence_Install();
// out = a x b (4 x 4, row-major); out may be a or b.
void Sequence_MultiplyMatrix(float out[16], const float a[16], const float b[16]);
// The instance's top-level evaluation nodes, first to last.
std::vector<CScriptObject*> SequenceInstance_ActiveNodes(const SequenceInstance* instance);
