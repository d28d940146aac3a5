/*
 * Checks the two loaders of QRBMachine: LoadQRBImage takes a script's instructions and string
 * pool, LoadNecememImage the counts of the variable stores and the constants. The tests build
 * images with the Program and Necemem helpers or byte by byte, load them, and then look at the
 * machine's fields or run the script. Stores and stack belong to the machine and outlive a script,
 * while each loaded script replaces the code and pool. A refused image must leave everything as it
 * was.
 */
#include <gtest/gtest.h>

#include "script/ScriptImages.h"

using namespace scripttest;

namespace {

// A loaded script whose run result shows that it is still the one in place.
Program MarkerProgram()
{
    // The pool takes 4 length bytes and 4 of text, so dataSize is 8, and a run leaves a single 77
    // on the stack. The refusal test relies on both numbers.
    Program p;
    p.AddString("keep");
    p.code = {LitInt(77), Op(OpEnd)};
    return p;
}

TEST(LoadQRBImage, DecodesInstructionsAndPoolLittleEndian)
{
    QRBMachine m;
    const uint8_t image[] = {
        2, 0, 0, 0, 5, 0, 0, 0,                                   // N = 2, D = 5
        0x11, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0, 0,  // {17, -2, 0x102}
        0x17, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x80,     // {23, 0x12345678, INT_MIN}
        1, 0, 0, 0, 'Z',                                          // pool
        0xEE, 0xEE,                                               // ignored
    };
    // The header asks for 8 + 2 * 12 + 5 = 37 bytes and the array has 39, so the load must accept
    // a longer image.
    ASSERT_TRUE(m.LoadQRBImage(image, sizeof image));
    ASSERT_EQ(m.instructionCount, 2);
    EXPECT_EQ(m.code[0].opcode, 17u);
    EXPECT_EQ(m.code[0].a, -2);
    EXPECT_EQ(m.code[0].b, 0x102);
    EXPECT_EQ(m.code[1].opcode, 23u);
    EXPECT_EQ(m.code[1].a, 0x12345678);
    EXPECT_EQ(m.code[1].b, INT32_MIN);
    ASSERT_EQ(m.dataSize, 5u);
    EXPECT_EQ(m.data[4], 'Z');
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    // A pool string is named by the offset of its length field: at offset 0 the length is 1, and
    // the text starts at offset 4.
    ASSERT_TRUE(m.GetPoolString(0, bytes, length));
    EXPECT_EQ(length, 1);
    EXPECT_EQ(bytes[0], 'Z');
}

TEST(LoadQRBImage, SecondScriptKeepsStackAndVariablesAndStartsAtZero)
{
    QRBMachine m;
    Necemem n;
    // One game int and one game string; the counts run game, constant, then common, with ints
    // before flags before strings.
    n.counts = {1, 0, 1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(Load(m, n));
    Program first;
    const int32_t text = first.AddString("hello");
    first.code = {Op(OpPushRef, 0, 0), LitInt(5), Op(OpAssign), Op(OpPushRef, 0, 4), LitPool(text), Op(OpAssign),
                  Op(OpEnd)};
    ASSERT_TRUE(Load(m, first));
    ASSERT_EQ(m.Run(), RunEnd);
    // Each assignment leaves a 1 on the stack and sp is the index of the top value, so two values
    // give 1.
    ASSERT_EQ(m.sp, 1);

    Program second;
    // Pops one of the two values left by the first script and pushes the game int it set, which
    // works only if both survive the load.
    second.code = {Op(OpPop), Op(OpPushValue, 0, 0), Op(OpEnd)};
    ASSERT_TRUE(Load(m, second));
    EXPECT_EQ(m.pc, 0);
    EXPECT_EQ(m.dataSize, 0u);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.Run(), RunEnd);
    EXPECT_EQ(StackOf(m), (std::vector<StackValue>{Int(1), Int(5)}));
    // The first script's pool is gone by now, so the variable must own its bytes.
    EXPECT_EQ(BufferText(m.GameStrings[0]), "hello");
}

TEST(LoadQRBImage, ShortImagesAreRefusedAndThePreviousScriptStays)
{
    Program twoOps;
    twoOps.AddString("abc"); // D = 7
    twoOps.code = {Op(OpNopA), Op(OpEnd)};
    const std::vector<uint8_t> full = twoOps.Image(); // 8 + 24 + 7 = 39 bytes

    std::vector<uint8_t> hugeCount = full;
    hugeCount[0] = hugeCount[1] = hugeCount[2] = hugeCount[3] = 0xFF;
    std::vector<uint8_t> hugePool = full;
    hugePool[4] = hugePool[5] = hugePool[6] = hugePool[7] = 0xFF;
    // 12 * 0x15555556 is 0x100000008, which is 8 in 32 bits. With the header and a D of 0xFFFFFFFF
    // the sum would wrap to 15, less than the 39 bytes present, and the image would pass.
    std::vector<uint8_t> sumWraps32 = full; // 8 + 12 * N + D only fits in 64 bits
    sumWraps32[0] = 0x56;
    sumWraps32[1] = 0x55;
    sumWraps32[2] = 0x55;
    sumWraps32[3] = 0x15;
    sumWraps32[4] = sumWraps32[5] = sumWraps32[6] = sumWraps32[7] = 0xFF;

    const struct {
        const char* name;
        std::vector<uint8_t> image;
        size_t size;
    } rows[] = {
        {"empty", {}, 0},
        {"header cut", full, 7},
        {"instructions cut", full, 8 + 23},
        {"pool cut by one", full, full.size() - 1},
        {"count far too large", hugeCount, hugeCount.size()},
        {"pool far too large", hugePool, hugePool.size()},
        {"sum beyond 32 bits", sumWraps32, sumWraps32.size()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QRBMachine m;
        ASSERT_TRUE(Load(m, MarkerProgram()));
        // Moves off the start so that a refused load that resets pc is noticed.
        m.pc = 1;
        EXPECT_FALSE(m.LoadQRBImage(row.image.empty() ? nullptr : row.image.data(), row.size));
        EXPECT_EQ(m.pc, 1);
        EXPECT_EQ(m.instructionCount, 2);
        EXPECT_EQ(m.dataSize, 8u);
        // Back to the first instruction, to run the script that stayed and find its 77.
        m.pc = 0;
        EXPECT_EQ(m.Run(), RunEnd);
        EXPECT_EQ(StackOf(m), (std::vector<StackValue>{Int(77)}));
    }
}

TEST(LoadQRBImage, ExactSizeAndEmptyScriptLoad)
{
    Program twoOps;
    twoOps.AddString("abc");
    twoOps.code = {Op(OpNopA), Op(OpEnd)};
    const std::vector<uint8_t> full = twoOps.Image();
    QRBMachine m;
    // The smallest size that is accepted; the refusal test gives the same image one byte less.
    EXPECT_TRUE(m.LoadQRBImage(full.data(), full.size()));
    EXPECT_EQ(m.Run(), RunEnd);

    const uint8_t empty[8] = {};
    ASSERT_TRUE(m.LoadQRBImage(empty, sizeof empty));
    EXPECT_EQ(m.instructionCount, 0);
    EXPECT_EQ(m.code, nullptr);
    // With no instructions, pc 0 is already behind the end, so the run stops there without reading
    // code.
    EXPECT_EQ(m.Run(), RunPastEnd);
}

TEST(LoadNecememImage, AllZeroCountsLoadWithoutStores)
{
    QRBMachine m;
    const uint8_t image[32] = {};
    ASSERT_TRUE(m.LoadNecememImage(image, sizeof image));
    EXPECT_EQ(m.GameInts, nullptr);
    EXPECT_EQ(m.GameFlags, nullptr);
    EXPECT_EQ(m.GameStrings, nullptr);
    EXPECT_EQ(m.ConstInts, nullptr);
    EXPECT_EQ(m.ConstFlags, nullptr);
    EXPECT_EQ(m.ConstStrings, nullptr);
    EXPECT_EQ(m.CommonInts, nullptr);
    EXPECT_EQ(m.CommonFlags, nullptr);
}

TEST(LoadNecememImage, SizesStoresAndLoadsConstants)
{
    QRBMachine m;
    Necemem n;
    n.counts = {3, 4, 2, 2, 3, 2, 5, 6};
    n.constInts = {-1, 0x01020304};
    n.constFlags = {0, 1, 7};
    n.constStrings = {"abc", ""};
    // The image is 32 bytes of counts, 8 of ints, 3 of flags, then 7 and 4 for the strings with
    // their length fields: 54 in all.
    std::vector<uint8_t> image = n.Image();
    image.push_back(0x99); // bytes behind the last string are ignored
    ASSERT_TRUE(m.LoadNecememImage(image.data(), image.size()));
    EXPECT_EQ(m.counts.gameIntCount, 3);
    EXPECT_EQ(m.counts.commonFlagCount, 6);
    EXPECT_EQ(m.ConstInts[0], -1);
    EXPECT_EQ(m.ConstInts[1], 0x01020304);
    // Constant flags keep their byte as it is and are not reduced to 0 or 1.
    EXPECT_EQ(m.ConstFlags[2], 7);
    EXPECT_EQ(m.ConstStrings[0].length, 3);
    EXPECT_EQ(BufferText(m.ConstStrings[0]), "abc");
    EXPECT_EQ(m.ConstStrings[1].length, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.GameInts[i], 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.CommonFlags[i], 0);
    EXPECT_EQ(m.GameStrings[1].length, 0);
}

TEST(LoadNecememImage, ConstantStringsMayHoldZeroBytes)
{
    QRBMachine m;
    Necemem n;
    n.counts = {0, 0, 0, 0, 0, 1, 0, 0};
    // The explicit 7 keeps the zero bytes in the string; a plain literal would end at the first
    // one. The loader likewise has to go by the stored length.
    n.constStrings = {std::string("A\x04\x02\0\0\0B", 7)};
    ASSERT_TRUE(Load(m, n));
    EXPECT_EQ(BufferText(m.ConstStrings[0]), n.constStrings[0]);
}

TEST(LoadNecememImage, NegativeCountsAreAbsentAndHoldNoBytes)
{
    QRBMachine m;
    Necemem n;
    // INT32_MIN is included because it has no positive counterpart, so negating the count would
    // not help.
    n.counts = {-1, -2, -3, -4, 2, 1, -5, INT32_MIN};
    n.constFlags = {1, 1}; // directly at offset 32: the negative int count takes no bytes
    n.constStrings = {"ok"};
    ASSERT_TRUE(Load(m, n));
    EXPECT_EQ(m.GameInts, nullptr);
    EXPECT_EQ(m.GameFlags, nullptr);
    EXPECT_EQ(m.GameStrings, nullptr);
    EXPECT_EQ(m.ConstInts, nullptr);
    EXPECT_EQ(m.CommonInts, nullptr);
    EXPECT_EQ(m.CommonFlags, nullptr);
    EXPECT_EQ(m.ConstFlags[1], 1);
    EXPECT_EQ(BufferText(m.ConstStrings[0]), "ok");
}

TEST(LoadNecememImage, ShortImagesAreRefusedAndNothingChanges)
{
    Necemem n;
    n.counts = {1, 1, 1, 2, 1, 2, 1, 1};
    n.constInts = {5, 6};
    n.constFlags = {1};
    n.constStrings = {"abc", "de"};
    const std::vector<uint8_t> full = n.Image(); // 32 + 8 + 1 + 7 + 6 = 54

    Necemem tooMany;
    // At 4 length bytes each, 0x40000000 strings need 2^32 bytes, which is 0 in 32 bits and would
    // seem to fit.
    tooMany.counts = {0, 0, 0, 0, 0, 0x40000000, 0, 0};
    Necemem tooLong;
    tooLong.counts = {0, 0, 0, 0, 0, 1, 0, 0};
    std::vector<uint8_t> tooLongImage = tooLong.Image();
    // The text would start at 36, and 36 + 0xFFFFFFF0 wraps to 20 in 32 bits, inside the image of
    // 37 bytes.
    PutU32(tooLongImage, 0xFFFFFFF0u);
    tooLongImage.push_back('x');
    Necemem hugeGame;
    // Game stores take no bytes from the image, so its size cannot reveal this count; only the
    // limit refuses it.
    hugeGame.counts = {QRBMachine::kStoreCountLimit + 1, 0, 0, 0, 0, 0, 0, 0};
    Necemem hugeFlags;
    hugeFlags.counts = {0, 0, 0, 0, 0, 0, 0, INT32_MAX};

    // In the full image the ints end at 40, the flag at 41, the first length at 45 and its text at
    // 48, so each cut falls inside the part it names.
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        size_t size;
    } rows[] = {
        {"empty", {}, 0},
        {"header cut", full, 31},
        {"const ints cut", full, 39},
        {"const flags cut", full, 40},
        {"string length cut", full, 43},
        {"string bytes cut", full, 47},
        {"last string cut by one", full, 53},
        {"more strings than bytes", tooMany.Image(), 32},
        {"string length beyond the image", tooLongImage, tooLongImage.size()},
        {"store count above the limit", hugeGame.Image(), 32},
        {"flag count far above the limit", hugeFlags.Image(), 32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QRBMachine m;
        EXPECT_FALSE(m.LoadNecememImage(row.image.empty() ? nullptr : row.image.data(), row.size));
        // The machine is new for each row, so zero counts and null stores mean that nothing was
        // set before the refusal.
        EXPECT_EQ(m.counts.gameIntCount, 0);
        EXPECT_EQ(m.counts.constStringCount, 0);
        EXPECT_EQ(m.GameInts, nullptr);
        EXPECT_EQ(m.ConstInts, nullptr);
        EXPECT_EQ(m.ConstStrings, nullptr);
    }
    QRBMachine m;
    // The uncut image loads, so the cut rows fail for their length and not for their contents.
    EXPECT_TRUE(m.LoadNecememImage(full.data(), full.size()));
    EXPECT_EQ(BufferText(m.ConstStrings[1]), "de");
}

TEST(LoadNecememImage, ExistingStoresKeepTheirSizeOnASecondLoad)
{
    QRBMachine m;
    Necemem first;
    first.counts = {2, 0, 0, 1, 0, 1, 0, 0};
    first.constInts = {10};
    first.constStrings = {"one"};
    ASSERT_TRUE(Load(m, first));
    m.GameInts[1] = 9;

    Necemem second;
    second.counts = {8, 3, 0, 3, 0, 2, 0, 0};
    second.constInts = {20, 21, 22};
    second.constStrings = {"uno", "dos"};
    ASSERT_TRUE(Load(m, second));
    // Kept stores: their counts stay what was allocated; the constants refresh within them.
    EXPECT_EQ(m.counts.gameIntCount, 2);
    EXPECT_EQ(m.counts.constIntCount, 1);
    EXPECT_EQ(m.counts.constStringCount, 1);
    EXPECT_EQ(m.ConstInts[0], 20);
    // The image holds three ints though only one is kept, so the loader must step over all three
    // by the image's own count to reach this string.
    EXPECT_EQ(BufferText(m.ConstStrings[0]), "uno");
    EXPECT_EQ(m.GameInts[1], 0) << "game ints are zeroed";
    // A store that did not exist is made with the new count.
    EXPECT_EQ(m.counts.gameFlagCount, 3);
    ASSERT_NE(m.GameFlags, nullptr);

    Program p;
    // Index 2 is within the 8 game ints of the second image but outside the 2 that were allocated,
    // and the range check must use the latter.
    p.code = {Op(OpPushValue, 2, 0)};
    ASSERT_TRUE(Load(m, p));
    EXPECT_EQ(m.Run(), RunVariableOutOfRange);
}

} // namespace
