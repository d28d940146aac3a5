/*
 * Runs the save and load slot screen inside an engine harness and checks slot data, screen pixels,
 * message boxes and sounds. Most tests write save files first, then let the fixture write an INIT
 * script in which command 97 builds the global gSaveLoadClickableMap and command 99 waits for a
 * choice. The test then moves the pointer, clicks, and reads progress from gi:0 and the chosen
 * slot from gi:1. Because the map is global and outlives an engine, it is reset after each fixture
 * test and by several tests that start a second engine. Two tests use a SaveLoadClickableMap of
 * their own without an engine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Surface.h"
#include "platform/KeyCodes.h"
#include "save/SaveBlock.h"
#include "screens/MessageFlow.h"
#include "screens/SaveLoadScreen.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "support/EngineHarness.h"
#include "support/SoundFixtures.h"

namespace {

using layertest::Colour;

// Sizes of the script's variable memory. The scripts here write gi:0, gi:1 and cm:1, so these
// counts leave room; a test that uses a higher index must raise them.
const char kNecemem[] = R"(
gameInts 16
gameFlags 8
gameStrings 8
commonInts 4
commonFlags 8
)";

// Tail of the scripts: it jumps back to itself, so a script that has done its work stays alive
// while the test steps frames and looks at the result.
const char kPark[] = "park:\n    cmd 13\n    cmd 14 100000000\n    Jump park\n";

// The screen's picture: one flat colour whose tint is easy to tell.
constexpr Colour kBackground{0x10, 0x90, 0x7F};
// kBackground after the hover tint: red 0x10 + 0x80 = 0x90, green 0x90 - 0x40 = 0x50, blue down to
// 0. All three channels change, so a tinted pixel can't be taken for a plain one.
constexpr Colour kTinted{0x90, 0x50, 0x00};
// The strip's 20 x 20 cells: disabled, normal, hover.
constexpr Colour kDisabledCell = layertest::kGray;
constexpr Colour kNormalCell = layertest::kGreen;
constexpr Colour kHoverCell = layertest::kRed;
constexpr Colour kThumbColour{0xC0, 0x20, 0x40};

// Slot 0 saves into SAVE03, slot 1 into SAVE07, slot 2 is a button, slot 3 a disabled one.
constexpr Rect kSlot0{20, 20, 200, 40};
constexpr Rect kSlot1{20, 80, 200, 40};
constexpr Rect kButton{20, 140, 20, 20};
constexpr Rect kDisabledButton{60, 140, 20, 20};
// The preview area of thumbnail mode 0 and the thumbnail's size.
constexpr int32_t kThumbX = 400, kThumbY = 20, kThumbW = 32, kThumbH = 24;
// The window's rectangle is the inset of every slot text.
constexpr Rect kWindowRect{4, 2, 200, 40};

// The nine values of one slot in the order command 97 takes them: save flag, x, y, source x,
// source y (0 here), width, height, save number, enabled. The text starts with a space so that
// calls can be joined directly. Buttons pass save number 0, but the screen stores -1 for them.
std::string SlotValues(bool save, const Rect& r, int32_t srcX, int32_t saveNo, bool enabled)
{
    return std::string(save ? " true " : " false ") + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
           std::to_string(srcX) + " 0 " + std::to_string(r.w) + " " + std::to_string(r.h) + " " +
           std::to_string(saveNo) + (enabled ? " true" : " false");
}

// What a test may vary in the script that StartGame writes. The defaults give a screen without
// sounds, where a slot with no save can't be chosen and the select can't be cancelled.
struct ScreenSetup {
    bool emptySlotsEnabled = false;
    int32_t textMode = 0;
    int32_t thumbMode = 0;
    int32_t cancelable = 0;
    // Sounds: channel and name of the hover sound, then of the click sound.
    std::string sounds = "-1 \"\" -1 \"\"";
    // Script run before the screen is built.
    std::string before;
};

// Command 97 with the four slots above over layer 1.
std::string BuildCommand(const ScreenSetup& s)
{
    // Eleven values come before the slots: 0, the empty-slot flag, two pairs of sound channel and
    // name, 1, text mode, thumbnail mode and the thumbnail's x and y. Adding one here means
    // changing the 11 in the count below as well.
    std::string cmd = "    cmd 97 0 " + std::string(s.emptySlotsEnabled ? "true" : "false") + " " + s.sounds + " 1 " +
                      std::to_string(s.textMode) + " " + std::to_string(s.thumbMode) + " " + std::to_string(kThumbX) +
                      " " + std::to_string(kThumbY);
    cmd += SlotValues(true, kSlot0, 0, 3, false);
    cmd += SlotValues(true, kSlot1, 0, 7, true);
    cmd += SlotValues(false, kButton, 0, 0, true);
    cmd += SlotValues(false, kDisabledButton, 0, 0, false);
    // The last value tells the command how many came before it: 11 + 9 * 4 = 47. The number of
    // slots is worked out from it, so it must match the SlotValues calls above.
    return cmd + " " + std::to_string(11 + 9 * 4) + "\n";
}

// Encodes a flat picture through the engine's own Surface, so a single pixel is enough to
// recognise it after loading. A failure is only recorded, since a function that returns a value
// can't use ASSERT.
std::string Png(int32_t w, int32_t h, Colour c)
{
    Surface s;
    EXPECT_TRUE(s.Create(w, h, 24));
    s.FillRect(0, 0, w, h, c.r, c.g, c.b);
    std::vector<uint8_t> png;
    EXPECT_TRUE(s.SavePNGFile(png));
    return std::string(png.begin(), png.end());
}

// The 56 header bytes as a save file holds them, scrambled.
std::string Header(const char* title, const char* date)
{
    // Starts as zeros, so the copied texts end in a 0 byte although strlen leaves theirs out. The
    // title has bytes 4 to 36 and the date bytes 37 to 55. Lengths aren't checked here: a title of
    // more than 32 bytes would lose its terminator or run into the date.
    uint8_t h[kSaveHeaderBytes] = {};
    h[0] = 200;
    std::memcpy(h + 4, title, std::strlen(title));
    std::memcpy(h + 37, date, std::strlen(date));
    // Scrambles in place, so it has to come after every field is filled in.
    ScrambleSaveBlock(h, sizeof h);
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

// A save file as far as the slot screen reads it: the thumbnail and the header, then the
// rest of a block.
std::string SaveFile(const char* title, const char* date, Colour thumb = kThumbColour)
{
    // The order matters: the header is looked for directly behind the end of the picture, so its
    // offset depends on how long the PNG turned out.
    return Png(kThumbW, kThumbH, thumb) + Header(title, date) + std::string(64, '\x5A');
}

// A 16-bit mono WAV of ms milliseconds of a quiet ramp.
std::string Wav(uint32_t ms)
{
    WavSpec spec;
    // Two bytes per sample at 44100 samples a second: 2000 ms gives 88200 samples. The values
    // repeat from 0 to 255, a small part of the 16-bit range.
    for (uint32_t i = 0; i < 44100 * ms / 1000; ++i)
        PutLe16(spec.data, i & 0xFF);
    return MakeWav(spec);
}

// Bit 0 of the status is taken as the playing flag. A channel without a buffer counts as silent,
// so the test can ask before anything is loaded.
bool ChannelPlaying(int32_t channel)
{
    SoundBuffer* b = GetChannelBuffer(channel);
    return b && (b->GetStatus() & 1) != 0;
}

// Four sound channels, 1 and 2 at the level of cm:1.
const char kSoundSetup[] = "    cmd 45 4\n    set cm:1 50\n    cmd 65 1 1\n    cmd 65 2 1\n";

const char kDate[] = "01月02日 03時04分";
// The date text of a save slot whose file is missing or can't be read: the layout of kDate with
// dashes for the digits.
const char kNoDate[] = "--月--日 --時--分";

// Fixture for the tests that need a running engine. StartGame prepares the files and starts the
// script, StartSelecting goes on until the select waits, and the small helpers below read
// variables and pixels.
class SaveLoadScreenTest : public ::testing::Test {
protected:
    // Runs before the harness member is destroyed, so the global screen lets go of its slots while
    // the engine still exists.
    void TearDown() override { gSaveLoadClickableMap.Reset(); }

    // INIT builds the screen, shows the picture at once, marks gi:0 = 1, selects into gi:1 and
    // marks gi:0 = 2. The window is made before the first frame, as the window commands would.
    void StartGame(const ScreenSetup& setup, const std::string& after = "")
    {
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        H().Folder().Write("BG.PNG", Png(640, 480, kBackground));
        Surface strip;
        ASSERT_TRUE(strip.Create(60, 20, 24));
        // Cells lie side by side, 20 pixels each. The buttons give source x 0 and still show the
        // cell at 20 or 40, so the screen adds the offset for the state itself.
        const std::pair<int, Colour> cells[] = {{0, kDisabledCell}, {20, kNormalCell}, {40, kHoverCell}};
        for (const auto& [x, c] : cells)
            strip.FillRect(x, 0, 20, 20, c.r, c.g, c.b);
        std::vector<uint8_t> png;
        ASSERT_TRUE(strip.SavePNGFile(png));
        H().Folder().Write("STRIP.PNG", std::string(png.begin(), png.end()));
        // Order in the script: layer pictures first, then setup.before, so that sound channels or
        // a save made there exist when command 97 reads them. gi:1 starts at 77, which is neither
        // a slot index nor the -1 of a cancel, so a result can be told from no result. The after
        // text runs only once the select has ended.
        H().Build().Script("INIT.QRB", "    cmd 126\n    cmd 16 2\n" + layertest::WholeLayerScript(0, "BG") +
                                           "    cmd 18 1 \"STRIP\"\n" + setup.before + BuildCommand(setup) +
                                           "    cmd 26 -1 1\n    set gi:0 1\n    set gi:1 77\n    cmd 99 &gi:1 " +
                                           std::to_string(setup.cancelable) + "\n    set gi:0 2\n" + after + kPark);
        ASSERT_EQ(H().Start(), 0);
        CreateMessageFlows(1);
        MessageFlow* w = GetMessageFlow(0);
        ASSERT_NE(w, nullptr);
        w->windowRect = kWindowRect;
        w->textArea = kWindowRect;
        w->instant = 1;
        w->CreateSurfaces();
    }

    // Returns with command 97 finished and command 99 waiting, so gi:0 is 1 and the slots are
    // filled. Saves the screen should find must be written before this call, because they are read
    // while it is built.
    void StartSelecting(const ScreenSetup& setup = {})
    {
        StartGame(setup);
        ASSERT_TRUE(H().StepUntil([&] { return Selecting(); }));
    }

    // Pads numbers below 10 to two digits, which is the name SlotPath builds: 3 gives SAVE03.ZQV
    // and 12 gives SAVE12.ZQV.
    void WriteSave(int32_t n, const std::string& bytes)
    {
        H().Folder().Write("sav/SAVE" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".ZQV", bytes);
    }

    // Command 99 passes through other states too; only state 1 is the wait for the pointer, where
    // moves and clicks mean something to the screen.
    static bool Selecting()
    {
        const CommandContext& c = gEngineState.command;
        return c.command == 99 && c.state == 1;
    }
    int32_t GameInt(int32_t i) { return gQRBMachine->GameInts[i]; }

    // A corner of the slot that no text reaches.
    static Colour SlotCorner(const Rect& r) { return layertest::ScreenAt(r.x + r.w - 2, r.y + r.h - 2); }
    // Suits buttons, which carry no text. In a save slot the middle may be covered by a letter, so
    // those are checked with SlotCorner.
    static Colour Middle(const Rect& r) { return layertest::ScreenAt(r.x + r.w / 2, r.y + r.h / 2); }
    static Colour Preview() { return layertest::ScreenAt(kThumbX + kThumbW / 2, kThumbY + kThumbH / 2); }
    // Whether anything other than the background shows in the rectangle of the screen.
    static bool Drawn(const Rect& r, Colour plain = kBackground)
    {
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x)
                if (!(layertest::ScreenAt(x, y) == plain))
                    return true;
        return false;
    }

    EngineHarness& H() { return *harness; }
    // Held by pointer so that a test can swap in a fresh engine for each row of its table. The
    // global screen isn't part of it and needs its own Reset.
    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
};

// ---- slot texts, names and the tint ---------------------------------------------------------

TEST(SaveLoadScreenTextTest, SlotFileNamesAndTextsFollowTheSaveNumber)
{
    SaveLoadClickableMap screen;
    screen.directory = "sav\\";
    ASSERT_TRUE(screen.Resize(1));
    SaveSlot& s = screen.slots[0];
    s.title = "abc";
    s.date = kDate;
    // Number 100 shows that two digits are a minimum and not a limit. In mode 1 the date comes
    // first and a \x01 byte stands before the title; that literal is split because a, b and c are
    // hex digits and would otherwise be read as part of the escape.
    const struct {
        int32_t number;
        int32_t textMode;
        const char* path;
        std::string text;
    } rows[] = {
        {3, 0, "sav\\SAVE03.ZQV", std::string("No:03 abc ") + kDate},
        {3, 1, "sav\\SAVE03.ZQV", std::string("No:03 ") + kDate + "\x01" + "abc"},
        {7, 0, "sav\\SAVE07.ZQV", std::string("No:07 abc ") + kDate},
        {12, 0, "sav\\SAVE12.ZQV", std::string("No:12 abc ") + kDate},
        {100, 0, "sav\\SAVE100.ZQV", std::string("No:100 abc ") + kDate},
    };
    for (const auto& row : rows) {
        s.saveNumber = row.number;
        screen.textMode = row.textMode;
        EXPECT_STREQ(screen.SlotPath(0).c_str(), row.path) << row.number;
        EXPECT_EQ(std::string(screen.SlotText(0).c_str()), row.text) << row.number << " mode " << row.textMode;
    }
}

TEST(SaveLoadScreenTintTest, HoverTintsEveryPixelOfTheSlotOnTheSurfaceOnly)
{
    // Red gains 0x80 and stops at 0xFF (0x80 would give 0x100), green loses 0x40, and blue ends at
    // 0 in each row. The second and third rows sit on either side of the point where red has to be
    // capped.
    const struct {
        Colour in, out;
    } rows[] = {
        {{0x10, 0x90, 0x7F}, {0x90, 0x50, 0x00}},
        {{0x80, 0xFF, 0x40}, {0xFF, 0xBF, 0x00}},
        {{0x7F, 0x80, 0x00}, {0xFF, 0x40, 0x00}},
    };
    for (const auto& row : rows) {
        Surface s;
        ASSERT_TRUE(s.Create(8, 8, 24));
        s.FillRect(0, 0, 8, 8, row.in.r, row.in.g, row.in.b);
        SaveLoadClickableMap screen;
        ASSERT_TRUE(screen.Resize(1));
        // Reaches past the surface on two sides: only the part on it changes.
        screen.slots[0].x = 4;
        // The slot covers columns 4 to 103 and rows -3 to 1. On the 8 x 8 surface that leaves
        // columns 4 to 7 of rows 0 and 1, and the pixels checked below lie just inside and just
        // outside that part.
        screen.slots[0].y = -3;
        screen.slots[0].w = 100;
        screen.slots[0].h = 5;
        screen.DrawSlot(&s, 0, SaveLoadClickableMap::kHover, true);
        EXPECT_EQ(layertest::PixelOf(&s, 5, 1), row.out) << row.in;
        EXPECT_EQ(layertest::PixelOf(&s, 7, 0), row.out) << row.in;
        EXPECT_EQ(layertest::PixelOf(&s, 3, 1), row.in) << "left of the slot";
        EXPECT_EQ(layertest::PixelOf(&s, 5, 2), row.in) << "below the slot";
        // States other than hover leave the pixels.
        screen.DrawSlot(&s, 0, SaveLoadClickableMap::kNormal, true);
        EXPECT_EQ(layertest::PixelOf(&s, 5, 1), row.out);
    }
}

// ---- building the screen --------------------------------------------------------------------

TEST_F(SaveLoadScreenTest, ExistingSavesShowTheirHeaderAndMissingOnesTheEmptyDate)
{
    WriteSave(3, SaveFile("abc", kDate));
    // Slot 0 has a file and slot 1 has none, while the script passes enabled values that say the
    // opposite. That way the checks show which of the two the screen follows.
    StartSelecting();
    const SaveLoadClickableMap& screen = gSaveLoadClickableMap;
    ASSERT_EQ(screen.count, 4);
    const SaveSlot& saved = screen.slots[0];
    EXPECT_STREQ(saved.title.c_str(), "abc");
    EXPECT_STREQ(saved.date.c_str(), kDate);
    ASSERT_NE(saved.thumbnail, nullptr);
    EXPECT_EQ(saved.thumbnail->GetWidth(), kThumbW);
    EXPECT_EQ(saved.enabled, 1) << "the file decides, not the script's false";
    const SaveSlot& missing = screen.slots[1];
    EXPECT_TRUE(missing.title.IsEmpty());
    EXPECT_STREQ(missing.date.c_str(), kNoDate);
    EXPECT_EQ(missing.thumbnail, nullptr);
    EXPECT_EQ(missing.enabled, 0) << "the script's true counts only for buttons";
    EXPECT_EQ(screen.slots[2].saveNumber, -1);
    EXPECT_EQ(screen.slots[2].enabled, 1);
    EXPECT_EQ(screen.slots[3].enabled, 0);
    // A missing file is a normal empty slot and brings no message, unlike a file that exists but
    // can't be read.
    EXPECT_TRUE(H().Boxes().empty());

    // The full redraw: texts typed into both save slots, no thumbnail in mode 0, the buttons
    // in their cells; the window lent for it is given back as it was.
    EXPECT_TRUE(Drawn({kSlot0.x + kWindowRect.x, kSlot0.y + kWindowRect.y, 60, 20}));
    EXPECT_TRUE(Drawn({kSlot1.x + kWindowRect.x, kSlot1.y + kWindowRect.y, 60, 20}));
    EXPECT_EQ(SlotCorner(kSlot0), kBackground);
    EXPECT_EQ(Preview(), kBackground);
    EXPECT_EQ(Middle(kButton), kNormalCell);
    EXPECT_EQ(Middle(kDisabledButton), kDisabledCell);
    const MessageFlow* w = GetMessageFlow(0);
    // The screen types its texts through message window 0 by moving it onto each slot. Rectangles,
    // target and shown text must come back unchanged, or the game's next message would appear in a
    // slot.
    EXPECT_EQ(w->windowRect.x, kWindowRect.x);
    EXPECT_EQ(w->textArea.w, kWindowRect.w);
    EXPECT_EQ(w->target, gScreenSurface);
    EXPECT_TRUE(w->shown.IsEmpty());
}

TEST_F(SaveLoadScreenTest, EmptySlotsCanBeChosenOnlyWhenEnabled)
{
    ScreenSetup setup;
    setup.emptySlotsEnabled = true;
    StartSelecting(setup);
    // With the flag on, both missing saves are enabled although the script passes false for slot 0
    // and true for slot 1, so the per-slot value has no say here either.
    EXPECT_EQ(gSaveLoadClickableMap.slots[1].enabled, 1);
    EXPECT_EQ(gSaveLoadClickableMap.slots[0].enabled, 1);
    H().MoveTo(kSlot1.x + 5, kSlot1.y + 5);
    EXPECT_EQ(gSaveLoadClickableMap.hover, 1);
    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 2; }));
    // The result is the index of the slot, 1, and not its save number, 7.
    EXPECT_EQ(GameInt(1), 1);
}

TEST_F(SaveLoadScreenTest, BadSaveFilesShowAsEmptySlotsAndTheGameGoesOn)
{
    // A good save for slot 1, so each row also shows that the failure in slot 0 doesn't stop the
    // loop over the slots.
    const std::string whole = SaveFile("abc", kDate);
    const std::string png = Png(kThumbW, kThumbH, kThumbColour);
    const struct {
        const char* what;
        std::string bytes;
        const char* box;
    } rows[] = {
        {"no picture at the start", std::string(80, '\x11'), "error: ThumbnailLoadに失敗 in SetSaveInfoOne()"},
        {"picture cut short", png.substr(0, png.size() / 2), "error: ThumbnailLoadに失敗 in SetSaveInfoOne()"},
        {"no header behind the picture", png, "error: SaveHeader情報Loadに失敗 in SetSaveInfoOne()"},
        {"header cut short", png + Header("abc", kDate).substr(0, 55),
            "error: SaveHeader情報Loadに失敗 in SetSaveInfoOne()"},
        {"empty file", "", "error: ThumbnailLoadに失敗 in SetSaveInfoOne()"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs its own engine, because the boxes are counted and the script has already
        // run past command 97.
        harness = std::make_unique<EngineHarness>();
        gSaveLoadClickableMap.Reset();
        WriteSave(3, row.bytes);
        WriteSave(7, whole);
        StartSelecting();
        const SaveSlot& bad = gSaveLoadClickableMap.slots[0];
        // Matters most in the two header rows: there the picture loads without trouble, yet it
        // must be dropped so that the slot is wholly empty and not half filled.
        EXPECT_EQ(bad.thumbnail, nullptr);
        EXPECT_TRUE(bad.title.IsEmpty());
        EXPECT_STREQ(bad.date.c_str(), kNoDate);
        EXPECT_EQ(bad.enabled, 0);
        // The next slot is still read.
        EXPECT_STREQ(gSaveLoadClickableMap.slots[1].title.c_str(), "abc");
        EXPECT_EQ(gSaveLoadClickableMap.slots[1].enabled, 1);
        const std::vector<std::string> boxes = H().Boxes();
        // Exactly one box: the reading of slot 0 stops at its first error, and slot 1 adds none.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], row.box);
        EXPECT_TRUE(H().Running());
        H().MoveTo(kSlot0.x + 5, kSlot0.y + 5);
        EXPECT_EQ(gSaveLoadClickableMap.hover, -1);
    }
}

TEST_F(SaveLoadScreenTest, HeaderTextsStopAtTheirFields)
{
    // A title of 33 bytes and a date of 18 without their 0 bytes: each ends at its field.
    uint8_t h[kSaveHeaderBytes];
    // 37 + 19 = 56 bytes, so the whole header is filled without a single 0. The title starts at
    // byte 4 and gets 33 of the T bytes; the date stops after 18 of the 19 D bytes. Reading either
    // as a plain C string would run on past its field.
    std::memset(h, 'T', 37);
    std::memset(h + 37, 'D', 19);
    ScrambleSaveBlock(h, sizeof h);
    WriteSave(3, Png(kThumbW, kThumbH, kThumbColour) + std::string(reinterpret_cast<const char*>(h), sizeof h));
    StartSelecting();
    const SaveSlot& s = gSaveLoadClickableMap.slots[0];
    EXPECT_EQ(std::string(s.title.c_str()), std::string(33, 'T'));
    EXPECT_EQ(std::string(s.date.c_str()), std::string(18, 'D'));
    EXPECT_TRUE(H().Running());
}

TEST_F(SaveLoadScreenTest, CountsBelowOneSlotQuitAndSpareValuesStayOnTheStack)
{
    // 19 values: no whole slot.
    H().Build().Necemem("NECEMEM.QRD", kNecemem);
    // 19 - 11 = 8 values are left for slots, one short of the nine a slot takes, so the division
    // gives 0 slots and the engine quits with a message.
    H().Build().Script("INIT.QRB", "    cmd 97 0 false -1 \"\" -1 \"\" 1 0 0 0 0 1 2 3 4 5 6 7 8 19\n" +
                                       std::string(kPark));
    ASSERT_EQ(H().Start(), 0);
    EXPECT_GE(H().RunToEnd(200), 0);
    ASSERT_FALSE(H().Boxes().empty());
    EXPECT_EQ(H().Boxes()[0], "error: 選択肢０個のSaveLoadClickableMapは不正です");
    EXPECT_EQ(gSaveLoadClickableMap.count, 0);

    // 11 + 9 + 3: one slot, the three values pushed first left behind.
    for (int32_t spare : {0, 3, 8}) {
        // 8 is the largest remainder that still means one slot: (28 - 11) / 9 = 1 with 8 left
        // over. A ninth spare value would be taken as a second slot.
        harness = std::make_unique<EngineHarness>();
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        std::string pushes;
        for (int32_t i = 0; i < spare; ++i)
            pushes += " 9";
        H().Build().Script("INIT.QRB", "    cmd 97" + pushes + " 0 false -1 \"\" -1 \"\" 1 0 0 0 0" +
                                           SlotValues(false, kButton, 0, 0, true) + " " +
                                           std::to_string(20 + spare) + "\n    set gi:0 1\n" + kPark);
        ASSERT_EQ(H().Start(), 0);
        ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 1; })) << spare;
        EXPECT_EQ(gSaveLoadClickableMap.count, 1) << spare;
        // The spare values were pushed first and lie at the bottom of the stack. The right x shows
        // that the command counts its values from the top down.
        EXPECT_EQ(gSaveLoadClickableMap.slots[0].x, kButton.x) << spare;
        // Only the spare values: the command's Int 0 was popped after it.
        EXPECT_EQ(gQRBMachine->sp, spare - 1) << spare;
        EXPECT_TRUE(H().Boxes().empty()) << spare;
    }
}

// The count is correct, 11 + 9 = 20, so only the kind of the value can be what stops the engine.
TEST_F(SaveLoadScreenTest, AValueOfTheWrongKindQuits)
{
    H().Build().Necemem("NECEMEM.QRD", kNecemem);
    // The first slot's x is a text.
    H().Build().Script("INIT.QRB", "    cmd 97 0 false -1 \"\" -1 \"\" 1 0 0 0 0 false \"x\" 0 0 0 20 20 0 true 20\n" +
                                       std::string(kPark));
    ASSERT_EQ(H().Start(), 0);
    EXPECT_GE(H().RunToEnd(200), 0);
    ASSERT_FALSE(H().Boxes().empty());
    EXPECT_EQ(H().Boxes()[0], "error: 引数が不正です in ReadyToSaveLoadClickableMap()");
}

// ---- hover, choice and cancel ---------------------------------------------------------------

TEST_F(SaveLoadScreenTest, HoverTintsTheSlotAndPreviewsItsThumbnailUntilLeft)
{
    WriteSave(3, SaveFile("abc", kDate));
    StartSelecting();
    // Remembered so that the check below shows the hover reached the window and not only the
    // screen surface.
    const size_t presents = H().Platform().presents.size();
    H().MoveTo(kSlot0.x + 5, kSlot0.y + 5);
    EXPECT_EQ(gSaveLoadClickableMap.hover, 0);
    EXPECT_EQ(SlotCorner(kSlot0), kTinted);
    EXPECT_EQ(Preview(), kThumbColour);
    EXPECT_TRUE(Drawn({kSlot0.x + kWindowRect.x, kSlot0.y + kWindowRect.y, 60, 20}, kTinted)) << "text over the tint";
    ASSERT_GT(H().Platform().presents.size(), presents);
    const auto& p = H().Platform().presents.back();
    EXPECT_EQ(p.w, 640);
    EXPECT_EQ(p.h, 480);
    EXPECT_TRUE(layertest::WindowShowsScreen(H()));

    // The edges belong to the slot.
    H().MoveTo(kSlot0.x + kSlot0.w, kSlot0.y + kSlot0.h);
    // The point (220, 60) is one past the last pixel of the slot at 20, 20 with size 200 x 40. The
    // pointer test includes both far edges, while drawing stops before them.
    EXPECT_EQ(gSaveLoadClickableMap.hover, 0);

    H().MoveTo(300, 300);
    EXPECT_EQ(gSaveLoadClickableMap.hover, -1);
    // The hover look is taken off by putting the clean picture back and drawing the slot again.
    // Drawing the normal state alone would leave the tint, as the tint test shows.
    EXPECT_EQ(SlotCorner(kSlot0), kBackground);
    EXPECT_EQ(Preview(), kBackground);
    EXPECT_TRUE(Drawn({kSlot0.x + kWindowRect.x, kSlot0.y + kWindowRect.y, 60, 20})) << "text drawn again";
    EXPECT_TRUE(layertest::WindowShowsScreen(H()));

    // Missing saves are not enabled, so never hovered.
    H().MoveTo(kSlot1.x + 5, kSlot1.y + 5);
    EXPECT_EQ(gSaveLoadClickableMap.hover, -1);
    EXPECT_EQ(SlotCorner(kSlot1), kBackground);
}

TEST_F(SaveLoadScreenTest, ThumbnailModeOneShowsEverySavedThumbnailInItsSlot)
{
    WriteSave(3, SaveFile("abc", kDate));
    // In mode 1 the thumbnail position is counted from each slot's origin. The 400, 20 that
    // BuildCommand passes would land beside the 200 wide slot, so the test sets its own offset and
    // redraws.
    ScreenSetup setup;
    setup.thumbMode = 1;
    StartSelecting(setup);
    // At the slot's origin + (thumbX, thumbY); looked at on its last row, below the text.
    gSaveLoadClickableMap.thumbX = 150;
    gSaveLoadClickableMap.thumbY = 16;
    gSaveLoadClickableMap.Draw(gScreenSurface);
    // Gives 166 and 39. The thumbnail covers rows 16 to 39 of the slot, which is 40 high, so this
    // is the last row of both.
    const int32_t x = 150 + kThumbW / 2, y = 16 + kThumbH - 1;
    EXPECT_EQ(layertest::ScreenAt(kSlot0.x + x, kSlot0.y + y), kThumbColour);
    EXPECT_EQ(layertest::ScreenAt(kSlot1.x + x, kSlot1.y + y), kBackground) << "no save, no thumbnail";
    EXPECT_EQ(Preview(), kBackground) << "mode 1 has no preview area";
}

TEST_F(SaveLoadScreenTest, ButtonsUseTheirCellsAndDisabledOnesCannotBeChosen)
{
    StartSelecting();
    H().MoveTo(kDisabledButton.x + 5, kDisabledButton.y + 5);
    EXPECT_EQ(gSaveLoadClickableMap.hover, -1);
    // The click must be swallowed: gi:0 stays 1, so the script is still inside the select.
    H().Click(0);
    EXPECT_EQ(GameInt(0), 1);
    EXPECT_EQ(Middle(kDisabledButton), kDisabledCell);

    H().MoveTo(kButton.x + 5, kButton.y + 5);
    EXPECT_EQ(gSaveLoadClickableMap.hover, 2);
    EXPECT_EQ(Middle(kButton), kHoverCell);
    H().Click(0);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 2; }));
    EXPECT_EQ(GameInt(1), 2);
    EXPECT_EQ(gSaveLoadClickableMap.hover, -1);
    // The slots stay filled after a choice, so a script can rewrite some of them or select again
    // without building the screen anew. Only the hover is cleared.
    EXPECT_EQ(gSaveLoadClickableMap.count, 4) << "choosing does not remove the screen";
}

TEST_F(SaveLoadScreenTest, CancelOnlyWhenCancelable)
{
    // Escape and the right button must act alike, so both are tried with the select cancelable and
    // not.
    const struct {
        int32_t cancelable;
        bool esc;
    } rows[] = {{0, false}, {0, true}, {1, false}, {1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.cancelable) + (row.esc ? " esc" : " right button"));
        harness = std::make_unique<EngineHarness>();
        gSaveLoadClickableMap.Reset();
        ScreenSetup setup;
        setup.cancelable = row.cancelable;
        StartSelecting(setup);
        // Over a button, so a cancel beats the hover.
        H().MoveTo(kButton.x + 5, kButton.y + 5);
        if (row.esc)
            H().TapKey(DIK_ESCAPE);
        else
            H().Click(1);
        if (row.cancelable) {
            ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 2; }));
            // -1 can't be mixed up with a slot index or with the 77 set before the select.
            EXPECT_EQ(GameInt(1), -1);
        } else {
            // A few more frames, so that a cancel that takes effect later would be noticed too.
            for (int i = 0; i < 5; ++i)
                H().Frame(0);
            EXPECT_EQ(GameInt(0), 1);
            EXPECT_TRUE(Selecting());
            EXPECT_EQ(gEngineState.contextDepth, -1) << "no right-click process";
        }
    }
}

TEST_F(SaveLoadScreenTest, AFullRedrawKeepsTheHoverUntilThePointerLeaves)
{
    WriteSave(3, SaveFile("abc", kDate));
    StartSelecting();
    H().MoveTo(kSlot0.x + 5, kSlot0.y + 5);
    ASSERT_EQ(gSaveLoadClickableMap.hover, 0);
    // Draw puts slots in their normal state on top of what is there and doesn't clear it, so the
    // clean picture has to be copied back first to lose the tint.
    gScreenSurface->CopyFrom(*gCleanSurface);
    gSaveLoadClickableMap.Draw(gScreenSurface);
    EXPECT_EQ(SlotCorner(kSlot0), kBackground);
    H().MoveTo(kSlot0.x + 6, kSlot0.y + 6);
    EXPECT_EQ(gSaveLoadClickableMap.hover, 0);
    EXPECT_EQ(SlotCorner(kSlot0), kBackground) << "still the same slot: not drawn again";
}

TEST_F(SaveLoadScreenTest, HoverAndClickPlayTheirSoundsOnce)
{
    // Two seconds is long enough for a sound to be still playing when the test looks at its
    // channel a few frames after starting it.
    H().Folder().Write("HOVER.WAV", Wav(2000));
    H().Folder().Write("CLICK.WAV", Wav(2000));
    ScreenSetup setup;
    setup.before = kSoundSetup;
    setup.sounds = "1 \"HOVER\" 2 \"CLICK\"";
    StartSelecting(setup);
    EXPECT_TRUE(H().Boxes().empty());
    ASSERT_NE(GetChannelBuffer(1), nullptr);
    // The channel has a buffer but is silent: command 97 loads the sounds, and only the pointer
    // starts them.
    EXPECT_FALSE(ChannelPlaying(1));
    H().MoveTo(kButton.x + 5, kButton.y + 5);
    EXPECT_TRUE(ChannelPlaying(1));
    EXPECT_FALSE(ChannelPlaying(2));
    H().Click(0);
    EXPECT_TRUE(ChannelPlaying(2));
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 2; }));
    EXPECT_EQ(GameInt(1), 2);
}

TEST_F(SaveLoadScreenTest, AMissingSoundShowsItsMessageAndTheScreenIsStillBuilt)
{
    ScreenSetup setup;
    setup.before = kSoundSetup;
    setup.sounds = "1 \"NOSUCH\" 2 \"NOSUCH\"";
    StartSelecting(setup);
    const std::vector<std::string> boxes = H().Boxes();
    ASSERT_FALSE(boxes.empty());
    // Only the last box is compared, since loading a file may report errors of its own before the
    // screen adds this one.
    EXPECT_EQ(boxes.back(), "error: ファイルロードに失敗 in ReadyToSaveLoadClickableMap2()");
    EXPECT_EQ(gSaveLoadClickableMap.count, 4);
    H().MoveTo(kButton.x + 5, kButton.y + 5);
    EXPECT_EQ(Middle(kButton), kHoverCell);
    EXPECT_TRUE(H().Running());
}

TEST_F(SaveLoadScreenTest, ASaveWrittenByTheGameShowsItsTitleDateAndThumbnail)
{
    // The headless clock stands at 19 December, 10:30.
    ScreenSetup setup;
    // The script saves under number 3 before command 97 runs, so slot 0 finds the file on its
    // first read. This checks the game's writer against the screen's reader, where the other tests
    // use files put together by SaveFile.
    setup.before = "    cmd 94 " + std::to_string(kThumbW) + " " + std::to_string(kThumbH) +
                   "\n    cmd 93 \"abc\"\n    cmd 117 3\n";
    StartSelecting(setup);
    const SaveSlot& s = gSaveLoadClickableMap.slots[0];
    EXPECT_STREQ(s.title.c_str(), "abc");
    EXPECT_STREQ(s.date.c_str(), "12月19日 10時30分");
    ASSERT_NE(s.thumbnail, nullptr);
    EXPECT_EQ(s.thumbnail->GetWidth(), kThumbW);
    EXPECT_EQ(s.thumbnail->GetHeight(), kThumbH);
    EXPECT_EQ(s.enabled, 1);

    // Without a thumbnail size the file holds no picture: an empty slot, and the game goes on.
    harness = std::make_unique<EngineHarness>();
    gSaveLoadClickableMap.Reset();
    setup.before = "    cmd 94 0 0\n    cmd 93 \"abc\"\n    cmd 117 3\n";
    StartSelecting(setup);
    EXPECT_EQ(gSaveLoadClickableMap.slots[0].enabled, 0);
    EXPECT_EQ(gSaveLoadClickableMap.slots[0].thumbnail, nullptr);
    ASSERT_FALSE(H().Boxes().empty());
    EXPECT_EQ(H().Boxes().back(), "error: ThumbnailLoadに失敗 in SetSaveInfoOne()");
}

// ---- rewriting slots ------------------------------------------------------------------------

TEST_F(SaveLoadScreenTest, RewritingASlotReadsTheOtherFileAtOnce)
{
    WriteSave(3, SaveFile("abc", kDate));
    WriteSave(12, SaveFile("twelve", kDate));
    WriteSave(4, "broken");
    ScreenSetup setup;
    // The rewrites stand after the select in the script, so something has to end it. A cancel does
    // so without choosing a slot.
    setup.cancelable = 1;
    // After the select: slot 0 to save 12, slot 1 to save 4 (broken), slot 2 out of range.
    StartGame(setup, "    cmd 100 0 1 20 20 0 0 200 40 12 0\n    cmd 100 1 1 20 80 0 0 200 40 4 1\n"
                     "    cmd 100 99 0 0 0 0 0 1 1 0 1\n    set gi:0 3\n");
    // Command 100 takes a slot index and then the same nine values as SlotValues. The third call
    // aims at index 99, past the four slots, and the script must still get beyond it to set gi:0
    // to 3.
    ASSERT_TRUE(H().StepUntil([&] { return Selecting(); }));
    EXPECT_STREQ(gSaveLoadClickableMap.slots[0].title.c_str(), "abc");
    H().Click(1);
    ASSERT_TRUE(H().StepUntil([&] { return GameInt(0) == 3; }));
    const SaveSlot& s = gSaveLoadClickableMap.slots[0];
    EXPECT_EQ(s.saveNumber, 12);
    EXPECT_STREQ(s.title.c_str(), "twelve");
    // Read from the new file when the command runs: the script passes 0 for this slot and 1 for
    // the broken one, and both end up the other way round.
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(gSaveLoadClickableMap.slots[1].saveNumber, 4);
    EXPECT_EQ(gSaveLoadClickableMap.slots[1].enabled, 0);
    ASSERT_FALSE(H().Boxes().empty());
    EXPECT_EQ(H().Boxes().back(), "error: ThumbnailLoadに失敗 in SetSaveInfoOne()");
    EXPECT_TRUE(H().Running());
}

TEST_F(SaveLoadScreenTest, ClearedScreenAndVanishedWindowDrawNothingAndDoNotCrash)
{
    WriteSave(3, SaveFile("abc", kDate));
    StartSelecting();
    // Windows made anew: the screen looks its window up again, and with none types nothing.
    CreateMessageFlows(0);
    H().MoveTo(kSlot0.x + 5, kSlot0.y + 5);
    // Hover and tint don't depend on a window; only the text does. The point read below, (26, 26),
    // lies in the area where the text would start.
    EXPECT_EQ(gSaveLoadClickableMap.hover, 0);
    EXPECT_EQ(SlotCorner(kSlot0), kTinted);
    EXPECT_EQ(layertest::ScreenAt(kSlot0.x + kWindowRect.x + 2, kSlot0.y + kWindowRect.y + 4), kTinted);
    // Cleared while slot 0 is still hovered, so the next move would have to take the hover off a
    // slot that is gone. Draw and the move must both cope with an empty list.
    gSaveLoadClickableMap.Clear();
    gSaveLoadClickableMap.Draw(gScreenSurface);
    H().MoveTo(300, 300);
    EXPECT_TRUE(H().Running());
}

} // namespace
