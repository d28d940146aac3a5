#pragma once
#include <cstdint>
#include <vector>

#include "graphics/Surface.h"

// The readers (Surface::LoadBMP, Surface::LoadPNG) and the thumbnail writer
// (Surface::SavePNGFile) are members of Surface; this header adds their limits and writing a
// PNG straight to a file. The picture finder is in ImageFinder.h.

// Largest picture the readers accept: each side at most kMaxImageSide pixels and at most
// kMaxImagePixels pixels in all (64 MiB at 32 bits). Anything larger is refused before any
// pixel memory is made, so a damaged or hostile header cannot ask for gigabytes.
constexpr int32_t kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{1} << 24;

// Writes the surface (24 bits) as a PNG file at enginePath, replacing it only when complete.
bool SavePNGToFile(Surface& src, const char* enginePath);
