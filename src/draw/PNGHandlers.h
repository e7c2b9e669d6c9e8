// The libpng message handlers that the PNG reader and writer share.
#pragma once

#include <png.h>

// Warnings are not shown.
inline void Png_IgnoreWarning(png_structp, png_const_charp) {}
// libpng prints an error whose handler returns: jump back at once instead.
[[noreturn]] inline void Png_Fatal(png_structp png, png_const_charp) { png_longjmp(png, 1); }
