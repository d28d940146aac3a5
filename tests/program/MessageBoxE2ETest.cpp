#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramFixtures.h"
#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

std::string Utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

constexpr uint32_t kFace = 0xD4D0C8;

// The window takes the keyboard focus first, then xdotool's actions run against it.
void Send(const std::string& display, const std::string& window, const std::string& actions)
{
    RunAndRead("DISPLAY=" + display + " xdotool windowfocus --sync " + window + " " + actions + " >/dev/null 2>&1");
}

// The windows on the screen of the display (xdotool cannot read every name, xwininfo can).
int TopLevelWindows(const std::string& display)
{
    const std::string tree = RunAndRead("xwininfo -display " + display + " -root -children 2>/dev/null");
    const size_t at = tree.find(" child");
    if (at == std::string::npos)
        return -1;
    size_t start = at;
    while (start > 0 && tree[start - 1] >= '0' && tree[start - 1] <= '9')
        --start;
    return start == at ? -1 : std::stoi(tree.substr(start, at - start));
}

// The box as it stands in a picture of the window: the frame and its buttons.
struct BoxView {
    int32_t left = 0, top = 0, right = -1, bottom = -1; // the frame, inclusive; empty when no box
    int32_t face = 0;                                    // pixels of the grey face
    int32_t text = 0;                                    // dark pixels between the caption bar and the buttons
    int32_t lines = 0;                                   // lines of text they make
    int32_t buttonTop = -1, buttonBottom = -1;           // the buttons' rows
    int32_t firstLeft = -1, firstRight = -1;             // the first (focused, black-framed) button
    int32_t secondLeft = -1, secondRight = -1;           // the one after it, when there is one

    bool Shown() const { return face > 0; }
};

bool Dark(uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80 && (rgb & 0xFF) < 0x80; }

BoxView Look(const XPicture& p)
{
    BoxView v;
    v.left = p.width, v.top = p.height;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (p.At(x, y) == kFace) {
                ++v.face;
                v.left = std::min(v.left, x), v.right = std::max(v.right, x);
                v.top = std::min(v.top, y), v.bottom = std::max(v.bottom, y);
            }
    if (!v.Shown())
        return v;
    // The first button's black frame holds the longest black rows inside the box.
    int32_t best = 0;
    for (int32_t y = v.top + 21; y < v.bottom - 2; ++y) {
        for (int32_t x = v.left + 3; x < v.right - 2;) {
            int32_t end = x;
            while (end < v.right - 2 && p.At(end, y) == 0)
                ++end;
            if (end - x > best) {
                best = end - x;
                v.buttonTop = y, v.firstLeft = x, v.firstRight = end - 1;
            }
            if (end - x == best && y > v.buttonTop && x == v.firstLeft)
                v.buttonBottom = y;
            x = end + 1;
        }
    }
    if (best < 20)
        return v;
    // The second button begins where the face ends to the right of the first.
    const int32_t mid = (v.buttonTop + v.buttonBottom) / 2;
    int32_t x = v.firstRight + 1;
    while (x < v.right - 3 && p.At(x, mid) == kFace)
        ++x;
    if (x < v.right - 3 && x + (v.firstRight - v.firstLeft) < v.right) {
        v.secondLeft = x;
        v.secondRight = x + (v.firstRight - v.firstLeft);
    }
    // A line of text is a band of rows at least four high (the dot of a "？" stands apart).
    int32_t band = 0;
    for (int32_t y = v.top + 3 + 18; y < v.buttonTop - 1; ++y) {
        int32_t row = 0;
        for (int32_t xx = v.left + 3; xx < v.right - 2; ++xx)
            row += Dark(p.At(xx, y));
        v.text += row;
        band = row > 0 ? band + 1 : 0;
        v.lines += band == 4;
    }
    return v;
}

// Grabs the window until a box stands in it (or until none does, when gone is set).
BoxView WaitForBox(const std::string& display, const std::string& window, bool gone, const std::string& keep)
{
    XPicture picture;
    std::string error;
    BoxView view;
    const int64_t end = MonotonicMs() + 10000;
    while (MonotonicMs() < end) {
        if (GrabWindow(display, window, picture, error)) {
            view = Look(picture);
            if (view.Shown() != gone)
                break;
        }
        ::usleep(50000);
    }
    KeepPicture(picture, keep);
    return view;
}

bool WaitForText(const TempDir& folder, const std::string& file, const std::string& text)
{
    const int64_t end = MonotonicMs() + 10000;
    while (folder.Read(file).find(text) == std::string::npos) {
        if (MonotonicMs() > end)
            return false;
        ::usleep(50000);
    }
    return true;
}

// A game folder with a "sav" folder (so no box comes but those a test means), the program
// started on it through a link in an X server of its own, and the window of its first caption.
struct BoxGame {
    VirtualDisplay x;
    TempDir game, runtime;
    std::unique_ptr<ChildProcess> run;
    std::string window;

    void Start(const std::string& necemem, const std::string& script, const std::string& caption)
    {
        ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
        game.MakeDir("sav");
        GameBuilder build(game);
        build.Necemem("NECEMEM.QRD", necemem);
        build.Script("INIT.QRB", script);
        const std::string link = game.Path() + "game";
        ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
        run = std::make_unique<ChildProcess>(std::vector<std::string>{link},
                                             XProgramEnvironment(x.Display(), runtime.Path()), game.Path() + "err");
        window = FindWindowByName(x.Display(), caption, 10000);
        ASSERT_FALSE(window.empty()) << "the game never showed its window; stderr: " << game.Read("err");
    }
};

// Command 77 asks inside the game window, drawn with the engine's glyphs over the picture, in
// no window of its own, its long question wrapped inside the box; N answers No as it goes up, the game's variable gets 0 and the picture
// comes back.
TEST(MessageBoxE2ETest, AQuestionOfTheScriptIsAskedInTheWindowAndAnsweredWithN)
{
    BoxGame g;
    const std::string necemem = "gameInts 8\n";
    const std::string script = Utf8(u8R"(
        cmd 126
        set gi:4 77
        cmd 12 "ask"
        cmd 77 "この先の物語はまだ長く続きます。途中で保存することもできますが、それでも今から続けますか？" "質問" 1 4
        cmd 12 "answer \{gi 4}"
        cmd 13
        cmd 14 300
        End
    )");
    ASSERT_NO_FATAL_FAILURE(g.Start(necemem, script, "ask"));

    const BoxView box = WaitForBox(g.x.Display(), g.window, false, "question");
    ASSERT_TRUE(box.Shown()) << "no box in the window; stderr: " << g.game.Read("err");
    EXPECT_GT(box.text, 40) << "the question's glyphs are drawn";
    EXPECT_GE(box.secondLeft, 0) << "Yes and No";
    EXPECT_EQ(TopLevelWindows(g.x.Display()), 1) << "no window of the box's own";
    EXPECT_EQ(box.lines, 2) << "the long question wraps inside the box";
    EXPECT_TRUE(WaitForText(g.game, "err",
                            Utf8(u8"[質問] この先の物語はまだ長く続きます。途中で保存することもできますが、それでも今から"
                                 u8"続けますか？\n  in script INIT at instruction ")))
        << g.game.Read("err");

    // Held down, N has not answered yet.
    Send(g.x.Display(), g.window, "keydown n");
    ::usleep(400000);
    EXPECT_TRUE(WaitForBox(g.x.Display(), g.window, false, "question-n-held").Shown());
    EXPECT_TRUE(FindWindowByName(g.x.Display(), "answer 0", 0).empty());
    Send(g.x.Display(), g.window, "keyup n");

    const std::string answered = FindWindowByName(g.x.Display(), "answer 0", 10000);
    EXPECT_FALSE(answered.empty()) << "No was not written; stderr: " << g.game.Read("err");
    if (!answered.empty()) {
        EXPECT_FALSE(WaitForBox(g.x.Display(), answered, true, "question-after").Shown()) << "the picture is back";
    }
    EXPECT_EQ(g.run->Wait(10000), 0);
    const std::string err = g.game.Read("err");
    EXPECT_EQ(BoxLines(err).size(), 1u) << "one box only: " << err;
}

// The keys answer as players expect: Return and Space press the focused button, the first at
// the start; Tab and the arrows move the focus; Y answers Yes whatever has the focus; Escape
// answers No, or OK on an OK box.
TEST(MessageBoxE2ETest, KeysPressTheFocusedButtonMoveTheFocusAndAnswer)
{
    BoxGame g;
    const std::string necemem = "gameInts 8\n";
    const std::string script = Utf8(u8R"(
        cmd 126
        set gi:0 7
        set gi:1 7
        set gi:2 7
        set gi:3 7
        set gi:4 7
        set gi:5 7
        cmd 12 "keys"
        cmd 77 "一" "鍵" 1 0
        cmd 77 "二" "鍵" 1 1
        cmd 77 "三" "鍵" 1 2
        cmd 77 "四" "鍵" 1 3
        cmd 77 "五" "鍵" 1 4
        cmd 77 "六" "鍵" 0 5
        cmd 12 "keys \{gi 0}\{gi 1}\{gi 2}\{gi 3}\{gi 4}\{gi 5}"
        cmd 13
        cmd 14 300
        End
    )");
    ASSERT_NO_FATAL_FAILURE(g.Start(necemem, script, "keys"));

    const struct {
        const char8_t* text;
        const char* keys;
    } steps[] = {
        {u8"一", "key Return"},           // Yes, focused at the start
        {u8"二", "key Tab key Return"},   // No
        {u8"三", "key Escape"},           // No
        {u8"四", "key Tab key y"},        // Yes
        {u8"五", "key Down key space"},   // No
        {u8"六", "key Escape"},           // OK
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Utf8(step.text));
        // Once its line is on standard error the box takes every key that comes.
        ASSERT_TRUE(WaitForText(g.game, "err", Utf8(u8"[鍵] ") + Utf8(step.text) + "\n")) << g.game.Read("err");
        Send(g.x.Display(), g.window, step.keys);
    }
    EXPECT_FALSE(FindWindowByName(g.x.Display(), "keys 100101", 10000).empty()) << "stderr: " << g.game.Read("err");
    EXPECT_EQ(g.run->Wait(10000), 0);
}

// The box takes the window's events while it stands, focus changes among them; the game still
// sees them afterwards: a box answered by a click after the focus went elsewhere leaves the
// game standing still, as any game without the focus does, until the focus comes back.
TEST(MessageBoxE2ETest, AFocusChangeDuringABoxReachesTheGame)
{
    BoxGame g;
    const std::string necemem = "gameInts 8\n";
    const std::string script = R"(
        cmd 126
        cmd 12 "focus"
        cmd 77 "q" "c" 1 4
        cmd 12 "after"
        cmd 13
        cmd 14 300
        End
    )";
    ASSERT_NO_FATAL_FAILURE(g.Start(necemem, script, "focus"));
    const BoxView box = WaitForBox(g.x.Display(), g.window, false, "focus-box");
    ASSERT_GE(box.secondLeft, 0) << "stderr: " << g.game.Read("err");

    // The focus goes to the screen's root; the pointer still reaches the box.
    const std::string root = RunAndRead("xwininfo -display " + g.x.Display() + " -root -int 2>/dev/null");
    const size_t at = root.find("Window id: ");
    ASSERT_NE(at, std::string::npos) << root;
    const std::string rootId = root.substr(at + 11, root.find(' ', at + 11) - (at + 11));
    RunAndRead("DISPLAY=" + g.x.Display() + " xdotool windowfocus " + g.window + " sleep 0.2 windowfocus " + rootId +
               " >/dev/null 2>&1");
    ::usleep(300000);
    ClickWindow(g.x.Display(), g.window, (box.secondLeft + box.secondRight) / 2, (box.buttonTop + box.buttonBottom) / 2);
    EXPECT_FALSE(WaitForBox(g.x.Display(), g.window, true, "focus-after").Shown());
    EXPECT_TRUE(FindWindowByName(g.x.Display(), "after", 1000).empty()) << "the game ran without the focus";

    RunAndRead("DISPLAY=" + g.x.Display() + " xdotool windowfocus " + g.window + " >/dev/null 2>&1");
    EXPECT_FALSE(FindWindowByName(g.x.Display(), "after", 10000).empty()) << "the focus came back";
    EXPECT_EQ(g.run->Wait(10000), 0);
}

// The close box asks first, inside the window: a click on No keeps the game going, a click on
// Yes ends it with the common data written.
TEST(MessageBoxE2ETest, TheCloseQuestionAnsweredNoKeepsTheGameAndYesEndsIt)
{
    BoxGame g;
    constexpr int32_t kInts = 1;
    const std::string necemem = "commonInts 1\n";
    const std::string script = R"(
        cmd 126
        cmd 12 "close 1"
        cmd 13
        cmd 14 1500
        set cm:0 5
        cmd 12 "close 2"
        cmd 13
        cmd 14 60000
        End
    )";
    ASSERT_NO_FATAL_FAILURE(g.Start(necemem, script, "close 1"));
    const std::string question = Utf8(u8"[終了確認] 終了します。よろしいですか？\n");

    ASSERT_TRUE(RequestClose(g.x.Display(), g.window));
    BoxView box = WaitForBox(g.x.Display(), g.window, false, "close-question");
    ASSERT_TRUE(box.Shown()) << "no box in the window; stderr: " << g.game.Read("err");
    EXPECT_GT(box.text, 40);
    EXPECT_EQ(box.lines, 1);
    ASSERT_GE(box.secondLeft, 0) << "Yes and No";
    EXPECT_TRUE(WaitForText(g.game, "err", question)) << g.game.Read("err");
    ClickWindow(g.x.Display(), g.window, (box.secondLeft + box.secondRight) / 2, (box.buttonTop + box.buttonBottom) / 2);
    EXPECT_FALSE(WaitForBox(g.x.Display(), g.window, true, "close-no").Shown()) << "the picture is back";

    // The game goes on to its next caption.
    ASSERT_FALSE(FindWindowByName(g.x.Display(), "close 2", 10000).empty()) << "stderr: " << g.game.Read("err");
    ASSERT_TRUE(RequestClose(g.x.Display(), g.window));
    box = WaitForBox(g.x.Display(), g.window, false, "close-again");
    ASSERT_TRUE(box.Shown()) << "stderr: " << g.game.Read("err");
    ClickWindow(g.x.Display(), g.window, (box.firstLeft + box.firstRight) / 2, (box.buttonTop + box.buttonBottom) / 2);

    EXPECT_EQ(g.run->Wait(10000), 0);
    EXPECT_EQ(g.game.Read("err"), question + question);
    const std::string data = g.game.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(data.size(), 8u * kInts);
    EXPECT_EQ(CommonIntOf(data, kInts, 0), 5u);
}

} // namespace
