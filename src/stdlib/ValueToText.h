// Values to text: string (and @@string@@, which leaves brace escapes
// alone), string_ext, the fixed-point string_format, and handle_parse,
// which reads the text of a reference back.
#pragma once

#include "core/RValue.h"

#include <cstdint>

// result (which holds nothing to release) becomes the text of the values:
// with more than one value and a string first, the first is a format whose
// placeholders the texts of the others fill; otherwise the text of the
// first value alone ("" for none).
void String_FromValues(RValue& result, int32_t argc, RValue* args, bool escapes);

// Asset lookup by name over every asset kind, filled by whoever loads the
// assets. Unfilled (before assets load) no name finds anything.
struct AssetNameLookup {
    int32_t (*findByName)(const char* name) = nullptr;  // the index, or -1
};
AssetNameLookup& Asset_NameLookup();
int32_t Asset_FindByName(const char* name);

void InitValueToTextFunctions();
