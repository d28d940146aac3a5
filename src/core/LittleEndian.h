#pragma once
#include <cstdint>

// The numbers in the engine's files are little-endian, whatever the machine's own order.
inline uint16_t ReadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline int32_t ReadLeInt32(const uint8_t* p)
{
    return static_cast<int32_t>(ReadLe32(p));
}

inline void WriteLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Onto the end of a byte string or vector.
template <typename Bytes>
void AppendLe32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<typename Bytes::value_type>(v >> (8 * i)));
}
