/*
 * Checks the binary format of a save block by encoding, decoding and damaging one small sample.
 * SmallBlock fills the structures in memory, while ExpectedSmallBlock writes the same values at
 * literal offsets without calling the encoder, so a wrong offset on either side shows up as a
 * differing byte. The damage and cut tests start from those hand-laid bytes and look at the
 * verdict of the decoder. A test that changes the length calls FixSize when it wants to get past
 * the comparison of the size field with the real length. A value changed in SmallBlock has to be
 * changed in ExpectedSmallBlock too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "save/SaveBlock.h"
#include "save/SaveData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// N is deduced from the array, so the whole field is cleared whatever its length. The text must be
// shorter than N: its own 0 is not copied, and the cleared rest of the field supplies the
// terminator.
template <size_t N>
void SetText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::strlen(text));
}

// The date "02月03日 09時05分" as Shift-JIS bytes, then 0.
const char kDate[] = "02\x8C\x8E" "03\x93\xFA" " 09\x8E\x9E" "05\x95\xAA";

// A block with one record of every kind and values that tell the fields apart.
struct SmallBlock {
    SaveHeader header;
    SaveBody body;
    SaveExtras extras;

    // The counts in the body have to agree with the array lengths in the extras, because the file
    // stores the arrays without lengths of their own and a reader finds their ends through the
    // body. Whoever adds a record here must raise its count as well.
    SmallBlock()
    {
        SetText(header.title, "Chapter 1");
        SetText(header.date, kDate);

        SaveBody& b = body;
        SetText(b.windowTitle, "Game");
        b.screenWidth = 640;
        b.screenHeight = 480;
        b.spare = 7;
        b.transitionPending = 1;
        b.runDuringTransition = 2;
        b.messageFlowCount = 1;
        b.channelCount = 1;
        b.soundPackCount = 2;
        b.command.command = 44;
        b.command.state = 2;
        b.command.scratch[0] = 5;
        // First and last elements are filled here and in the other fixed arrays (context 7, stack
        // 767, frame 31, pending voice 7), so a wrong element size or array length moves a value
        // that the test looks at.
        b.command.scratch[15] = -1;
        b.command.messageWindowsShown = 1;
        b.contextDepth = 0;
        b.contextStack[0].command = 79;
        b.contextStack[0].state = 1;
        b.contextStack[0].scratch[2] = 3;
        // Four different bytes make the byte order visible: little-endian storage gives 04 03 02
        // 01.
        b.contextStack[7].command = 0x01020304;
        b.rclickEnabled = 1;
        b.skipMode = 1;
        // One count serves two arrays: layers and prevLayers both hold layerCount records, and
        // maskCount covers masks and prevMasks in the same way.
        b.layerCount = 1;
        b.maskCount = 1;
        b.brightMode = 0;
        b.brightLevel = -20;
        b.prevBrightMode = 1;
        b.prevBrightLevel = 30;
        b.transitionIntervalMs = 33;
        SetText(b.scriptName, "MAIN");
        b.stack[0] = {0, 42};
        b.stack[767] = {5, -3};
        b.sp = 1;
        SetText(b.frames[0].scriptName, "INIT");
        b.frames[0].returnPc = 12;
        b.frames[0].fromInterrupt = 1;
        SetText(b.frames[31].scriptName, "LAST");
        b.fp = 0;
        b.pc = 17;
        // The first three counts match gameInts (2), gameFlags (3) and gameStrings (2) below. The
        // other five are stored as plain numbers with no data behind the body, so even -1 is
        // allowed among them.
        b.counts = {2, 3, 2, 1, 0, -1, 4, 8};
        b.backlogCount = 1;
        b.backlogViewWindow = 0;
        b.backlogBackgroundLayer = 5;
        b.backlogIconLayer = 6;
        b.backlogIconSrcX = 1;
        b.backlogIconSrcY = 2;
        b.backlogIconW = 3;
        b.backlogIconH = 4;
        b.backlogPending.count = 1;
        b.backlogPending.x[0] = 10;
        b.backlogPending.y[0] = 20;
        b.backlogPending.x[7] = 70;
        SetText(b.backlogPending.names[0], "V001");
        b.buttonCount = 1;
        b.buttonLayer = 2;
        b.spaceKeyButton = 0;
        b.wheelButton = -1;
        b.mapCount = 1;
        b.mapLayer = 3;
        b.mapHoverChannel = 4;
        b.mapClickChannel = 5;
        SetText(b.mapHoverFile, "HOV");
        SetText(b.mapClickFile, "CLK");
        b.choiceCount = 1;
        SetText(b.question, "Q?");
        // Nine numbers and a flag, 40 bytes per icon in the file. Filling the third icon puts its
        // data at the very end of the body.
        b.waitIcons[2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1};

        SaveExtras& x = extras;
        x.gameInts = {1, -2};
        x.gameFlags = {1, 0, 255};
        // The first string stays empty to cover an entry that consists of its length alone.
        x.gameStrings.resize(2);
        // The length 3 counts the 0 byte behind "ab", so that byte goes into the file as well.
        x.gameStrings[1].Assign("ab", 3);
        // One record is reused for four arrays. The copies differ in dstX (1, 11, 21, 31) and the
        // masks also in name, which exposes arrays written in the wrong order.
        SavedLayer layer{};
        layer.mask = -1;
        layer.dstX = 1;
        layer.dstY = 2;
        layer.srcX = 3;
        layer.srcY = 4;
        layer.width = 5;
        layer.height = 6;
        SetText(layer.name, "BG01");
        layer.mode = -1;
        layer.level = 255;
        layer.visible = 1;
        layer.hideInView = 1;
        x.layers = {layer};
        layer.dstX = 11;
        x.prevLayers = {layer};
        layer.dstX = 21;
        SetText(layer.name, "MASK");
        x.masks = {layer};
        layer.dstX = 31;
        x.prevMasks = {layer};
        SavedChannel channel{};
        channel.pack = 1;
        channel.volumePercent = 80;
        SetText(channel.name, "BGM01");
        channel.streamed = 1;
        channel.looping = 1;
        x.channels = {channel};
        SavedMessageFlow w{};
        w.intervalMs = 30;
        for (int i = 0; i < 4; ++i) {
            // Elements 2 and 3 of windowRect are the width and height that the decoder compares
            // with the screen, here 102 and 103 against 640 and 480.
            w.windowRect[i] = 100 + i;
            w.textArea[i] = 200 + i;
        }
        w.penX = 36;
        w.penY = 40;
        // pos and size fit the texts below: 2 bytes of "ab" shown out of the 4 of "abcd".
        w.pos = 2;
        w.size = 4;
        w.lineSpacing = 52;
        w.charSpacing = 56;
        SetText(w.shown, "ab");
        SetText(w.text, "abcd");
        SetText(w.voiceName, "VOICE");
        w.voiceChannel = 3;
        w.shadowDx = -1;
        w.shadowDy = 2;
        w.halfWidth = 1;
        w.shadowOn = 1;
        w.bracketIndent = 1;
        w.bracketDepth = 2;
        w.kinsoku = 1;
        w.toBacklog = 1;
        w.instant = 1;
        w.textRGB[0] = 0x11;
        w.textRGB[1] = 0x22;
        w.textRGB[2] = 0x33;
        w.shadowRGB[0] = 0x44;
        w.shadowRGB[1] = 0x55;
        w.shadowRGB[2] = 0x66;
        w.handlerMode = 1;
        w.fontHeight = -24;
        w.fontWeight = 700;
        SetText(w.faceName, "Gothic");
        w.antiAliased = 1;
        w.placement = 1;
        w.italic = 1;
        w.underline = 1;
        w.strikeOut = 1;
        x.windows = {w};
        SavedBacklogEntry entry{};
        entry.window = 0;
        SetText(entry.text, "line");
        // Two voices are counted but only the second is filled, which puts the test values at the
        // second slot and checks the distance between slots.
        entry.voices.count = 2;
        entry.voices.x[1] = 5;
        entry.voices.y[1] = 6;
        SetText(entry.voices.names[1], "V002");
        x.backlog = {entry};
        SavedSystemButton button{};
        button.x = 1;
        button.y = 2;
        button.srcX = 3;
        button.srcY = 4;
        button.w = 5;
        button.h = 6;
        button.hitX = 7;
        button.hitY = 8;
        button.hitW = 9;
        button.hitH = 10;
        button.enabled = 1;
        button.visible = 1;
        SetText(button.script, "SAVEMENU");
        button.hoverChannel = 2;
        button.clickChannel = 3;
        SetText(button.hoverFile, "SE_HOVER");
        SetText(button.clickFile, "SE_CLICK");
        x.buttons = {button};
        SavedMapItem item{};
        item.x = 1;
        item.ovlDrawH = 16;
        item.enabled = 1;
        x.mapItems = {item};
        SavedChoiceItem choice{};
        choice.x = 1;
        choice.y = 2;
        choice.w = 3;
        choice.h = 4;
        SetText(choice.text, "Yes");
        x.choices = {choice};
    }

    // Starts from an empty buffer, so offset 0 of the result is the size field. A failed encoding
    // is reported here, and the caller still gets whatever the buffer holds.
    Bytes Encode() const
    {
        Bytes out;
        EXPECT_TRUE(EncodeSaveBlock(header, body, extras, out));
        return out;
    }
};

// The block of SmallBlock, laid out by hand from the file format.
Bytes ExpectedSmallBlock()
{
    // Header and body take 13500 bytes. Then follow 2 ints, 3 flags, the two strings with their
    // 4-byte lengths, two layers, two masks, and one record each of channel, window, history
    // entry, button, map item and choice: 18334 bytes in total.
    const size_t size = 13500 + 4 * 2 + 3 + (4 + 0) + (4 + 3) + 2 * 104 + 2 * 104 + 76 + 2288 + 1608 + 244 + 68 + 112;
    // Zero filling matters: padding, unset fields and the terminators of the texts are never
    // written below, yet they take part in the comparison.
    Bytes e(size, 0);
    // Writes the lowest byte first. The cast to unsigned makes the shift work on the bit pattern
    // of a negative value: -3 becomes FD FF FF FF.
    auto i32 = [&e](size_t at, int32_t v) {
        for (int k = 0; k < 4; ++k)
            e[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
    };
    auto text = [&e](size_t at, const char* t) { std::memcpy(&e[at], t, std::strlen(t)); };
    const size_t B = 56; // the body

    // The size field counts the whole block, its own four bytes included.
    i32(0, static_cast<int32_t>(size));
    text(4, "Chapter 1");
    // The title field takes 33 bytes from offset 4, so the date follows directly at 37 with no
    // alignment.
    text(37, kDate);

    text(B + 0, "Game");
    i32(B + 128, 640);
    i32(B + 132, 480);
    i32(B + 136, 7);
    e[B + 140] = 1;
    e[B + 141] = 2;
    i32(B + 144, 1);
    i32(B + 148, 1);
    i32(B + 152, 2);
    i32(B + 156, 44);
    i32(B + 160, 2);
    i32(B + 164, 5);
    i32(B + 164 + 60, -1);
    e[B + 228] = 1;
    i32(B + 232, 0);
    i32(B + 236, 79);
    i32(B + 240, 1);
    i32(B + 244 + 8, 3);
    // Eight saved contexts of 76 bytes start at 236. The last one is at 236 + 7 * 76 = 768, and
    // they end at 844.
    i32(B + 236 + 7 * 76, 0x01020304);
    e[B + 880] = 1;
    e[B + 881] = 1;
    i32(B + 892, 1);
    i32(B + 896, 1);
    i32(B + 904, -20);
    i32(B + 908, 1);
    i32(B + 912, 30);
    i32(B + 916, 33);
    text(B + 920, "MAIN");
    i32(B + 984 + 4, 42);
    // A stack slot is 8 bytes with the value in the upper four. 768 slots from 984 end at 7128,
    // exactly where sp is stored.
    i32(B + 984 + 767 * 8, 5);
    i32(B + 984 + 767 * 8 + 4, -3);
    i32(B + 7128, 1);
    text(B + 7132, "INIT");
    i32(B + 7132 + 128, 12);
    e[B + 7132 + 132] = 1;
    // 32 frames of 136 bytes from 7132 end at 11484, the place of fp.
    text(B + 7132 + 31 * 136, "LAST");
    i32(B + 11484, 0);
    i32(B + 11488, 17);
    const int32_t counts[8] = {2, 3, 2, 1, 0, -1, 4, 8};
    for (int k = 0; k < 8; ++k)
        i32(B + 11492 + 4 * k, counts[k]);
    i32(B + 11524, 1);
    i32(B + 11532, 5);
    i32(B + 11536, 6);
    i32(B + 11540, 1);
    i32(B + 11544, 2);
    i32(B + 11548, 3);
    i32(B + 11552, 4);
    i32(B + 11556, 1);
    i32(B + 11560, 10);
    i32(B + 11564, 20);
    // In the file x and y of a voice lie side by side, 8 bytes per pair, although the structure
    // keeps them in two separate arrays. The eight pairs end at 11624, where the names begin.
    i32(B + 11560 + 7 * 8, 70);
    text(B + 11624, "V001");
    i32(B + 12136, 1);
    i32(B + 12140, 2);
    i32(B + 12148, -1);
    i32(B + 12152, 1);
    i32(B + 12156, 3);
    i32(B + 12160, 4);
    i32(B + 12164, 5);
    text(B + 12168, "HOV");
    text(B + 12232, "CLK");
    i32(B + 12296, 1);
    text(B + 12300, "Q?");
    for (int k = 0; k < 9; ++k)
        i32(B + 13324 + 80 + 4 * k, k + 1);
    e[B + 13324 + 80 + 36] = 1;

    // From here on positions depend on the data, so p walks over the arrays and each step must
    // equal the size of the record just written.
    size_t p = 13500;
    i32(p, 1);
    i32(p + 4, -2);
    p += 8;
    e[p] = 1;
    e[p + 2] = 255;
    // No padding follows the three flags, so the string lengths and the records behind them sit at
    // unaligned offsets.
    p += 3;
    i32(p, 0);
    p += 4;
    i32(p, 3);
    text(p + 4, "ab");
    p += 7;
    const int32_t dstX[4] = {1, 11, 21, 31};
    // The order in the file is layers, prevLayers, masks, prevMasks.
    for (int k = 0; k < 4; ++k, p += 104) {
        i32(p, -1);
        i32(p + 4, dstX[k]);
        i32(p + 8, 2);
        i32(p + 12, 3);
        i32(p + 16, 4);
        i32(p + 20, 5);
        i32(p + 24, 6);
        text(p + 28, k < 2 ? "BG01" : "MASK");
        i32(p + 92, -1);
        i32(p + 96, 255);
        e[p + 100] = 1;
        e[p + 101] = 1;
    }
    i32(p, 1);
    i32(p + 4, 80);
    text(p + 8, "BGM01");
    e[p + 72] = 1;
    e[p + 73] = 1;
    p += 76;
    i32(p, 30);
    for (int k = 0; k < 4; ++k) {
        i32(p + 4 + 4 * k, 100 + k);
        i32(p + 20 + 4 * k, 200 + k);
    }
    const int32_t pen[6] = {36, 40, 2, 4, 52, 56};
    // Four of these values equal their own offset in the record (36, 40, 52, 56), which makes a
    // shifted field easy to recognise in a failure.
    for (int k = 0; k < 6; ++k)
        i32(p + 36 + 4 * k, pen[k]);
    text(p + 60, "ab");
    text(p + 1084, "abcd");
    text(p + 2108, "VOICE");
    i32(p + 2172, 3);
    i32(p + 2176, -1);
    i32(p + 2180, 2);
    e[p + 2184] = e[p + 2185] = e[p + 2186] = 1;
    i32(p + 2188, 2);
    e[p + 2192] = e[p + 2193] = e[p + 2194] = 1;
    const uint8_t colours[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // The colours follow the three flags at once, at the odd offset 2195. The text colour comes
    // first, then the shadow colour.
    std::memcpy(&e[p + 2195], colours, 6);
    i32(p + 2204, 1);
    i32(p + 2208, -24);
    i32(p + 2212, 700);
    text(p + 2216, "Gothic");
    for (int k = 0; k < 5; ++k)
        e[p + 2280 + k] = 1;
    p += 2288;
    text(p + 4, "line");
    i32(p + 1028, 2);
    // The voices of an entry have the same form as the pending voices of the body: a count, eight
    // x/y pairs, then eight names of 64 bytes. Hence the first name is 4 + 64 = 68 bytes in, and
    // the second another 64.
    i32(p + 1028 + 4 + 8, 5);
    i32(p + 1028 + 8 + 8, 6);
    text(p + 1028 + 68 + 64, "V002");
    p += 1608;
    for (int k = 0; k < 10; ++k)
        i32(p + 4 * k, k + 1);
    e[p + 40] = 1;
    e[p + 41] = 1;
    // The script name starts right behind the two flags at 42. It ends at 106, and two bytes of
    // padding bring the channel numbers to 108.
    text(p + 42, "SAVEMENU");
    i32(p + 108, 2);
    i32(p + 112, 3);
    text(p + 116, "SE_HOVER");
    text(p + 180, "SE_CLICK");
    p += 244;
    i32(p, 1);
    i32(p + 60, 16);
    e[p + 64] = 1;
    p += 68;
    i32(p, 1);
    i32(p + 4, 2);
    i32(p + 8, 3);
    i32(p + 12, 4);
    text(p + 16, "Yes");
    p += 112;
    // Catches a record size that differs between the sum at the top and the steps of p.
    EXPECT_EQ(p, size);
    return e;
}

// The first differing byte, for a readable failure.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected)
{
    // Compared first, since the loop reads both buffers with one index.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure() << "byte " << i << " is " << int{actual[i]} << ", expected "
                                                 << int{expected[i]};
    return ::testing::AssertionSuccess();
}

// Gives the verdict alone and drops the decoded data. The bytes may be empty, in which case the
// decoder is called with length 0.
SaveBlockCheck Decode(const Bytes& bytes)
{
    SaveHeader h;
    SaveBody b;
    SaveExtras x;
    return DecodeSaveBlock(bytes.data(), bytes.size(), h, b, x);
}

void Put32(Bytes& bytes, size_t at, int32_t v)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

// The size field made to match the bytes again.
void FixSize(Bytes& bytes)
{
    // Without this a block of changed length would be refused with SizeMismatch, and the check
    // that a test aims at would not be reached.
    Put32(bytes, 0, static_cast<int32_t>(bytes.size()));
}

TEST(SaveBlockTest, SmallBlockHasTheFileLayoutByteForByte)
{
    const SmallBlock block;
    // The size is also calculated from the structures without encoding, and it has to agree with
    // the bytes really produced.
    EXPECT_EQ(SaveBlockSize(block.body, block.extras), ExpectedSmallBlock().size());
    EXPECT_TRUE(SameBytes(block.Encode(), ExpectedSmallBlock()));
}

TEST(SaveBlockTest, BlockWithNothingIsHeaderAndBodyOnly)
{
    const SaveHeader header;
    const SaveBody body;
    const SaveExtras extras;
    Bytes bytes;
    ASSERT_TRUE(EncodeSaveBlock(header, body, extras, bytes));
    // Default structures must encode as zeros apart from the size field, so sp, fp and the context
    // depth start at 0 here, not at -1.
    Bytes expected(13500, 0);
    Put32(expected, 0, 13500);
    EXPECT_TRUE(SameBytes(bytes, expected));
    EXPECT_EQ(Decode(bytes), SaveBlockCheck::Ok);
}

TEST(SaveBlockTest, EncodeAppendsBehindWhatTheBufferHolds)
{
    const SmallBlock block;
    Bytes out = {0x89, 'P', 'N', 'G'};
    ASSERT_TRUE(EncodeSaveBlock(block.header, block.body, block.extras, out));
    Bytes expected = {0x89, 'P', 'N', 'G'};
    // The block is the same as without a prefix: its size field does not count the four bytes
    // before it.
    const Bytes small = ExpectedSmallBlock();
    expected.insert(expected.end(), small.begin(), small.end());
    EXPECT_TRUE(SameBytes(out, expected));
}

TEST(SaveBlockTest, DecodedBlockEncodesToTheSameBytes)
{
    const Bytes bytes = ExpectedSmallBlock();
    SaveHeader h;
    SaveBody b;
    SaveExtras x;
    // The input is the hand-laid block and not the encoder's output, so an error that encoder and
    // decoder share cannot cancel itself out.
    ASSERT_EQ(DecodeSaveBlock(bytes.data(), bytes.size(), h, b, x), SaveBlockCheck::Ok);
    // A few fields read back, of the body and of the arrays.
    EXPECT_STREQ(h.title, "Chapter 1");
    EXPECT_STREQ(h.date, kDate);
    EXPECT_EQ(b.command.scratch[15], -1);
    EXPECT_EQ(b.stack[767].value, -3);
    EXPECT_EQ(b.counts.constStringCount, -1);
    EXPECT_STREQ(b.frames[31].scriptName, "LAST");
    ASSERT_EQ(x.gameStrings.size(), 2u);
    EXPECT_EQ(x.gameStrings[0].length, 0);
    EXPECT_EQ(x.gameStrings[1].length, 3);
    EXPECT_EQ(std::memcmp(x.gameStrings[1].bytes.get(), "ab", 3), 0);
    ASSERT_EQ(x.windows.size(), 1u);
    EXPECT_STREQ(x.windows[0].faceName, "Gothic");
    EXPECT_EQ(x.windows[0].shadowRGB[2], 0x66);
    ASSERT_EQ(x.backlog.size(), 1u);
    EXPECT_STREQ(x.backlog[0].voices.names[1], "V002");
    ASSERT_EQ(x.mapItems.size(), 1u);
    EXPECT_EQ(x.mapItems[0].ovlDrawH, 16);
    Bytes again;
    ASSERT_TRUE(EncodeSaveBlock(h, b, x, again));
    EXPECT_TRUE(SameBytes(again, bytes));
}

TEST(SaveBlockTest, BytesThatNoFieldCoversAreIgnoredOnReading)
{
    Bytes bytes = ExpectedSmallBlock();
    // Padding of the body and of a record, and the rest of a text field behind its 0 byte.
    for (size_t at : {56 + 142u, 56 + 844u, 56 + 879u, 56 + 882u, 56 + 891u, 13500 + 11 + 11 + 102u, 4 + 12u})
        bytes[at] = 0xEE;
    SaveHeader h;
    SaveBody b;
    SaveExtras x;
    ASSERT_EQ(DecodeSaveBlock(bytes.data(), bytes.size(), h, b, x), SaveBlockCheck::Ok);
    // The 0xEE bytes must not come back: encoding again has to give zeros in the padding and
    // behind the end of the title.
    Bytes again;
    ASSERT_TRUE(EncodeSaveBlock(h, b, x, again));
    EXPECT_TRUE(SameBytes(again, ExpectedSmallBlock()));
}

TEST(SaveBlockTest, EmptyStringTakesItsLengthAlone)
{
    SaveHeader header;
    SaveBody body;
    body.counts.gameStringCount = 1;
    SaveExtras extras;
    extras.gameStrings.resize(1);
    Bytes bytes;
    ASSERT_TRUE(EncodeSaveBlock(header, body, extras, bytes));
    // 13500 bytes of header and body plus a 4-byte length of 0.
    ASSERT_EQ(bytes.size(), 13504u);
    SaveExtras back;
    ASSERT_EQ(DecodeSaveBlock(bytes.data(), bytes.size(), header, body, back), SaveBlockCheck::Ok);
    ASSERT_EQ(back.gameStrings.size(), 1u);
    EXPECT_EQ(back.gameStrings[0].length, 0);
    // An empty string is decoded to a null pointer, so a reader has to look at the length before
    // using the bytes.
    EXPECT_EQ(back.gameStrings[0].bytes, nullptr);
}

// Offsets in the small block.
constexpr size_t kBody = 56;
// Behind the body come 8 bytes of ints and 3 of flags. The first string is its length alone, so
// the length of the second is at kStrings + 4.
constexpr size_t kStrings = 13500 + 8 + 3;
constexpr size_t kLayers = kStrings + 11;
// Skips the four layer and mask records and the one channel: 13522 + 416 + 76 = 14014.
constexpr size_t kWindow = kLayers + 4 * 104 + 76;

// One row of a table: damage changes a copy of the small block in place, and expected is the
// verdict of the decoder afterwards. A damage that alters the length calls FixSize itself if the
// size should still match.
struct BadBlock {
    const char* name;
    std::function<void(Bytes&)> damage;
    SaveBlockCheck expected;
};

TEST(SaveBlockTest, DamagedBlocksAreRefusedWithTheirReason)
{
    // Counts can fail in two ways. 4097 layers exceed the number of slots and give BadCount, while
    // 4000 pass that limit but need more bytes than the block has and give Truncated. The huge
    // values also test the arithmetic: 0x40000000 ints of 4 bytes are 2^32 bytes, which would wrap
    // to 0 in 32 bits. Texts are checked even in places not in use, such as frame 5 while fp is 0.
    const BadBlock rows[] = {
        {"nothing at all", [](Bytes& b) { b.clear(); }, SaveBlockCheck::TooShort},
        {"header and body cut short", [](Bytes& b) { b.resize(13499); FixSize(b); }, SaveBlockCheck::TooShort},
        {"file shorter than its size", [](Bytes& b) { b.pop_back(); }, SaveBlockCheck::SizeMismatch},
        {"file longer than its size", [](Bytes& b) { b.push_back(0); }, SaveBlockCheck::SizeMismatch},
        {"negative size", [](Bytes& b) { Put32(b, 0, -1); }, SaveBlockCheck::SizeMismatch},
        {"bytes behind the last array", [](Bytes& b) { b.push_back(0); FixSize(b); }, SaveBlockCheck::TrailingBytes},
        {"last array cut short", [](Bytes& b) { b.resize(b.size() - 1); FixSize(b); }, SaveBlockCheck::Truncated},
        {"layer count beyond the bytes", [](Bytes& b) { Put32(b, kBody + 892, 4000); }, SaveBlockCheck::Truncated},
        {"layer count beyond the slots", [](Bytes& b) { Put32(b, kBody + 892, 4097); }, SaveBlockCheck::BadCount},
        {"huge history count", [](Bytes& b) { Put32(b, kBody + 11524, 0x7FFFFFFF); }, SaveBlockCheck::Truncated},
        {"huge game string count", [](Bytes& b) { Put32(b, kBody + 11500, 0x7FFFFFFF); }, SaveBlockCheck::Truncated},
        {"huge game int count", [](Bytes& b) { Put32(b, kBody + 11492, 0x40000000); }, SaveBlockCheck::Truncated},
        {"button count beyond the buttons", [](Bytes& b) { Put32(b, kBody + 12136, 4097); }, SaveBlockCheck::BadCount},
        {"negative window count", [](Bytes& b) { Put32(b, kBody + 144, -1); }, SaveBlockCheck::BadCount},
        {"negative choice count", [](Bytes& b) { Put32(b, kBody + 12296, -5); }, SaveBlockCheck::BadCount},
        {"negative channel count", [](Bytes& b) { Put32(b, kBody + 148, -1); }, SaveBlockCheck::BadCount},
        {"negative string length", [](Bytes& b) { Put32(b, kStrings + 4, -3); }, SaveBlockCheck::BadLength},
        {"string longer than the block", [](Bytes& b) { Put32(b, kStrings + 4, 0x7FFFFFF0); },
            SaveBlockCheck::Truncated},
        {"nine pending voices", [](Bytes& b) { Put32(b, kBody + 11556, 9); }, SaveBlockCheck::BadCount},
        {"negative voices in an entry", [](Bytes& b) { Put32(b, kWindow + 2288 + 1028, -1); },
            SaveBlockCheck::BadCount},
        {"context depth 8", [](Bytes& b) { Put32(b, kBody + 232, 8); }, SaveBlockCheck::BadIndex},
        {"context depth -2", [](Bytes& b) { Put32(b, kBody + 232, -2); }, SaveBlockCheck::BadIndex},
        {"sp 768", [](Bytes& b) { Put32(b, kBody + 7128, 768); }, SaveBlockCheck::BadIndex},
        {"sp -2", [](Bytes& b) { Put32(b, kBody + 7128, -2); }, SaveBlockCheck::BadIndex},
        {"fp 32", [](Bytes& b) { Put32(b, kBody + 11484, 32); }, SaveBlockCheck::BadIndex},
        {"pc -1", [](Bytes& b) { Put32(b, kBody + 11488, -1); }, SaveBlockCheck::BadIndex},
        {"negative return position", [](Bytes& b) { Put32(b, kBody + 7132 + 128, -1); }, SaveBlockCheck::BadIndex},
        {"title without its 0", [](Bytes& b) { std::memset(&b[4], 'A', 33); }, SaveBlockCheck::Unterminated},
        {"script name without its 0", [](Bytes& b) { std::memset(&b[kBody + 920], 'A', 64); },
            SaveBlockCheck::Unterminated},
        {"unused frame without its 0", [](Bytes& b) { std::memset(&b[kBody + 7132 + 5 * 136], 'A', 128); },
            SaveBlockCheck::Unterminated},
        {"question without its 0", [](Bytes& b) { std::memset(&b[kBody + 12300], 'A', 1024); },
            SaveBlockCheck::Unterminated},
        {"layer name without its 0", [](Bytes& b) { std::memset(&b[kLayers + 104 + 28], 'A', 64); },
            SaveBlockCheck::Unterminated},
        {"shown text without its 0", [](Bytes& b) { std::memset(&b[kWindow + 60], 'A', 1024); },
            SaveBlockCheck::Unterminated},
        {"face name without its 0", [](Bytes& b) { std::memset(&b[kWindow + 2216], 'A', 64); },
            SaveBlockCheck::Unterminated},
        {"choice text without its 0", [](Bytes& b) { std::memset(&b[b.size() - 96], 'A', 96); },
            SaveBlockCheck::Unterminated},
        {"window wider than the screen", [](Bytes& b) { Put32(b, kWindow + 12, 641); },
            SaveBlockCheck::WindowTooLarge},
        {"window taller than the screen", [](Bytes& b) { Put32(b, kWindow + 16, 0x7FFFFFFF); },
            SaveBlockCheck::WindowTooLarge},
    };
    for (const BadBlock& row : rows) {
        // A fresh block for each row keeps one damage from hiding the next.
        Bytes bytes = ExpectedSmallBlock();
        row.damage(bytes);
        EXPECT_EQ(Decode(bytes), row.expected) << row.name;
    }
}

TEST(SaveBlockTest, LimitsThatStillHoldAreAccepted)
{
    // The accepted side of the same limits. For sp, fp and the context depth, -1 is valid, and the
    // highest value is the last index of the array. A title of 32 bytes leaves the 33rd as its 0.
    // A window may have a negative size, since only one larger than the screen is refused.
    const BadBlock rows[] = {
        {"context depth -1", [](Bytes& b) { Put32(b, kBody + 232, -1); }, SaveBlockCheck::Ok},
        {"context depth 7", [](Bytes& b) { Put32(b, kBody + 232, 7); }, SaveBlockCheck::Ok},
        {"sp 767", [](Bytes& b) { Put32(b, kBody + 7128, 767); }, SaveBlockCheck::Ok},
        {"sp -1", [](Bytes& b) { Put32(b, kBody + 7128, -1); }, SaveBlockCheck::Ok},
        {"fp -1", [](Bytes& b) { Put32(b, kBody + 11484, -1); }, SaveBlockCheck::Ok},
        {"eight pending voices", [](Bytes& b) { Put32(b, kBody + 11556, 8); }, SaveBlockCheck::Ok},
        {"title of 32 bytes", [](Bytes& b) { std::memset(&b[4], 'A', 32); }, SaveBlockCheck::Ok},
        {"window as large as the screen", [](Bytes& b) { Put32(b, kWindow + 12, 640); Put32(b, kWindow + 16, 480); },
            SaveBlockCheck::Ok},
        {"window of negative size", [](Bytes& b) { Put32(b, kWindow + 12, -10); }, SaveBlockCheck::Ok},
        {"absent store of negative size", [](Bytes& b) { Put32(b, kBody + 11492 + 12, -7); }, SaveBlockCheck::Ok},
    };
    for (const BadBlock& row : rows) {
        Bytes bytes = ExpectedSmallBlock();
        row.damage(bytes);
        EXPECT_EQ(Decode(bytes), row.expected) << row.name;
    }
}

TEST(SaveBlockTest, EveryCutOfABlockIsRefused)
{
    const Bytes whole = ExpectedSmallBlock();
    // The step of 97 reaches 189 * 97 = 18333, so the last cut lacks just the final byte of the
    // 18334.
    for (size_t n = 0; n < whole.size(); n += 97) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(Decode(cut), SaveBlockCheck::Ok) << n << " bytes";
        // FixSize writes four bytes, so the empty cut has no room for it.
        if (n >= 4) {
            // The second attempt gets past the size comparison and shows that the shortage itself
            // is noticed.
            FixSize(cut);
            EXPECT_NE(Decode(cut), SaveBlockCheck::Ok) << n << " bytes with a matching size";
        }
    }
}

TEST(SaveBlockTest, ScrambleIsItsOwnInverseAndKeysOnThePositionAlone)
{
    const Bytes block = ExpectedSmallBlock();
    Bytes scrambled = block;
    ScrambleSaveBlock(scrambled.data(), scrambled.size());
    // The key at position 0 is 0, so the first byte stays as it is.
    EXPECT_EQ(scrambled[0], block[0]);
    // Each byte is XORed with its position modulo 256: byte 256 is unchanged again, byte 257 is
    // XORed with 1, and byte 13499 with 187.
    for (size_t i : {1u, 255u, 256u, 257u, 13499u})
        EXPECT_EQ(scrambled[i], block[i] ^ static_cast<uint8_t>(i % 256)) << i;
    // The header unscrambles by itself.
    Bytes header(scrambled.begin(), scrambled.begin() + 56);
    // This works because the header starts at position 0 and the key does not depend on the length
    // or on neighbouring bytes. A piece from the middle of a block would get the wrong keys.
    ScrambleSaveBlock(header.data(), header.size());
    EXPECT_TRUE(SameBytes(header, Bytes(block.begin(), block.begin() + 56)));
    ScrambleSaveBlock(scrambled.data(), scrambled.size());
    EXPECT_TRUE(SameBytes(scrambled, block));
}

} // namespace
