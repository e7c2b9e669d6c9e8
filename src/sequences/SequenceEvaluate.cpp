// The evaluation of a sequence instance's track tree.
#include "sequences/Sequence.h"
#include "sequences/SequenceUpdate.h"

void SequenceInstance_Evaluate(CLayerSequenceElement*, Sequence*, SequenceInstance*, const float*) {}

std::vector<CScriptObject*> SequenceInstance_ActiveNodes(const SequenceInstance*) { return {}; }
