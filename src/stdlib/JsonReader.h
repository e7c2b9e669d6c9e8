// JSON text into a json-c tree, for every reader of JSON text: the whole
// text and never a byte past it, nested as deep as the writers write, and
// integers beyond the int64 range read as reals (json-c alone would clamp
// them).
#pragma once

#include <cstddef>
#include <string>

struct json_object;

struct JsonRead {
    bool ok = false;
    // The value (the caller puts it); null for JSON null or a failure.
    json_object* tree = nullptr;
    // Something other than white space follows the value.
    bool trailing = false;
    // json-c's description of what went wrong.
    std::string error;
};

JsonRead JSON_ReadText(const char* text, size_t length);
