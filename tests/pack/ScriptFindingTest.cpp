/*
 * Checks where the engine looks for scripts and for the variable file, and what state is left
 * after a hit, a miss or a damaged file. A file beside the program wins; after it comes the pack
 * if there is one, otherwise the qrb folder. Each test lays out files through EngineHarness,
 * starts the engine, and then inspects gQRBMachine and the recorded message boxes. Copies of a
 * file differ in a line marker or a count of game ints, which shows which of them was loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EngineState.h"
#include "pack/ScriptFinder.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

namespace {

// None means that no file is written, while Empty writes one of zero bytes. The two differ in
// effect: an empty file counts as found and ends the search.
enum class File { None, Valid, Empty, Corrupt };

// Each place holds a script of its own, told apart by its first line marker.
std::string Content(File f, int marker)
{
    // The marker becomes the operand of the first instruction, where the test reads it back. The
    // loose copy uses 1, the packed one 2, the folder one 3, and the unrelated pack entry 9.
    switch (f) {
    case File::Valid:
        return GameBuilder::AssembleScript("Line " + std::to_string(marker) + "\nEnd\n");
    case File::Corrupt:
        // The length is given because the literal contains zeros and would otherwise be cut to one
        // byte.
        return std::string("\x05\0\0\0\0\0\0\0\x01", 9); // claims five instructions
    default:
        return "";
    }
}

const char kNotFound[] = "error: SUB.QRBが見つかりません";

TEST(ScriptFindingTest, ScriptsAreLookedForBesideTheProgramThenInThePackOrFolder)
{
    // The first place that has the file decides, even if its content is unusable: an empty or
    // damaged copy fails without trying the next place. With a pack present the folder is not
    // searched at all, so a miss there fails although the folder holds a valid SUB. The name and
    // folder of the script are set as soon as a place is chosen, even when loading then fails;
    // only "nowhere" leaves them untouched and shows a box.
    struct Row {
        const char* name;
        File loose;
        bool pack;
        File packed;
        File folder;
        const char* request;
        bool result;
        int marker;             // the loaded script's line marker; 0 when the old one stays
        const char* scriptName; // "BEFORE" when untouched
        const char* dir;        // "", "qrb\\" below the program's folder, or "BEFORE"
        std::vector<std::string> boxes;
    } rows[] = {
        {"loose before the pack", File::Valid, true, File::Valid, File::None, "SUB", true, 1, "SUB", "", {}},
        {"empty loose file hides the pack", File::Empty, true, File::Valid, File::None, "SUB", false, 0, "SUB", "", {}},
        {"damaged loose file", File::Corrupt, false, File::None, File::Valid, "SUB", false, 0, "SUB", "", {}},
        {"pack", File::None, true, File::Valid, File::Valid, "SUB", true, 2, "SUB", "", {}},
        {"pack in another case", File::None, true, File::Valid, File::None, "sub", true, 2, "sub", "", {}},
        {"pack miss is silent", File::None, true, File::None, File::Valid, "SUB", false, 0, "SUB", "", {}},
        {"damaged pack entry", File::None, true, File::Corrupt, File::None, "SUB", false, 0, "SUB", "", {}},
        {"folder", File::None, false, File::None, File::Valid, "SUB", true, 3, "SUB", "qrb\\", {}},
        {"empty file in the folder", File::None, false, File::None, File::Empty, "SUB", false, 0, "SUB", "qrb\\", {}},
        {"nowhere", File::None, false, File::None, File::None, "SUB", false, 0, "BEFORE", "BEFORE", {kNotFound}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        // The engine needs a variable file and an INIT script to start. Both lie beside the
        // program, so they are found whatever the row does with the pack or the folder.
        h.Build().Necemem("NECEMEM.QRD", "gameInts 1\n");
        h.Build().Script("INIT.QRB", "cmd 15 0\nEnd\n");
        if (row.loose != File::None)
            h.Folder().Write("SUB.QRB", Content(row.loose, 1));
        if (row.pack) {
            // An unrelated entry keeps the pack present and readable when SUB is left out, which
            // is what the silent miss needs.
            std::vector<std::pair<std::string, std::string>> files = {{"OTHER.QRB", Content(File::Valid, 9)}};
            if (row.packed != File::None)
                files.push_back({"SUB.QRB", Content(row.packed, 2)});
            h.Build().Pack("GAME", files);
        }
        if (row.folder != File::None)
            h.Folder().Write("qrb/SUB.QRB", Content(row.folder, 3));
        ASSERT_EQ(h.Start("GAME"), 0);
        QRBMachine& m = *gQRBMachine;
        // Taken by value, since a successful load replaces the code; a failed one must leave
        // exactly this INIT instruction in place.
        const Instruction first = m.code[0];
        const int32_t count = m.instructionCount;
        // Start-up has already set both fields for INIT. Overwriting them with a marker text shows
        // whether the call below wrote to them.
        m.scriptName.Assign("BEFORE");
        m.scriptDir.Assign("BEFORE");
        // Drops whatever start-up recorded, so the comparison below sees only boxes from this one
        // search.
        h.Platform().boxes.clear();

        EXPECT_EQ(FindAndLoadQRB(row.request), row.result);
        if (row.marker) {
            EXPECT_EQ(m.code[0].opcode, static_cast<uint32_t>(OpLine));
            EXPECT_EQ(m.code[0].a, row.marker);
            // A newly loaded script must start from its first instruction, not from where INIT had
            // got to.
            EXPECT_EQ(m.pc, 0);
        } else {
            // A failed load must not disturb the script that was there: count and first
            // instruction are still those of INIT.
            EXPECT_EQ(m.instructionCount, count);
            EXPECT_EQ(m.code[0].opcode, first.opcode);
            EXPECT_EQ(m.code[0].a, first.a);
        }
        EXPECT_STREQ(m.scriptName.c_str(), row.scriptName);
        // The expected folder ends in a backslash even though the file was written with a forward
        // slash, because this is the engine's own spelling of the path.
        const std::string dir = std::string(row.dir) == "BEFORE" ? "BEFORE" : h.Folder().Path() + row.dir;
        EXPECT_STREQ(m.scriptDir.c_str(), dir.c_str());
        EXPECT_EQ(h.Boxes(), row.boxes);
        for (const headless::RecordedBox& box : h.Platform().boxes)
            EXPECT_EQ(box.owner, platform::MsgOwner::None);
    }
}

enum class Place { None, Loose, Folder, Pack, EmptyLoose };

TEST(ScriptFindingTest, VariableFileAndInitAreFoundTheSameWay)
{
    // A variable file that nobody finds gives two boxes without a pack, one from the search and
    // one from start-up. With a pack the search is silent and only the start-up box appears; INIT
    // behaves alike. In rows with started 1, gameInts and dir are fillers that are not compared.
    struct Row {
        const char* name;
        std::vector<Place> necemem; // where variable files lie: loose 3, folder 5, pack 7 game ints
        Place init;
        bool pack;
        int started;
        std::vector<std::string> boxes;
        int32_t gameInts;
        const char* dir; // of INIT, below the program's folder
    } rows[] = {
        {"both in the pack", {Place::Pack}, Place::Pack, true, 0, {}, 7, ""},
        {"loose before the pack", {Place::Loose, Place::Pack}, Place::Pack, true, 0, {}, 3, ""},
        {"both in the folder", {Place::Folder}, Place::Folder, false, 0, {}, 5, "qrb\\"},
        {"loose before the folder", {Place::Loose, Place::Folder}, Place::Loose, false, 0, {}, 3, ""},
        {"variable file missing from the pack", {Place::Folder}, Place::Pack, true, 1,
         {"error: NECEMEM.QRDセットに失敗"}, 0, ""},
        {"empty loose variable file", {Place::EmptyLoose, Place::Pack}, Place::Pack, true, 1,
         {"error: NECEMEM.QRDセットに失敗"}, 0, ""},
        {"no variable file", {}, Place::Loose, false, 1,
         {"error: NECEMEM.QRDが見つかりません", "error: NECEMEM.QRDセットに失敗"}, 0, ""},
        {"INIT missing from the pack", {Place::Pack}, Place::Folder, true, 1, {"error: INIT.QRBの読み込みに失敗"}, 0, ""},
        {"INIT nowhere", {Place::Folder}, Place::None, false, 1,
         {"error: INIT.QRBが見つかりません", "error: INIT.QRBの読み込みに失敗"}, 0, ""},
    };
    const std::string init = GameBuilder::AssembleScript("cmd 15 0\nEnd\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        std::vector<std::pair<std::string, std::string>> packed = {{"OTHER.QRB", init}};
        // Several places may hold a variable file at once. The counts 3, 5 and 7 tell them apart
        // after the start, so a wrong search order shows up as a wrong gameIntCount.
        for (Place p : row.necemem) {
            if (p == Place::Loose)
                h.Build().Necemem("NECEMEM.QRD", "gameInts 3\n");
            else if (p == Place::EmptyLoose)
                h.Folder().Write("NECEMEM.QRD", "");
            else if (p == Place::Folder)
                h.Build().Necemem("qrb/NECEMEM.QRD", "gameInts 5\n");
            else if (p == Place::Pack)
                packed.push_back({"NECEMEM.QRD", GameBuilder::AssembleNecemem("gameInts 7\n")});
        }
        if (row.init == Place::Loose)
            h.Folder().Write("INIT.QRB", init);
        else if (row.init == Place::Folder)
            h.Folder().Write("qrb/INIT.QRB", init);
        else if (row.init == Place::Pack)
            packed.push_back({"INIT.QRB", init});
        // Entries collected for the pack reach the disk only here, so a row that uses Place::Pack
        // must also set pack to true.
        if (row.pack)
            h.Build().Pack("GAME", packed);

        EXPECT_EQ(h.Start("GAME"), row.started);
        EXPECT_EQ(h.Boxes(), row.boxes);
        // After a failed start there is no loaded game to look at, so only the status and the
        // boxes count.
        if (row.started == 0) {
            EXPECT_EQ(gQRBMachine->counts.gameIntCount, row.gameInts);
            EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "INIT");
            EXPECT_STREQ(gQRBMachine->scriptDir.c_str(), (h.Folder().Path() + row.dir).c_str());
        }
    }
}

TEST(ScriptFindingTest, VariableFileLeavesScriptNameAndFolderAlone)
{
    EngineHarness h;
    h.Build().Script("INIT.QRB", "cmd 15 0\nEnd\n");
    h.Build().Pack("GAME", {{"NECEMEM.QRD", GameBuilder::AssembleNecemem("gameInts 2\n")}});
    ASSERT_EQ(h.Start("GAME"), 0);
    gQRBMachine->scriptName.Assign("KEEP");
    gQRBMachine->scriptDir.Assign("KEEPDIR");
    // Index 1 is the last of the two game ints declared above. A value other than zero is needed
    // to see that the second load really resets it.
    gQRBMachine->GameInts[1] = 6;
    EXPECT_TRUE(FindAndLoadNecemem());
    EXPECT_STREQ(gQRBMachine->scriptName.c_str(), "KEEP");
    EXPECT_STREQ(gQRBMachine->scriptDir.c_str(), "KEEPDIR");
    EXPECT_EQ(gQRBMachine->GameInts[1], 0); // loading zeroes the game values
}

// An INIT entry claiming more than the data file holds: start-up ends in order with the
// message of a script that did not load.
TEST(ScriptFindingTest, PackEntryClaimingMoreThanTheFileHoldsEndsStartUp)
{
    EngineHarness h;
    h.Build().Pack("GAME", {{"NECEMEM.QRD", GameBuilder::AssembleNecemem("gameInts 2\n")},
                            {"INIT.QRB", GameBuilder::AssembleScript("End\n")}});
    std::string list = h.Folder().Read("GAME.lst");
    // Guards the offset arithmetic below: a 4-byte count and two entries of 76 bytes, 156 in all.
    ASSERT_EQ(list.size(), 4u + 2 * 76);
    // Sizes are stored XORed with the list word, so the false size has to be scrambled too.
    // 0x7FFFFFF0 is still positive as a signed 32-bit number, which keeps this a case of a huge
    // size and not a negative one.
    const uint32_t claimed = 0x7FFFFFF0u ^ PackListWord;
    // The size of the second entry, INIT, starts at 4 (count) + 76 (first entry) + 4 (its own
    // offset field) = 84 and is written low byte first. The list keeps its length and count, so it
    // still reads as a valid list of two entries.
    for (int i = 0; i < 4; ++i)
        list[4 + 76 + 4 + i] = static_cast<char>(claimed >> (8 * i));
    h.Folder().Write("GAME.lst", list);
    h.Folder().MakeDir("sav");
    EXPECT_EQ(h.Start("GAME"), 1);
    // Only INIT's message may appear: the untouched NECEMEM entry before it must still load.
    EXPECT_EQ(h.Boxes(), std::vector<std::string>{"error: INIT.QRBの読み込みに失敗"});
}

} // namespace
