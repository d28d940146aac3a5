#pragma once

class Surface;

// Finds a picture by name (no extension) and loads it into dst: ".PNG", then ".BMP" beside
// the program; else, when the primary pack is in use, its entries of kind 3 or 2 (a miss is
// silent); else ".PNG", then ".BMP" in "grp\", where a miss shows name + ".PNG&BMPが見つかりません"
// (caption "error", no owner). A file that is there but does not load fails without a message.
bool FindAndLoadImage(const char* name, Surface* dst);
// The pack branch of FindAndLoadImage: the first entry named name of kind 3 (PNG) or 2 (BMP).
bool LoadImageFromPack(const char* name, Surface* dst);
