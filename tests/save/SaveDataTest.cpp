/*
 * These tests put the engine's global objects into known states, turn them into save blocks and
 * read the blocks back. PrepareSaveData takes the save point, MakeSaveData combines it with the
 * engine's current state into a header, a body and extras, and EncodeSaveBlock turns those into
 * bytes. Loading goes the other way: DecodeSaveBlock, CheckSaveBlockFits, then ApplySaveData.
 * Scenes are numbered by a seed, so an expected value can be worked out from the seed and an
 * index. The engine state is global and shared between tests, so the fixtures reset the parts that
 * would otherwise leak from one test into the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "save/SaveBlock.h"
#include "save/SaveData.h"
#include "screens/ChoiceMenu.h"
#include "screens/ClickableMap.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/MessageHistory.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "sound/SoundChannels.h"
#include "sound/SoundManager.h"
#include "support/EngineHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The three parts of a save as one value. Counts and fixed fields sit in the body, while the
// arrays those counts describe sit in the extras, so a test that edits one part has to keep the
// other in mind.
struct Block {
    SaveHeader header;
    SaveBody body;
    SaveExtras extras;

    // A failed encode is recorded with EXPECT, because ASSERT needs a function returning void. The
    // caller then goes on with whatever bytes were produced.
    Bytes Encode() const
    {
        Bytes out;
        EXPECT_TRUE(EncodeSaveBlock(header, body, extras, out));
        return out;
    }
};

// The first differing byte, for a readable failure.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected)
{
    // The sizes are compared first, so the loop can index both arrays with the same i. Bytes are
    // widened to int in the message because a uint8_t would be streamed as a character.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure() << "byte " << i << " is " << int{actual[i]} << ", expected "
                                                 << int{expected[i]};
    return ::testing::AssertionSuccess();
}

// A save point, then a block of the engine as it stands.
Bytes SaveNow(Block& block)
{
    // The order matters: MakeSaveData takes the interpreter and the buttons from the snapshot that
    // PrepareSaveData leaves. Without this call the block would hold the previous save point, or
    // an empty one.
    PrepareSaveData();
    MakeSaveData(&block.header, &block.body, &block.extras);
    return block.Encode();
}

// For tests that need only the bytes and not the separate parts.
Bytes SaveNow()
{
    Block block;
    return SaveNow(block);
}

// Reads a block the way a load does: decoded, checked against the game, then applied.
::testing::AssertionResult Load(const Bytes& bytes)
{
    Block block;
    // Each refusal returns before ApplySaveData, so a block that fails either check leaves the
    // engine as it was. The number in the message is the SaveBlockCheck value.
    const SaveBlockCheck read = DecodeSaveBlock(bytes.data(), bytes.size(), block.header, block.body, block.extras);
    if (read != SaveBlockCheck::Ok)
        return ::testing::AssertionFailure() << "refused on reading: " << static_cast<int>(read);
    const SaveBlockCheck fits = CheckSaveBlockFits(block.body, block.extras);
    if (fits != SaveBlockCheck::Ok)
        return ::testing::AssertionFailure() << "refused for this game: " << static_cast<int>(fits);
    // A load finds the saved script by its name first, which names the interpreter's script.
    gQRBMachine->scriptName.Clear();
    gQRBMachine->scriptName.Assign(block.body.scriptName);
    ApplySaveData(&block.header, &block.body, &block.extras);
    return ::testing::AssertionSuccess();
}

// Fills a fixed text field. The whole field is zeroed first, so no bytes of a longer earlier text
// remain behind the new one. The length is not checked: the text must be shorter than N, which
// also leaves a zero at its end.
template <size_t N>
void SetText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::strlen(text));
}

// Joins a stem and a number, so Name("PIC", 23) gives "PIC23".
std::string Name(const char* stem, int seed)
{
    return std::string(stem) + std::to_string(seed);
}

// Fills one layer or mask slot with values derived from seed and index. Seed 2 and index 3 give
// dstX 23, dstY 43 and the name "PIC23". With named false the name stays empty, which covers a
// slot that has no picture.
void FillSlot(LayerSlot* slot, int seed, int index, bool named)
{
    // ASSERT leaves only this helper. BuildScene carries on with the next slot, but the test is
    // already marked as failed.
    ASSERT_NE(slot, nullptr);
    slot->mask = index == 0 ? 0 : -1;
    slot->dstX = seed * 10 + index;
    slot->dstY = seed * 20 + index;
    slot->srcX = seed;
    slot->srcY = index;
    slot->width = 100 + seed;
    slot->height = 50 + index;
    slot->name.Clear();
    if (named)
        slot->name.Assign(Name("PIC", seed * 10 + index).c_str());
    slot->mode = seed % 2 ? -1 : 1;
    slot->level = 128 + seed;
    slot->visible = static_cast<uint8_t>(index % 2);
    slot->hideInView = static_cast<uint8_t>(seed % 2);
}

// Puts every part of the engine that a save carries in a state told apart by seed.
void BuildScene(int seed)
{
    // Flags take seed % 2, so scenes 1 and 2 hold opposite values and a flag that a load forgets
    // to set shows up when one scene is loaded over the other.
    EngineState& e = gEngineState;
    SetWindowTitleText(Name("Title", seed).c_str());
    SetText(e.subtitle, Name("Sub", seed).c_str());
    e.spare = seed;
    e.transitionPending = static_cast<uint8_t>(seed % 2);
    e.runDuringTransition = static_cast<uint8_t>(seed % 2);
    e.skipMode = static_cast<uint8_t>(seed % 2);
    e.rclickEnabled = static_cast<uint8_t>(seed % 2);
    // A save from a button's script: 95 runs, the page wait it interrupted is entry 0.
    e.command = CommandContext{95, 0, {}, 0};
    e.command.scratch[3] = seed;
    // The depth is the index of the top stack entry: 0 means one interrupted command is waiting,
    // -1 means none.
    e.contextDepth = 0;
    e.contextStack[0] = CommandContext{44, 2, {}, 1};
    e.contextStack[0].scratch[2] = seed;
    // Entry 5 lies above the current depth. Filling it shows that the whole stack is carried by a
    // save, not just the entries in use.
    e.contextStack[5].scratch[9] = seed * 3;

    Compositor& c = *gMainCompositor;
    c.Release();
    c.AttachSurfaces(gScreenSurface, gBackSurface, gWorkSurface);
    // The flag selects masks instead of layers. Seed 1 gives three layers and two masks, seed 2
    // gives four and three, so loading one scene over the other has to change the array sizes as
    // well.
    c.AllocSlots(2 + seed, false);
    c.AllocSlots(1 + seed, true);
    for (int i = 0; i < c.layerCount; ++i) {
        FillSlot(c.GetLayer(i), seed, i, true);
        // The seed offsets 5, 7 and 9 keep the four slot arrays apart: for scene 2 they use 2, 7,
        // 9 and 11, so a slot restored into the wrong array carries the wrong name. Previous layer
        // 1 is left without a name on purpose.
        FillSlot(c.GetPrevLayer(i), seed + 5, i, i != 1);
    }
    for (int i = 0; i < c.maskCount; ++i) {
        FillSlot(c.GetMask(i), seed + 7, i, true);
        FillSlot(c.GetPrevMask(i), seed + 9, i, true);
    }
    c.brightMode = seed % 2;
    c.brightLevel = -seed;
    c.prevBrightMode = 1 - seed % 2;
    c.prevBrightLevel = seed * 2;
    c.timer.SetInterval(30 + seed);

    QRBMachine& m = *gQRBMachine;
    m.scriptName.Clear();
    m.scriptName.Assign(Name("SCRIPT", seed).c_str());
    // The full stack is filled, including the part above sp, because LoadSetsTheLiveObjects looks
    // at entry 767 while sp is only 5.
    for (int i = 0; i < QRBMachine::kStackSize; ++i)
        m.stack[i] = StackValue{static_cast<uint32_t>(i % 10), i * seed};
    m.sp = 3 + seed;
    // Every frame gets a name, also those above fp. None is marked as coming from an interruption,
    // so the waiting stack entry counts as the command to resume.
    for (int i = 0; i < QRBMachine::kFrameCount; ++i) {
        std::memset(m.frames[i].scriptName, 0, sizeof m.frames[i].scriptName);
        std::memcpy(m.frames[i].scriptName, Name("F", seed + i).c_str(), Name("F", seed + i).size());
        m.frames[i].returnPc = i + seed;
        m.frames[i].fromInterrupt = 0;
    }
    m.fp = seed;
    m.pc = 40 + seed;
    for (int i = 0; i < m.counts.gameIntCount; ++i)
        m.GameInts[i] = i * 100 + seed;
    for (int i = 0; i < m.counts.gameFlagCount; ++i)
        m.GameFlags[i] = static_cast<uint8_t>((i + seed) % 2);
    for (int i = 0; i < m.counts.gameStringCount; ++i) {
        const std::string s = Name("str", seed + i);
        // String 1 is left empty, so a string of length 0 passes through the save too. For the
        // others the length includes the closing zero: "str2" is stored with length 5.
        if (i == 1)
            m.GameStrings[i].Clear();
        else
            m.SetGameString(i, static_cast<int32_t>(s.size() + 1), s.c_str());
    }
    m.title.Clear();
    m.title.Assign(Name("Save title ", seed).c_str());

    SystemButtons& sb = *gSystemButtons;
    sb.Resize(1 + seed);
    sb.layer = seed;
    sb.spaceKeyButton = seed - 1;
    sb.wheelButton = seed;
    for (int i = 0; i < sb.count; ++i) {
        SystemButton& b = *sb.Get(i);
        b.x = seed + i;
        b.y = 2 * seed + i;
        b.srcX = 3 * seed;
        b.srcY = 4 * seed;
        b.w = 20 + seed;
        b.h = 21 + seed;
        b.hitX = b.x;
        b.hitY = b.y;
        b.hitW = b.w;
        b.hitH = b.h;
        b.enabled = static_cast<uint8_t>(seed % 2);
        b.visible = 1;
        b.script.Assign(Name("BTN", seed + i).c_str());
        // Channels start at 1 because a button's sound file is restored only when its channel is
        // above 0. With channel 0 the file names below would be lost on load.
        b.hoverChannel = i + 1;
        b.clickChannel = i + 2;
        b.hoverFile.Assign(Name("HOVER", seed).c_str());
        b.clickFile.Assign(Name("CLICK", seed).c_str());
    }

    // Creates one flow more than the seed. Each gets its own values through i: in scene 2, flow 2
    // has the interval 20 + 2 + 2 = 24 and the text "text of the page 4".
    CreateMessageFlows(1 + seed);
    for (int i = 0; i < gEngineState.messageFlowCount; ++i) {
        MessageFlow& w = *GetMessageFlow(i);
        w.SetInterval(20 + seed + i);
        // The last two numbers are width and height. After a load the flow's mask has this size,
        // 600 by 172 for seed 2.
        w.windowRect = Rect{seed, 300 + i, 600, 170 + seed};
        w.textArea = Rect{seed + 10, 310 + i, 580, 150};
        w.SetText(Name("text of the page ", seed + i).c_str());
        w.pos = 3 + i;
        w.penX = seed + 40;
        w.penY = seed + 50;
        w.lineSpacing = seed;
        w.charSpacing = -seed;
        w.shown.Clear();
        w.shown.Assign(Name("shown ", seed * 7 + i).c_str());
        w.voiceName.Clear();
        w.voiceName.Assign(Name("V", seed).c_str());
        w.voiceChannel = seed;
        w.shadowDx = seed;
        w.shadowDy = -seed;
        w.halfWidth = static_cast<uint8_t>(seed % 2);
        w.shadowOn = static_cast<uint8_t>(seed % 2);
        w.bracketIndent = static_cast<uint8_t>(seed % 2);
        w.bracketDepth = seed;
        w.kinsoku = static_cast<uint8_t>(seed % 2);
        w.toBacklog = static_cast<uint8_t>(1 - seed % 2);
        w.instant = static_cast<uint8_t>(seed % 2);
        w.textRGB[0] = static_cast<uint8_t>(seed);
        w.textRGB[2] = 200;
        w.shadowRGB[1] = static_cast<uint8_t>(seed * 3);
        w.glyph.font.lfHeight = -20 - seed;
        w.glyph.font.lfWeight = 400 + 100 * seed;
        std::memset(w.glyph.font.lfFaceName, 0, sizeof w.glyph.font.lfFaceName);
        std::memcpy(w.glyph.font.lfFaceName, "Face", 4);
        w.glyph.font.lfFaceName[4] = static_cast<char>('0' + seed);
        // Format 6 stands for the saved anti-aliasing byte being on and 1 for it being off, so odd
        // seeds save it as on.
        w.glyph.format = seed % 2 ? 6 : 1;
        w.glyph.bottomAlign = static_cast<uint8_t>(seed % 2);
        w.glyph.font.lfItalic = static_cast<uint8_t>(seed % 2);
        // Underline runs opposite to italic and strikeout, so a mix-up between these bytes would
        // be noticed.
        w.glyph.font.lfUnderline = static_cast<uint8_t>(1 - seed % 2);
        w.glyph.font.lfStrikeOut = static_cast<uint8_t>(seed % 2);
    }

    gChoiceMenu.Clear();
    gChoiceMenu.Resize(seed);
    gChoiceMenu.question.Assign(Name("Which way? ", seed).c_str());
    for (int i = 0; i < gChoiceMenu.count; ++i) {
        ChoiceItem& item = *gChoiceMenu.GetItem(i);
        item = ChoiceItem{seed + i, 2 * seed + i, 100, 20, String(Name("choice ", seed + i).c_str())};
    }

    MsgBacklog& log = *gBacklog;
    log.Clear();
    // AddEntry takes over the voices added since the previous entry, so each page owns the one
    // voice added just before it. In scene 2 the pages are 20, 21 and 22, with windows 0, 1 and 0.
    for (int k = 0; k < 1 + seed; ++k) {
        const int32_t at[2] = {k, seed};
        log.AddVoice(at, Name("VOICE", seed * 10 + k).c_str());
        log.AddEntry(k % 2, Name("page ", seed * 10 + k).c_str());
    }
    // No entry follows this voice, so it stays in the pending list. A save has to carry that list
    // separately from the finished pages.
    const int32_t at[2] = {5, 6};
    log.AddVoice(at, Name("PENDING", seed).c_str());
    log.viewWindow = seed;
    log.backgroundLayer = seed + 1;
    log.iconLayer = seed + 2;
    log.iconSrcX = seed + 3;
    log.iconSrcY = seed + 4;
    log.iconW = seed + 5;
    log.iconH = seed + 6;

    ClickableMap& map = gMainClickableMap;
    map.Clear();
    map.Resize(seed);
    map.layer = seed;
    map.hoverChannel = seed + 1;
    map.clickChannel = seed + 2;
    map.hoverFile.Clear();
    map.hoverFile.Assign(Name("MAPHOVER", seed).c_str());
    map.clickFile.Clear();
    map.clickFile.Assign(Name("MAPCLICK", seed).c_str());
    for (int i = 0; i < map.count; ++i) {
        ClickableMapItem& item = *map.Get(i);
        // The second to last value varies with seed and index and ends up in ovlDrawH: seed 2 and
        // item 1 give 2 * 12 + 1 = 25. The last value is the enabled flag.
        item = ClickableMapItem{seed, i, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, seed * 12 + i, 1};
    }

    // The icon's current frame is left alone here, since it is not part of a save.
    for (int i = 0; i < WaitIconTable::kIconCount; ++i) {
        WaitIcon& icon = gWaitIcons.icons[i];
        icon.layer = seed + i;
        icon.x = 10 * seed;
        icon.y = 20 * seed;
        icon.srcX = seed;
        icon.srcY = i;
        icon.w = 16;
        icon.h = 16 + seed;
        icon.frameCount = 4 + seed;
        icon.timer.SetInterval(100 + seed);
        icon.enabled = static_cast<uint8_t>(seed % 2);
    }
}

// Runs the save tests on a started engine with no extra script commands.
class SaveDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gWaitIcons.Reset();
        gChoiceMenu.Clear();
        // An empty snapshot means that no save point has been taken yet. SavePointBeforeAnyIsEmpty
        // depends on this.
        gSavePointSnapshot = SavePointSnapshot();
        layertest::StartParked(h, "");
    }

    void TearDown() override
    {
        // These objects are globals and outlive the fixture. They are reset while the harness
        // member still exists, since it is destroyed only after TearDown.
        gChoiceMenu.Clear();
        gWaitIcons.Reset();
        gMainClickableMap.Reset();
        gSavePointSnapshot = SavePointSnapshot();
    }

    EngineHarness h;
};

// Each load runs over the other scene, so any saved value that ApplySaveData misses would differ
// in the bytes saved afterwards. Going both ways makes the arrays shrink once and grow once.
TEST_F(SaveDataTest, LoadBringsBackWhatWasSavedAndSavesTheSameBytesAgain)
{
    BuildScene(1);
    const Bytes first = SaveNow();
    BuildScene(2);
    const Bytes second = SaveNow();
    // If both scenes gave the same bytes, the comparisons below would pass without a load doing
    // anything.
    ASSERT_NE(first, second);

    ASSERT_TRUE(Load(first));
    // The header holds a date as well, so equal bytes also require the platform's local time to be
    // unchanged between the two saves.
    EXPECT_TRUE(SameBytes(SaveNow(), first));
    ASSERT_TRUE(Load(second));
    EXPECT_TRUE(SameBytes(SaveNow(), second));
}

// Checks the restored objects themselves, because comparing bytes cannot tell whether pointers,
// surfaces and sizes that a save does not hold were set up again.
TEST_F(SaveDataTest, LoadSetsTheLiveObjects)
{
    BuildScene(2);
    const Bytes saved = SaveNow();
    // Scene 1 replaces the saved scene 2, so the values expected below can only come from the
    // load.
    BuildScene(1);
    // These four values are set after the save and differ from what a fresh engine is likely to
    // hold, so the last checks can tell whether a load touches them.
    gEngineState.autoMode = 1;
    gEngineState.thumbnailWidth = 7;
    gEngineState.windowFrameVar = 3;
    gWaitIcons.icons[0].frame = 2;
    ASSERT_TRUE(Load(saved));

    EXPECT_STREQ(gEngineState.windowTitle, "Title2");
    // Applying a block leaves the command contexts as they were saved: 95 is still current and the
    // wait is still on the stack. UnwindSavedContexts is the separate step that changes this.
    EXPECT_EQ(gEngineState.command.command, 95);
    EXPECT_EQ(gEngineState.contextDepth, 0);
    EXPECT_EQ(gEngineState.contextStack[0].scratch[2], 2);
    EXPECT_EQ(gEngineState.contextStack[5].scratch[9], 6);

    const Compositor& c = *gMainCompositor;
    ASSERT_EQ(c.layerCount, 4);
    ASSERT_EQ(c.maskCount, 3);
    EXPECT_EQ(c.layers[3].name, String("PIC23"));
    EXPECT_EQ(c.layers[3].dstX, 23);
    EXPECT_TRUE(c.prevLayers[1].name.IsEmpty());
    // Previous layers are filled with seed + 5, so slot 2 of scene 2 is named 7 * 10 + 2. Masks
    // use seed + 7, which gives 92 for slot 2.
    EXPECT_EQ(c.prevLayers[2].name, String("PIC72"));
    EXPECT_EQ(c.masks[2].name, String("PIC92"));
    EXPECT_EQ(c.prevMasks[0].mask, 0);
    // The current slots have their empty pictures, to be loaded again by name.
    ASSERT_NE(c.layers[0].surface, nullptr);
    EXPECT_FALSE(c.layers[0].surface->HasPixels());
    // Previous slots come back with their names and positions but without a surface of their own.
    EXPECT_EQ(c.prevLayers[0].surface, nullptr);
    EXPECT_EQ(c.timer.intervalMs, 32);
    EXPECT_EQ(c.screen, gScreenSurface);
    EXPECT_EQ(c.back, gBackSurface);

    const QRBMachine& m = *gQRBMachine;
    EXPECT_EQ(m.sp, 5);
    EXPECT_EQ(m.fp, 2);
    EXPECT_EQ(m.pc, 42);
    EXPECT_EQ(m.stack[767].value, 767 * 2);
    EXPECT_STREQ(m.frames[31].scriptName, "F33");
    EXPECT_EQ(m.GameInts[3], 302);
    EXPECT_EQ(m.GameFlags[0], 0);
    EXPECT_EQ(m.GameStrings[0].length, 5);
    EXPECT_EQ(m.GameStrings[1].length, 0);
    EXPECT_EQ(m.title, String("Save title 2"));

    ASSERT_EQ(gEngineState.messageFlowCount, 3);
    const MessageFlow& w = *GetMessageFlow(2);
    EXPECT_STREQ(w.text, "text of the page 4");
    EXPECT_EQ(w.pos, 5);
    // The size is the text length without its closing zero: 17 characters of "text of the page "
    // and one digit.
    EXPECT_EQ(w.size, 18);
    EXPECT_EQ(w.shown, String("shown 16"));
    EXPECT_EQ(w.intervalMs, 24);
    EXPECT_STREQ(w.glyph.font.lfFaceName, "Face2");
    EXPECT_EQ(w.glyph.format, 1);
    EXPECT_EQ(w.glyph.font.lfUnderline, 1);
    EXPECT_EQ(w.target, gScreenSurface);
    ASSERT_NE(w.mask, nullptr);
    EXPECT_EQ(w.mask->GetWidth(), 600);
    EXPECT_EQ(w.mask->GetHeight(), 172);

    const SystemButtons& sb = *gSystemButtons;
    ASSERT_EQ(sb.count, 3);
    EXPECT_EQ(sb.buttons[2].script, String("BTN4"));
    EXPECT_EQ(sb.buttons[2].hoverChannel, 3);
    EXPECT_EQ(sb.buttons[2].clickChannel, 4);
    EXPECT_EQ(sb.buttons[2].clickFile, String("CLICK2"));
    EXPECT_EQ(sb.spaceKeyButton, 1);

    ASSERT_EQ(gChoiceMenu.count, 2);
    EXPECT_EQ(gChoiceMenu.question, String("Which way? 2"));
    EXPECT_EQ(gChoiceMenu.items[1].text, String("choice 3"));
    EXPECT_EQ(gChoiceMenu.items[1].y, 5);

    EXPECT_EQ(gWaitIcons.icons[2].layer, 4);
    EXPECT_EQ(gWaitIcons.icons[2].timer.intervalMs, 102);

    const MsgBacklog& log = *gBacklog;
    ASSERT_EQ(log.count, 3);
    // Page 22 was added last with k = 2, so it is the newest and its window is 2 % 2 = 0.
    EXPECT_STREQ(log.newest->text, "page 22");
    EXPECT_EQ(log.newest->window, 0);
    EXPECT_STREQ(log.newest->voices.names[0], "VOICE22");
    EXPECT_STREQ(log.oldest->text, "page 20");
    EXPECT_STREQ(log.oldest->voices.names[0], "VOICE20");
    EXPECT_EQ(log.oldest->newer->window, 1);
    EXPECT_EQ(log.pending.count, 1);
    EXPECT_STREQ(log.pending.names[0], "PENDING2");
    EXPECT_EQ(log.pending.positions[0][1], 6);
    EXPECT_EQ(log.iconH, 8);

    const ClickableMap& map = gMainClickableMap;
    ASSERT_EQ(map.count, 2);
    EXPECT_EQ(map.layer, 2);
    EXPECT_EQ(map.clickChannel, 4);
    EXPECT_EQ(map.hoverFile, String("MAPHOVER2"));
    EXPECT_EQ(map.items[1].ovlDrawH, 25);
    EXPECT_EQ(map.items[1].enabled, 1);

    // Not part of a save: kept as they were.
    EXPECT_EQ(gEngineState.autoMode, 1);
    EXPECT_EQ(gEngineState.thumbnailWidth, 7);
    EXPECT_EQ(gEngineState.windowFrameVar, 3);
    EXPECT_EQ(gWaitIcons.icons[0].frame, 2);
}

// Separates what is frozen by PrepareSaveData from what MakeSaveData reads later. Everything
// changed between the two calls shows up in the block only if it belongs to the second group.
TEST_F(SaveDataTest, InterpreterAndButtonsComeFromTheSavePointTheRestFromTheEngine)
{
    BuildScene(1);
    PrepareSaveData();
    gQRBMachine->GameInts[0] = 999;
    gQRBMachine->pc = 77;
    gSystemButtons->Get(0)->x = 555;
    gEngineState.rclickEnabled = 0;
    gQRBMachine->title.Assign("Later title");
    gEngineState.spare = 31;
    Block block;
    MakeSaveData(&block.header, &block.body, &block.extras);
    // The integers, pc, buttons and right-click flag keep the values of scene 1, while the title
    // and spare show the later changes.
    EXPECT_EQ(block.extras.gameInts[0], 1);
    EXPECT_EQ(block.body.pc, 41);
    EXPECT_EQ(block.extras.buttons[0].x, 1);
    EXPECT_EQ(block.body.rclickEnabled, 1);
    EXPECT_STREQ(block.header.title, "Later title");
    EXPECT_EQ(block.body.spare, 31);
}

// The current compositor may be the right-click screen while a save is made. The block must still
// describe the main compositor: three layers here, not nine.
TEST_F(SaveDataTest, RightClickScreenIsNeverSaved)
{
    BuildScene(1);
    gRClickCompositor->AllocSlots(9, false);
    gCurrentCompositor = gRClickCompositor;
    Block block;
    SaveNow(block);
    EXPECT_EQ(block.body.layerCount, 3);
    EXPECT_EQ(block.extras.layers.size(), 3u);
    // Restored by hand because the fixture does not do it. The checks above use EXPECT, so this
    // line is reached even when one of them fails.
    gCurrentCompositor = gMainCompositor;
}

// The encoded size is a fixed part plus one term per array, so a change to the size of any record
// breaks this sum.
TEST_F(SaveDataTest, BlockSizeFollowsTheCounts)
{
    BuildScene(1);
    Block block;
    const Bytes bytes = SaveNow(block);
    const QRBMachine& m = *gQRBMachine;
    uint64_t strings = 0;
    // Each string takes four bytes plus its stored length, so the cleared string 1 adds only four.
    for (int i = 0; i < m.counts.gameStringCount; ++i)
        strings += 4 + static_cast<uint64_t>(m.GameStrings[i].length);
    // Scene 1 supplies the counts: three layers and two masks, each in a current and a previous
    // set, two flows, two history pages, two buttons, one choice and one map item.
    const uint64_t expected = 13500 + 4 * 16 + 8 + strings + 2 * 104 * 3 + 2 * 104 * 2 + 2288 * 2 + 1608 * 2 + 244 * 2 +
                              68 * 1 + 112 * 1;
    EXPECT_EQ(bytes.size(), expected);
    EXPECT_EQ(static_cast<uint64_t>(block.header.size), expected);
}

// A silent 16-bit mono WAV of ms milliseconds.
std::string SilentWav(uint32_t ms)
{
    // 3000 ms give 264600 bytes. The product is formed in 32 bits before the division, so ms must
    // stay at or below 48695 or it wraps around.
    const uint32_t bytes = 44100 * 2 * ms / 1000;
    std::string out = "RIFF";
    // Writes the lowest n bytes of v with the low byte first, as WAV headers require. 44100 in
    // four bytes becomes 44 AC 00 00 in hexadecimal.
    auto le = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    le(36 + bytes, 4);
    out += "WAVEfmt ";
    // The format chunk in order: length 16, PCM, one channel, 44100 samples per second, 88200
    // bytes per second, 2 bytes per sample frame, 16 bits per sample.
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

// Starts the engine with four sound channels in different states, so the channel part of a save
// has something to record. Channel 0 is never used and shows what an empty one looks like.
class SaveChannelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSavePointSnapshot = SavePointSnapshot();
        // The files have to exist before StartParked, because the script it runs plays them.
        for (const char* name : {"LOOP", "ONCE", "MUSIC"})
            h.Folder().Write(std::string(name) + ".WAV", SilentWav(3000));
        // Channel 1 loops, 2 plays once at 40 percent, 3 streams without looping.
        layertest::StartParked(h, "    cmd 45 4\n    cmd 47 3 1\n    cmd 48 1 \"LOOP\" 1\n"
                                  "    cmd 48 2 \"ONCE\" 0\n    cmd 72 2 40\n    cmd 48 3 \"MUSIC\" 0\n");
    }
    void TearDown() override { gSavePointSnapshot = SavePointSnapshot(); }

    EngineHarness h;
};

// A save takes name, pack, volume and streaming from the channel settings, and adds whether each
// channel is looping at that moment.
TEST_F(SaveChannelsTest, ChannelsAreSavedWithWhetherTheyLoop)
{
    ASSERT_EQ(gEngineState.channelCount, 4);
    // As if command 117 saved: a load runs it again.
    gEngineState.command = CommandContext{117, 0, {}, 0};
    Block block;
    // The bytes are kept for the load, while the block's extras are examined directly.
    const Bytes saved = SaveNow(block);
    const std::vector<SavedChannel>& ch = block.extras.channels;
    ASSERT_EQ(ch.size(), 4u);
    EXPECT_STREQ(ch[0].name, "");
    EXPECT_EQ(ch[0].pack, -1);
    EXPECT_EQ(ch[0].looping, 0);
    EXPECT_STREQ(ch[1].name, "LOOP");
    EXPECT_EQ(ch[1].looping, 1);
    EXPECT_STREQ(ch[2].name, "ONCE");
    EXPECT_EQ(ch[2].volumePercent, 40);
    EXPECT_EQ(ch[2].looping, 0);
    // A playing stream always loops in its buffer.
    EXPECT_STREQ(ch[3].name, "MUSIC");
    EXPECT_EQ(ch[3].streamed, 1);
    EXPECT_EQ(ch[3].looping, 1);

    // Every channel, including the unused one, gets settings that were not saved. Channel 0 must
    // therefore come back with an empty name and pack -1 instead of being skipped.
    for (int32_t j = 0; j < 4; ++j) {
        ChannelConfig* config = GetChannelConfig(j);
        ASSERT_NE(config, nullptr);
        *config = ChannelConfig{};
        std::memcpy(config->name, "OTHER", 5);
        config->pack = 7;
    }
    ASSERT_TRUE(Load(saved));
    EXPECT_STREQ(GetChannelConfig(0)->name, "");
    EXPECT_EQ(GetChannelConfig(0)->pack, -1);
    EXPECT_STREQ(GetChannelConfig(2)->name, "ONCE");
    EXPECT_EQ(GetChannelConfig(2)->volumePercent, 40);
    EXPECT_EQ(GetChannelConfig(3)->streamed, 1);
    EXPECT_EQ(GetChannelConfig(1)->pack, -1);
}

// Looping is asked of the sound manager, whereas names come from the channel settings. Without a
// manager a save still works: the names are kept and every looping flag is 0.
TEST_F(SaveChannelsTest, NoChannelLoopsWhileThereIsNoSoundManager)
{
    SoundManager* manager = gSoundManager;
    gSoundManager = nullptr;
    Block block;
    SaveNow(block);
    // The manager is put back before the first check, so a failing ASSERT cannot leave the global
    // null for the harness to shut down with.
    gSoundManager = manager;
    ASSERT_EQ(block.extras.channels.size(), 4u);
    for (const SavedChannel& c : block.extras.channels)
        EXPECT_EQ(c.looping, 0);
    EXPECT_STREQ(block.extras.channels[1].name, "LOOP");
}

// Month, day, hour and minute are written with two digits each, followed by a two-byte mark. Year
// and seconds do not appear.
TEST_F(SaveDataTest, DateComesFromTheLocalTime)
{
    h.Platform().localTime = platform::LocalTime{2027, 2, 3, 3, 9, 5, 59, 0};
    Block block;
    SaveNow(block);
    // The text has 17 bytes and the comparison covers 18, so the closing zero is checked too. The
    // literal is split after each mark because a hex escape would otherwise swallow the digits
    // that follow.
    EXPECT_EQ(std::string(block.header.date, 18), std::string("02\x8C\x8E" "03\x93\xFA" " 09\x8E\x9E" "05\x95\xAA", 18));
    // In the first time both the third and the fourth field are 3. Here they are 0 and 31, which
    // shows that the day is taken from the fourth.
    h.Platform().localTime = platform::LocalTime{2027, 12, 0, 31, 23, 59, 0, 0};
    SaveNow(block);
    EXPECT_EQ(std::string(block.header.date, 18), std::string("12\x8C\x8E" "31\x93\xFA" " 23\x8E\x9E" "59\x95\xAA", 18));
}

// The cut counts bytes but respects double-byte characters. With 31 single bytes in front, a
// double-byte character would end on byte 33 and is dropped; with 30 in front it ends on byte 32
// and is kept.
TEST_F(SaveDataTest, TitleKeepsItsFirst32BytesWithoutSplittingACharacter)
{
    struct Row {
        std::string title;
        std::string stored;
    } rows[] = {
        {std::string(40, 'a'), std::string(32, 'a')},
        {std::string(32, 'b'), std::string(32, 'b')},
        // A double-byte character on bytes 32 and 33 is left out whole.
        {std::string(31, 'c') + "\x82\xA0" + "d", std::string(31, 'c')},
        {std::string(30, 'e') + "\x82\xA0" + "f", std::string(30, 'e') + "\x82\xA0"},
    };
    for (const Row& row : rows) {
        gQRBMachine->title.Clear();
        gQRBMachine->title.Assign(row.title.c_str());
        Block block;
        SaveNow(block);
        EXPECT_EQ(std::string(block.header.title), row.stored) << row.title;
        // The stored title must end with a zero inside its own field, also when all 32 bytes are
        // used.
        EXPECT_EQ(std::memchr(block.header.title, 0, sizeof block.header.title) != nullptr, true);
    }
}

// An empty title must leave no old bytes in the header, and loading it must clear a title that is
// already set instead of keeping it.
TEST_F(SaveDataTest, EmptyTitleIsAllZeroAndClearsTheTitleOnLoad)
{
    gQRBMachine->title.Clear();
    BuildScene(1);
    // Cleared again because BuildScene has just set "Save title 1".
    gQRBMachine->title.Clear();
    Block block;
    const Bytes bytes = SaveNow(block);
    // The title field starts after the first four header bytes and is 33 bytes long: 32 for text
    // and one for the closing zero.
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 37), Bytes(33, 0));
    gQRBMachine->title.Assign("something");
    ASSERT_TRUE(Load(bytes));
    EXPECT_TRUE(gQRBMachine->title.IsEmpty());
}

// PrepareSaveData scales the screen into the thumbnail surface. Sizes that are zero, negative or
// far too large are still recorded on the surface, but it then has no pixels.
TEST_F(SaveDataTest, ThumbnailFollowsTheSettingsAtTheSavePoint)
{
    // The left and right halves get different colours, so the corner pixels show that the whole
    // screen was scaled down and not just cropped.
    gScreenSurface->FillRect(0, 0, 320, 480, 200, 0, 0);
    gScreenSurface->FillRect(320, 0, 320, 480, 0, 0, 220);
    struct Row {
        int32_t w, h;
        // The last row is a valid size again, which shows that a refused size does not stop the
        // next picture.
        bool pixels;
    } rows[] = {{160, 120, true}, {160, 0, false}, {0, 0, false}, {-5, 90, false}, {20000, 20000, false},
        {80, 60, true}};
    for (const Row& row : rows) {
        gEngineState.thumbnailWidth = row.w;
        gEngineState.thumbnailHeight = row.h;
        PrepareSaveData();
        EXPECT_EQ(gThumbnailSurface->GetWidth(), row.w) << row.w << " x " << row.h;
        EXPECT_EQ(gThumbnailSurface->GetHeight(), row.h) << row.w << " x " << row.h;
        EXPECT_EQ(gThumbnailSurface->HasPixels(), row.pixels) << row.w << " x " << row.h;
        if (row.pixels) {
            // FillRect and Colour list the colour channels in opposite order, so the 200 given
            // first above is expected last here.
            EXPECT_EQ(layertest::PixelOf(gThumbnailSurface, 0, 0), (layertest::Colour{0, 0, 200}));
            EXPECT_EQ(layertest::PixelOf(gThumbnailSurface, row.w - 1, row.h - 1), (layertest::Colour{220, 0, 0}));
        }
    }
    // The picture stays until the next save point.
    gScreenSurface->FillRect(0, 0, 640, 480, 0, 255, 0);
    EXPECT_EQ(layertest::PixelOf(gThumbnailSurface, 0, 0), (layertest::Colour{0, 0, 200}));
}

// Only the value 1 counts as on for these bytes; 2 and 255 come back as off. The block is changed
// after saving and applied directly, without being encoded.
TEST_F(SaveDataTest, FontBytesOtherThanOneComeBackOff)
{
    BuildScene(1);
    Block block;
    SaveNow(block);
    SavedMessageFlow& w = block.extras.windows[0];
    // Scene 1 has format 6, italic 1, underline 0 and strikeout 1, so each result expected below
    // differs from the live value and must have been written by the load.
    w.antiAliased = 2;
    w.italic = 2;
    w.underline = 1;
    w.strikeOut = 255;
    SetText(w.faceName, "A face name longer than thirty-one bytes");
    ApplySaveData(&block.header, &block.body, &block.extras);
    const MessageFlow& live = *GetMessageFlow(0);
    EXPECT_EQ(live.glyph.format, 1);
    EXPECT_EQ(live.glyph.font.lfItalic, 0);
    EXPECT_EQ(live.glyph.font.lfUnderline, 1);
    EXPECT_EQ(live.glyph.font.lfStrikeOut, 0);
    // The live face name holds 32 bytes with its closing zero, so 31 characters of the longer
    // saved name remain.
    EXPECT_EQ(std::string(live.glyph.font.lfFaceName), std::string("A face name longer than thirty-"));
}

// Covers both channel values that mean no sound, 0 and -1. The channel number itself is restored
// unchanged, and the button's other sound is not affected.
TEST_F(SaveDataTest, ButtonSoundFilesComeBackOnlyWithAChannel)
{
    BuildScene(1);
    gSystemButtons->Get(0)->hoverChannel = 0;
    gSystemButtons->Get(1)->clickChannel = -1;
    const Bytes saved = SaveNow();
    // Building the scene again puts all file names back, so the empty ones below are the work of
    // the load.
    BuildScene(1);
    ASSERT_TRUE(Load(saved));
    const SystemButton& b0 = *gSystemButtons->Get(0);
    const SystemButton& b1 = *gSystemButtons->Get(1);
    EXPECT_TRUE(b0.hoverFile.IsEmpty());
    EXPECT_EQ(b0.hoverChannel, 0);
    EXPECT_EQ(b0.clickFile, String("CLICK1"));
    EXPECT_EQ(b1.hoverFile, String("HOVER1"));
    EXPECT_TRUE(b1.clickFile.IsEmpty());
    EXPECT_EQ(b1.clickChannel, -1);
}

// The block lists pages newest first, but the live list grows at its newest end. A load therefore
// has to add the pages from the back of the array, or the history would come out reversed.
TEST_F(SaveDataTest, HistoryIsSavedNewestFirstAndRebuiltOldestFirst)
{
    BuildScene(1);
    MsgBacklog& log = *gBacklog;
    // This also drops the pending voice that BuildScene left, which would otherwise be attached to
    // page A.
    log.Clear();
    for (const char* page : {"A", "B", "C"}) {
        const int32_t at[2] = {1, 2};
        log.AddVoice(at, (std::string("V") + page).c_str());
        log.AddEntry(0, page);
    }
    Block block;
    const Bytes saved = SaveNow(block);
    ASSERT_EQ(block.extras.backlog.size(), 3u);
    EXPECT_STREQ(block.extras.backlog[0].text, "C");
    EXPECT_STREQ(block.extras.backlog[2].text, "A");
    EXPECT_STREQ(block.extras.backlog[2].voices.names[0], "VA");
    log.Clear();
    ASSERT_TRUE(Load(saved));
    ASSERT_EQ(log.count, 3);
    EXPECT_STREQ(log.newest->text, "C");
    EXPECT_STREQ(log.newest->voices.names[0], "VC");
    EXPECT_STREQ(log.newest->older->text, "B");
    EXPECT_STREQ(log.oldest->text, "A");
    EXPECT_STREQ(log.oldest->voices.names[0], "VA");
    // Each voice added during the rebuild must end up with its page, leaving nothing pending.
    EXPECT_EQ(log.pending.count, 0);
}

// A map with no items is written as if its other settings were empty too, even though a hover
// channel and a file are set here.
TEST_F(SaveDataTest, MapWithoutItemsIsSavedAsZeros)
{
    BuildScene(1);
    gMainClickableMap.Clear();
    gMainClickableMap.hoverChannel = 3;
    gMainClickableMap.hoverFile.Assign("SE");
    Block block;
    const Bytes saved = SaveNow(block);
    EXPECT_EQ(block.body.mapCount, 0);
    EXPECT_EQ(Bytes(saved.begin() + 56 + 12152, saved.begin() + 56 + 12296), Bytes(144, 0));
    // Scene 2 fills the map with two items, so the load has to clear it as well as skip the
    // missing items.
    BuildScene(2);
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(gMainClickableMap.count, 0);
    EXPECT_EQ(gMainClickableMap.layer, 0);
    EXPECT_EQ(gMainClickableMap.hoverChannel, 0);
    EXPECT_EQ(gMainClickableMap.clickChannel, 0);
    EXPECT_TRUE(gMainClickableMap.hoverFile.IsEmpty());
    EXPECT_TRUE(gMainClickableMap.clickFile.IsEmpty());
}

// A choice menu without items saves its 1024-byte question field as zeros, and loading it removes
// a menu that is on screen at that time.
TEST_F(SaveDataTest, MenuNotShownLeavesTheQuestionZeroAndTheMenuEmpty)
{
    BuildScene(1);
    gChoiceMenu.Clear();
    Block block;
    const Bytes saved = SaveNow(block);
    EXPECT_EQ(block.body.choiceCount, 0);
    EXPECT_EQ(Bytes(saved.begin() + 56 + 12300, saved.begin() + 56 + 13324), Bytes(1024, 0));
    BuildScene(2);
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(gChoiceMenu.count, 0);
    EXPECT_TRUE(gChoiceMenu.question.IsEmpty());
    EXPECT_EQ(gChoiceMenu.GetItem(0), nullptr);
}

// Texts longer than their fields are shortened when saving, and the result must still be accepted
// by DecodeSaveBlock.
TEST_F(SaveDataTest, LongTextsAreCutAtTheirFields)
{
    BuildScene(1);
    MessageFlow& w = *GetMessageFlow(0);
    std::string longShown;
    // 700 double-byte characters make 1400 bytes, more than the 1023 that fit before the closing
    // zero.
    for (int i = 0; i < 700; ++i)
        longShown += "\x82\xA0";
    w.shown.Clear();
    w.shown.Assign(longShown.c_str());
    gChoiceMenu.GetItem(0)->text = String(std::string(200, 'x').c_str());
    Block block;
    const Bytes saved = SaveNow(block);
    // 1023 bytes would split a character: 1022 are kept.
    EXPECT_EQ(std::strlen(block.extras.windows[0].shown), 1022u);
    // Choice texts have 95 bytes of room and a closing zero. These are single-byte characters, so
    // the cut uses all 95.
    EXPECT_EQ(std::strlen(block.extras.choices[0].text), 95u);
    SaveHeader h2;
    SaveBody b2;
    SaveExtras x2;
    EXPECT_EQ(DecodeSaveBlock(saved.data(), saved.size(), h2, b2, x2), SaveBlockCheck::Ok);
}

// The title data is a block that stays in globals and is filled repeatedly. MakeSaveData must
// replace the arrays, not append to them: four layers become three and two choices become none.
TEST_F(SaveDataTest, BuildingTheTitleDataAgainReplacesItsArrays)
{
    BuildScene(2);
    PrepareSaveData();
    MakeSaveData(&gTitleDataHeader, &gTitleDataBody, &gTitleDataExtras);
    EXPECT_EQ(gTitleDataExtras.layers.size(), 4u);
    EXPECT_EQ(gTitleDataExtras.choices.size(), 2u);
    BuildScene(1);
    gChoiceMenu.Clear();
    PrepareSaveData();
    MakeSaveData(&gTitleDataHeader, &gTitleDataBody, &gTitleDataExtras);
    EXPECT_EQ(gTitleDataExtras.layers.size(), 3u);
    EXPECT_TRUE(gTitleDataExtras.choices.empty());
    EXPECT_EQ(gTitleDataBody.choiceCount, 0);
    FreeTitleDataExtras();
    EXPECT_TRUE(gTitleDataExtras.layers.empty());
}

// With no save point taken, the parts that come from the snapshot are empty and their counts are
// 0, so MakeSaveData can still run.
TEST_F(SaveDataTest, SavePointBeforeAnyIsEmpty)
{
    Block block;
    MakeSaveData(&block.header, &block.body, &block.extras);
    EXPECT_STREQ(block.body.scriptName, "");
    EXPECT_TRUE(block.extras.gameInts.empty());
    EXPECT_EQ(block.body.counts.gameIntCount, 0);
    EXPECT_EQ(block.body.buttonCount, 0);
}

// ---- blocks that do not fit the running game ----

struct Misfit {
    const char* name;
    // Edits a freshly decoded block, in the body or the extras, before it is checked.
    std::function<void(Block&)> change;
    SaveBlockCheck expected;
};

// These blocks decode without error but cannot be used by the running game. CheckSaveBlockFits has
// to name the reason, and it must do so before anything is applied.
TEST_F(SaveDataTest, BlocksThatDoNotFitTheGameAreRefused)
{
    BuildScene(1);
    Block saved;
    SaveNow(saved);
    // The unchanged block has to pass, otherwise a refusal below might have nothing to do with the
    // row's change.
    ASSERT_EQ(CheckSaveBlockFits(saved.body, saved.extras), SaveBlockCheck::Ok);

    // Most command rows edit stack entry 0, not the current command: with depth 0 and no interrupt
    // frame, that entry is what a load resumes. With depth -1 nothing is waiting, so the current
    // command itself is judged.
    const Misfit rows[] = {
        {"another screen", [](Block& b) { b.body.screenWidth = 800; }, SaveBlockCheck::OtherScreen},
        {"another game int count", [](Block& b) { b.body.counts.gameIntCount += 1; }, SaveBlockCheck::OtherStores},
        {"another common flag count", [](Block& b) { b.body.counts.commonFlagCount = 100; },
            SaveBlockCheck::OtherStores},
        {"another constant count", [](Block& b) { b.body.counts.constStringCount = 3; }, SaveBlockCheck::OtherStores},
        {"more channels", [](Block& b) { b.body.channelCount = 4; }, SaveBlockCheck::OtherChannels},
        {"more sound packs", [](Block& b) { b.body.soundPackCount = 1; }, SaveBlockCheck::OtherChannels},
        {"script up a folder", [](Block& b) { SetText(b.body.scriptName, "..\\..\\EVIL"); }, SaveBlockCheck::UnsafeName},
        {"script from the root", [](Block& b) { SetText(b.body.scriptName, "\\etc\\EVIL"); }, SaveBlockCheck::UnsafeName},
        {"script with a drive", [](Block& b) { SetText(b.body.scriptName, "C:EVIL"); }, SaveBlockCheck::UnsafeName},
        {"frame up a folder", [](Block& b) { SetText(b.body.frames[1].scriptName, "a/../../x"); },
            SaveBlockCheck::UnsafeName},
        {"picture up a folder", [](Block& b) { SetText(b.extras.prevMasks[1].name, "..\\PIC"); },
            SaveBlockCheck::UnsafeName},
        {"voice from the root", [](Block& b) { SetText(b.extras.windows[1].voiceName, "/VOICE"); },
            SaveBlockCheck::UnsafeName},
        {"button script up a folder", [](Block& b) { SetText(b.extras.buttons[1].script, "x\\.."); },
            SaveBlockCheck::UnsafeName},
        {"button sound up a folder", [](Block& b) { SetText(b.extras.buttons[0].clickFile, "../SE"); },
            SaveBlockCheck::UnsafeName},
        {"map sound with a drive", [](Block& b) { SetText(b.body.mapHoverFile, "D:SE"); }, SaveBlockCheck::UnsafeName},
        {"pending voice up a folder", [](Block& b) { SetText(b.body.backlogPending.names[7], "..\\V"); },
            SaveBlockCheck::UnsafeName},
        {"shell command resumed", [](Block& b) { b.body.contextStack[0].command = 113; b.body.contextStack[0].state = 0; },
            SaveBlockCheck::NotResumable},
        {"command past the table", [](Block& b) { b.body.contextStack[0].command = 131; }, SaveBlockCheck::NotResumable},
        {"message in another state", [](Block& b) { b.body.contextStack[0].state = 1; }, SaveBlockCheck::NotResumable},
        {"quit made current", [](Block& b) { b.body.contextDepth = -1; b.body.command.command = 1; },
            SaveBlockCheck::NotResumable},
        {"save command left on the stack",
            [](Block& b) {
                // Two entries and one interrupt frame: unwinding makes entry 1, a valid choice
                // wait, current and leaves entry 0 on the stack. That entry is command 95, so the
                // block is refused although the command to resume is fine.
                b.body.contextDepth = 1;
                b.body.contextStack[0] = CommandContext{95, 0, {}, 0};
                b.body.contextStack[1] = CommandContext{79, 1, {}, 0};
                b.body.frames[0].fromInterrupt = 1;
            },
            SaveBlockCheck::NotResumable},
    };
    for (const Misfit& row : rows) {
        // Each row starts from its own decoded copy, so the changes of one row do not reach the
        // next.
        Block block;
        const Bytes bytes = saved.Encode();
        ASSERT_EQ(DecodeSaveBlock(bytes.data(), bytes.size(), block.header, block.body, block.extras),
            SaveBlockCheck::Ok);
        row.change(block);
        EXPECT_EQ(CheckSaveBlockFits(block.body, block.extras), row.expected) << row.name;
    }

    // Close counterparts of the refused rows. Two dots are refused only as a whole path part, so
    // "a..b" passes. Frame 20 lies above fp, which is 1 in this scene, so its name is not checked,
    // unlike that of frame 1 above.
    const Misfit fine[] = {
        {"sound in a sub-folder", [](Block& b) { SetText(b.extras.windows[0].voiceName, "voice\\ch1\\V01"); },
            SaveBlockCheck::Ok},
        {"dots inside a name", [](Block& b) { SetText(b.body.scriptName, "a..b"); }, SaveBlockCheck::Ok},
        {"unused frame with any name", [](Block& b) { SetText(b.body.frames[20].scriptName, "..\\X"); },
            SaveBlockCheck::Ok},
        {"117 from plain code", [](Block& b) { b.body.contextDepth = -1; b.body.command = CommandContext{117, 0, {}, 0}; },
            SaveBlockCheck::Ok},
        {"choice wait", [](Block& b) { b.body.contextStack[0] = CommandContext{79, 1, {}, 0}; }, SaveBlockCheck::Ok},
    };
    for (const Misfit& row : fine) {
        Block block;
        const Bytes bytes = saved.Encode();
        ASSERT_EQ(DecodeSaveBlock(bytes.data(), bytes.size(), block.header, block.body, block.extras),
            SaveBlockCheck::Ok);
        row.change(block);
        EXPECT_EQ(CheckSaveBlockFits(block.body, block.extras), row.expected) << row.name;
    }
}

// UnwindSavedContexts works only on its arguments, so this test needs no engine. In these rows the
// stack keeps as many entries as there are interrupt frames; an extra top entry is taken off and
// becomes the current command.
TEST(SaveContextsTest, UnwindMakesTheStoppedCommandCurrent)
{
    const CommandContext waitA{44, 2, {}, 0};
    const CommandContext waitB{79, 1, {}, 0};
    const CommandContext save{95, 0, {}, 0};
    const CommandContext again{117, 0, {}, 0};
    struct Row {
        const char* name;
        CommandContext current;
        // Index of the top entry in stack, so it is one less than the number of entries.
        int32_t depth;
        std::vector<CommandContext> stack;
        std::vector<uint8_t> interruptFrames; // fromInterrupt of frames 0 .. fp
        int32_t expectedCommand;
        int32_t expectedDepth;
    } rows[] = {
        {"plain code", save, -1, {}, {0, 0}, 95, -1},
        {"one interruption", save, 0, {waitA}, {0}, 44, -1},
        {"one interruption, no frames", save, 0, {waitA}, {}, 44, -1},
        // The save point of the second interruption holds the first one's frame: the choice
        // it stopped becomes current and the page wait stays for the first script's return.
        {"nested interruptions", save, 1, {waitA, waitB}, {0, 1}, 79, 0},
        // 117 inside an interrupting script saved itself: it runs again, the wait stays.
        {"117 in an interrupting script", again, 0, {waitA}, {1}, 117, 0},
    };
    for (const Row& row : rows) {
        CommandContext current = row.current;
        int32_t depth = row.depth;
        CommandContext stack[kContextStackSize] = {};
        for (size_t i = 0; i < row.stack.size(); ++i)
            stack[i] = row.stack[i];
        // Zero-filled, so frames beyond those of the row are not marked as interruptions.
        CallFrame frames[QRBMachine::kFrameCount] = {};
        for (size_t i = 0; i < row.interruptFrames.size(); ++i)
            frames[i].fromInterrupt = row.interruptFrames[i];
        // The last argument is fp, the index of the top frame; a row without frames passes -1. For
        // the nested row, two entries and one marked frame make 79 current and reduce the depth
        // from 1 to 0.
        UnwindSavedContexts(current, depth, stack, frames, static_cast<int32_t>(row.interruptFrames.size()) - 1);
        EXPECT_EQ(current.command, row.expectedCommand) << row.name;
        EXPECT_EQ(depth, row.expectedDepth) << row.name;
    }
}

} // namespace
