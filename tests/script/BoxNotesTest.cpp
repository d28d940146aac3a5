#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/ImageFinder.h"
#include "graphics/Surface.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"
#include "support/SoundGame.h"

// Every box says on standard error where it came from when the engine knows: the script and
// instruction of the command or run that caused it, the paths looked at for a file that is not
// there. The box's own text stays as it was.

namespace {

// The index of the first instruction that issues command n.
int32_t CommandAt(int32_t n)
{
    for (int32_t i = 0; i < gQRBMachine->instructionCount; ++i)
        if (gQRBMachine->code[i].opcode == OpCommand && gQRBMachine->code[i].a == n)
            return i;
    return -1;
}

std::string At(int32_t instruction) { return "in script INIT at instruction " + std::to_string(instruction); }

TEST(BoxNotesTest, BoxesSayWhereTheyCameFrom)
{
    struct Row {
        const char* name;
        std::string script;
        int32_t command;         // whose instruction the position names; -1: the given one
        int32_t instruction;     // when command is -1
        std::string text;        // of the box looked at, the first with its caption
        std::string caption;
        bool searched;           // followed by the paths of NOPE.QRB
    } rows[] = {
        {"store access in a command", "cmd 13\ncmd 77 \"q\" \"c\" 0 99\nEnd\n", 77, 0, "アクセスバイオレーションしてます＞＜",
         "err", false},
        {"run error at its instruction", "PushLiteral int 1\nPushLiteral int 2\nPushLiteral bool 1\nAdd\nEnd\n", -1, 3,
         "Error code is -2", "QRBError", false},
        {"script not found", "cmd 13\ncmd 10 \"NOPE\"\nEnd\n", 10, 0, "NOPE.QRBが見つかりません", "error", true},
        {"the failure after it", "cmd 13\ncmd 10 \"NOPE\"\nEnd\n", 10, 0, "QRBファイルロードに失敗 in LoadQRB()", "error",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        h.Folder().MakeDir("sav");
        h.Build().Necemem("NECEMEM.QRD", "gameInts 4\n");
        h.Build().Script("INIT.QRB", row.script);
        ASSERT_EQ(h.Start(), 0);
        const int32_t instruction = row.command >= 0 ? CommandAt(row.command) : row.instruction;
        ASSERT_GE(instruction, 0);
        h.RunToEnd();

        const headless::RecordedBox* box = nullptr;
        for (const headless::RecordedBox& b : h.Platform().boxes)
            if (!box && b.text == row.text && b.caption == row.caption)
                box = &b;
        ASSERT_NE(box, nullptr) << testing::PrintToString(h.Boxes());
        std::vector<std::string> notes = {At(instruction)};
        if (row.searched)
            notes.push_back("searched " + h.Folder().Path() + "NOPE.QRB, " + h.Folder().Path() + "qrb/NOPE.QRB");
        EXPECT_EQ(box->notes, notes);
    }
}

TEST(BoxNotesTest, BoxesOutsideCommandsSayOnlyWhatIsKnown)
{
    EngineHarness h;
    h.Folder().MakeDir("sav");
    h.Build().Necemem("NECEMEM.QRD", "gameInts 4\n");
    h.Build().Script("INIT.QRB", "cmd 13\ncmd 14 100000\nEnd\n");
    ASSERT_EQ(h.Start(), 0);
    ASSERT_TRUE(h.Frame());
    ASSERT_TRUE(h.Frame());

    // The close question comes from the player: no script position.
    h.Platform().events.push_back({platform::WindowEvent::Kind::Close});
    ASSERT_TRUE(h.Frame());
    // A picture looked for outside any command: the places only, beside the program and in "grp".
    Surface picture;
    EXPECT_FALSE(FindAndLoadImage("GONE", &picture));

    ASSERT_EQ(h.Platform().boxes.size(), 2u) << testing::PrintToString(h.Boxes());
    EXPECT_EQ(h.Platform().boxes[0].caption, "終了確認");
    EXPECT_EQ(h.Platform().boxes[0].notes, std::vector<std::string>());
    const std::string dir = h.Folder().Path();
    EXPECT_EQ(h.Platform().boxes[1].notes,
              std::vector<std::string>({"searched " + dir + "GONE.PNG, " + dir + "GONE.BMP, " + dir + "grp/GONE.PNG, " +
                                        dir + "grp/GONE.BMP"}));
}

// Tests are compiled with Shift-JIS narrow literals; names on disk are UTF-8.
std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// In a packed game the finders show no box of their own: the box of the command that wanted the
// file says where it was looked for, beside the program and in which pack. The game's folder
// is named as it is on disk.
TEST(BoxNotesTest, FilesMissingInAPackedGameAreNamedWithThePackLookedIn)
{
    for (const std::string& folder : {std::string("game/"), U8(u8"ゲーム/")}) {
        SCOPED_TRACE(folder);
        EngineHarness h;
        h.Folder().MakeDir(folder + "sav");
        const std::string script = "cmd 16 2\ncmd 18 0 \"Gone\"\ncmd 45 2\ncmd 49 2\ncmd 50 0 \"se\"\n"
                                   "cmd 50 1 \"nothere\"\ncmd 46 0 0\ncmd 48 0 \"nope\" 0\ncmd 49 3\n"
                                   "cmd 50 2 \"bad\"\ncmd 46 1 2\ncmd 48 1 \"nope\" 0\ncmd 10 \"Next\"\nEnd\n";
        h.Build().Pack(folder + "GAME", {{"NECEMEM.QRD", GameBuilder::AssembleNecemem("gameInts 4\n")},
                                         {"INIT.QRB", GameBuilder::AssembleScript(script)}});
        h.Build().Pack(folder + "se", {{"P.WAV", CounterWav(100)}});
        // A sound pack whose list is refused: nothing was looked for in it.
        h.Folder().Write(folder + "bad", "data");
        h.Folder().Write(folder + "bad.lst", "\x01\x02");
        ASSERT_EQ(h.Start(folder + "GAME"), 0);
        h.RunToEnd();

        const std::string dir = h.Folder().Path() + folder;
        struct Row {
            std::string text;
            std::string searched;
        } rows[] = {
            {"画像読み込みに失敗 in LoadLayer()",
             "searched " + dir + "Gone.PNG, " + dir + "Gone.BMP, GONE.PNG or GONE.BMP in the pack " + dir + "GAME"},
            {"nothereパックファイルがみつかりません (非エラー) in SetPackFileName()",
             "searched " + dir + "nothere, " + dir + "nothere.lst"},
            {"ファイルロードに失敗 in PlayDSB()",
             "searched " + dir + "nope.OGG, " + dir + "nope.WAV, NOPE.OGG or NOPE.WAV in the pack " + dir + "se"},
            {"ファイルロードに失敗 in PlayDSB()",
             "searched " + dir + "nope.OGG, " + dir + "nope.WAV; the pack " + dir + "bad is not read"},
            {"QRBファイルロードに失敗 in LoadQRB()", "searched " + dir + "Next.QRB, NEXT.QRB in the pack " + dir + "GAME"},
        };
        ASSERT_EQ(h.Platform().boxes.size(), std::size(rows)) << testing::PrintToString(h.Boxes());
        for (size_t i = 0; i < std::size(rows); ++i) {
            const headless::RecordedBox& box = h.Platform().boxes[i];
            EXPECT_EQ(box.text, rows[i].text);
            ASSERT_EQ(box.notes.size(), 2u) << testing::PrintToString(box.notes);
            EXPECT_EQ(box.notes[0].rfind("in script INIT at instruction ", 0), 0u) << box.notes[0];
            EXPECT_EQ(box.notes[1], rows[i].searched);
        }
    }
}

// The variable file or the first script missing in the game's pack: the box that ends the start
// says where they were looked for, beside the program and in the pack, or that the pack was not
// read.
TEST(BoxNotesTest, AGameFileMissingInThePackIsNamedWithThePack)
{
    const std::string necemem = GameBuilder::AssembleNecemem("gameInts 4\n");
    const std::string init = GameBuilder::AssembleScript("End\n");
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // of the pack; none: a refused list
        std::string text;
        std::string searched; // % stands for the game folder
    } rows[] = {
        {"no variable file", {{"INIT.QRB", init}}, "NECEMEM.QRDセットに失敗",
         "searched %NECEMEM.QRD, NECEMEM.QRD in the pack %GAME"},
        {"no first script", {{"NECEMEM.QRD", necemem}}, "INIT.QRBの読み込みに失敗",
         "searched %INIT.QRB, INIT.QRB in the pack %GAME"},
        {"a refused list", {}, "NECEMEM.QRDセットに失敗", "searched %NECEMEM.QRD; the pack %GAME is not read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EngineHarness h;
        h.Folder().MakeDir("sav");
        if (row.files.empty()) {
            h.Folder().Write("GAME", "data");
            h.Folder().Write("GAME.lst", "\x01\x02");
        } else {
            h.Build().Pack("GAME", row.files);
        }
        EXPECT_NE(h.Start("GAME"), 0);
        ASSERT_EQ(h.Platform().boxes.size(), 1u) << testing::PrintToString(h.Boxes());
        const headless::RecordedBox& box = h.Platform().boxes[0];
        EXPECT_EQ(box.text, row.text);
        std::string searched = row.searched;
        for (size_t at = searched.find('%'); at != std::string::npos; at = searched.find('%', at))
            searched.replace(at, 1, h.Folder().Path());
        EXPECT_EQ(box.notes, std::vector<std::string>{searched});
    }
}

} // namespace
