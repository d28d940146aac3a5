#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The script assembler: readable text in, the engine's binary images out. The text forms are
// described in tools/README.md. Both functions take any bytes as source; on failure the image
// is left empty and error reads "line N: message".
namespace qrbasm {

// A compiled script (".QRB"): header, instructions, data pool.
bool AssembleQrb(const std::string& source, std::vector<uint8_t>& image, std::string& error);

// The variable-definition file ("NECEMEM.QRD"): the eight counts and the constants.
bool AssembleNecemem(const std::string& source, std::vector<uint8_t>& image, std::string& error);

// Turns the body of a quoted string (without the quotes) into the bytes it stands for: UTF-8
// text converted to Shift-JIS, escapes inserted raw. On failure error holds the message
// without a line number.
bool DecodeString(const std::string& body, std::string& bytes, std::string& error);

} // namespace qrbasm
