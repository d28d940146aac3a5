#pragma once
#include <string>

// Makes every read of a file that this process holds open fail from now on, as a disk that
// went bad under it would: each descriptor open on the file is replaced by one open for
// writing only, at the same position, so its size and seeks still work and its reads fail.
// Returns how many descriptors were replaced.
int BreakReads(const std::string& path);
