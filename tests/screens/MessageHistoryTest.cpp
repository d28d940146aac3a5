#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "commands/HistoryCommands.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/Input.h"
#include "platform/KeyCodes.h"
#include "screens/ChoiceMenu.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/MessageHistory.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundManager.h"
#include "support/EngineHarness.h"
#include "window/MainWindow.h"

namespace {

// ---- the store on its own --------------------------------------------------------------------

std::string Page(int i)
{
    return "page " + std::to_string(i);
}

TEST(MsgBacklogStore, TheHundredAndFirstPagePushesOutTheOldest)
{
    MsgBacklog b;
    for (int i = 0; i < 101; ++i)
        b.AddEntry(i % 3, Page(i).c_str());
    EXPECT_EQ(b.count, 100);
    ASSERT_NE(b.oldest, nullptr);
    EXPECT_STREQ(b.oldest->text, "page 1");
    EXPECT_EQ(b.oldest->older, nullptr);
    EXPECT_STREQ(b.newest->text, "page 100");
    // The chain holds every page between, in order, both ways.
    for (int n = 0; n < 100; ++n) {
        const BacklogEntry* e = b.SeekBack(n);
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(std::string(e->text), Page(100 - n)) << n;
        EXPECT_EQ(e->window, (100 - n) % 3) << n;
        EXPECT_EQ(b.cursorPos, n + 1);
    }
    EXPECT_EQ(b.SeekBack(99), b.oldest);
    // No index a save or script gives reaches past the chain.
    for (int n : {100, 101, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(b.SeekBack(n), nullptr) << n;
}

TEST(MsgBacklogStore, ALonePageByteAddsNothingAndKeepsTheVoicesForTheNextPage)
{
    MsgBacklog b;
    const int32_t pos[2] = {30, 25};
    ASSERT_TRUE(b.AddVoice(pos, "V001"));
    b.AddEntry(0, "\x03");
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.pending.count, 1);
    b.AddEntry(1, "\x03" "A"); // more than the page byte is a page
    ASSERT_EQ(b.count, 1);
    EXPECT_EQ(b.newest->voices.count, 1);
    EXPECT_STREQ(b.newest->voices.names[0], "V001");
    EXPECT_EQ(b.newest->voices.positions[0][0], 30);
    EXPECT_EQ(b.newest->voices.positions[0][1], 25);
    EXPECT_EQ(b.pending.count, 0);
    EXPECT_EQ(b.pending.positions[0][0], -1);
    EXPECT_STREQ(b.pending.names[0], "");
}

TEST(MsgBacklogStore, ANinthVoiceOfAPageIsDropped)
{
    MsgBacklog b;
    for (int i = 0; i < 8; ++i) {
        const int32_t pos[2] = {i, 10 * i};
        EXPECT_TRUE(b.AddVoice(pos, std::string("V").append(std::to_string(i)).c_str()));
    }
    const int32_t pos[2] = {99, 99};
    EXPECT_FALSE(b.AddVoice(pos, "NINTH"));
    EXPECT_TRUE(b.AddVoice(pos, nullptr) == false);
    b.AddEntry(0, "A");
    ASSERT_EQ(b.newest->voices.count, 8);
    EXPECT_STREQ(b.newest->voices.names[7], "V7");
    EXPECT_EQ(b.newest->voices.positions[7][1], 70);
}

TEST(MsgBacklogStore, LongTextsAndNamesKeepTheirStartWithoutHalfACharacter)
{
    MsgBacklog b;
    // 600 full-width characters, 1200 bytes: 511 whole ones fit in 1023 bytes.
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "\x82\xA0";
    b.AddEntry(0, text.c_str());
    EXPECT_EQ(std::strlen(b.newest->text), 1022u);
    // One single byte first: the pairs then end at 1023.
    b.AddEntry(0, ("A" + text).c_str());
    EXPECT_EQ(std::strlen(b.newest->text), 1023u);
    const std::string name(200, 'N');
    const int32_t pos[2] = {0, 0};
    ASSERT_TRUE(b.AddVoice(pos, name.c_str()));
    ASSERT_TRUE(b.AddVoice(pos, nullptr));
    EXPECT_EQ(std::strlen(b.pending.names[0]), 63u);
    EXPECT_STREQ(b.pending.names[1], "");
}

TEST(MsgBacklogStore, ClearEmptiesThePagesAndKeepsTheViewSettings)
{
    MsgBacklog b;
    b.viewWindow = 1;
    b.backgroundLayer = 2;
    b.iconLayer = 3;
    b.iconW = 16;
    const int32_t pos[2] = {0, 0};
    b.AddEntry(0, "A");
    b.AddVoice(pos, "V");
    b.Clear();
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.newest, nullptr);
    EXPECT_EQ(b.oldest, nullptr);
    EXPECT_EQ(b.pending.count, 0);
    EXPECT_EQ(b.viewWindow, 1);
    EXPECT_EQ(b.backgroundLayer, 2);
    EXPECT_EQ(b.iconLayer, 3);
    EXPECT_EQ(b.iconW, 16);
    b.AddEntry(0, "B");
    EXPECT_EQ(b.oldest, b.newest);
}

TEST(MsgBacklogStore, RestoredRecordsAreMadeSafeWhateverTheFileHolds)
{
    MsgBacklog b;
    BacklogVoices bad;
    std::memset(&bad, 'X', sizeof bad); // names without an end, any count
    struct Row {
        int32_t count;
        int32_t expected;
    } rows[] = {{-5, 0}, {0, 0}, {3, 3}, {8, 8}, {9, 8}, {INT32_MAX, 8}};
    char text[2000];
    std::memset(text, 'T', sizeof text); // no end inside the record
    for (const Row& row : rows) {
        bad.count = row.count;
        b.RestoreEntry(0, text, 1024, bad);
        EXPECT_EQ(b.newest->voices.count, row.expected) << row.count;
        EXPECT_EQ(std::strlen(b.newest->voices.names[0]), 63u);
        EXPECT_EQ(std::strlen(b.newest->text), 1023u);
    }
}

TEST(HotspotListTest, HitsIncludeBothEdgesAndTheFirstNodeWins)
{
    HotspotList list;
    const int32_t a[4] = {10, 10, 16, 16};
    const int32_t b[4] = {20, 20, 16, 16};
    list.Append(a, "A");
    list.Append(b, nullptr);
    struct Row {
        int32_t x, y, hit;
    } rows[] = {{10, 10, 0}, {26, 26, 0}, {27, 26, 1}, {36, 36, 1}, {37, 36, -1}, {9, 10, -1}};
    for (const Row& r : rows)
        EXPECT_EQ(list.HitTest(r.x, r.y), r.hit) << r.x << "," << r.y;
    EXPECT_STREQ(list.At(1)->name, "");
    EXPECT_EQ(list.At(2), nullptr);
    EXPECT_EQ(list.At(-1), nullptr);
    list.hover = 1;
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.hover, -1);
    EXPECT_EQ(list.At(0), nullptr);
}

// ---- through the engine ----------------------------------------------------------------------

const char kNecemem[] = R"(
gameInts 16
gameStrings 4
commonInts 4
commonFlags 32
)";

const char kPark[] = R"(
    set gi:15 999
park:
    cmd 13
    cmd 14 1000000
    Jump park
)";

// A full-width block, which covers the middle of its cell, and a full-width space.
#define BLOCK "\\x81\\xA1"
#define SPACE "\\x81\\x40"

// Window 0 shows the messages in a text area two lines high (50 pixels: glyphs 24 high, shadow
// 1); window 1 is the view's, its text area 440 high, so eight pages of window 0 fit.
constexpr Rect kMsgWindow{0, 380, 640, 100};
constexpr Rect kMsgText{40, 390, 560, 50};
constexpr Rect kViewWindow{0, 0, 640, 480};
constexpr Rect kViewText{40, 20, 560, 440};
constexpr int32_t kPageH = 50;

// Layers of the main compositor: 0 the icon sheet (normal cell red, hover cell green, 16 x 16,
// through mask 0 that lets it all show), 1 a yellow mark at the top-left hidden in view, 2 the
// gray game picture, 3 the view's background, a dark rectangle over the view's text area.
constexpr int32_t kIconLayer = 0, kHiddenLayer = 1, kBaseLayer = 2, kBackgroundLayer = 3;
constexpr Rect kHiddenRect{0, 0, 30, 15};
constexpr Rect kBackgroundRect{10, 20, 620, 440};

// A script page: n full-width spaces then a block, so the block's x tells the page apart.
std::string Text(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += SPACE;
    return s + BLOCK;
}

// A WAV of 10 ms, 16-bit mono at 44100 Hz, silent.
std::string TinyWav()
{
    const uint32_t dataBytes = 882;
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    std::string wav = "RIFF";
    le(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2);
    le(wav, 1, 2);
    le(wav, 44100, 4);
    le(wav, 88200, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, dataBytes, 4);
    wav.append(dataBytes, '\0');
    return wav;
}

class MessageHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gWaitIcons.Reset();
        gChoiceMenu.Clear();
    }
    void TearDown() override
    {
        harness.reset();
        gWaitIcons.Reset();
        gChoiceMenu.Clear();
    }

    // INIT makes the input manager, sets the view up, runs body, then parks. The windows and
    // layers are made before the first frame.
    void StartGame(const std::string& body)
    {
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        H().Build().Script("INIT.QRB", "    cmd 126\n    cmd 80 1 3\n    cmd 81 0 0 0 16 16\n" + body + kPark);
        ASSERT_EQ(H().Start(), 0);
        CreateMessageFlows(3);
        SetUpWindow(0, kMsgWindow, kMsgText);
        SetUpWindow(1, kViewWindow, kViewText);
        // A window whose pages are taller than the view's text area.
        SetUpWindow(2, kViewWindow, Rect{40, 0, 560, 1000});
        MakeLayers();
    }
    void SetUpWindow(int32_t i, Rect windowRect, Rect textArea)
    {
        MessageFlow* w = GetMessageFlow(i);
        ASSERT_NE(w, nullptr);
        w->windowRect = windowRect;
        w->textArea = textArea;
        w->penX = textArea.x;
        w->penY = textArea.y;
        w->instant = 1;
        w->CreateSurfaces();
    }
    static void Fill(LayerSlot* slot, Rect r, uint8_t red, uint8_t green, uint8_t blue)
    {
        slot->surface->Create(r.w, r.h, 24);
        slot->surface->FillRect(0, 0, r.w, r.h, red, green, blue);
        slot->dstX = r.x;
        slot->dstY = r.y;
        slot->width = r.w;
        slot->height = r.h;
    }
    void MakeLayers()
    {
        Compositor& c = *gMainCompositor;
        c.AllocSlots(4, false);
        c.AllocSlots(1, true);
        LayerSlot* icon = c.GetLayer(kIconLayer);
        icon->surface->Create(32, 16, 24);
        icon->surface->FillRect(0, 0, 16, 16, 255, 0, 0);
        icon->surface->FillRect(16, 0, 16, 16, 0, 255, 0);
        icon->mask = 0;
        c.GetMask(0)->surface->Create(32, 16, 24);
        Fill(c.GetLayer(kHiddenLayer), kHiddenRect, 255, 255, 0);
        c.GetLayer(kHiddenLayer)->visible = 1;
        c.GetLayer(kHiddenLayer)->hideInView = 1;
        Fill(c.GetLayer(kBaseLayer), Rect{0, 0, 640, 480}, 0x30, 0x30, 0x30);
        c.GetLayer(kBaseLayer)->visible = 1;
        Fill(c.GetLayer(kBackgroundLayer), kBackgroundRect, 0, 0, 0x40);
        c.Compose();
        gCleanSurface->CopyFrom(*gBackSurface);
        gScreenSurface->CopyFrom(*gBackSurface);
    }

    MessageFlow& View() { return *GetMessageFlow(1); }
    const CommandContext& Context() { return gEngineState.command; }
    bool Viewing() { return Context().command == 82 && Context().state == 1; }
    int32_t Mark() { return gQRBMachine ? gQRBMachine->GameInts[15] : -1; }
    bool Parked() { return Mark() == 999 && Context().command == 14; }
    // Runs the script until it parks, clicking through every page wait.
    bool RunToPark()
    {
        for (int i = 0; i < 200 && !Parked(); ++i) {
            if (Context().command == 44 && Context().state == 2)
                H().Click();
            else if (!H().Frame(0))
                return false;
        }
        return Parked();
    }

    uint32_t ScreenPixel(int32_t x, int32_t y)
    {
        const uint8_t* p = gScreenSurface->Pixel(x, y);
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    bool IsText(int32_t x, int32_t y)
    {
        const uint8_t* p = gScreenSurface->Pixel(x, y);
        return p[0] >= 0xF0 && p[1] >= 0xF0 && p[2] >= 0xF0;
    }
    // The block of a page typed with n spaces before it, its cell's top at y.
    bool BlockAt(int n, int32_t y) { return IsText(kViewText.x + 25 * n + 12, y + 12); }
    // The top of the view's k-th page from the bottom.
    static int32_t PageTop(int k) { return kViewText.y + kViewText.h - kPageH * (k + 1); }

    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
    EngineHarness& H() { return *harness; }
};

// n messages in window 0, message i with Text(i) and the message number i.
std::string Messages(int n, int first = 0)
{
    std::string s;
    for (int i = first; i < first + n; ++i)
        s += "    cmd 44 0 \"" + Text(i) + "\\{page}\" 2 " + std::to_string(i) + "\n";
    return s;
}

TEST_F(MessageHistoryTest, PagesOfTheMessageCommandAreRecordedUnlessTheWindowKeepsThemOut)
{
    StartGame("    cmd 44 0 \"A\\{page}B\\{page}\" 2 0\n    cmd 42 0 0\n    cmd 44 0 \"C\\{page}\" 2 1\n");
    ASSERT_TRUE(RunToPark());
    ASSERT_EQ(gBacklog->count, 2);
    EXPECT_STREQ(gBacklog->SeekBack(1)->text, "A\x03");
    EXPECT_STREQ(gBacklog->SeekBack(0)->text, "B\x03");
    EXPECT_EQ(gBacklog->newest->window, 0);
}

TEST_F(MessageHistoryTest, AVoicedMessageRecordsItsVoiceWhereItBeganOnThePage)
{
    // The second message begins on the second line of the page.
    StartGame("    cmd 44 0 \"V001\" \"A\\{br}\" 3 0\n    cmd 44 0 \"V002\" \"B\\{page}\" 3 1\n");
    ASSERT_TRUE(RunToPark());
    ASSERT_EQ(gBacklog->count, 1);
    const BacklogVoices& v = gBacklog->newest->voices;
    ASSERT_EQ(v.count, 2);
    EXPECT_STREQ(v.names[0], "V001");
    EXPECT_STREQ(v.names[1], "V002");
    EXPECT_EQ(v.positions[0][0], kMsgText.x);
    EXPECT_EQ(v.positions[0][1], 0);
    EXPECT_EQ(v.positions[1][0], kMsgText.x);
    EXPECT_EQ(v.positions[1][1], 25);
}

TEST_F(MessageHistoryTest, AChoiceRecordsItsQuestionAndItsChoices)
{
    StartGame("    cmd 44 0 \"Q\" 2 0\n    cmd 79 0 &gi:1 \"X\" \"Y\" 4\n");
    ASSERT_TRUE(H().StepUntil([&] { return Context().command == 79 && Context().state == 1; }));
    const ChoiceItem* item = gChoiceMenu.GetItem(1);
    ASSERT_NE(item, nullptr);
    H().MoveTo(item->x + 2, item->y + 2);
    H().Click();
    ASSERT_TRUE(H().StepUntil([&] { return Parked(); }));
    EXPECT_EQ(gQRBMachine->GameInts[1], 1);
    ASSERT_EQ(gBacklog->count, 1);
    EXPECT_STREQ(gBacklog->newest->text, "QX\x01Y\x01");
}

TEST_F(MessageHistoryTest, AnEmptyHistoryViewEndsInTheSameFrameWithoutDrawing)
{
    StartGame("    cmd 82\n");
    ASSERT_TRUE(H().StepUntil([&] { return Parked(); }));
    const size_t presents = H().Platform().presents.size();
    // The handler on its own: done at once, one result, the next instruction.
    gEngineState.command.state = 0;
    const int32_t pc = gQRBMachine->pc;
    const int32_t sp = gQRBMachine->sp;
    EXPECT_EQ(ShowBacklog(), 1);
    EXPECT_EQ(gQRBMachine->pc, pc + 1);
    EXPECT_EQ(gQRBMachine->sp, sp + 1);
    gQRBMachine->sp = sp;
    EXPECT_EQ(H().Platform().presents.size(), presents);
    EXPECT_EQ(ScreenPixel(5, 5), 0xFFFF00u);
}

TEST_F(MessageHistoryTest, TheViewStacksThePagesFromTheBottomOverThePictureWithoutHiddenLayers)
{
    StartGame(Messages(3) + "    cmd 82\n    set gi:0 1\n");
    ASSERT_TRUE(H().StepUntil([&] { return Viewing(); }));
    ASSERT_EQ(gBacklog->count, 3);
    // Newest at the bottom, each page as high as its own window's text area.
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(BlockAt(2 - k, PageTop(k))) << k;
        for (int other = 0; other < 3; ++other) {
            if (other != 2 - k) {
                EXPECT_FALSE(BlockAt(other, PageTop(k))) << k << " " << other;
            }
        }
    }
    EXPECT_FALSE(BlockAt(0, PageTop(3)));
    // The background layer is under the pages, the hidden layer is left out, the base shows.
    EXPECT_EQ(ScreenPixel(kViewText.x + 400, PageTop(6)), 0x000040u);
    EXPECT_EQ(ScreenPixel(5, 5), 0x303030u);
    EXPECT_EQ(gBacklogLastShown, 3);
    // All three fit: neither way scrolls.
    H().Wheel(1);
    EXPECT_EQ(gBacklogScroll, 0);
    H().Wheel(-1);
    EXPECT_EQ(gBacklogScroll, 0);
    EXPECT_TRUE(BlockAt(2, PageTop(0)));

    // Escape ends it: the game picture is back, the view window empty.
    H().TapKey(DIK_ESCAPE);
    ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->GameInts[0] == 1; }));
    EXPECT_EQ(ScreenPixel(5, 5), 0xFFFF00u);
    EXPECT_FALSE(BlockAt(2, PageTop(0)));
    EXPECT_TRUE(View().shown.IsEmpty());
    EXPECT_EQ(View().penY, kViewText.y);
    // Hover highlights after the view restore the game's picture.
    EXPECT_EQ(gCleanSurface->Pixel(5, 5)[0], 0x00);
    EXPECT_EQ(gCleanSurface->Pixel(5, 5)[2], 0xFF);
}

TEST_F(MessageHistoryTest, TheWheelScrollsToOlderPagesAndBackAndStopsAtTheEnds)
{
    StartGame(Messages(10) + "    cmd 82\n    set gi:0 1\n");
    ASSERT_TRUE(H().StepUntil([&] { return Viewing(); }));
    ASSERT_EQ(gBacklog->count, 10);
    // Eight of ten fit: pages 9 (bottom) to 2.
    EXPECT_TRUE(BlockAt(9, PageTop(0)));
    EXPECT_TRUE(BlockAt(2, PageTop(7)));
    EXPECT_EQ(gBacklogLastShown, 7);
    H().Wheel(1);
    EXPECT_EQ(gBacklogScroll, 1);
    EXPECT_TRUE(BlockAt(8, PageTop(0)));
    EXPECT_TRUE(BlockAt(1, PageTop(7)));
    H().Wheel(1);
    EXPECT_EQ(gBacklogScroll, 2);
    EXPECT_TRUE(BlockAt(0, PageTop(7)));
    EXPECT_EQ(gBacklogLastShown, 10);
    H().Wheel(1); // the oldest is on the page
    EXPECT_EQ(gBacklogScroll, 2);
    H().Wheel(-1);
    EXPECT_EQ(gBacklogScroll, 1);
    EXPECT_TRUE(BlockAt(8, PageTop(0)));
    H().Wheel(-1);
    H().Wheel(-1);
    EXPECT_EQ(gBacklogScroll, 0);
    EXPECT_TRUE(BlockAt(9, PageTop(0)));
    // The right button ends the view too.
    H().Platform().mouseButtons[1] = 0x80;
    H().Frame(0);
    H().Platform().mouseButtons[1] = 0;
    ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->GameInts[0] == 1; }));
}

TEST_F(MessageHistoryTest, ScrollingNeverPassesTheOldestPage)
{
    // The oldest page is taller than the view's text area: it never fits, so the page drawing
    // alone would let the scroll walk on past it. 83 and 84 work outside the view as well.
    StartGame("    cmd 44 2 \"" + Text(0) + "\\{page}\" 2 0\n    cmd 44 0 \"" + Text(1) + "\\{page}\" 2 1\n"
              "    cmd 83\n    cmd 83\n    cmd 83\n    set gi:0 1\n    cmd 84\n    cmd 84\n");
    ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->GameInts[0] == 1; }));
    ASSERT_EQ(gBacklog->count, 2);
    EXPECT_EQ(gBacklogScroll, 1);
    ASSERT_TRUE(H().StepUntil([&] { return Parked(); }));
    EXPECT_EQ(gBacklogScroll, 0);
    // The newest at the bottom, and the oldest, which does not fit, nowhere.
    EXPECT_TRUE(BlockAt(1, PageTop(0)));
    EXPECT_FALSE(BlockAt(0, PageTop(1)));
    EXPECT_EQ(gBacklogLastShown, 0);
}

TEST_F(MessageHistoryTest, IconsStandLeftOfTheTextOnTheLineTheirMessageBeganAndReplayOnlyOnARelease)
{
    H().Folder().Write("V001.WAV", TinyWav());
    H().Folder().Write("V002.WAV", TinyWav());
    H().Folder().Write("V003.WAV", TinyWav());
    // Channels 0 and 1; the view replays on channel 1, its volume in common int 3.
    StartGame(R"(
    cmd 45 2
    cmd 65 1 3
    cmd 52 0 0
    cmd 52 1 1
    cmd 44 0 "V001" "A\{br}" 3 0
    cmd 44 0 "V002" "B" 3 1
    cmd 44 0 "V003" "C\{page}" 3 2
    cmd 82
    set gi:0 1
)");
    ASSERT_TRUE(H().StepUntil([&] { return Viewing(); }));
    ASSERT_EQ(gBacklog->count, 1);
    const HotspotList& spots = gBacklog->hotspots;
    ASSERT_EQ(spots.count, 3);
    const int32_t top = PageTop(0);
    // (24 - 16) / 2 below the line's top; B and C began on the second line.
    const int32_t ys[3] = {top + 4, top + 25 + 4, top + 25 + 4};
    const char* names[3] = {"V001", "V002", "V003"};
    HotspotNode* n = spots.head;
    for (int j = 0; j < 3; ++j, n = n->next) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->x, kViewText.x - 16) << j;
        EXPECT_EQ(n->y, ys[j]) << j;
        EXPECT_EQ(n->w, 16);
        EXPECT_EQ(n->h, 16);
        EXPECT_STREQ(n->name, names[j]);
    }
    EXPECT_EQ(ScreenPixel(kViewText.x - 8, ys[0] + 8), 0xFF0000u);

    SoundBuffer* channel = gSoundManager->GetChannel(1);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->buffer, nullptr);
    // Entering an icon shows its hover cell and plays nothing.
    H().MoveTo(kViewText.x - 8, ys[0] + 8);
    H().Frame(0);
    EXPECT_EQ(ScreenPixel(kViewText.x - 8, ys[0] + 8), 0x00FF00u);
    EXPECT_EQ(channel->buffer, nullptr);
    // Leaving it draws the normal cell again over the background.
    H().MoveTo(300, 100);
    H().Frame(0);
    EXPECT_EQ(ScreenPixel(kViewText.x - 8, ys[0] + 8), 0xFF0000u);
    EXPECT_EQ(channel->buffer, nullptr);
    // A release over the first icon plays its voice once on the view window's channel.
    H().MoveTo(kViewText.x - 8, ys[0] + 8);
    H().Click();
    ASSERT_NE(channel->buffer, nullptr);
    EXPECT_NE(channel->GetStatus() & platform::DSBSTATUS_PLAYING, 0u);
    // The end of the view stops and releases that channel.
    H().TapKey(DIK_ESCAPE);
    ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->GameInts[0] == 1; }));
    EXPECT_EQ(channel->buffer, nullptr);
}

TEST_F(MessageHistoryTest, WithAChoiceShownOneEntryIsNoHistory)
{
    // System button 0 calls HIST, which shows the history over the menu.
    H().Build().Script("HIST.QRB", "    cmd 82\n    set gi:2 1\n    Return\n");
    StartGame(R"(
    cmd 54 1
    cmd 55 0
    cmd 58 0 600 0 0 0 16 16 "HIST"
    cmd 57 0 1
    cmd 56 0 1
    cmd 44 0 "P\{page}" 2 0
    cmd 44 0 "Q" 2 1
    cmd 79 0 &gi:1 "X" "Y" 4
)");
    ASSERT_TRUE(H().StepUntil([&] { return Context().command == 79 && Context().state == 1; }));
    ASSERT_EQ(gBacklog->count, 1);
    H().MoveTo(605, 5);
    bool viewed = false;
    H().Platform().mouseButtons[0] = 0x80;
    H().Frame(0);
    H().Platform().mouseButtons[0] = 0;
    for (int i = 0; i < 20 && gQRBMachine->GameInts[2] != 1; ++i) {
        H().Frame(0);
        viewed = viewed || Viewing();
    }
    EXPECT_EQ(gQRBMachine->GameInts[2], 1);
    EXPECT_FALSE(viewed);
    // Back in the menu, which is still shown.
    ASSERT_TRUE(H().StepUntil([&] { return Context().command == 79 && Context().state == 1; }));
}

} // namespace

namespace {

TEST_F(MessageHistoryTest, AButtonScriptScrollsTheViewItInterruptedWhichThenGoesOn)
{
    H().Build().Script("OLDER.QRB", "    cmd 83\n    set gi:2 1\n    Return\n");
    StartGame(R"(
    cmd 54 1
    cmd 55 0
    cmd 58 0 600 0 0 0 16 16 "OLDER"
)" + std::string("    cmd 57 0 1\n    cmd 56 0 1\n") + Messages(10) + "    cmd 82\n    set gi:0 1\n");
    ASSERT_TRUE(H().StepUntil([&] { return Viewing(); }));
    H().MoveTo(605, 5);
    H().Click();
    ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->GameInts[2] == 1; }));
    ASSERT_TRUE(H().StepUntil([&] { return Viewing(); }));
    EXPECT_EQ(gBacklogScroll, 1);
    EXPECT_TRUE(BlockAt(8, PageTop(0)));
    EXPECT_EQ(gEngineState.contextDepth, -1);
    H().TapKey(DIK_ESCAPE);
    ASSERT_TRUE(H().StepUntil([&] { return gQRBMachine->GameInts[0] == 1; }));
}

} // namespace
