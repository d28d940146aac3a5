#pragma once
#include <cstdint>
#include <string>

namespace platform {

// A Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC) followed by a trail byte (0x40-0x7E,
// 0x80-0xFC) is one double-byte character.
constexpr bool IsSjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool IsSjisTrail(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Conversions at the edges of the platform (captions, message boxes, file names, glyphs).
// Shift-JIS here is code page 932. Invalid input bytes fail the conversion.
bool Cp932ToUtf8(const std::string& in, std::string& out);
bool Utf8ToCp932(const std::string& in, std::string& out);
// For display: converts what it can, replacing what it cannot with '?'.
std::string Cp932ToUtf8Lossy(const std::string& in);

} // namespace platform
