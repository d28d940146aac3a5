/*
 * Drives the engine's save, load and title-back commands through small scripts and checks what
 * they leave behind: the slot file, the variables, the layers, the sounds, the screen and the
 * error boxes. A test assembles its script into a fresh game folder, starts the engine, steps
 * frames until a condition holds or the script parks, and then looks at engine globals or decodes
 * the slot file. Those globals outlive a harness, so the fixtures reset them around each test, and
 * tests that loop over rows build a new harness per row. Later fixtures add a message waiting
 * behind a button's script, a running animation, and the screen rebuild on its own.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/Files.h"
#include "platform/Input.h"
#include "platform/KeyCodes.h"
#include "platform/Sound.h"
#include "save/SaveBlock.h"
#include "save/SaveData.h"
#include "save/SaveFiles.h"
#include "save/SaveRestore.h"
#include "screens/ChoiceMenu.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundManager.h"
#include "support/EngineHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Scripts = std::vector<std::pair<std::string, std::string>>;
using layertest::Colour;

// The tests lean on these sizes. Game ints run from 0 to 15, and 15 is the park mark; common ints
// run from 0 to 7, so 7 can be the once-flag and 8 is the first number outside. The test with
// another game's stores writes a count of 17 against the 16 here.
const char kNecemem[] = R"(
gameInts 16
gameFlags 4
gameStrings 4
commonInts 8
commonFlags 8
)";

// Waits that nothing in a test ends.
const char kPark[] = R"(
    set gi:15 999
park:
    cmd 13
    cmd 14 100000000
    Jump park
)";

// The script's lines from here on run only once: common int 7 is not part of a save, so a
// load that comes back before them does not run them again.
std::string Once(const std::string& body)
{
    // Common int 7 is set before the body, not after it, because a body that ends in a load never
    // reaches the lines behind it. The label is fixed, so a script can hold this block one time.
    return "    PushValue cm 7\n    PushLiteral int 0\n    Compare eq\n    JumpIfFalse once_done\n"
           "    set cm:7 1\n" +
           body + "once_done:\n";
}

// Expected boxes are compared as one string, so a wrong caption fails a test as surely as a wrong
// text.
std::string Box(const char* caption, const char* text)
{
    return std::string(caption) + ": " + text;
}

// A silent 16-bit mono WAV of ms milliseconds.
std::string SilentWav(uint32_t ms)
{
    // Two bytes a sample at 44100 samples a second: 3000 ms gives 264600 bytes. The product is
    // taken in 32 bits before the division, so ms must stay at or below 48695.
    const uint32_t bytes = 44100 * 2 * ms / 1000;
    std::string out = "RIFF";
    // Appends the low n bytes of v, lowest first, as WAV headers want them: 44100 is 0xAC44 and
    // goes out in four bytes as 44 AC 00 00.
    auto le = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
    // data chunk's head make 36, then the samples. The format fields must agree with each other:
    // 88200 bytes a second is 44100 frames of 2 bytes.
    le(36 + bytes, 4);
    out += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(44100, 4);
    le(88200, 4);
    le(2, 2);
    le(16, 2);
    out += "data";
    le(bytes, 4);
    out.append(bytes, '\0');
    return out;
}

// What ReadSlot() found. ok stays false when the file cannot be opened, read or decoded. The
// thumbnail fields are filled only when a thumbnail was asked for, and blockBytes is set before
// decoding, so it can be compared with the size the header claims.
struct ReadBack {
    bool ok = false;
    bool thumbnail = false;
    int32_t thumbnailW = 0;
    int32_t thumbnailH = 0;
    size_t blockBytes = 0;
    SaveHeader header;
    SaveBody body;
    SaveExtras extras;
};

// Owns the engine through a pointer so that a test can throw it away and start another one, as a
// second launch of the game would. Tests that do so by hand must also reset the globals, either
// through TearDown() and SetUp() or one by one.
class SaveCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gWaitIcons.Reset();
        gChoiceMenu.Clear();
        gSavePointSnapshot = SavePointSnapshot();
    }
    void TearDown() override
    {
        // The engine goes before the resets, so whatever its shutdown writes into the globals is
        // wiped as well. From here until a new harness is assigned, H() has nothing to refer to.
        harness.reset();
        gWaitIcons.Reset();
        gChoiceMenu.Clear();
        gSavePointSnapshot = SavePointSnapshot();
        // Title data left by one test would let a later command 92 succeed where its test expects
        // that there is none.
        FreeTitleDataExtras();
        gTitleDataHeader = SaveHeader();
        gTitleDataBody = SaveBody();
    }

    // Writes the whole game folder first and starts the engine last, so scripts and pictures must
    // be passed in or written before this call. With saveFolder false there is no "sav" folder,
    // and saves have nowhere to go. No frame is stepped here: a test can still change variables or
    // files before the script's first instruction.
    void Start(const std::string& body, const Scripts& scripts = {}, bool saveFolder = true)
    {
        if (saveFolder)
            H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        layertest::WritePicture(H(), "BG", layertest::kBlue);
        for (const auto& [name, text] : scripts)
            H().Build().Script(name, text);
        // The park loop stands behind the body, so a body that neither loads nor ends the game
        // falls into it. The body must not define a label named park itself.
        H().Build().Script("INIT.QRB", body + kPark);
        ASSERT_EQ(H().Start(), 0);
        gQRBMachine->instructionBudget = 256;
    }
    int32_t GameInt(int32_t i) const { return gQRBMachine->GameInts[i]; }
    // Both marks are needed. Game int 15 is set just before the wait begins, and command 14 alone
    // is also the timer wait that some bodies use. The pointer is tested first because the
    // condition is also asked when no machine may be left.
    bool Parked() { return gQRBMachine && GameInt(15) == 999 && gEngineState.command.command == 14; }
    void RunToPark() { ASSERT_TRUE(H().StepUntil([&] { return Parked(); })) << "the script never parked"; }

    // The slot file as the engine wrote it: the thumbnail read past, the block unscrambled
    // and read.
    ReadBack ReadSlot(const std::string& name, bool withThumbnail)
    {
        // withThumbnail must match the way the slot was saved. Without it the reading starts at
        // byte 0, and the bytes of a picture would be taken for the block.
        ReadBack r;
        platform::File file;
        const std::string path = H().Folder().Path() + "sav/" + name;
        if (!file.OpenRead(path.c_str(), platform::File::Share::Read))
            return r;
        if (withThumbnail) {
            Surface picture;
            r.thumbnail = picture.LoadPNG(file, false);
            r.thumbnailW = picture.GetWidth();
            r.thumbnailH = picture.GetHeight();
        }
        // Loading the picture leaves the file position right behind it, which is where the block
        // starts; with no thumbnail this is 0. Everything from here to the end of the file counts
        // as block.
        const int64_t at = file.Tell();
        Bytes block(static_cast<size_t>(file.Size() - at));
        if (!file.ReadAll(block.data(), block.size()))
            return r;
        // The same call scrambles and unscrambles: each byte is XORed with its position in the
        // block modulo 256, so a second pass undoes the first. Positions count from the block's
        // start, not from the file's.
        ScrambleSaveBlock(block.data(), block.size());
        r.blockBytes = block.size();
        r.ok = DecodeSaveBlock(block.data(), block.size(), r.header, r.body, r.extras) == SaveBlockCheck::Ok;
        return r;
    }

    std::vector<std::string> Boxes() const { return harness->Boxes(); }
    EngineHarness& H() { return *harness; }

    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
};

TEST(SaveFileNameTest, SlotNumbersBecomeFileNames)
{
    // A slot below 10 gets one "0" in front of its number, and negative slots count as below 10.
    // That is a prefix, not padding to a width: -15 becomes "0-15".
    const std::pair<int32_t, const char*> rows[] = {
        {7, "SAVE07.ZQV"}, {0, "SAVE00.ZQV"}, {10, "SAVE10.ZQV"}, {12, "SAVE12.ZQV"}, {123, "SAVE123.ZQV"},
        {-1, "SAVE0-1.ZQV"}, {-15, "SAVE0-15.ZQV"},
    };
    for (const auto& [slot, name] : rows)
        EXPECT_STREQ(SaveFileName(slot).c_str(), name) << slot;
}

TEST_F(SaveCommandsTest, SaveCurrentStateWritesTheBareBlockWithoutThumbnail)
{
    // Game int 0 is set before the save and game int 1 behind it, so the file must hold 10 and 0
    // while the running game has 1 in the second. The size 0 0 for command 94 makes a save without
    // a picture.
    Start("    cmd 94 0 0\n    set gi:0 10\n    cmd 93 \"Opening\"\n    cmd 117 7\n    set gi:1 1\n");
    RunToPark();
    EXPECT_EQ(GameInt(1), 1) << "the script goes on behind the save";
    const std::string file = H().Folder().Read("sav/SAVE07.ZQV");
    ASSERT_GE(file.size(), 13500u);
    // Byte 0 of the block is stored as it is: the size field's low byte, not a PNG signature.
    EXPECT_EQ(static_cast<uint8_t>(file[0]), static_cast<uint8_t>(file.size()));
    const ReadBack r = ReadSlot("SAVE07.ZQV", false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(static_cast<size_t>(r.header.size), file.size());
    EXPECT_STREQ(r.header.title, "Opening");
    // The save point stands on command 117 with its slot still on the stack.
    EXPECT_STREQ(r.body.scriptName, "INIT");
    EXPECT_EQ(r.body.command.command, 117);
    EXPECT_EQ(r.body.command.state, 0);
    // -1 means that no interrupted command lies beneath the saved one. A save made from a button's
    // script has 0 here and the interrupted command in contextStack[0].
    EXPECT_EQ(r.body.contextDepth, -1);
    // Guards the index below: an empty stack would have a negative sp.
    ASSERT_GE(r.body.sp, 0);
    EXPECT_TRUE(r.body.stack[r.body.sp].Is(ValueType::Int));
    EXPECT_EQ(r.body.stack[r.body.sp].value, 7);
    ASSERT_EQ(r.extras.gameInts.size(), 16u);
    EXPECT_EQ(r.extras.gameInts[0], 10);
    EXPECT_EQ(r.extras.gameInts[1], 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SaveCommandsTest, ThumbnailPrecedesTheBlock)
{
    // A picture is put on the screen before the save, so there is something for the thumbnail to
    // show. Command 94 sets its size, 160 by 120.
    Start("    cmd 16 1\n" + layertest::WholeLayerScript(0, "BG") + "    cmd 26 -1 1\n    cmd 94 160 120\n    cmd 117 8\n");
    RunToPark();
    EXPECT_EQ(gEngineState.thumbnailWidth, 160);
    EXPECT_EQ(gEngineState.thumbnailHeight, 120);
    const std::string file = H().Folder().Read("sav/SAVE08.ZQV");
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    const ReadBack r = ReadSlot("SAVE08.ZQV", true);
    ASSERT_TRUE(r.thumbnail);
    EXPECT_EQ(r.thumbnailW, 160);
    EXPECT_EQ(r.thumbnailH, 120);
    ASSERT_TRUE(r.ok) << "the block starts right behind the picture";
    // The size in the header counts the block alone. It is compared with the bytes behind the
    // picture here, where the test without a thumbnail could compare it with the whole file.
    EXPECT_EQ(static_cast<size_t>(r.header.size), r.blockBytes);
}

TEST_F(SaveCommandsTest, WithoutSaveFolderBothSavesShowTheirBoxesAndGoOn)
{
    // The two game ints show that the script got past each save. The boxes must come in this
    // order, with the one for the common data between the two failed slot files, and neither save
    // may create the folder.
    Start("    cmd 117 1\n    set gi:1 1\n    cmd 95 2\n    set gi:2 1\n", {}, false);
    RunToPark();
    EXPECT_EQ(GameInt(1), 1);
    EXPECT_EQ(GameInt(2), 1);
    const std::vector<std::string> expected = {
        Box("error", "SaveFileのOpenに失敗 in Save()"),
        Box("error", "fail to save CommonData"),
        Box("error", "SaveFileのOpenに失敗 in Save()"),
    };
    EXPECT_EQ(Boxes(), expected);
    EXPECT_FALSE(H().Folder().Exists("sav"));
}

TEST_F(SaveCommandsTest, AFileThatCannotBeMadeIsAnOpenFailureAndAFailedWriteKeepsTheOldFile)
{
    // A good save of slot 3 comes first. Its bytes are the reference for both rows: neither
    // failure may touch them, whichever slot it was aimed at.
    Start("    cmd 117 3\n");
    RunToPark();
    const std::string before = H().Folder().Read("sav/SAVE03.ZQV");
    ASSERT_FALSE(before.empty());
    struct Row {
        const char* name;
        int32_t slot;
        rlim_t sizeLimit; // 0: none
        const char* box;
    };
    const Row rows[] = {
        // The slot's name taken by a folder: no file of that name can be made.
        {"a folder of that name", 4, 0, "SaveFileのOpenに失敗 in Save()"},
        // A file-size limit makes the write fail part way, as a full disk would.
        {"a write that fails", 3, 64, "SaveFileの書き込みに失敗 in Save()"},
    };
    // Slot 4 becomes SAVE04.ZQV, the name this folder takes.
    H().Folder().MakeDir("sav/SAVE04.ZQV");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        H().Platform().boxes.clear();
        // Runs command 117 by hand in the parked script: the slot goes on the stack, where the
        // command looks for it, and the fresh context in state 0 replaces the timer wait.
        gQRBMachine->Push(ValueType::Int, row.slot);
        gEngineState.command = CommandContext{117, 0, {}, 0};
        struct rlimit saved;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // A write beyond the file-size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write return an error that the engine can report.
        void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
        if (row.sizeLimit) {
            struct rlimit small = saved;
            // Only the soft limit is lowered. The hard limit stays, so the old value can be put
            // back without privileges.
            small.rlim_cur = row.sizeLimit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        // One frame runs the command. Limit and handler are put back straight after it, before the
        // checks, since the limit holds for every file this process writes, the test's own output
        // included.
        H().Frame(0);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(Boxes(), std::vector<std::string>{Box("error", row.box)});
        EXPECT_EQ(H().Folder().Read("sav/SAVE03.ZQV"), before) << "the slot's old file stays";
    }
}

TEST_F(SaveCommandsTest, LoadBringsTheSavedStateBackAndRunsTheSaveAgain)
{
    struct Row {
        int32_t w, h;
    } rows[] = {{0, 0}, {160, 120}};
    for (const Row& row : rows) {
        harness = std::make_unique<EngineHarness>();
        // The save point is a global that the new harness does not bring with it; without this the
        // second row would start with the first row's.
        gSavePointSnapshot = SavePointSnapshot();
        const std::string size = std::to_string(row.w) + " " + std::to_string(row.h);
        // Game int 0 is 10 at the save and game int 2 still 0. The first pass counts game int 2 to
        // 1, sets game int 0 to 99 and loads. The load puts back 10 and 0, runs command 117 again
        // and counts game int 2 to 1; common int 7 then skips the block. Had the load not restored
        // game int 2, it would end at 2.
        Start("    cmd 94 " + size + "\n    cmd 16 1\n" + layertest::WholeLayerScript(0, "BG") +
              "    set gi:0 10\n    cmd 117 3\n"
              "    PushRef gi 2\n    Increment\n    Pop\n" +
              Once("    set gi:0 99\n    cmd 96 3\n    set gi:3 1\n"));
        RunToPark();
        SCOPED_TRACE(size);
        EXPECT_EQ(GameInt(0), 10) << "the variables as saved";
        EXPECT_EQ(GameInt(2), 1) << "the lines behind the save ran once after the load";
        EXPECT_EQ(GameInt(3), 0) << "nothing behind the load command ran";
        EXPECT_EQ(gMainCompositor->layerCount, 1) << "the layers as saved";
        EXPECT_TRUE(layertest::AllPixels(gMainCompositor->layers[0].surface, layertest::kBlue))
            << "the layer's picture loaded again";
        EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
        // The slot is read as the repeated save left it, with a thumbnail just in the row that has
        // a size.
        const ReadBack r = ReadSlot("SAVE03.ZQV", row.w > 0);
        EXPECT_TRUE(r.ok) << "the save ran again and wrote the slot";
    }
}

// Writes value over the saved program counter (body offset 11488) of a slot file without
// thumbnail, scrambled by its position.
void SetSavedPc(EngineHarness& h, uint32_t value)
{
    // The body starts 56 bytes into the block, and without a thumbnail the block starts at byte 0
    // of the file, so the counter lies at 11544. That is 24 modulo 256: the lowest byte of
    // 0x7FFFFFFF is stored as 0xFF ^ 0x18 = 0xE7. A file with a picture in front would be changed
    // in the wrong place.
    std::string f = h.Folder().Read("sav/SAVE03.ZQV");
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = 56 + 11488 + i;
        f[at] = static_cast<char>(static_cast<uint8_t>(value >> (8 * i)) ^ (at % 256));
    }
    h.Folder().Write("sav/SAVE03.ZQV", f);
}

TEST_F(SaveCommandsTest, ASaveLoadsWhateverTheThumbnailSettingsAreNow)
{
    // The size changes between the save and the load, so the loader cannot tell from the present
    // setting whether a picture comes first in the file. The last row has just one side at 0.
    struct Row {
        const char* saved;
        const char* loading;
    } rows[] = {{"160 120", "0 0"}, {"0 0", "160 120"}, {"160 120", "0 120"}};
    for (const Row& row : rows) {
        harness = std::make_unique<EngineHarness>();
        gSavePointSnapshot = SavePointSnapshot();
        SCOPED_TRACE(std::string(row.saved) + " then " + row.loading);
        Start("    cmd 94 " + std::string(row.saved) + "\n    cmd 16 1\n" + layertest::WholeLayerScript(0, "BG") +
              "    set gi:0 10\n    cmd 117 3\n" +
              Once("    cmd 94 " + std::string(row.loading) + "\n    set gi:0 99\n    cmd 96 3\n    set gi:3 1\n"));
        RunToPark();
        EXPECT_EQ(GameInt(0), 10) << "the variables as saved";
        EXPECT_EQ(GameInt(3), 0) << "nothing behind the load command ran";
        EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
    }
}

TEST_F(SaveCommandsTest, LoadOfAFileThatCannotBeTakenLeavesTheGameAsItStood)
{
    struct Row {
        const char* name;
        std::function<void(EngineHarness&)> damage;
        const char* box;
    } rows[] = {
        {"empty file", [](EngineHarness& h) { h.Folder().Write("sav/SAVE03.ZQV", std::string()); }, "SaveFileのLoadに失敗 in Load()"},
        {"cut short",
            [](EngineHarness& h) {
                // One byte less is enough: the block no longer has the length that its header
                // states.
                const std::string f = h.Folder().Read("sav/SAVE03.ZQV");
                h.Folder().Write("sav/SAVE03.ZQV", f.substr(0, f.size() - 1));
            },
            "SaveFileのLoadに失敗 in Load()"},
        {"another game's stores",
            [](EngineHarness& h) {
                std::string f = h.Folder().Read("sav/SAVE03.ZQV");
                // Game int count at body offset 11492, scrambled by its position.
                const size_t at = 56 + 11492;
                // 16 and 17 both fit in the lowest byte, so the other three can stay. Position
                // 11548 is 28 modulo 256, and 17 ^ 28 stores 13.
                f[at] = static_cast<char>((16 + 1) ^ (at % 256));
                h.Folder().Write("sav/SAVE03.ZQV", f);
            },
            "SaveFileのLoadに失敗 in Load()"},
        {"pc far past the script", [](EngineHarness& h) { SetSavedPc(h, 0x7FFFFFFF); }, "SaveFileのLoadに失敗 in Load()"},
        {"pc just past the last instruction",
            [](EngineHarness& h) {
                // A script file begins with its number of instructions. The last valid counter is
                // that number less one, so the number itself is the smallest value that has to be
                // refused; the row above tries one far beyond it.
                const std::string script = h.Folder().Read("INIT.QRB");
                ASSERT_GE(script.size(), 4u);
                uint32_t count = 0;
                std::memcpy(&count, script.data(), 4);
                SetSavedPc(h, count);
            },
            "SaveFileのLoadに失敗 in Load()"},
    };
    for (const auto& row : rows) {
        harness = std::make_unique<EngineHarness>();
        gSavePointSnapshot = SavePointSnapshot();
        SCOPED_TRACE(row.name);
        // Game int 4 says that the save is done and the wait before the load has begun. Game int 0
        // goes from 10 to 99 after the save, so a restore, even a partial one, would show as 10.
        Start("    cmd 94 0 0\n    set gi:0 10\n    cmd 117 3\n" +
              Once("    set gi:0 99\n    set gi:4 2\n    cmd 13\n    cmd 14 1000\n    cmd 96 3\n    set gi:3 1\n"));
        // The timer wait before the load gives the test its moment to damage the file.
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(4) == 2 && gEngineState.command.command == 14; }));
        // The file must be damaged here, between the save that wrote it and the load that reads
        // it.
        row.damage(H());
        ASSERT_TRUE(H().StepUntil([&] { return Parked(); }, 100, 400));
        EXPECT_EQ(GameInt(0), 99) << "nothing was restored";
        EXPECT_EQ(GameInt(3), 1) << "the script went on behind the load";
        // Exactly one box. A broken file gets the Load message, while a slot with no file gets the
        // Open message.
        EXPECT_EQ(Boxes(), std::vector<std::string>{Box("error", row.box)});
    }
}

TEST_F(SaveCommandsTest, LoadLeavesTheRightClickScreen)
{
    Start("    cmd 16 1\n" + layertest::WholeLayerScript(0, "BG") + "    cmd 117 3\n" +
          Once("    set gi:4 2\n    cmd 13\n    cmd 14 1000\n    cmd 96 3\n"));
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(4) == 2 && gEngineState.command.command == 14; }));
    // As if the load were made from the right-click process's script.
    gRClickCompositor->AllocSlots(3, false);
    // Put in place by hand while the script waits. The load has to make the main compositor
    // current again and empty this one; slots were allocated in it so that a layer count of 0
    // afterwards means something.
    gCurrentCompositor = gRClickCompositor;
    ASSERT_TRUE(H().StepUntil([&] { return Parked(); }, 100, 400));
    EXPECT_EQ(gCurrentCompositor, gMainCompositor);
    EXPECT_EQ(gRClickCompositor->layerCount, 0);
    EXPECT_EQ(gMainCompositor->layerCount, 1);
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
}

TEST_F(SaveCommandsTest, LoadOfAMissingSlotShowsTheOpenBox)
{
    // Nothing ever wrote slot 42. The load reports that and the script goes on to set game int 3.
    Start("    set gi:0 10\n    cmd 96 42\n    set gi:3 1\n");
    RunToPark();
    EXPECT_EQ(GameInt(3), 1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("error", "SaveFileのOpenに失敗 in Load()")});
}

TEST_F(SaveCommandsTest, SaveOfPlainCodeStoresTheLatestSavePoint)
{
    // 95 from plain code, with no interruption before: the save point is empty, and a load of
    // that file finds no script and ends the game.
    // The finder is asked for the empty name, and its message comes first.
    Start("    cmd 95 5\n" + Once("    cmd 96 5\n"));
    // The test runs to the game's end instead of to the park loop, since the failed load of the
    // script closes the game.
    EXPECT_GT(H().RunToEnd(400), 0);
    const std::vector<std::string> expected = {Box("error", ".QRBが見つかりません"),
                                               Box("error", "QRBファイルロードに失敗 in LoadDataSet()")};
    EXPECT_EQ(Boxes(), expected);
}

TEST_F(SaveCommandsTest, TitleTextIsCheckedButStoredAnyway)
{
    // The three titles are 7, 0 and 34 bytes long against a range of 1 to 32. The two bad ones get
    // the same box but end differently: the empty one is dropped, the long one is stored whole.
    // Game int 1 marks the point behind each.
    Start("    cmd 93 \"Chapter\"\n    set gi:1 1\n"
          "    cmd 93 \"\"\n    set gi:1 2\n"
          "    cmd 93 \"0123456789012345678901234567890123\"\n    set gi:1 3\n");
    const std::string bad = Box("error", "QRBタイトル文字列の長さが不正です。正しくは１～３２byteの範囲です。");
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(1) == 1; }));
    EXPECT_EQ(gQRBMachine->title, String("Chapter"));
    EXPECT_TRUE(Boxes().empty());
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(1) == 2; }));
    EXPECT_EQ(gQRBMachine->title, String("Chapter")) << "an empty title keeps the old one";
    EXPECT_EQ(Boxes(), std::vector<std::string>{bad});
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(1) == 3; }));
    EXPECT_EQ(gQRBMachine->title, String("0123456789012345678901234567890123"));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{bad, bad}));
}

TEST_F(SaveCommandsTest, TitleBackReturnsBehindTheTitleDataWithItsResult)
{
    // Unlike a load, which runs the save command again, a title back goes on behind command 91.
    // Game int 5 is 0 in the title data, is counted to 1, goes back to 0 with command 92 and is
    // counted once more; 2 would mean it was not restored.
    Start("    cmd 16 1\n" + layertest::WholeLayerScript(0, "BG") + "    set gi:0 1\n    cmd 91\n"
          "    PushRef gi 5\n    Increment\n    Pop\n" +
          Once("    set gi:0 50\n    cmd 92\n    set gi:3 1\n"));
    RunToPark();
    EXPECT_EQ(GameInt(0), 1);
    EXPECT_EQ(GameInt(5), 1) << "resumed once behind command 91";
    EXPECT_EQ(GameInt(3), 0);
    EXPECT_EQ(gMainCompositor->layerCount, 1);
    EXPECT_TRUE(layertest::AllPixels(gMainCompositor->layers[0].surface, layertest::kBlue));
    EXPECT_TRUE(Boxes().empty()) << "no run error: command 92 left its result for the Pop";
}

TEST_F(SaveCommandsTest, TitleBackWithoutTitleDataEndsTheGame)
{
    Start("    cmd 92\n");
    EXPECT_GT(H().RunToEnd(400), 0);
    // Just the last box is compared, as others may come before it; the check for an empty list
    // keeps back() valid.
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), Box("error", "QRBファイルロードに失敗 in CallQRB()"));
}

TEST_F(SaveCommandsTest, LoopingSoundsPlayAgainAfterALoad)
{
    for (const char* name : {"LOOP", "ONCE", "MUSIC"})
        H().Folder().Write(std::string(name) + ".WAV", SilentWav(3000));
    // Channel 1 loops, 2 plays once, 3 streams without looping; the volume setting of
    // channel 1 is common int 0.
    Start("    set cm:0 100\n    cmd 45 4\n    cmd 65 1 0\n    cmd 47 3 1\n    cmd 48 1 \"LOOP\" 1\n"
          "    cmd 48 2 \"ONCE\" 0\n    cmd 48 3 \"MUSIC\" 0\n    cmd 117 2\n" +
          Once("    set cm:0 50\n    cmd 51 1\n    cmd 51 3\n    cmd 96 2\n"));
    RunToPark();
    ASSERT_NE(gSoundManager, nullptr);
    // A looping channel must have both bits set, so the masked status is compared with the whole
    // mask; a test for a nonzero result would pass with one of them. For channel 2 the playing bit
    // alone decides.
    const uint32_t both = platform::DSBSTATUS_PLAYING | platform::DSBSTATUS_LOOPING;
    EXPECT_EQ(gSoundManager->GetChannel(1)->GetStatus() & both, both);
    EXPECT_EQ(gSoundManager->GetChannel(2)->GetStatus() & platform::DSBSTATUS_PLAYING, 0u)
        << "a sound playing once at the save stays silent";
    EXPECT_EQ(gSoundManager->GetChannel(3)->GetStatus() & both, both) << "the stream restarts looping";
    // At the player's setting now: 50 of 100.
    EXPECT_EQ(gSoundManager->GetChannel(1)->volume, static_cast<int32_t>(VolumeToDecibels(50, 100)));
}

// ---- a save made from a button's script while a message waits ------------------------------

constexpr Rect kWindowRect{0, 300, 640, 180};
// Lies inside kWindowRect: from 20 to 620 across its 0 to 640, and from 310 to 460 down its 300 to
// 480.
constexpr Rect kTextArea{20, 310, 600, 150};

// While the button's script runs, the waiting message is kept on the context stack, and a save
// made then holds both. The message window is made here in C++, not by the game's script, so each
// test knows exactly where its text stands.
class SaveFromButtonTest : public SaveCommandsTest {
protected:
    // The wait mark in the middle leaves text to type after it. A load that brings the wait back
    // can therefore be told from one that merely shows a finished message, because the next click
    // must go on with the rest.
    static constexpr const char* kMessage = "    cmd 44 0 \"\\x81\\xA1\\x81\\xA1\\{wait}\\x81\\xA1\" 2 1\n";

    // The script runs in the order before, wait, game int 0 set to 1, after. Game int 0 thus tells
    // whether the wait was passed, and falls back to 0 when a save made at the wait is loaded.
    // button is the script that a click on the button runs.
    void StartGame(const std::string& after, const std::string& before = "", const std::string& wait = kMessage,
        const std::string& button = "    cmd 95 5\n    Return\n")
    {
        WriteSheet();
        // The message's read flag is common flag 1.
        Start("    cmd 126\n    cmd 16 2\n    cmd 17 1\n" + layertest::WholeLayerScript(0, "BG") +
                  "    cmd 18 1 \"SHEET\"\n    cmd 55 1\n    cmd 54 1\n"
                  "    cmd 58 0 3 291 0 0 20 20 \"SAVEBTN\"\n    cmd 56 0 1\n    cmd 57 0 1\n"
                  "    cmd 26 -1 1\n" +
                  before + wait + "    set gi:0 1\n" + after,
            {{"SAVEBTN.QRB", button}});
        // After the start, when the engine exists, and before the first frame, when the script
        // could reach the message that writes into this window.
        MakeWindow(kTextArea);
    }

    void WriteSheet()
    {
        Surface sheet;
        ASSERT_TRUE(sheet.Create(60, 20, 24));
        sheet.FillRect(0, 0, 60, 20, 0, 200, 0);
        std::vector<uint8_t> png;
        ASSERT_TRUE(sheet.SavePNGFile(png));
        H().Folder().Write("SHEET.PNG", std::string(png.begin(), png.end()));
    }

    void MakeWindow(const Rect& textArea)
    {
        CreateMessageFlows(1);
        MessageFlow* w = GetMessageFlow(0);
        ASSERT_NE(w, nullptr);
        w->windowRect = kWindowRect;
        w->textArea = textArea;
        // The pen starts at the text area's corner, so typing begins there. CreateSurfaces() is
        // handed no sizes, which is why the rectangles are filled in before it.
        w->penX = textArea.x;
        w->penY = textArea.y;
        w->CreateSurfaces();
    }

    bool Waiting(int32_t command = 44, int32_t state = 2)
    {
        // A depth of -1 rules out the moments when the button's script has interrupted the wait.
        // The defaults are the message's wait; the choice menu's is command 79 in state 1.
        const CommandContext& c = gEngineState.command;
        return c.command == command && c.state == state && gEngineState.contextDepth == -1;
    }
};

TEST_F(SaveFromButtonTest, LoadBringsTheWaitingMessageBackAsItWasShown)
{
    StartGame(Once("    cmd 96 5\n") + "    set gi:1 1\n");
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 16, 400));
    Surface shown;
    ASSERT_TRUE(shown.Create(640, 480, 24));
    // A copy, because the screen surface itself is drawn over from here on.
    shown.CopyFrom(*gScreenSurface);

    // The button's script saves slot 5 and returns to the wait. The button stands where the
    // layout setting 0 puts button 0, so the rebuild leaves it there.
    H().MoveTo(10, 300);
    H().Click();
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 16, 400));
    ASSERT_TRUE(H().Folder().Exists("sav/SAVE05.ZQV"));
    const ReadBack r = ReadSlot("SAVE05.ZQV", false);
    ASSERT_TRUE(r.ok);
    // The save point is the button script's command 95, with the message's wait beneath it at
    // depth 0. A load therefore runs the save again, returns from the button's script and lands in
    // the wait.
    EXPECT_EQ(r.body.command.command, 95);
    EXPECT_EQ(r.body.contextDepth, 0);
    EXPECT_EQ(r.body.contextStack[0].command, 44);
    EXPECT_EQ(r.body.contextStack[0].state, 2);

    // The message ends; the script loads slot 5 once.
    H().MoveTo(300, 50);
    H().Click();
    // The wait alone would not show that the load happened. Game int 0 became 1 when the message
    // ended, and only the load brings it back to 0.
    ASSERT_TRUE(H().StepUntil([&] { return Waiting() && GameInt(0) == 0; }, 16, 400));
    EXPECT_EQ(gEngineState.command.scratch[3], 1) << "the message was read to its end since the save";
    EXPECT_EQ(gEngineState.contextDepth, -1);
    EXPECT_TRUE(layertest::SamePixels(*gScreenSurface, shown)) << "the screen as it was at the wait";
    EXPECT_TRUE(layertest::WindowShowsScreen(H()));
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);

    // A click goes on with the rest of the message, behind the load this time.
    H().Click();
    // Common int 7 was set before the load and not restored, so this pass skips the load and
    // reaches the line that sets game int 1.
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(1) == 1; }, 16, 400));
    EXPECT_EQ(GameInt(0), 1);
}

// A save from a button's script while an asynchronous frame animation runs and the windows
// are drawn over each of its steps.
class SaveDuringAnimationTest : public SaveFromButtonTest {
protected:
    static constexpr Colour kCycle[] = {layertest::kRed, layertest::kGreen, layertest::kBlue};
    // The text area keeps clear of the button, whose hover state changes.
    static constexpr Rect kText{40, 320, 560, 140};

    // Layer 5 is the background; layer 0, a square at the top right, cycles through the
    // pictures of layers 2 to 4 while the message waits. A launch with common int 6 set loads
    // slot 5 first of all. After the message, the script runs sceneB once, then loads slot 5.
    void StartAnimation(bool windowsShown = true, const std::string& sceneB = "")
    {
        // Pictures and button sheet must be in the folder before Start(), as the script names
        // them.
        WritePictures();
        WriteSheet();
        // The script asks for common int 6 in its first instructions, so a test that wants the
        // load must set it, and put the slot file in place, after this call and before the first
        // frame. sceneB sits inside the once-block and is not played again after the load.
        Start("    PushValue cm 6\n    PushLiteral int 1\n    Compare eq\n    JumpIfFalse fresh\n"
              "    cmd 126\n    cmd 96 5\nfresh:\n"
              "    cmd 126\n    cmd 16 6\n    cmd 17 1\n" + SceneA() +
                  "    cmd 18 1 \"SHEET\"\n    cmd 55 1\n    cmd 54 1\n"
                  "    cmd 58 0 3 291 0 0 20 20 \"SAVEBTN\"\n    cmd 56 0 1\n    cmd 57 0 1\n" +
                  (windowsShown ? "    cmd 86 1\n" : "") + "    cmd 26 -1 1\n" + kAnimateSquare + kMessage +
                  "    set gi:0 1\n" + Once(sceneB + "    cmd 96 5\n") + "    set gi:1 1\n",
            {{"SAVEBTN.QRB", "    cmd 95 5\n    Return\n"}});
    }

    void WritePictures()
    {
        const char* const names[] = {"FR", "FG", "FB"};
        for (int i = 0; i < 3; ++i)
            layertest::WritePicture(H(), names[i], kCycle[i], 100, 100);
    }
    // The background, the square and the three pictures it cycles through.
    static std::string SceneA()
    {
        return layertest::WholeLayerScript(5, "BG") + layertest::WholeLayerScript(0, "FR") +
            "    cmd 21 0 520 20\n    cmd 18 2 \"FR\"\n    cmd 18 3 \"FG\"\n    cmd 18 4 \"FB\"\n";
    }
    static constexpr const char* kAnimateSquare = "    cmd 26 6 0 2 3 4 true 6\n";
    // Another scene: the background's top left cycles through red and green, for a while.
    static constexpr const char* kAnimateBackground = "    cmd 26 6 5 2 3 true 5\n    cmd 13\n    cmd 14 100\n";
    // The square is 100 by 100 at (520, 20), so (560, 60) lies well inside it. The other point,
    // (50, 50), is clear of the square, the text area and the button, and shows the background or
    // an animation running on it.
    static Colour Square() { return layertest::ScreenAt(560, 60); }
    static Colour Background() { return layertest::ScreenAt(50, 50); }

    // Runs to the wait, saves slot 5 through the button and returns the text area as the
    // screen shows it then.
    std::vector<uint8_t> SaveAtTheWait()
    {
        MakeWindow(kText);
        // EXPECT instead of ASSERT: gtest's ASSERT macros return without a value and cannot stand
        // in a function that returns one.
        EXPECT_TRUE(H().StepUntil([&] { return Waiting(); }, 16, 400));
        EXPECT_TRUE(Animating());
        H().MoveTo(10, 300);
        H().Click();
        // The wait already holds when the click is made, so the slot file is asked for too; it
        // shows that the button's script has run.
        EXPECT_TRUE(H().StepUntil([&] { return Waiting() && H().Folder().Exists("sav/SAVE05.ZQV"); }, 16, 400));
        H().Frame(16);
        const std::vector<uint8_t> shown = TextArea();
        bool text = false;
        // Looks for one pixel, three bytes at a time, that is not the blue background. Without it,
        // two empty text areas would match later and the comparison would prove nothing.
        for (size_t i = 0; i + 3 <= shown.size() && !text; i += 3)
            text = !(Colour{shown[i], shown[i + 1], shown[i + 2]} == layertest::kBlue);
        EXPECT_TRUE(text) << "the text is on the background";
        return shown;
    }

    static std::vector<uint8_t> TextArea()
    {
        std::vector<uint8_t> pixels;
        // Rows are copied one by one, as the screen is wider than the text area: 560 pixels of 3
        // bytes give 1680 bytes a row, and 140 rows give 235200 in all.
        for (int32_t y = kText.y; y < kText.y + kText.h; ++y) {
            const uint8_t* row = gScreenSurface->Pixel(kText.x, y);
            pixels.insert(pixels.end(), row, row + kText.w * 3);
        }
        return pixels;
    }
    // 6 is the first number that the animation scripts give command 26. Both parts are needed: a
    // transition is pending, and it is of this kind.
    static bool Animating() { return gEngineState.transitionPending == 1 && gMainCompositor->effect == 6; }

    // Frames after the load: the text area stays as it was at the save; the colours of the
    // square are returned.
    std::vector<Colour> FramesAfterTheLoad(const std::vector<uint8_t>& atSave)
    {
        std::vector<Colour> seen;
        // The callers expect the square to be red in all 9 frames, so this number and theirs must
        // change together. Each frame is checked on its own, as text drawn a second time or an
        // animation step may show in one of them and be gone in the next.
        for (int frame = 0; frame < 9; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            EXPECT_TRUE(H().Frame(16));
            EXPECT_TRUE(TextArea() == atSave) << "the text area as it was at the save";
            EXPECT_TRUE(layertest::WindowShowsScreen(H()));
            EXPECT_EQ(Background(), layertest::kBlue) << "the saved background";
            seen.push_back(Square());
        }
        return seen;
    }
};

// A save holds no animation: the load shows the saved scene's picture, whatever animation
// runs when the player loads, and its text once.
TEST_F(SaveDuringAnimationTest, LoadShowsTheTextOnceOverTheSavedPicture)
{
    const struct {
        const char* name;
        std::string sceneB;
    } rows[] = {
        {"the saved scene's animation runs at the load", ""},
        {"another scene's animation runs at the load", kAnimateBackground},
        {"another scene's animation was ended by a layer load", std::string(kAnimateBackground) + "    cmd 18 1 \"SHEET\"\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture's own steps are run by hand for each row: the old engine is gone and the
        // globals are cleared before the next engine starts. gtest still runs them around the test
        // as a whole.
        TearDown();
        harness = std::make_unique<EngineHarness>();
        SetUp();
        StartAnimation(true, row.sceneB);
        const std::vector<uint8_t> atSave = SaveAtTheWait();

        // The message ends; the script loads slot 5 once.
        H().MoveTo(300, 50);
        H().Click();
        ASSERT_TRUE(H().StepUntil([&] { return Waiting() && GameInt(0) == 0; }, 16, 400));
        EXPECT_EQ(gMainCompositor->effect, -1) << "no transition kind";
        const std::vector<Colour> seen = FramesAfterTheLoad(atSave);
        EXPECT_EQ(gEngineState.transitionPending, 0);
        // Layer 0 names the picture FR, the red one. A cycle still running would bring green or
        // blue into the count.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), layertest::kRed), 9) << "the square as its layer names it";
        EXPECT_TRUE(Waiting()) << "the page still waits";
        EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
    }
}

// Title back goes back to the title data's picture: neither the animation that ran when the
// data was taken nor the one that runs at the title back goes on.
TEST_F(SaveDuringAnimationTest, TitleBackRunsNoAnimation)
{
    WritePictures();
    // The square is animated when command 91 takes the title data, and the background when command
    // 92 goes back to it. Both are watched below: blue background and red square mean that neither
    // animation is left.
    Start("    cmd 126\n    cmd 16 6\n" + SceneA() + "    cmd 26 -1 1\n" + kAnimateSquare + "    cmd 91\n" +
        Once(std::string(kAnimateBackground) + "    cmd 92\n") + "    set gi:1 1\n");
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(1) == 1; }, 16, 400)) << (Boxes().empty() ? "" : Boxes()[0]);
    // Common int 7 is set at the head of the block that holds command 92. Were it still 0, game
    // int 1 would have been reached without a title back.
    ASSERT_EQ(gQRBMachine->CommonInts[7], 1) << "the title back ran";
    for (int frame = 0; frame < 9; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_TRUE(H().Frame(16));
        EXPECT_EQ(Background(), layertest::kBlue);
        EXPECT_EQ(Square(), layertest::kRed);
        EXPECT_TRUE(layertest::WindowShowsScreen(H()));
    }
    EXPECT_EQ(gEngineState.transitionPending, 0);
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
}

TEST_F(SaveDuringAnimationTest, SecondLaunchShowsTheTextOnce)
{
    StartAnimation();
    const std::vector<uint8_t> atSave = SaveAtTheWait();
    // Read out before the engine is taken down. The next one has a game folder of its own, so the
    // slot file has to be carried over.
    const std::string file = H().Folder().Read("sav/SAVE05.ZQV");
    ASSERT_FALSE(file.empty());
    TearDown();
    harness = std::make_unique<EngineHarness>();
    SetUp();

    // A new process knows no animation: the transition the save waited for ends at once,
    // over the page that the load has typed again.
    StartAnimation();
    H().Folder().Write("sav/SAVE05.ZQV", file);
    // Set before the first frame, so the script loads at once. MakeWindow() is not called in this
    // launch: the page compared below has to come out of the save.
    gQRBMachine->CommonInts[6] = 1;
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 16, 400));
    const std::vector<Colour> seen = FramesAfterTheLoad(atSave);
    EXPECT_EQ(gEngineState.transitionPending, 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), layertest::kRed), 9) << "the square as its layer names it";
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
}

// Ctrl held at a second launch ends the transition that the save waited for at once. The page
// that the load has typed again stays as it does without Ctrl, drawn once, whether the windows
// are shown over transitions or not.
TEST_F(SaveDuringAnimationTest, SecondLaunchWithCtrlHeldKeepsThePage)
{
    // The old engine is destroyed before the new one is made, so nothing but the bytes held by the
    // test passes from one launch to the next.
    const auto relaunch = [&] {
        TearDown();
        harness = std::make_unique<EngineHarness>();
        SetUp();
    };
    for (const bool windowsShown : {true, false}) {
        SCOPED_TRACE(windowsShown ? "windows shown over transitions" : "windows not shown over transitions");
        relaunch();
        StartAnimation(windowsShown);
        MakeWindow(kText);
        ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 16, 400));
        H().MoveTo(10, 300);
        H().Click();
        ASSERT_TRUE(H().StepUntil([&] { return Waiting() && H().Folder().Exists("sav/SAVE05.ZQV"); }, 16, 400));
        const std::string file = H().Folder().Read("sav/SAVE05.ZQV");

        // Indexed by the loop's bool: 0 is the run without a key, 1 the run with Ctrl. The slot
        // file is the same for both, so the key is the one difference between them.
        std::vector<uint8_t> shown[2];
        for (const bool ctrl : {false, true}) {
            SCOPED_TRACE(ctrl ? "Ctrl held" : "no key");
            relaunch();
            StartAnimation(windowsShown);
            H().Folder().Write("sav/SAVE05.ZQV", file);
            gQRBMachine->CommonInts[6] = 1;
            // 0x80 is the bit that DirectInput sets for a key held down. It is set before the
            // first frame and stays, so Ctrl is down during the load as well as after it.
            H().Platform().keys[DIK_LCONTROL] = ctrl ? 0x80 : 0;
            ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 16, 400));
            // Four more frames after the wait is reached, so that a transition ended late or a
            // page drawn twice has time to show.
            for (int frame = 0; frame < 4; ++frame)
                ASSERT_TRUE(H().Frame(16));
            EXPECT_EQ(gEngineState.transitionPending, 0);
            EXPECT_TRUE(Waiting()) << "the page still waits";
            EXPECT_TRUE(layertest::WindowShowsScreen(H()));
            EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
            shown[ctrl] = TextArea();
        }
        bool text = false;
        for (size_t i = 0; i + 3 <= shown[0].size() && !text; i += 3)
            text = !(Colour{shown[0][i], shown[0][i + 1], shown[0][i + 2]} == layertest::kBlue);
        // Both runs losing the text would also make them equal, so the run without Ctrl must first
        // show some.
        EXPECT_TRUE(text) << "the load typed the page again";
        EXPECT_TRUE(shown[1] == shown[0]) << "the text area as without Ctrl";
    }
}

TEST_F(SaveFromButtonTest, LoadBringsTheChoiceMenuBackOnItsWindow)
{
    StartGame(Once("    cmd 96 5\n") + "    set gi:1 1\n", "",
        "    cmd 44 0 \"Q\\{br}\" 2 0\n    cmd 79 0 &gi:2 \"\\x81\\xA1\" \"\\x81\\xA0\" 4\n");
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(79, 1); }, 16, 400));
    Surface shown;
    ASSERT_TRUE(shown.Create(640, 480, 24));
    shown.CopyFrom(*gScreenSurface);
    H().MoveTo(10, 300);
    H().Click();
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(79, 1) && H().Folder().Exists("sav/SAVE05.ZQV"); }, 16, 400));

    // The second item is chosen; the script loads the save made at the menu.
    gChoiceMenu.window = nullptr;
    // A copy of the item, since the menu it belongs to is built anew by the load.
    const ChoiceItem second = *gChoiceMenu.GetItem(1);
    H().MoveTo(second.x + 2, second.y + 2);
    H().Click();
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(79, 1) && GameInt(0) == 0 && GameInt(15) == 0; }, 16, 400));
    ASSERT_EQ(gChoiceMenu.count, 2);
    // The pointer was cleared before the second item was clicked, so it can point to the window
    // again only if the load has put it there.
    EXPECT_EQ(gChoiceMenu.window, GetMessageFlow(0));
    EXPECT_EQ(gEngineState.command.scratch[3], 0) << "auto mode is not switched back on";
    // The picture to compare with was taken before the pointer had been on an item, so it is moved
    // off the one just clicked and a frame is drawn.
    H().MoveTo(300, 50);
    H().Frame(16);
    EXPECT_TRUE(layertest::SamePixels(*gScreenSurface, shown)) << "the menu as it was shown";
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
}

TEST_F(SaveFromButtonTest, TitleBackFromAButtonScriptDropsTheInterruptedCommand)
{
    // Common int 6 counts the passes behind command 91: a title back does not restore it.
    StartGame("    set gi:1 1\n", "    cmd 91\n    PushRef cm 6\n    Increment\n    Pop\n", kMessage, "    cmd 92\n    Return\n");
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 16, 400));
    // The first pass behind command 91. The title back makes it 2, which shows that the script
    // resumed there and not in the button's script.
    ASSERT_EQ(gQRBMachine->CommonInts[6], 1);
    H().MoveTo(10, 300);
    H().Click();
    // Back behind command 91 with no interrupted command left: the message begins afresh.
    ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->CommonInts[6] == 2; }, 16, 400));
    EXPECT_EQ(gEngineState.contextDepth, -1);
    // -1 means no call frame is open. The Return behind command 92 in the button's script must not
    // run any more.
    EXPECT_EQ(gQRBMachine->fp, -1) << "the button script's frame went with it";
    ASSERT_TRUE(H().StepUntil([&] { return Waiting(); }, 16, 400));
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
}

// ---- the screen rebuild's tables ----------------------------------------------------------

class RestoreScreenTest : public SaveCommandsTest {
protected:
    void SetUp() override
    {
        // The base resets come first. Each frame picture has a colour of its own, so one pixel
        // tells which was loaded. There is deliberately no picture for number 80: the last test
        // uses the gap.
        SaveCommandsTest::SetUp();
        for (const auto& [name, colour] : {std::pair{"m_MsgWindow20", layertest::kRed},
                 {"m_MsgWindow40", layertest::kGreen}, {"m_MsgWindow60", layertest::kGray},
                 {"OTHER", layertest::kBlack}})
            layertest::WritePicture(H(), name, colour, 16, 16);
        Start("    cmd 16 1\n    cmd 17 2\n    cmd 54 6\n");
        RunToPark();
    }

    void SetButtons(int32_t count)
    {
        // Button k starts at x 200 + k, so an unmoved button can be recognised by its place.
        // Position and hit area start out equal, and a layout has to move both.
        gSystemButtons->Resize(count);
        for (int32_t k = 0; k < count; ++k) {
            SystemButton& b = *gSystemButtons->Get(k);
            b.x = b.hitX = 200 + k;
            b.y = b.hitY = 100;
            b.w = b.hitW = 20;
            b.h = b.hitH = 20;
            b.visible = 1;
        }
    }
};

TEST_F(RestoreScreenTest, ButtonLayoutSettingPlacesTheFirstFiveButtons)
{
    // Layout 0 is a column at x 3 with 36 between buttons: 291 + 4 * 36 = 435. Layouts 1 to 4 are
    // rows with 30 between them: 474 + 4 * 30 = 594. A setting of -1 hides the five buttons where
    // they stand, and 5, which is no layout, changes nothing.
    struct Row {
        int32_t layout;
        int32_t buttons;
        int32_t x0, y0, x4, y4;
        uint8_t visible;
    } rows[] = {
        {0, 6, 3, 291, 3, 435, 1},
        {1, 6, 8, 10, 128, 10, 1},
        {2, 6, 474, 10, 594, 10, 1},
        {3, 6, 8, 252, 128, 252, 1},
        {4, 6, 474, 252, 594, 252, 1},
        {-1, 6, 200, 100, 204, 100, 0},
        {5, 6, 200, 100, 204, 100, 1},
    };
    gEngineState.buttonLayoutVar = 3;
    for (const Row& row : rows) {
        // Placed afresh for each row, since the row before has moved or hidden them.
        SetButtons(row.buttons);
        gQRBMachine->CommonInts[3] = row.layout;
        RestoreScreenAfterLoad();
        const SystemButton& b0 = *gSystemButtons->Get(0);
        const SystemButton& b4 = *gSystemButtons->Get(4);
        const SystemButton& b5 = *gSystemButtons->Get(5);
        EXPECT_EQ(b0.x, row.x0) << row.layout;
        EXPECT_EQ(b0.hitX, row.x0) << row.layout;
        EXPECT_EQ(b0.y, row.y0) << row.layout;
        EXPECT_EQ(b0.hitY, row.y0) << row.layout;
        EXPECT_EQ(b4.x, row.x4) << row.layout;
        EXPECT_EQ(b4.y, row.y4) << row.layout;
        EXPECT_EQ(b0.visible, row.visible) << row.layout;
        EXPECT_EQ(b4.visible, row.visible) << row.layout;
        EXPECT_EQ(b0.w, 20) << "sizes stay";
        EXPECT_EQ(b5.x, 205) << "only buttons 0 to 4 move";
        EXPECT_EQ(b5.visible, 1);
    }
    // With three buttons only three are placed.
    SetButtons(3);
    gQRBMachine->CommonInts[3] = 2;
    RestoreScreenAfterLoad();
    // Third place in layout 2: 474 + 2 * 30 = 534. The sixth button is gone with the resize, and
    // the rebuild must not ask for buttons that do not exist.
    EXPECT_EQ(gSystemButtons->Get(2)->x, 534);
    EXPECT_EQ(gSystemButtons->Get(3), nullptr);
    EXPECT_TRUE(Boxes().empty());
    // A setting number outside the common ints leaves the buttons and says so.
    gEngineState.buttonLayoutVar = 8;
    // There are 8 common ints, so number 8 is the first outside. The buttons stay at 534 from the
    // rebuild before.
    RestoreScreenAfterLoad();
    EXPECT_EQ(gSystemButtons->Get(2)->x, 534);
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("err", "アクセスバイオレーションしてます＞＜")});
}

TEST_F(RestoreScreenTest, FramePictureFollowsTheSettingWhateverTheSaveNamed)
{
    gEngineState.windowFrameVar = 2;
    struct Row {
        // A frame of 0, 1 or 2 loads the picture numbered 20, 40 or 60. For 4 and -1 no frame is
        // loaded, and the slot keeps the black picture that it names.
        int32_t frame;
        Colour colour;
    } rows[] = {{0, layertest::kRed}, {1, layertest::kGreen}, {2, layertest::kGray}, {4, layertest::kBlack},
        {-1, layertest::kBlack}};
    for (const Row& row : rows) {
        LayerSlot& mask = gMainCompositor->masks[1];
        mask.name.Assign("OTHER");
        // Loads the black picture again before each rebuild; otherwise the colour of the row
        // before would still be in the slot.
        ReloadSlotPictures("x");
        gQRBMachine->CommonInts[2] = row.frame;
        RestoreScreenAfterLoad();
        EXPECT_EQ(layertest::PixelOf(mask.surface, 5, 5), row.colour) << row.frame;
        EXPECT_EQ(mask.name, String("OTHER")) << "the slot keeps its name";
    }
    EXPECT_TRUE(Boxes().empty());
    // The previous slot gets the frame too, then goes with the rebuild.
    gMainCompositor->prevMasks[1].name.Assign("OTHER");
    ReloadSlotPictures("x");
    // The previous slot must hold a picture now, or finding it empty after the rebuild would say
    // nothing.
    ASSERT_NE(gMainCompositor->prevMasks[1].surface, nullptr);
    gQRBMachine->CommonInts[2] = 3;
    RestoreScreenAfterLoad();
    EXPECT_EQ(gMainCompositor->prevMasks[1].surface, nullptr);
    // Frame 3 asks for picture 80, which the folder lacks. Each failed try gives two boxes, the
    // finder's and the loader's, and there is one try for the current slot and one for the
    // previous slot.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{Box("error", "m_MsgWindow80.PNG&BMPが見つかりません"),
                           Box("error", "画像読み込みに失敗 in TORVE2a"),
                           Box("error", "m_MsgWindow80.PNG&BMPが見つかりません"),
                           Box("error", "画像読み込みに失敗 in TORVE2b")}));
}

} // namespace
