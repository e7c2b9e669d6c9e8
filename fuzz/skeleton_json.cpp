// Arbitrary text through the skeleton runtime's JSON reader: a tree or an
// error position inside the text, never a crash, leak or stray read.
#include "skeleton/runtime/Json.h"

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
    return 0;
}
