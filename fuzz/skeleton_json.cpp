// Arbitrary text through the skeleton runtime's JSON reader and the skeleton
// reader over a fixed two-page atlas: a tree or an error position inside the
// text, data or an error text; never a crash, leak or stray read.
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/Json.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Walks the tree as the skeleton reader does, with case-blind lookups.
void Visit(const Json* node)
{
    for (; node; node = node->next) {
        if (node->type == JSON_OBJECT && node->child && node->child->name) {
            Json_GetItem(node, node->child->name);
            Json_GetFloat(node, "x", 0);
        }
        Visit(node->child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* error = nullptr;
    Json* root = Json_Create(text.c_str(), &error);
    if (!root && (!error || error < text.c_str() || error > text.c_str() + text.size())) __builtin_trap();
    Visit(root);
    Json_Dispose(root);

    static const char kAtlas[] = "one.png\nsize: 64, 64\narm\n  bounds: 0, 0, 16, 32\nbody\n  bounds: 16, 0, 32, 32\n"
                                 "\ntwo.png\nsize: 32, 32\nhead\n  xy: 0, 0\n  size: 32, 32\n  rotate: 90\n";
    static Atlas* atlas = Atlas_Create(kAtlas, sizeof kAtlas - 1, "", nullptr, {});
    SkeletonJson* json = SkeletonJson_Create(atlas);
    SkeletonData* skeleton = SkeletonJson_ReadSkeletonData(json, text.c_str());
    if (!skeleton && !json->error) __builtin_trap();
    SkeletonData_Dispose(skeleton);
    SkeletonJson_Dispose(json);
    return 0;
}
