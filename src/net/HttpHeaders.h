// Header blocks both ways: a response's raw header lines into the
// request's headers map, and a script's header map into the block a
// request sends.
#pragma once

#include "world/AsyncRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Splits the text at CR and LF; each "Key: Value" line is added to the
// request's headers map, the first of two with one name kept; status lines
// and lines without ": " are passed over. Takes the data-structure lock
// (any thread).
void AsyncRequest_SetResponseHeaders(AsyncRequest* request, const char* text, size_t length);

// One "key: value\r\n" line per entry of map `mapIndex`, in its iteration
// order; "" for an index that names no map. With contentLength given, a key
// equal to "Content-Length" ignoring case takes the smaller of its value and
// *contentLength into *contentLength (a negative one always gives way; a
// value that is no length is passed over), and
// the line of the key written exactly "Content-Length" carries that number.
// With cookie given, a key equal to "Cookie" ignoring case sets it.
std::string HTTP_BuildRequestHeaders(int32_t mapIndex, int32_t* contentLength, bool* cookie);
