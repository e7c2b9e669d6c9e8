// The skeleton runtime's own lenient JSON reader: the whole text becomes a
// tree of Json nodes in one pass. Member lookups ignore ASCII letter case.
#pragma once

#include <cstdint>

enum JsonType : int32_t {
    JSON_FALSE = 0,
    JSON_TRUE = 1,
    JSON_NULL = 2,
    JSON_NUMBER = 3,
    JSON_STRING = 4,
    JSON_ARRAY = 5,
    JSON_OBJECT = 6,
};

struct Json {
    Json* next;
    Json* child;
    int32_t type;
    int32_t size;          // elements or members of an array or object
    char* valueString;     // decoded text of a string (owned)
    int32_t valueInt;      // a number truncated toward zero; 1 for true
    float valueFloat;      // a number rounded to single precision
    char* name;            // member name inside an object (owned)
};

// Deeper nesting than this is refused at the opening bracket, so hostile
// text cannot exhaust the stack of the recursive parse.
constexpr int JSON_MAX_DEPTH = 512;

// Parses NUL-terminated text. Returns the root, or none on a syntax error;
// then `*error` (when given) points into `text` at the failing byte. The
// position belongs to this read alone (reads run on several threads).
Json* Json_Create(const char* text, const char** error = nullptr);
// Frees the node, its subtree, its texts and all its following siblings.
void Json_Dispose(Json* node);

Json* Json_GetItem(const Json* object, const char* name);
const char* Json_GetString(const Json* object, const char* name, const char* defaultValue);
float Json_GetFloat(const Json* object, const char* name, float defaultValue);
int32_t Json_GetInt(const Json* object, const char* name, int32_t defaultValue);
