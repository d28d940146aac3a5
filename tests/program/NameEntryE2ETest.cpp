#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/GameBuilder.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XGrab.h"

namespace {

std::string Utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// The window takes the keyboard focus first, then xdotool's actions run against it.
void Type(const std::string& display, const std::string& window, const std::string& actions)
{
    RunAndRead("DISPLAY=" + display + " xdotool windowfocus --sync " + window + " " + actions + " >/dev/null 2>&1");
}

uint32_t Word(const std::string& data, size_t at)
{
    uint32_t v;
    std::memcpy(&v, data.data() + at, 4);
    return v;
}

// The common ints as the shutdown writes them: count masks, then the values xor their masks.
int32_t CommonInt(const std::string& data, size_t count, size_t i)
{
    return static_cast<int32_t>(Word(data, 4 * (count + i)) ^ Word(data, 4 * i));
}

// Polls a file of the game folder until it holds the text; false after ten seconds.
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

// Pixels of the dialog's grey face in a picture of the window.
int CountFace(const XPicture& picture)
{
    int n = 0;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            n += picture.At(x, y) == 0xD4D0C8;
    return n;
}

// The real program draws the name dialog over its window and takes typed names: Tab moves
// from OK to the family field, typing replaces the default there, a refused name brings its
// box (also on standard error) and leaves the dialog as it was, Return asks for the
// confirmation and its Yes stores the names, which the script shows in the caption. The
// picture comes back after the dialog, and the key that closed it is not seen by the game.
TEST(NameEntryE2ETest, TypedNamesAreConfirmedAndStored)
{
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start (scripts/test installs it)";
    TempDir game, runtime;
    game.MakeDir("sav");
    GameBuilder build(game);
    constexpr size_t kInts = 2;
    build.Necemem("NECEMEM.QRD", "gameStrings 4\ncommonInts 2\n");
    build.Script("INIT.QRB", Utf8(u8R"(
        cmd 126
        set cm:0 99
        cmd 12 "names"
        cmd 78 "山田" "太郎" &gs:0 &gs:1
        cmd 116 gs:0 "/" &gs:2
        cmd 116 gs:2 gs:1 &gs:3
        cmd 12 "got \{gs 3}"
        PushRef cm 0
        PushLiteral int 2000
        Command 15                  ; only a decision that came after the dialog ends it early
        Assign
        Pop
        set cm:1 4321
        End
    )"));
    const std::string link = game.Path() + "names";
    ASSERT_EQ(::symlink(PELIQA_PROGRAM_PATH, link.c_str()), 0);
    ChildProcess run({link}, XProgramEnvironment(x.Display(), runtime.Path()), game.Path() + "err");

    const std::string window = FindWindowByName(x.Display(), "names", 10000);
    ASSERT_FALSE(window.empty()) << "the game never showed its window; stderr: " << game.Read("err");
    // The dialog is up once its face is drawn.
    XPicture picture;
    std::string error;
    int face = 0;
    for (int tries = 0; tries < 100 && face == 0; ++tries) {
        ASSERT_TRUE(GrabWindow(x.Display(), window, picture, error)) << error;
        face = CountFace(picture);
        if (face == 0)
            ::usleep(50000);
    }
    KeepPicture(picture, "name-dialog");
    EXPECT_GT(face, 10000) << "the dialog's face covers most of its box";

    // A name with "!" is refused: its box comes up in the window and Return closes it.
    Type(x.Display(), window, "key Tab Tab sleep 0.1 type Abc");
    Type(x.Display(), window, "key Tab sleep 0.1 type 'D!'");
    Type(x.Display(), window, "key Return");
    ASSERT_TRUE(WaitForText(game, "err", Utf8(u8"[苗字／名前が正しくありません]"))) << game.Read("err");
    ::usleep(200000);
    ASSERT_TRUE(GrabWindow(x.Display(), window, picture, error)) << error;
    KeepPicture(picture, "name-dialog-refused");
    Type(x.Display(), window, "key Return");

    // The given field still has the focus and its text: the "!" goes, "ef" comes. Return
    // then asks for the confirmation, whose Yes is its default button.
    ::usleep(200000);
    Type(x.Display(), window, "key BackSpace sleep 0.1 type ef");
    Type(x.Display(), window, "key Return");
    ASSERT_TRUE(WaitForText(game, "err", Utf8(u8"[確認] 苗字：Abc　名前：Def"))) << game.Read("err");
    ::usleep(200000);
    ASSERT_TRUE(GrabWindow(x.Display(), window, picture, error)) << error;
    KeepPicture(picture, "name-dialog-confirm");
    // Held a while, as a hand holds it: the dialog ends as the key goes up, so the game's next
    // wait sees no release of it.
    Type(x.Display(), window, "keydown Return sleep 0.3 keyup Return");

    const std::string got = FindWindowByName(x.Display(), "got Abc/Def", 10000);
    EXPECT_FALSE(got.empty()) << "the names were not stored as typed; stderr: " << game.Read("err");
    if (!got.empty()) {
        ASSERT_TRUE(GrabWindow(x.Display(), got, picture, error)) << error;
        KeepPicture(picture, "name-dialog-after");
        EXPECT_EQ(CountFace(picture), 0) << "the picture under the dialog is back";
    }
    EXPECT_EQ(run.Wait(10000), 0);
    const std::string data = game.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(data.size(), 8 * kInts) << "the common ints, masks and values";
    EXPECT_EQ(CommonInt(data, kInts, 0), 0) << "the click wait ran out: the Return of the dialog did not end it";
    EXPECT_EQ(CommonInt(data, kInts, 1), 4321);
}

} // namespace
