/*
 * Works on X windows by running xwd and xdotool through the shell and, to close one, by talking to
 * the server through Xlib. FindWindowByName yields a window id as text, which GrabWindow,
 * ClickWindow and RequestClose take. GrabWindow hands the output of xwd to ParseXwd, which checks
 * the header against the bytes present before it decodes pixels into an XPicture; KeepPicture
 * copies such a picture into a Surface to save it.
 */
#include "support/XGrab.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"
#include "support/Processes.h"

// Last: its macros (None, Status, Window...) would clash with the names above.
#include <X11/Xlib.h>

namespace {

// The XWD header: 25 big-endian 32-bit words, then the window name up to header_size.
enum XwdField {
    // Each value is the word's place in the header, so the order matters: kPixmapWidth is 4 and is
    // read from byte 16.
    kHeaderSize,
    kFileVersion,
    kPixmapFormat,
    kPixmapDepth,
    kPixmapWidth,
    kPixmapHeight,
    kXOffset,
    kByteOrder,
    kBitmapUnit,
    kBitmapBitOrder,
    kBitmapPad,
    kBitsPerPixel,
    kBytesPerLine,
    kVisualClass,
    kRedMask,
    kGreenMask,
    kBlueMask,
    kBitsPerRgb,
    kColormapEntries,
    kNColors,
    kFieldCount = 25,
};
constexpr uint32_t kZPixmap = 2;
constexpr uint32_t kTrueColor = 4;
constexpr uint32_t kDirectColor = 5;
constexpr size_t kXwdColorSize = 12;

// The bytes go through uint8_t first, since a plain char of 0x80 or more may be negative and would
// spread its sign over the higher bits. The caller makes sure that four bytes are there.
uint32_t BigEndian32(const std::string& b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// The 8-bit value of the channel that mask selects.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    // Without this the search below for the lowest set bit would never end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const uint32_t v = (pixel & mask) >> shift;
    const uint32_t max = mask >> shift;
    // Scales to 0..255 with rounding. With mask 0xF800, pixel 0x8000 gives v 16 and max 31, so (16
    // * 255 + 15) / 31 = 132.
    return uint8_t((uint64_t(v) * 255 + max / 2) / max);
}

// Makes one shell word of any text. Inside single quotes nothing but the quote itself is special,
// so each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

uint32_t XPicture::At(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0xFFFFFFFFu;
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return (uint32_t(rgb[at]) << 16) | (uint32_t(rgb[at + 1]) << 8) | uint32_t(rgb[at + 2]);
}

bool ParseXwd(const std::string& bytes, XPicture& out, std::string& error)
{
    // Cleared before the checks, so a failure leaves an empty picture and not an earlier one.
    out = XPicture();
    if (bytes.size() < kFieldCount * 4) {
        error = "xwd output too short for its header (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    uint32_t h[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i)
        h[i] = BigEndian32(bytes, size_t(i) * 4);
    if (h[kFileVersion] != 7 || h[kPixmapFormat] != kZPixmap) {
        error = "not a version 7 ZPixmap xwd file";
        return false;
    }
    const uint32_t bpp = h[kBitsPerPixel];
    if ((bpp != 24 && bpp != 32) || (h[kVisualClass] != kTrueColor && h[kVisualClass] != kDirectColor)) {
        error = "unsupported xwd pixels: " + std::to_string(bpp) + " bits, visual class " +
                std::to_string(h[kVisualClass]);
        return false;
    }
    // Kept in 64 bits so that the products below cannot wrap around, whatever the 32-bit header
    // words hold.
    const uint64_t width = h[kPixmapWidth], height = h[kPixmapHeight], stride = h[kBytesPerLine];
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || stride < width * (bpp / 8)) {
        error = "bad xwd size";
        return false;
    }
    // The pixels come after the header, whose size includes the window name, and after the colour
    // table: a header of 108 bytes with 256 colours puts them at 108 + 3072 = 3180.
    const uint64_t pixelsAt = uint64_t(h[kHeaderSize]) + uint64_t(h[kNColors]) * kXwdColorSize;
    if (h[kHeaderSize] < kFieldCount * 4 || pixelsAt + stride * height > bytes.size()) {
        error = "xwd file shorter than its header says";
        return false;
    }
    out.width = int32_t(width);
    out.height = int32_t(height);
    out.rgb.resize(size_t(width * height * 3));
    const bool msbFirst = h[kByteOrder] != 0;
    const size_t bytesPerPixel = bpp / 8;
    for (uint64_t y = 0; y < height; ++y) {
        // Steps by the stride and not by the width, because rows may carry padding at their end.
        const size_t row = size_t(pixelsAt + y * stride);
        for (uint64_t x = 0; x < width; ++x) {
            const size_t p = row + size_t(x) * bytesPerPixel;
            uint32_t pixel = 0;
            for (size_t i = 0; i < bytesPerPixel; ++i) {
                const uint32_t byte = uint8_t(bytes[p + i]);
                // The bytes 11 22 33 00 make 0x11223300 with the most significant byte first and
                // 0x00332211 otherwise; the masks then pick the colours from that number.
                pixel |= msbFirst ? byte << (8 * (bytesPerPixel - 1 - i)) : byte << (8 * i);
            }
            uint8_t* d = &out.rgb[size_t((y * width + x) * 3)];
            d[0] = Channel(pixel, h[kRedMask]);
            d[1] = Channel(pixel, h[kGreenMask]);
            d[2] = Channel(pixel, h[kBlueMask]);
        }
    }
    return true;
}

bool GrabWindow(const std::string& display, const std::string& window, XPicture& out, std::string& error)
{
    const std::string bytes =
        RunAndRead("xwd -display " + Quote(display) + " -id " + Quote(window) + " -silent 2>/dev/null");
    // The shell line discards xwd's own messages, so empty output is the sign of failure here.
    if (bytes.empty()) {
        error = "xwd gave nothing for window " + window;
        out = XPicture();
        return false;
    }
    return ParseXwd(bytes, out, error);
}

std::string FindWindowByName(const std::string& display, const std::string& name, int64_t limitMs)
{
    const int64_t end = MonotonicMs() + limitMs;
    // The search runs at least once, even with a limit of 0.
    do {
        // The pattern "." matches any name that is not empty. The wanted name is compared below
        // instead, since xdotool would read it as a regular expression.
        std::istringstream ids(RunAndRead("DISPLAY=" + Quote(display) + " xdotool search --name . 2>/dev/null"));
        std::string id;
        while (ids >> id) {
            std::string title =
                RunAndRead("DISPLAY=" + Quote(display) + " xdotool getwindowname " + Quote(id) + " 2>/dev/null");
            if (!title.empty() && title.back() == '\n')
                title.pop_back();
            if (title == name)
                return id;
        }
        ::usleep(50000);
    } while (MonotonicMs() < end);
    return "";
}

void ClickWindow(const std::string& display, const std::string& window, int32_t x, int32_t y, int32_t holdMs)
{
    std::ostringstream command;
    // One xdotool call carries out the whole chain in order. The holding time is given in seconds:
    // 120 becomes "sleep 0.12".
    command << "DISPLAY=" << Quote(display) << " xdotool mousemove --window " << Quote(window) << ' ' << x << ' '
            << y << " sleep 0.1 mousedown 1 sleep " << holdMs / 1000.0 << " mouseup 1 >/dev/null 2>&1";
    RunAndRead(command.str());
}

bool RequestClose(const std::string& display, const std::string& window)
{
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    // Base 0 takes both decimal ids and ids written in hex with 0x.
    e.xclient.window = static_cast<Window>(std::strtoul(window.c_str(), nullptr, 0));
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    // Format 32 means that the data is read as the longs in data.l.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. The result
    // says that the request could be sent, not that the window closed.
    const bool sent = XSendEvent(x, e.xclient.window, False, NoEventMask, &e) != 0;
    XFlush(x);
    XCloseDisplay(x);
    return sent;
}

std::vector<std::string> XProgramEnvironment(const std::string& display, const std::string& runtime)
{
    // ChildProcess turns leak counting off for programs with a display.
    return {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime};
}

void KeepPicture(const XPicture& picture, const std::string& name)
{
    const char* folder = std::getenv("PELIQA_GRAB_DIR");
    if (!folder || !*folder || picture.width <= 0 || picture.height <= 0)
        return;
    Surface s;
    if (!s.Create(picture.width, picture.height, 24))
        return;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.At(x, y);
            uint8_t* p = s.Pixel(x, y);
            // The surface takes blue first: 0x112233 is stored as 33 22 11.
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
        }
    const std::string path = std::string(folder) + "/" + name + ".png";
    SavePNGToFile(s, path.c_str());
}
