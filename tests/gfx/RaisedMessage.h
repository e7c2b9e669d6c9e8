// The message a built-in raises, without the report's heading.
#pragma once

#include "draw/DrawFixture.h"

#include <string>
#include <vector>

// Takes the text from DrawCalls::Raised and cuts it after the object line, then drops trailing
// newlines; without that line the text keeps its beginning.
inline std::string RaisedMessage(const char* name, std::vector<RValue> args = {})
{
    std::string text = DrawCalls::Raised(name, std::move(args));
    const std::string marker = "for object <undefined>:\n";
    const size_t at = text.find(marker);
    if (at != std::string::npos) text = text.substr(at + marker.size());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
