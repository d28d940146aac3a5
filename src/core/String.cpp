/*
 * Keeps data, length and empty in step: either there is no buffer, or data holds length bytes and
 * a closing zero. The constructors start from the empty state and fill it through Assign, while
 * slicing, joining and upper-casing build a new String and leave their operands alone. Positions
 * are byte positions counted from 1, which leaves 0 free to mean not found.
 */
#include "core/String.h"

#include <cstdio>
#include <cstring>

#include "platform/Text.h"

bool IsSjisDoubleByte(const char* p)
{
    return platform::IsSjisLead(static_cast<uint8_t>(p[0])) && platform::IsSjisTrail(static_cast<uint8_t>(p[1]));
}

String::String() : data(nullptr), length(0), empty(true) {}

String::String(const String& other) : String()
{
    Assign(other.data);
}

String::String(const char* text) : String()
{
    Assign(text);
}

String::String(int value) : String()
{
    // The longest 32-bit value, -2147483648, takes 11 characters and a zero, so 16 bytes hold it.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    Assign(buf);
}

String::~String()
{
    Clear();
}

void String::Clear()
{
    delete[] data;
    data = nullptr;
    length = 0;
    empty = true;
}

void String::Assign(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    const size_t n = std::strlen(text);
    // Copy before freeing: text may point into our own buffer.
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    delete[] data;
    data = copy;
    length = static_cast<int32_t>(n);
    empty = false;
}

String& String::operator=(const String& other)
{
    if (this != &other)
        Assign(other.data);
    return *this;
}

String String::FromBytes(const char* bytes, int32_t n)
{
    String s;
    if (n <= 0)
        return s;
    s.data = new char[n + 1];
    std::memcpy(s.data, bytes, n);
    s.data[n] = '\0';
    s.length = n;
    s.empty = false;
    return s;
}

String String::Mid(int32_t start, int32_t count) const
{
    if (empty || count <= 0 || start < 1 || start > length)
        return String();
    // Compares with what is left instead of adding start and count, which could overflow. With
    // length 5 and start 4, two bytes remain, so a count of 10 becomes 2.
    const int32_t available = length - (start - 1);
    const int32_t n = count < available ? count : available;
    // Stops at the text's zero byte, as a copy of a zero-terminated text would.
    const char* from = data + (start - 1);
    const void* zero = std::memchr(from, '\0', n);
    return FromBytes(from, zero ? static_cast<int32_t>(static_cast<const char*>(zero) - from) : n);
}

int32_t String::Find(const char* text) const
{
    if (empty || text == nullptr)
        return 0;
    const char* hit = std::strstr(data, text);
    return hit ? static_cast<int32_t>(hit - data) + 1 : 0;
}

int32_t String::FindLast(const char* text) const
{
    if (empty || text == nullptr)
        return 0;
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    // A text longer than this one makes p negative at once and gives 0. Searching "abcab" for "ab"
    // starts at p = 3, matches there and returns 4.
    for (int32_t p = length - n; p >= 0; --p) {
        if (p > 0 && IsSjisDoubleByte(data + p - 1))
            continue;
        if (std::memcmp(data + p, text, n) == 0)
            return p + 1;
    }
    return 0;
}

String String::ToUpper() const
{
    String s(*this);
    for (int32_t i = 0; i < s.length;) {
        // The trail byte of a double-byte character can have the value of an ASCII letter, so both
        // bytes are stepped over; changing it would make another character.
        if (IsSjisDoubleByte(s.data + i)) {
            i += 2;
            continue;
        }
        if (s.data[i] >= 'a' && s.data[i] <= 'z')
            s.data[i] = static_cast<char>(s.data[i] - 'a' + 'A');
        ++i;
    }
    return s;
}

String String::operator+(const char* text) const
{
    const size_t right = text ? std::strlen(text) : 0;
    const size_t total = static_cast<size_t>(length) + right;
    if (total == 0)
        return String();
    String s;
    s.data = new char[total + 1];
    // An empty side may have a null pointer, which memcpy must not be given even for 0 bytes.
    if (length > 0)
        std::memcpy(s.data, data, length);
    if (right > 0)
        std::memcpy(s.data + length, text, right);
    s.data[total] = '\0';
    s.length = static_cast<int32_t>(total);
    s.empty = false;
    return s;
}

String String::operator+(const String& other) const
{
    return *this + other.data;
}

bool String::operator==(const String& other) const
{
    // An empty String has no buffer to compare, so two empty ones are settled here as equal.
    if (empty || other.empty)
        return empty == other.empty;
    return length == other.length && std::memcmp(data, other.data, length) == 0;
}

bool String::operator==(const char* text) const
{
    if (empty || text == nullptr)
        return empty && text == nullptr;
    return std::strcmp(data, text) == 0;
}
