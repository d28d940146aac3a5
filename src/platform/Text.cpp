/*
 * Converts strings between code page 932 and UTF-8 through iconv. The strict functions and the
 * lossy one share Convert and differ only at input that does not convert: strict stops and returns
 * false with the text converted so far left in out, lossy writes '?' and goes on.
 */
#include "platform/Text.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// in and out must be different strings, since out is cleared before in is read.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out, bool lossy)
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    bool ok = true;
    char buf[256];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means buf is full: its bytes are already appended and src has moved on,
            // so the next round continues with an empty buffer.
            if (errno == E2BIG)
                continue;
            ok = false;
            if (!lossy)
                break;
            // Skip the byte that did not convert.
            out += '?';
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // With no input, iconv writes any bytes still needed to bring the output back to its initial
    // shift state.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    iconv_close(cd);
    return ok;
}

} // namespace

bool Cp932ToUtf8(const std::string& in, std::string& out) { return Convert("UTF-8", "CP932", in, out, false); }
bool Utf8ToCp932(const std::string& in, std::string& out) { return Convert("CP932", "UTF-8", in, out, false); }

std::string Cp932ToUtf8Lossy(const std::string& in)
{
    std::string out;
    Convert("UTF-8", "CP932", in, out, true);
    return out;
}

} // namespace platform
