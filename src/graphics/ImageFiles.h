#pragma once
#include <cstdint>
#include <vector>

#include "graphics/Surface.h"

// The readers (Surface::LoadBMP, Surface::LoadPNG) and the thumbnail writer
// (Surface::SavePNGFile) are members of Surface; this header adds what the engine builds on
// them: the picture finder and writing a PNG straight to a file.

// Largest picture the readers accept: each side at most kMaxImageSide pixels and at most
// kMaxImagePixels pixels in all (64 MiB at 32 bits). Anything larger is refused before any
// pixel memory is made, so a damaged or hostile header cannot ask for gigabytes.
constexpr int32_t kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{1} << 24;

// Writes the surface (24 bits) as a PNG file at enginePath, replacing it only when complete.
bool SavePNGToFile(Surface& src, const char* enginePath);

// Finds a picture by name (no extension) and loads it into dst: ".PNG", then ".BMP" beside
// the program; else, when the primary pack is in use, its entries of kind 3 or 2 (a miss is
// silent); else ".PNG", then ".BMP" in "grp\", where a miss shows name + ".PNG&BMPが見つかりません"
// (caption "error", no owner). A file that is there but does not load fails without a message.
bool FindAndLoadImage(const char* name, Surface* dst);
// The pack branch of FindAndLoadImage: the first entry named name of kind 3 (PNG) or 2 (BMP).
bool LoadImageFromPack(const char* name, Surface* dst);
