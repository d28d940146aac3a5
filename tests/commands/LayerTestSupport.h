#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

namespace layertest {

// Common int 0 is the transitions-on setting (the setting's variable number is 0 by default).
inline const char kNecemem[] = R"(
gameInts 16
gameFlags 8
gameStrings 8
commonInts 4
commonFlags 2
)";

// The script stays on this loop, whatever the input, once its commands are done.
inline const char kPark[] = "park:\n    Jump park\n";

struct Colour {
    uint8_t b, g, r;
    bool operator==(const Colour&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Colour& c)
{
    return os << "(b " << int{c.b} << ", g " << int{c.g} << ", r " << int{c.r} << ")";
}

inline constexpr Colour kRed{0, 0, 200};
inline constexpr Colour kGreen{0, 180, 0};
inline constexpr Colour kBlue{220, 0, 0};
inline constexpr Colour kGray{100, 100, 100};
inline constexpr Colour kBlack{0, 0, 0};

// A picture of one colour, written as "<name>.PNG" beside the program.
inline void WritePicture(EngineHarness& h, const std::string& name, Colour c, int32_t w = 640, int32_t ht = 480)
{
    Surface s;
    ASSERT_TRUE(s.Create(w, ht, 24));
    s.FillRect(0, 0, w, ht, c.r, c.g, c.b);
    std::vector<uint8_t> png;
    ASSERT_TRUE(s.SavePNGFile(png));
    h.Folder().Write(name + ".PNG", std::string(png.begin(), png.end()));
}

inline Colour PixelOf(const Surface* s, int32_t x, int32_t y)
{
    const uint8_t* p = s ? s->Pixel(x, y) : nullptr;
    return p ? Colour{p[0], p[1], p[2]} : Colour{1, 2, 3};
}

inline Colour ScreenAt(int32_t x, int32_t y)
{
    return PixelOf(gScreenSurface, x, y);
}

inline Colour WindowAt(EngineHarness& h, int32_t x, int32_t y)
{
    const uint8_t* p = h.Platform().windowImage.Pixel(x, y);
    return {p[0], p[1], p[2]};
}

inline bool SamePixels(const Surface& a, const Surface& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || !a.HasPixels() || !b.HasPixels())
        return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.GetWidth()) * 3) != 0)
            return false;
    return true;
}

// Every pixel of the surface has the colour.
inline bool AllPixels(const Surface* s, Colour c)
{
    if (!s || !s->HasPixels())
        return false;
    for (int32_t y = 0; y < s->GetHeight(); ++y)
        for (int32_t x = 0; x < s->GetWidth(); ++x)
            if (!(PixelOf(s, x, y) == c))
                return false;
    return true;
}

// Every pixel of the window image equals the screen surface.
inline bool WindowShowsScreen(EngineHarness& h)
{
    const platform::WindowImage& image = h.Platform().windowImage;
    if (!gScreenSurface || image.Width() != gScreenSurface->GetWidth() || image.Height() != gScreenSurface->GetHeight())
        return false;
    for (int32_t y = 0; y < image.Height(); ++y)
        if (std::memcmp(image.Pixel(0, y), gScreenSurface->Row(y), static_cast<size_t>(image.Width()) * 3) != 0)
            return false;
    return true;
}

// Starts a game whose INIT is body followed by the parking loop, with transitions on unless
// the body says otherwise, and runs frames without moving the clock until it parks.
inline void StartGame(EngineHarness& h, const std::string& body, bool transitionsOn = true)
{
    h.Build().Necemem("NECEMEM.QRD", kNecemem);
    h.Build().Script("INIT.QRB", (transitionsOn ? "    set cm:0 1\n" : "") + body + kPark);
    ASSERT_EQ(h.Start(), 0);
    // A short budget, so a parked frame is quick.
    gQRBMachine->instructionBudget = 64;
}

// The parking loop's position: the interpreter runs its jump.
inline bool Parked()
{
    const Instruction* code = gQRBMachine->code.get();
    const int32_t pc = gQRBMachine->pc;
    return gEngineState.command.command == 0 && code && pc >= 0 && pc < gQRBMachine->instructionCount
        && code[pc].opcode == 8 && code[pc].b == pc;
}

// StartGame, then frames until the script parks.
inline void StartParked(EngineHarness& h, const std::string& body, bool transitionsOn = true)
{
    StartGame(h, body, transitionsOn);
    ASSERT_TRUE(h.StepUntil(Parked, 0, 200));
}

inline StackValue Int(int32_t v) { return {static_cast<uint32_t>(ValueType::Int), v}; }
inline StackValue Bool(int32_t v) { return {static_cast<uint32_t>(ValueType::Bool), v}; }
inline StackValue Ref(ValueType t, int32_t index) { return {static_cast<uint32_t>(t), index}; }

// Game string i := text, for file arguments of direct calls.
inline StackValue Text(int32_t i, const std::string& text)
{
    gQRBMachine->SetGameString(i, static_cast<int32_t>(text.size()), text.data());
    return Ref(ValueType::GameStringRef, i);
}

// One call of a command's handler as the frame function makes it, with the arguments pushed
// in the order given on top of a marker value.
struct Call {
    int result = -1;
    int32_t pcMoved = 0;             // change of the program counter
    int32_t left = 0;                // values left above the marker
    StackValue top{};                // the topmost of them
    int32_t command = 0;             // the running command afterwards
};

inline Call CallCommand(int32_t command, const std::vector<StackValue>& args)
{
    QRBMachine& m = *gQRBMachine;
    m.Push(ValueType::Int, 0x7EADBEEF);
    const int32_t base = m.sp;
    const int32_t pc = m.pc;
    for (const StackValue& v : args)
        m.Push(v.type, v.value);
    CommandContext& context = gEngineState.command;
    context.command = command;
    context.state = 0;
    Call out;
    out.result = gCommandTable[command]();
    out.command = context.command;
    out.pcMoved = m.pc - pc;
    out.left = m.sp - base;
    if (out.left > 0)
        out.top = m.stack[m.sp];
    // Back to the parked script.
    m.pc = pc;
    m.sp = base - 1;
    context.command = 0;
    context.state = 0;
    return out;
}

// Completed in the usual way: returned 1, moved on by one instruction, left Int 0.
inline ::testing::AssertionResult Completed(const Call& c)
{
    if (c.result == 1 && c.pcMoved == 1 && c.left == 1 && c.top.Is(ValueType::Int) && c.top.value == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "result " << c.result << ", pc moved " << c.pcMoved << ", left "
                                         << c.left << ", top type " << c.top.type << " value " << c.top.value;
}

// Direct calls that put the picture file into the layer and show it whole at (0, 0).
inline void ShowWholeLayer(int32_t layer, const std::string& file)
{
    EXPECT_TRUE(Completed(CallCommand(18, {Int(layer), Text(7, file)})));
    EXPECT_TRUE(Completed(CallCommand(22, {Int(layer), Int(0), Int(0), Int(-1), Int(-1)})));
    EXPECT_TRUE(Completed(CallCommand(20, {Int(layer), Int(1)})));
}

// The same as script text.
inline std::string WholeLayerScript(int32_t layer, const std::string& file)
{
    const std::string l = std::to_string(layer);
    return "    cmd 18 " + l + " \"" + file + "\"\n    cmd 22 " + l + " 0 0 -1 -1\n    cmd 20 " + l + " 1\n";
}

} // namespace layertest
