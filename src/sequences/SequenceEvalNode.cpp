// Evaluation nodes: construction, marking, the local transform and the mask
// a child inherits.
#include "sequences/SequenceEvalNode.h"

#include "core/GCObjects.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceTrack.h"
#include "sequences/SequenceUpdate.h"

#include <cmath>
#include <cstring>

// Builds evaluation nodes, queues the objects they refer to for the collector and does the matrix
// arithmetic for their transforms. LocalMatrix holds the one closed formula: rebuilding a node
// writes it straight into the node's matrix, while composing multiplies an existing matrix by it.
// Matrices are row-major for row vectors, so the left factor is applied first.
SequenceEvalNode::SequenceEvalNode(CScriptObject* parentObject) : SequenceObject(OBJECT_KIND_SEQUENCE_EVAL_NODE)
{
    SequenceEvalNode_InitClass(this);
    // The kind test is what makes the downcast valid. Another kind of object, or null, leaves
    // parent null.
    if (parentObject && parentObject->m_objectKind == OBJECT_KIND_SEQUENCE_EVAL_NODE)
        parent = static_cast<SequenceEvalNode*>(parentObject);
}

bool SequenceEvalNode::Mark(uint32_t* bitmap, int32_t bitCount)
{
    // When the base refuses the mark, nothing below is queued and the refusal is passed on.
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    if (track) GC_AddToGrayList(track, false);
    if (next) GC_AddToGrayList(next, false);
    if (firstChild) GC_AddToGrayList(firstChild, false);
    if (values.sequence) GC_AddToGrayList(values.sequence, false);
    return true;
}

void Sequence_MultiplyMatrix(float out[16], const float a[16], const float b[16])
{
    // The product is collected in r because out may be one of the inputs:
    // SequenceEvalNode_ComposeMatrix passes its matrix as both out and a.
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[row * 4 + k] * b[k * 4 + col];
            r[row * 4 + col] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

namespace {

// T(-origin) x S x R x T(position), multiplied out.
void LocalMatrix(float out[16], float x, float y, float xscale, float yscale, float rotation, float xorigin,
                 float yorigin)
{
    const float a = rotation * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    // The last row makes the origin land on (x, y). With rotation 90, scale 1, origin (10, 0) and
    // position (100, 50), the row holds 100 and 60, and the point (10, 0) maps to (100, 50).
    const float local[16] = {
        xscale * c,
        -xscale * s,
        0,
        0,
        yscale * s,
        yscale * c,
        0,
        0,
        0,
        0,
        1,
        0,
        -xorigin * xscale * c - yorigin * yscale * s + x,
        xorigin * xscale * s - yorigin * yscale * c + y,
        0,
        1,
    };
    std::memcpy(out, local, sizeof local);
}

}  // namespace

void SequenceEvalNode_ComposeMatrix(float matrix[16], float x, float y, float xscale, float yscale, float rotation,
                                    float xorigin, float yorigin)
{
    float local[16];
    LocalMatrix(local, x, y, xscale, yscale, rotation, xorigin, yorigin);
    Sequence_MultiplyMatrix(matrix, matrix, local);
}

// The identity composed with the node's transform is that transform.
void SequenceEvalNode_RebuildMatrix(EvalValues& v)
{
    LocalMatrix(v.matrix, v.posx, v.posy, v.scalex, v.scaley, v.rotation, v.xorigin, v.yorigin);
}

uint32_t SequenceEvalNode_InheritedMask(const SequenceEvalNode* parentNode)
{
    if (!parentNode) return 0xFFFFFFFFu;
    // A bit drops out only if the parent has it in flags and not in mask. Flags of 1 << 14 with an
    // empty mask give all ones except bit 14. The cast drops ids 32 and up.
    return static_cast<uint32_t>(~parentNode->values.flags | parentNode->values.mask);
}
