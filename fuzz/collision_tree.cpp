// Collision tree operations (inserts, removals, moves with stale
// rectangles, rectangle and segment searches) chosen by the input's bytes,
// each checked against a brute-force scan, the tree's shape walked after
// every one.
#include "spatial/CollisionTreeModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Numbers from the input, two bytes each; zeros once it runs out.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    int operator()(int n)
    {
        unsigned value = 0;
        for (int i = 0; i < 2 && at_ < size_; ++i) value = value << 8 | data_[at_++];
        return static_cast<int>(value % static_cast<unsigned>(n));
    }
    bool Done() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int kMaxEntries = 400;
    ByteSource next(data, size);
    const int target = 1 + next(kMaxEntries);
    CollisionTreeModel model(kMaxEntries);
    while (!next.Done()) {
        std::string fault = model.RandomStep(next, target);
        if (fault.empty()) fault = model.CheckInvariants();
        if (!fault.empty()) {
            fprintf(stderr, "%s\n", fault.c_str());
            abort();
        }
    }
    return 0;
}
