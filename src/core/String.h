#pragma once
#include <cstdint>

// A Shift-JIS double-byte character at p: a lead and a trail byte (platform/Text.h).
// p must point at two readable bytes (the second may be the terminating zero).
bool IsSjisDoubleByte(const char* p);

// The engine's text: one owned, zero-terminated heap copy, never shared. Empty means no
// buffer at all; no operation leaves a buffer holding a text of length 0.
class String {
public:
    String();
    String(const String& other);
    String(const char* text);
    explicit String(int value);
    ~String();

    // Frees the text; the only way to empty a String.
    void Clear();
    // A null or zero-length text changes nothing: the old text stays.
    void Assign(const char* text);
    // Assign with the source's text, so an empty source leaves this unchanged.
    String& operator=(const String& other);

    int32_t GetLength() const { return length; }
    bool IsEmpty() const { return empty; }
    // The text, or "" for an empty String (never null, so callers can print it).
    const char* c_str() const { return data ? data : ""; }
    // The text, or null for an empty String.
    const char* Data() const { return data; }

    // Bytes from the 1-based position start, at most count of them. Outside the range the
    // result is empty or shortened; nothing outside the buffer is read.
    String Mid(int32_t start, int32_t count) const;
    // 1-based position of the first occurrence, byte by byte; 0 when none (or text null).
    int32_t Find(const char* text) const;
    // 1-based position of the last occurrence not starting on the second byte of a
    // double-byte character (looking only at the byte before); 0 when none.
    int32_t FindLast(const char* text) const;
    // ASCII a-z to A-Z, double-byte characters copied unchanged.
    String ToUpper() const;

    String operator+(const char* text) const;
    String operator+(const String& other) const;
    bool operator==(const String& other) const;
    // Empty equals null only; an empty String is unequal to a zero-length text.
    bool operator==(const char* text) const;
    bool operator!=(const String& other) const { return !(*this == other); }

private:
    // Builds from exactly n bytes (n may be 0, giving the empty String).
    static String FromBytes(const char* bytes, int32_t n);

    char* data;
    int32_t length;
    bool empty;
};
