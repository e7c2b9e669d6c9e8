// The number of pixels in which two image files differ, as ImageMagick's
// `compare -metric AE` counts them ("0" when they are equal).
#pragma once

#include <cstdio>
#include <string>

inline std::string DifferingPixels(const std::string& a, const std::string& b)
{
    const std::string command = "compare -metric AE " + a + " " + b + " null: 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "<compare did not start>";
    char text[64] = {};
    const size_t n = fread(text, 1, sizeof text - 1, pipe);
    pclose(pipe);
    return std::string(text, n);
}
