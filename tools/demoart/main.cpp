// demoart: draws the sample game's pictures (gradients and simple shapes) and writes them as
// PNG files, so the demo ships no picture files of its own.
//
//     demoart FOLDER
//
// writes FOLDER/bg01.png and FOLDER/bg02.png (640x480 backgrounds), FOLDER/msgwin.png (the
// message window, 600x130) and FOLDER/msgmask.png (its mask: 0 shows the window, 255 the
// picture beneath). The folder must exist. Exit status 0 when every file was written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"

namespace {

struct Rgb {
    double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t)
{
    t = std::fmin(std::fmax(t, 0.0), 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t Byte(double v)
{
    return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0)));
}

void Put(Surface& s, int x, int y, const Rgb& c)
{
    uint8_t* p = s.Pixel(x, y);
    if (!p)
        return;
    p[0] = Byte(c.b);
    p[1] = Byte(c.g);
    p[2] = Byte(c.r);
}

Rgb Get(const Surface& s, int x, int y)
{
    const uint8_t* p = s.Pixel(x, y);
    return p ? Rgb{double(p[2]), double(p[1]), double(p[0])} : Rgb{0, 0, 0};
}

// Blends c over the pixel with weight a (0..1).
void Blend(Surface& s, int x, int y, const Rgb& c, double a)
{
    Put(s, x, y, Mix(Get(s, x, y), c, a));
}

// A soft-edged disc: full inside radius r, fading out over edge pixels.
void Disc(Surface& s, double cx, double cy, double r, double edge, const Rgb& c, double alpha = 1.0)
{
    const int x0 = int(cx - r - edge - 1), x1 = int(cx + r + edge + 1);
    const int y0 = int(cy - r - edge - 1), y1 = int(cy + r + edge + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double a = d <= r ? 1.0 : (d >= r + edge ? 0.0 : 1.0 - (d - r) / edge);
            if (a > 0)
                Blend(s, x, y, c, a * alpha);
        }
}

// A small deterministic generator, so every build draws the same pictures.
uint32_t gSeed = 12345;
double Random()
{
    gSeed = gSeed * 1103515245u + 12345u;
    return double((gSeed >> 8) & 0xFFFF) / 65535.0;
}

// Morning: a blue sky, a sun, clouds and two green hills.
void DrawMorning(Surface& s)
{
    const Rgb top{62, 118, 214}, horizon{196, 226, 250};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            Put(s, x, y, Mix(top, horizon, y / 320.0));
    Disc(s, 500, 96, 70, 40, {255, 250, 220}, 0.35);
    Disc(s, 500, 96, 42, 2, {255, 248, 214});
    const double clouds[][3] = {{120, 80, 1.0}, {250, 140, 0.8}, {380, 60, 0.7}};
    for (const auto& c : clouds)
        for (int i = 0; i < 5; ++i)
            Disc(s, c[0] + (i - 2) * 22 * c[2], c[1] + (i % 2) * 8, (18 + 6 * (i % 3)) * c[2], 3, {250, 252, 255});
    for (int x = 0; x < 640; ++x) {
        const double far = 300 + 22 * std::sin(x / 70.0) + 12 * std::sin(x / 23.0 + 1.0);
        const double near = 350 + 30 * std::sin(x / 110.0 + 2.0) + 8 * std::sin(x / 31.0);
        for (int y = 0; y < 480; ++y) {
            if (y >= near)
                Put(s, x, y, Mix({92, 170, 72}, {40, 104, 40}, (y - near) / 140.0));
            else if (y >= far)
                Put(s, x, y, Mix({120, 170, 130}, {84, 140, 96}, (y - far) / 80.0));
        }
    }
}

// Evening: a purple to orange sky, a setting sun over the sea, stars.
void DrawEvening(Surface& s)
{
    const int horizon = 292;
    const Rgb top{34, 22, 78}, mid{178, 72, 112}, low{250, 152, 70};
    for (int y = 0; y < horizon; ++y) {
        const double t = double(y) / horizon;
        const Rgb c = t < 0.55 ? Mix(top, mid, t / 0.55) : Mix(mid, low, (t - 0.55) / 0.45);
        for (int x = 0; x < 640; ++x)
            Put(s, x, y, c);
    }
    for (int i = 0; i < 70; ++i) {
        const double x = Random() * 640, y = Random() * 150;
        Disc(s, x, y, 0.6 + Random() * 0.9, 1.0, {255, 255, 235}, 0.5 + 0.5 * (1.0 - y / 150.0));
    }
    Disc(s, 320, horizon, 56, 30, {255, 200, 120}, 0.4);
    Disc(s, 320, horizon, 48, 2, {255, 214, 130});
    for (int y = horizon; y < 480; ++y) {
        const double t = double(y - horizon) / (480 - horizon);
        const Rgb sea = Mix({120, 60, 96}, {16, 20, 60}, std::sqrt(t));
        for (int x = 0; x < 640; ++x)
            Put(s, x, y, sea);
    }
    // The sun's path on the water: short bright streaks, narrower further down.
    for (int y = horizon + 2; y < 480; y += 5) {
        const double t = double(y - horizon) / (480 - horizon);
        const double half = 60 * (1.0 - 0.6 * t) * (0.6 + 0.4 * Random());
        for (int x = int(320 - half); x < int(320 + half); ++x)
            for (int dy = 0; dy < 2; ++dy)
                Blend(s, x, y + dy, {255, 196, 120}, 0.55 * (1.0 - t));
    }
}

// The inside of a rounded rectangle: 1 inside, 0 outside, a pixel of soft edge.
double RoundedInside(int x, int y, int w, int h, double inset, double radius)
{
    const double px = x + 0.5, py = y + 0.5;
    const double left = inset + radius, right = w - inset - radius;
    const double topEdge = inset + radius, bottom = h - inset - radius;
    const double dx = px < left ? left - px : (px > right ? px - right : 0);
    const double dy = py < topEdge ? topEdge - py : (py > bottom ? py - bottom : 0);
    const double d = std::hypot(dx, dy) - radius;
    return d <= -0.5 ? 1.0 : (d >= 0.5 ? 0.0 : 0.5 - d);
}

constexpr int kWindowW = 600, kWindowH = 130;

void DrawMessageWindow(Surface& s)
{
    for (int y = 0; y < kWindowH; ++y)
        for (int x = 0; x < kWindowW; ++x) {
            Rgb c = Mix({28, 40, 92}, {10, 14, 44}, double(y) / kWindowH);
            // A light frame line a few pixels inside the edge.
            const double frame = RoundedInside(x, y, kWindowW, kWindowH, 4, 10) -
                                 RoundedInside(x, y, kWindowW, kWindowH, 6, 8);
            c = Mix(c, {190, 206, 255}, frame);
            Put(s, x, y, c);
        }
}

// Mask bytes: 0 draws the window, 255 keeps the background; the body lets some through.
void DrawMessageMask(Surface& s)
{
    for (int y = 0; y < kWindowH; ++y)
        for (int x = 0; x < kWindowW; ++x) {
            const double inside = RoundedInside(x, y, kWindowW, kWindowH, 0, 14);
            const double frame = RoundedInside(x, y, kWindowW, kWindowH, 4, 10) -
                                 RoundedInside(x, y, kWindowW, kWindowH, 6, 8);
            const double body = 64 + (0 - 64) * frame;
            const double v = 255 + (body - 255) * inside;
            Put(s, x, y, {v, v, v});
        }
}

bool Write(const std::string& folder, const char* name, int w, int h, void (*draw)(Surface&))
{
    Surface s;
    if (!s.Create(w, h, 24))
        return false;
    draw(s);
    const std::string path = folder + "/" + name;
    if (!SavePNGToFile(s, path.c_str())) {
        std::fprintf(stderr, "demoart: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demoart FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = Write(folder, "bg01.png", 640, 480, DrawMorning) &&
                    Write(folder, "bg02.png", 640, 480, DrawEvening) &&
                    Write(folder, "msgwin.png", kWindowW, kWindowH, DrawMessageWindow) &&
                    Write(folder, "msgmask.png", kWindowW, kWindowH, DrawMessageMask);
    return ok ? 0 : 1;
}
