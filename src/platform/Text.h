#pragma once
#include <string>

namespace platform {

// Conversions at the edges of the platform (captions, message boxes, file names, glyphs).
// Shift-JIS here is code page 932. Invalid input bytes fail the conversion.
bool Cp932ToUtf8(const std::string& in, std::string& out);
bool Utf8ToCp932(const std::string& in, std::string& out);
// For display: converts what it can, replacing what it cannot with '?'.
std::string Cp932ToUtf8Lossy(const std::string& in);

} // namespace platform
