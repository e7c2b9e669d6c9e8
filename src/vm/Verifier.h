// The bytecode check behind every prepared code block: the handlers pop
// typed items without looking, so a damaged code block must be refused
// before it runs, not in the loop.
//
// From each entry the check follows every path with the stack as a list of
// item classes (4-byte scalar, 8-byte scalar, string reference, whole
// value, with-frame) and requires every instruction to find the items its
// word declares, paths that meet to agree, and nothing to be popped below
// the entry. It knows each operation's stack effect; a handler that changes
// its effect changes its rule in Verifier.cpp too.
//
// The work of one entry's check and the stacks it keeps are bounded by a
// multiple of the code's size: code whose stacks grow far beyond that
// (thousands of items copied by each of many dups, say) is refused with
// "too many stack states to check" instead of exhausting memory.
//
// Int32 constants pushed by push.i, push.e and push.i with an operand are
// followed, so that a scope or with target popped from the stack is known to
// be -9 or -10 (a stack target whose value was pushed) or not: handlers read
// that as VM_FACT_STACK_TARGET (vm/HandlerPrep.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Item classes of the checked stack.
enum VMItem : uint8_t {
    VM_ITEM_NONE = 0,
    VM_ITEM_I4 = 1,      // int32, bool, float
    VM_ITEM_I8 = 2,      // real, int64
    VM_ITEM_STRING = 3,  // a string reference
    VM_ITEM_VALUE = 4,   // a whole RValue
    VM_ITEM_WITH = 5,    // a with-frame
};

class VMVerifier {
public:
    // The code's instruction starts (count of them, ascending) and its word
    // index map; facts has one byte per instruction, written as found.
    VMVerifier(const uint8_t* words, int32_t length, const int32_t* offsets, int32_t count,
               const int32_t* wordIndex, uint8_t* facts);

    // Checks the code entered at the byte offset with an empty stack. States
    // found by earlier entries are kept: a path that reaches one must agree
    // with it exactly. False (and the reason in error) on the first fault.
    bool VerifyEntry(int32_t entry, std::string* error);
    // Checks the code entered at the byte offset with the stack of node
    // `state` (a catch or finally target entered with the stack of its try
    // hook). An instruction reached before must have found that stack.
    bool VerifyFrom(int32_t entry, int32_t state, std::string* error);
    // Stacks are nodes: the top item and the node below it; node 0 is the
    // empty stack. The stack found at instruction i, or -1 (not reached).
    int32_t StateAt(int32_t index) const { return m_state[static_cast<size_t>(index)]; }
    // The stack that instruction i leaves when it runs off the end (by
    // falling through or branching there); -1 when it does not.
    int32_t EndStateFrom(int32_t index) const
    {
        // Runs of a code mostly end at one place: the last one found is kept.
        if (index == m_lastEnd.index) return m_lastEnd.state;
        return FindEndState(index);
    }
    // How many items at the bottom of instruction i's stack it leaves
    // untouched (what an error in it cannot have consumed).
    int32_t Untouched(int32_t index) const { return m_untouched[static_cast<size_t>(index)]; }
    // The node `depth` items deep from the bottom of the stack at node.
    int32_t Ancestor(int32_t node, int32_t depth) const;
    // Bytes of the top item at node (a with-frame: -1).
    int32_t ItemBytes(int32_t node) const;
    // Bytes the stack at node takes; -1 when it holds a with-frame.
    int32_t Bytes(int32_t node) const;
    VMItem Item(int32_t node) const { return static_cast<VMItem>(m_nodes[static_cast<size_t>(node)].item & 0xFF); }
    int32_t Below(int32_t node) const { return m_nodes[static_cast<size_t>(node)].parent; }
    // Stacks made so far (what the check's memory grows with).
    int32_t NodeCount() const { return static_cast<int32_t>(m_nodes.size()); }

private:
    struct Node {
        uint64_t item;
        int32_t parent;
        int32_t depth;
    };
    struct Step;

    int32_t Push(int32_t state, uint64_t item);
    size_t SlotFor(int32_t parent, uint64_t item) const;
    void GrowSlots();
    bool OverBudget() const;
    bool Merge(int32_t a, int32_t b, int32_t* out);
    bool Effect(int32_t index, int32_t state, Step* step);
    bool Run(int32_t entry, int32_t state);
    bool Visit(int32_t index, std::vector<int32_t>* work);
    bool Reach(int32_t from, int32_t target, int32_t state, std::vector<int32_t>* work);
    bool Fail(int32_t offset, const char* what);

    const uint8_t* m_words;
    int32_t m_length;
    const int32_t* m_offsets;
    int32_t m_count;
    const int32_t* m_wordIndex;
    uint8_t* m_facts;
    std::vector<int32_t> m_state;  // per instruction: stack node, -1 unreached
    std::vector<int32_t> m_run;    // per instruction: the run that set it
    std::vector<int32_t> m_untouched;
    std::vector<Node> m_nodes;
    std::vector<int32_t> m_slots;  // open-addressed: node by (parent, item), -1 free
    int64_t m_budget;              // work per entry and stacks in all
    int64_t m_work = 0;            // spent by the current entry
    int32_t m_runId = 0;
    std::vector<uint64_t> m_mergeItems;    // Merge's scratch list
    std::map<int32_t, int32_t> m_endFrom;  // instruction -> stack it leaves at the end
    // The last end EndStateFrom found (an end's stack, once found, stays).
    struct EndMemo {
        int32_t index = -1;
        int32_t state = -1;
    };
    mutable EndMemo m_lastEnd;
    int32_t FindEndState(int32_t index) const;
    std::string* m_error = nullptr;
};
