/*
 * Checks the script commands that create, load, place, size and free picture layers and masks, and
 * the one that starts a screen transition. The tests push typed values on the script machine's
 * stack, run a command by its number, and read the outcome from the compositor, the engine state,
 * the script variables, the surfaces and the recorded message boxes. CallCommand serves where only
 * the outcome matters; tests that check the stack pointer and the program counter call
 * gCommandTable directly and put both back by hand. Many tests loop over rows that share one
 * fixture, so what a row changes carries into the next unless the loop resets it. EffectStartTest
 * extends the common setup with an old picture on screen and a new one waiting in a layer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/LayerCommands.h"
#include "commands/LayerTestSupport.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "platform/KeyCodes.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

using namespace layertest;

namespace {

// Compared as a whole string, as are the three texts below, so a change of even one character in
// the engine's message fails the tests.
const char kLoadFailed[] = "error: 画像読み込みに失敗 in LoadLayer()";
// Expected when the effect number is refused or the async argument has the wrong type; bad counts
// and bad parameters give kBadParam instead.
const char kEffectArg[] = "error: Effect指定引数が不正です in StartupGraphicEffect()";
const char kBadParam[] = "error: 引数が不正です in StartupGraphicEffect()";
// Expected once for each reference to a script variable outside its store, whether the command was
// reading or writing it.
const char kAccess[] = "err: アクセスバイオレーションしてます＞＜";


// A running game with 3 layers and 2 masks on the main compositor, parked.
class LayerCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        StartParked(h, "");
        // Command 16 makes the layers and 17 the masks. The tests rely on these counts: layer 3
        // and mask 2 are the first indexes out of range.
        ASSERT_TRUE(Completed(CallCommand(16, {Int(3)})));
        ASSERT_TRUE(Completed(CallCommand(17, {Int(2)})));
        c = gMainCompositor;
        ASSERT_EQ(gCurrentCompositor, c);
    }

    // Returns the boxes recorded after the first `from` ones. With 2 boxes before and 4 now, it
    // gives the last two. The clamp turns a count beyond the end into an empty list instead of an
    // iterator past the end.
    std::vector<std::string> BoxesSince(size_t from) const
    {
        const std::vector<std::string> all = h.Boxes();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }

    EngineHarness h;
    Compositor* c = nullptr;
};

// Every field a command may set, for telling whether anything changed.
struct SlotFields {
    // Stands in for the surface, which is compared only by whether it holds pixels. A different
    // picture shows up through the name, not here.
    bool hasPixels;
    int32_t mask, dstX, dstY, srcX, srcY, width, height, mode, level;
    std::string name;
    uint8_t visible, hideInView;
    // Compares member by member, so a new field is covered as soon as it is declared here,
    // provided FieldsOf fills it too.
    bool operator==(const SlotFields&) const = default;
};

SlotFields FieldsOf(const LayerSlot& s)
{
    // The values are matched to SlotFields by position, so both lists must keep the same order.
    // The surface pointer is tested before it is used, and the name is copied into a std::string
    // so that the snapshot stays as it was when the slot changes later.
    return {s.surface && s.surface->HasPixels(), s.mask, s.dstX, s.dstY, s.srcX, s.srcY, s.width, s.height, s.mode,
        s.level, s.name.c_str(), s.visible, s.hideInView};
}

// Takes the layers first, then the masks. A changed number of slots also makes two snapshots
// unequal, because vectors of different length never compare equal.
std::vector<SlotFields> AllSlots(Compositor& c)
{
    std::vector<SlotFields> out;
    for (int32_t i = 0; i < c.layerCount; ++i)
        out.push_back(FieldsOf(c.layers[i]));
    for (int32_t i = 0; i < c.maskCount; ++i)
        out.push_back(FieldsOf(c.masks[i]));
    return out;
}

// ---- argument order -----------------------------------------------------------------------

TEST_F(LayerCommandsTest, ArgumentsArePoppedLastPushedFirst)
{
    struct Row {
        const char* name;
        int32_t command;
        std::vector<StackValue> args; // push order
        std::function<bool(Compositor&)> check;
    };
    // The order of the rows matters. "ShowLayer off" follows a row that turned layer 1 on, and
    // "SetLayerMask none" follows one that set mask 1, so both prove a change and not merely a
    // default value.
    const std::vector<Row> rows = {
        {"ShowLayer on", 20, {Int(1), Int(1)}, [](Compositor& c) { return c.layers[1].visible == 1; }},
        {"ShowLayer any non-zero is on", 20, {Int(2), Int(-5)}, [](Compositor& c) { return c.layers[2].visible == 1; }},
        {"ShowLayer off", 20, {Int(1), Int(0)}, [](Compositor& c) { return c.layers[1].visible == 0; }},
        {"SetLayerPos", 21, {Int(2), Int(11), Int(-12)},
            [](Compositor& c) { return c.layers[2].dstX == 11 && c.layers[2].dstY == -12; }},
        {"SetLayerSrcRect", 22, {Int(1), Int(3), Int(4), Int(50), Int(60)},
            [](Compositor& c) {
                const LayerSlot& s = c.layers[1];
                return s.srcX == 3 && s.srcY == 4 && s.width == 50 && s.height == 60;
            }},
        {"SetLayerMask", 23, {Int(2), Int(1)}, [](Compositor& c) { return c.layers[2].mask == 1; }},
        {"SetLayerMask none", 23, {Int(2), Int(-1)}, [](Compositor& c) { return c.layers[2].mask == -1; }},
        {"SetLayerBlend", 24, {Int(1), Int(0), Int(-40)},
            [](Compositor& c) { return c.layers[1].mode == 0 && c.layers[1].level == -40; }},
        {"SetDrawRect", 25, {Int(5), Int(6), Int(70), Int(80)},
            [](Compositor& c) { return c.clipX == 5 && c.clipY == 6 && c.clipW == 70 && c.clipH == 80; }},
        {"SetEffectInterval", 27, {Int(40)}, [](Compositor& c) { return c.timer.intervalMs == 40; }},
        {"SetScreenFilter", 28, {Int(0), Int(-128)},
            [](Compositor& c) { return c.brightMode == 0 && c.brightLevel == -128; }},
        {"SetLayerHideInView", 61, {Int(2), Int(1)}, [](Compositor& c) { return c.layers[2].hideInView == 1; }},
        // A num argument takes the value of whatever type it has.
        {"SetLayerPos from a Bool and a flag reference", 21,
            {Int(0), Bool(1), Ref(ValueType::GameFlagRef, 5)},
            [](Compositor& c) { return c.layers[0].dstX == 1 && c.layers[0].dstY == 5; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QRBMachine& m = *gQRBMachine;
        // Puts a value under the arguments, so that base is the index of a filled entry and
        // popping one too many would show in the stack pointer.
        m.Push(ValueType::Int, 0x7EADBEEF);
        const int32_t base = m.sp;
        const int32_t pc = m.pc;
        for (const StackValue& v : row.args)
            m.Push(v.type, v.value);
        EXPECT_EQ(gCommandTable[row.command](), 1);
        EXPECT_EQ(m.pc, pc + 1);
        // All arguments are popped and one result, an Int of 0, is pushed. SetLayerPos goes from
        // base + 3 down to base, then up to base + 1.
        ASSERT_EQ(m.sp, base + 1);
        EXPECT_TRUE(m.stack[m.sp].Is(ValueType::Int));
        EXPECT_EQ(m.stack[m.sp].value, 0);
        EXPECT_TRUE(row.check(*c));
        // The handler moved the program counter itself, so it is put back for the next row.
        // Setting sp to base - 1 drops the result as well as the value pushed under the arguments.
        m.pc = pc;
        m.sp = base - 1;
    }
    EXPECT_TRUE(h.Boxes().empty());
}

TEST_F(LayerCommandsTest, IndexOutsideTheSlotsChangesNothingAndCompletes)
{
    // Layer 0 and mask 0 get a picture first, so that a command reaching the wrong slot would have
    // something to spoil.
    WritePicture(h, "P", kRed, 4, 4);
    ShowWholeLayer(0, "P");
    ASSERT_TRUE(Completed(CallCommand(19, {Int(0), Text(1, "P")})));
    // GameInts 0 and 1 are the targets the GetLayerSize row names; known values there show whether
    // it wrote anything.
    gQRBMachine->GameInts[0] = 111;
    gQRBMachine->GameInts[1] = 222;
    const std::vector<SlotFields> before = AllSlots(*c);
    // The load rows ask for "Q", which has no file here. An attempted load would add message
    // boxes, so an unchanged count shows that the index is refused before any file is sought.
    const size_t boxes = h.Boxes().size();
    struct Row {
        const char* name;
        int32_t command;
        std::function<std::vector<StackValue>(int32_t)> args;
        // Tells which array the index refers to, and so which first invalid index to use: 2 for
        // masks, 3 for layers.
        bool mask;
    };
    const Row rows[] = {
        {"LoadLayer", 18, [](int32_t i) { return std::vector{Int(i), Text(1, "Q")}; }, false},
        {"LoadMaskLayer", 19, [](int32_t i) { return std::vector{Int(i), Text(1, "Q")}; }, true},
        {"ShowLayer", 20, [](int32_t i) { return std::vector{Int(i), Int(1)}; }, false},
        {"SetLayerPos", 21, [](int32_t i) { return std::vector{Int(i), Int(1), Int(2)}; }, false},
        {"SetLayerSrcRect", 22, [](int32_t i) { return std::vector{Int(i), Int(1), Int(2), Int(-1), Int(-1)}; }, false},
        {"SetLayerMask", 23, [](int32_t i) { return std::vector{Int(i), Int(1)}; }, false},
        {"SetLayerBlend", 24, [](int32_t i) { return std::vector{Int(i), Int(1), Int(9)}; }, false},
        {"SetLayerHideInView", 61, [](int32_t i) { return std::vector{Int(i), Int(1)}; }, false},
        {"FreeLayer", 106, [](int32_t i) { return std::vector{Int(i)}; }, false},
        {"FreeMaskLayer", 111, [](int32_t i) { return std::vector{Int(i)}; }, true},
        {"GetLayerSize", 127, [](int32_t i) { return std::vector{Int(i), Int(0), Int(1)}; }, false},
    };
    for (const Row& row : rows) {
        // Covers the index just past the end, a negative one, and one so large that no slot array
        // here could reach it.
        for (const int32_t index : {row.mask ? 2 : 3, -1, 1 << 30}) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(index));
            const std::vector<StackValue> args = row.args(index);
            QRBMachine& m = *gQRBMachine;
            const int32_t sp = m.sp;
            const int32_t pc = m.pc;
            for (const StackValue& v : args)
                m.Push(v.type, v.value);
            EXPECT_EQ(gCommandTable[row.command](), 1);
            EXPECT_EQ(m.pc, pc + 1);
            // A refused index still uses up its arguments and leaves one result, so the script's
            // stack stays balanced. SetLayerSrcRect pops its five values here just as it would for
            // a valid layer.
            EXPECT_EQ(m.sp, sp + 1);
            m.pc = pc;
            m.sp = sp;
            EXPECT_EQ(AllSlots(*c), before);
        }
    }
    EXPECT_EQ(gQRBMachine->GameInts[0], 111);
    EXPECT_EQ(gQRBMachine->GameInts[1], 222);
    EXPECT_EQ(h.Boxes().size(), boxes);
}

// ---- slot arrays --------------------------------------------------------------------------

TEST_F(LayerCommandsTest, CreatingSlotsReplacesTheOldOnes)
{
    WritePicture(h, "P", kRed, 4, 4);
    struct Row {
        int32_t count;
        // The number of slots expected afterwards; a negative count such as -4 gives none, the
        // same as 0.
        int32_t slots;
    } rows[] = {{5, 5}, {1, 1}, {0, 0}, {-4, 0}};
    for (const bool masks : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(masks ? "masks " : "layers ") + std::to_string(row.count));
            // Begins each row with three slots and a picture in slot 0. Without that, the checks
            // for empty fields would pass even if the old slots had been kept.
            ASSERT_TRUE(Completed(CallCommand(masks ? 17 : 16, {Int(3)})));
            ASSERT_TRUE(Completed(CallCommand(masks ? 19 : 18, {Int(0), Text(1, "P")})));
            ASSERT_TRUE(Completed(CallCommand(masks ? 17 : 16, {Int(row.count)})));
            EXPECT_EQ(masks ? c->maskCount : c->layerCount, row.slots);
            LayerSlot* slot = masks ? c->GetMask(0) : c->GetLayer(0);
            if (row.slots == 0) {
                // With no slots, even index 0 is out of range, and the lookup answers with a null
                // pointer.
                EXPECT_EQ(slot, nullptr);
                continue;
            }
            // Fresh slots: the old picture and name are gone, every field at its default.
            ASSERT_NE(slot, nullptr);
            // An empty slot still has a surface object, just one without pixels. That is why
            // emptiness is tested with HasPixels and not with a null check.
            ASSERT_NE(slot->surface, nullptr);
            EXPECT_FALSE(slot->surface->HasPixels());
            EXPECT_TRUE(slot->name.IsEmpty());
            EXPECT_EQ(slot->mask, -1);
            EXPECT_EQ(slot->mode, -1);
            EXPECT_EQ(slot->visible, 0);
        }
    }
    // Each command leaves the other pair alone.
    ASSERT_TRUE(Completed(CallCommand(16, {Int(2)})));
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "P")})));
    ASSERT_TRUE(Completed(CallCommand(17, {Int(4)})));
    ASSERT_TRUE(Completed(CallCommand(19, {Int(0), Text(1, "P")})));
    ASSERT_TRUE(Completed(CallCommand(16, {Int(1)})));
    EXPECT_EQ(c->maskCount, 4);
    EXPECT_TRUE(AllPixels(c->masks[0].surface, kRed));
    // Layer 0 was made anew by the last command 16, so it needs its picture again before the masks
    // are replaced in turn.
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "P")})));
    ASSERT_TRUE(Completed(CallCommand(17, {Int(2)})));
    EXPECT_EQ(c->layerCount, 1);
    EXPECT_TRUE(AllPixels(c->layers[0].surface, kRed));
}

TEST_F(LayerCommandsTest, CommandsWorkOnTheCompositorInUse)
{
    // The fixture makes slots only on the main compositor, so this one needs its own before layer
    // 1 can be addressed.
    gRClickCompositor->AllocSlots(2, false);
    gCurrentCompositor = gRClickCompositor;
    EXPECT_TRUE(Completed(CallCommand(21, {Int(1), Int(7), Int(8)})));
    EXPECT_TRUE(Completed(CallCommand(28, {Int(0), Int(5)})));
    // Both compositors are then read by name. The main one must keep its untouched values, a
    // position of 0 and a level of -1, which shows that the commands went through
    // gCurrentCompositor.
    gCurrentCompositor = gMainCompositor;
    EXPECT_EQ(gRClickCompositor->layers[1].dstX, 7);
    EXPECT_EQ(gRClickCompositor->brightLevel, 5);
    EXPECT_EQ(gMainCompositor->layers[1].dstX, 0);
    EXPECT_EQ(gMainCompositor->brightLevel, -1);
}

// ---- loading ------------------------------------------------------------------------------

TEST_F(LayerCommandsTest, LoadLayerSameNameInOtherCaseLoadsNothingAndEndsTheTransition)
{
    WritePicture(h, "Pic", kRed, 8, 8);
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "pic")})));
    // The slot stores the name in upper case, and the check for the same name disregards case, so
    // "pic" and "PIC" count as one picture.
    EXPECT_STREQ(c->layers[0].name.c_str(), "PIC");
    EXPECT_TRUE(AllPixels(c->layers[0].surface, kRed));

    // The file changes on disk; the same name in any case does not read it again.
    WritePicture(h, "Pic", kGreen, 8, 8);
    // Set by hand, since no transition runs here. LoadLayer clears the flag even when it skips
    // reading the file.
    gEngineState.transitionPending = 1;
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "PIC")})));
    EXPECT_TRUE(AllPixels(c->layers[0].surface, kRed));
    EXPECT_EQ(gEngineState.transitionPending, 0);

    // Another name loads, in the script's own letter case.
    WritePicture(h, "other", kBlue, 2, 3);
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "other")})));
    EXPECT_STREQ(c->layers[0].name.c_str(), "OTHER");
    EXPECT_TRUE(AllPixels(c->layers[0].surface, kBlue));
    // The new picture is 2 wide where the old one was 8, so the surface took the new size and not
    // just new colours.
    EXPECT_EQ(c->layers[0].surface->GetWidth(), 2);
    EXPECT_TRUE(h.Boxes().empty());
}

TEST_F(LayerCommandsTest, AFailedLoadIsReportedOnceAndNotTriedAgain)
{
    for (const bool mask : {false, true}) {
        SCOPED_TRACE(mask ? "mask" : "layer");
        const size_t before = h.Boxes().size();
        ASSERT_TRUE(Completed(CallCommand(mask ? 19 : 18, {Int(1), Text(1, "Missing")})));
        const std::vector<std::string> boxes = BoxesSince(before);
        // The finder's own message, then the command's, which names LoadLayer for masks too.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[0].find("Missing"), std::string::npos) << boxes[0];
        EXPECT_EQ(boxes[1], kLoadFailed);
        // The name is recorded although the load failed. That is what makes the next request for
        // it count as already loaded.
        EXPECT_STREQ((mask ? c->masks : c->layers)[1].name.c_str(), "MISSING");
        EXPECT_EQ(h.Platform().boxes.back().owner, platform::MsgOwner::MainWindow);

        // Even once the file exists, the recorded name stops a second attempt.
        WritePicture(h, "Missing", kGray, 4, 4);
        ASSERT_TRUE(Completed(CallCommand(mask ? 19 : 18, {Int(1), Text(1, "missing")})));
        // The total stays at the two boxes of the first attempt, so the second request neither
        // read the file nor reported anything.
        EXPECT_EQ(h.Boxes().size(), before + 2);
        EXPECT_FALSE((mask ? c->masks : c->layers)[1].surface->HasPixels());
        // The file has to go before the mask pass, or that pass would find it and the expected
        // failure would not happen.
        std::filesystem::remove(h.Folder().Path() + "Missing.PNG");
    }
}

TEST_F(LayerCommandsTest, LoadMaskLayerLeavesARunningTransitionRunning)
{
    WritePicture(h, "Rule", kGray, 8, 8);
    WritePicture(h, "New", kGreen);
    ShowWholeLayer(0, "New");
    // An asynchronous cross-fade over 10 frames.
    ASSERT_TRUE(Completed(CallCommand(26, {Int(0), Int(10), Bool(1), Int(3)})));
    ASSERT_EQ(gEngineState.transitionPending, 1);
    ASSERT_TRUE(Completed(CallCommand(19, {Int(1), Text(1, "rule")})));
    EXPECT_TRUE(AllPixels(c->masks[1].surface, kGray));
    EXPECT_STREQ(c->masks[1].name.c_str(), "RULE");
    // Unlike LoadLayer, which clears this flag, loading a mask leaves it and the async setting as
    // they were.
    EXPECT_EQ(gEngineState.transitionPending, 1);
    EXPECT_EQ(gEngineState.runDuringTransition, 1);
}

TEST_F(LayerCommandsTest, LoadLayerWithoutTextLoadsNothing)
{
    // A file argument that is no text counts as the empty name, the name of an empty slot.
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Int(5)})));
    EXPECT_TRUE(c->layers[0].name.IsEmpty());
    // A failed search would have left two boxes, so an empty list shows that no file was looked
    // for.
    EXPECT_TRUE(h.Boxes().empty());
}

// ---- sizes --------------------------------------------------------------------------------

TEST_F(LayerCommandsTest, NegativeSourceSizeTakesThePictureSize)
{
    // Written without a size, the picture comes out at 640x480, which the first row depends on.
    WritePicture(h, "Full", kRed);
    WritePicture(h, "Small", kRed, 64, 32);
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "Full")})));
    ASSERT_TRUE(Completed(CallCommand(18, {Int(1), Text(1, "Small")})));
    struct Row {
        const char* name;
        int32_t layer, w, h;
        // Width and height are replaced independently. In "width only", -7 becomes the picture's
        // 64 while the given 10 stays; a layer without a picture gives 0. The source position is
        // kept as passed in each row.
        int32_t wantW, wantH;
    } rows[] = {
        {"640x480 picture", 0, -1, -1, 640, 480},
        {"64x32 picture", 1, -1, -1, 64, 32},
        {"width only", 1, -7, 10, 64, 10},
        {"height only", 1, 5, -1, 5, 32},
        {"empty layer", 2, -1, -1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Completed(CallCommand(22, {Int(row.layer), Int(1), Int(2), Int(row.w), Int(row.h)})));
        EXPECT_EQ(c->layers[row.layer].width, row.wantW);
        EXPECT_EQ(c->layers[row.layer].height, row.wantH);
        EXPECT_EQ(c->layers[row.layer].srcX, 1);
        EXPECT_EQ(c->layers[row.layer].srcY, 2);
    }
}

TEST_F(LayerCommandsTest, GetLayerSizeReportsThePictureAndZeroOnceFreed)
{
    WritePicture(h, "Small", kRed, 64, 32);
    ASSERT_TRUE(Completed(CallCommand(18, {Int(1), Text(1, "Small")})));
    // The layer is made visible and hidden in view first, so that the zeros expected after
    // FreeLayer are real changes.
    ASSERT_TRUE(Completed(CallCommand(20, {Int(1), Int(1)})));
    ASSERT_TRUE(Completed(CallCommand(61, {Int(1), Int(1)})));
    // The arguments are the layer, then the GameInts index for the width, then the one for the
    // height.
    ASSERT_TRUE(Completed(CallCommand(127, {Int(1), Int(3), Int(4)})));
    EXPECT_EQ(gQRBMachine->GameInts[3], 64);
    EXPECT_EQ(gQRBMachine->GameInts[4], 32);

    ASSERT_TRUE(Completed(CallCommand(106, {Int(1)})));
    // The reference stays good through freeing and reloading, because both work on the slot in
    // place. A command 16 in between would replace the slots and make it unusable.
    const LayerSlot& slot = c->layers[1];
    ASSERT_NE(slot.surface, nullptr);
    EXPECT_FALSE(slot.surface->HasPixels());
    EXPECT_TRUE(slot.name.IsEmpty());
    EXPECT_EQ(slot.visible, 0);
    EXPECT_EQ(slot.hideInView, 0);
    // GameInts 3 and 4 still hold 64 and 32 from the first call, so the zeros show that the
    // command writes its result for an empty layer too.
    ASSERT_TRUE(Completed(CallCommand(127, {Int(1), Int(3), Int(4)})));
    EXPECT_EQ(gQRBMachine->GameInts[3], 0);
    EXPECT_EQ(gQRBMachine->GameInts[4], 0);

    // With the name gone, the same picture loads again.
    ASSERT_TRUE(Completed(CallCommand(18, {Int(1), Text(1, "Small")})));
    EXPECT_TRUE(AllPixels(slot.surface, kRed));
    EXPECT_TRUE(h.Boxes().empty());
}

TEST_F(LayerCommandsTest, GetLayerSizeOutsideTheGameIntsStillWritesTheOther)
{
    WritePicture(h, "Small", kRed, 64, 32);
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "Small")})));
    // Index 16 is just past the end of GameInts. The width is reported and dropped, while the
    // height is still stored; the next call has the roles swapped, with -1 for the height. The
    // command completes both times.
    ASSERT_TRUE(Completed(CallCommand(127, {Int(0), Int(16), Int(5)})));
    EXPECT_EQ(gQRBMachine->GameInts[5], 32);
    ASSERT_TRUE(Completed(CallCommand(127, {Int(0), Int(6), Int(-1)})));
    EXPECT_EQ(gQRBMachine->GameInts[6], 64);
    EXPECT_EQ(h.Boxes(), (std::vector<std::string>{kAccess, kAccess}));
    // Variable errors have no owner window, whereas the load and effect errors belong to the main
    // window.
    EXPECT_EQ(h.Platform().boxes[0].owner, platform::MsgOwner::None);
}

TEST_F(LayerCommandsTest, FreeMaskLayerEmptiesTheMask)
{
    WritePicture(h, "Rule", kGray, 8, 8);
    ASSERT_TRUE(Completed(CallCommand(19, {Int(1), Text(1, "Rule")})));
    ASSERT_TRUE(Completed(CallCommand(111, {Int(1)})));
    EXPECT_FALSE(c->masks[1].surface->HasPixels());
    EXPECT_TRUE(c->masks[1].name.IsEmpty());
    // Freeing also cleared the name; had it stayed, this load would be taken for a repeat and the
    // mask would remain empty.
    ASSERT_TRUE(Completed(CallCommand(19, {Int(1), Text(1, "Rule")})));
    EXPECT_TRUE(AllPixels(c->masks[1].surface, kGray));
}

// ---- StartupGraphicEffect -----------------------------------------------------------------

TEST_F(LayerCommandsTest, StartupGraphicEffectRefusesBadArgumentsAndQuits)
{
    const StackValue text = Ref(ValueType::GameStringRef, 0);
    struct Row {
        const char* name;
        std::vector<StackValue> args; // push order
        const char* box;
        // Shows how far the command got. It pops the count, the async flag, the parameters from
        // last to first, then the effect. For "parameter a Bool", count, flag and Bool(3) are
        // popped, which leaves effect and 9, so 2. A refused count leaves everything below it, and
        // a parameter missing for the effect is noticed only when all are popped, so 0.
        int32_t left; // values not popped
    };
    const std::vector<Row> rows = {
        {"one argument, effect 0", {Int(0), Int(1)}, kEffectArg, 0},
        {"one argument, effect 3", {Int(3), Int(1)}, kEffectArg, 0},
        {"one argument, effect not an int", {Bool(-1), Int(1)}, kEffectArg, 0},
        {"effect 7", {Int(7), Int(3), Bool(0), Int(3)}, kEffectArg, 0},
        {"effect -1 with parameters", {Int(-1), Int(3), Bool(0), Int(3)}, kEffectArg, 0},
        {"async a plain Int", {Int(0), Int(3), Int(0), Int(3)}, kEffectArg, 2},
        {"async a game int", {Int(0), Int(3), Ref(ValueType::GameIntRef, 0), Int(3)}, kEffectArg, 2},
        {"parameter a Bool", {Int(0), Int(9), Bool(3), Bool(0), Int(4)}, kBadParam, 2},
        {"parameter a text", {Int(0), text, Bool(0), Int(3)}, kBadParam, 1},
        {"parameter a game flag", {Int(0), Ref(ValueType::GameFlagRef, 0), Bool(1), Int(3)}, kBadParam, 1},
        {"effect a Bool", {Bool(0), Int(3), Bool(0), Int(3)}, kEffectArg, 0},
        {"effect a text", {text, Bool(0), Int(2)}, kEffectArg, 0},
        {"count 14", {Int(0), Int(1), Int(14)}, kBadParam, 2},
        {"count 0", {Int(0), Bool(0), Int(0)}, kBadParam, 2},
        {"count -1", {Int(0), Bool(0), Int(-1)}, kBadParam, 2},
        {"cross-fade without a frame count", {Int(0), Bool(0), Int(2)}, kBadParam, 0},
        {"rule wipe without the rule mask", {Int(1), Int(8), Bool(0), Int(3)}, kBadParam, 0},
        {"frame animation without frames", {Int(6), Int(0), Bool(0), Int(3)}, kBadParam, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row must see only its own box, and the pending flag starts at 0 so that the check
        // below proves that a refusal starts no transition.
        h.Platform().boxes.clear();
        gEngineState.transitionPending = 0;
        QRBMachine& m = *gQRBMachine;
        m.Push(ValueType::Int, 0x7EADBEEF);
        const int32_t base = m.sp;
        const int32_t pc = m.pc;
        for (const StackValue& v : row.args)
            m.Push(v.type, v.value);
        // Set to the command being run, so that the 1 expected afterwards can only come from the
        // refusal.
        gEngineState.command.command = 26;
        // A refusal returns 0, leaves the program counter where it was and pushes no result,
        // unlike a completed command.
        EXPECT_EQ(gCommandTable[26](), 0);
        EXPECT_EQ(gEngineState.command.command, 1);
        EXPECT_EQ(m.pc, pc);
        EXPECT_EQ(m.sp - base, row.left);
        EXPECT_EQ(gEngineState.transitionPending, 0);
        EXPECT_EQ(h.Boxes(), std::vector<std::string>{row.box});
        ASSERT_FALSE(h.Platform().boxes.empty());
        EXPECT_EQ(h.Platform().boxes[0].owner, platform::MsgOwner::MainWindow);
        // Drops whatever the refused command left behind together with the value below it; the
        // amount differs from row to row.
        m.sp = base - 1;
        gEngineState.command.command = 0;
    }
}

TEST_F(LayerCommandsTest, StartupGraphicEffectSetsTheTransitionUp)
{
    struct Row {
        const char* name;
        std::vector<StackValue> args; // push order
        int32_t effect, end, step;
        uint8_t async;
    };
    // The cross-fade runs to 256 in steps of 256 / frames, rounded down: 3 frames give 85. Zero or
    // negative frames give one step of 256, and 300 frames, which would round to 0, are raised to
    // 1 so that the transition still ends. The rule wipe runs to 511, and its rows agree with 512
    // / (frames - 1): 5 frames give 128 and 32 give 16, while a single frame, where that would
    // divide by zero, gives 256. The other effects step by 1.
    const std::vector<Row> rows = {
        {"cross-fade over 3 frames", {Int(0), Int(3), Bool(0), Int(3)}, 0, 256, 85, 0},
        {"cross-fade over 0 frames", {Int(0), Int(0), Bool(0), Int(3)}, 0, 256, 256, 0},
        {"cross-fade over -4 frames", {Int(0), Int(-4), Bool(1), Int(3)}, 0, 256, 256, 1},
        {"cross-fade takes the last parameter", {Int(0), Int(99), Int(2), Int(3), Bool(0), Int(5)}, 0, 256, 85, 0},
        {"cross-fade over 300 frames still moves", {Int(0), Int(300), Bool(0), Int(3)}, 0, 256, 1, 0},
        {"rule wipe over 5 frames", {Int(1), Int(5), Int(1), Bool(0), Int(4)}, 1, 511, 128, 0},
        {"rule wipe over 1 frame", {Int(1), Int(1), Int(0), Bool(0), Int(4)}, 1, 511, 256, 0},
        {"rule wipe takes the last two", {Int(1), Int(7), Int(32), Int(1), Bool(1), Int(5)}, 1, 511, 16, 1},
        {"blinds by columns", {Int(2), Bool(0), Int(2)}, 2, 16, 1, 0},
        {"blinds by rows, parameters ignored", {Int(3), Int(8), Bool(0), Int(3)}, 3, 16, 1, 0},
        {"staggered columns", {Int(4), Bool(1), Int(2)}, 4, 56, 1, 1},
        {"staggered rows", {Int(5), Bool(0), Int(2)}, 5, 56, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gEngineState.transitionPending = 0;
        // An unlikely value, so that effects other than the rule wipe can be shown to leave the
        // field alone.
        c->ruleMask = -5;
        ASSERT_TRUE(Completed(CallCommand(26, row.args)));
        EXPECT_EQ(c->effect, row.effect);
        EXPECT_EQ(c->pos, 0);
        EXPECT_EQ(c->end, row.end);
        EXPECT_EQ(c->step, row.step);
        // The rule mask is the last parameter, with only the async flag and the count after it,
        // hence third from the end. In the row with 7, 32 and 1 that picks 1, and 7 is ignored.
        const int32_t ruleMask = row.effect == 1 ? row.args[row.args.size() - 3].value : -5;
        EXPECT_EQ(c->ruleMask, ruleMask);
        EXPECT_EQ(gEngineState.transitionPending, 1);
        EXPECT_EQ(gEngineState.runDuringTransition, row.async);
    }
    EXPECT_TRUE(h.Boxes().empty());
}

TEST_F(LayerCommandsTest, FrameAnimationTakesTargetAndFramesInPushOrder)
{
    // After the effect come the target layer 3 and the frames 5, 6, 7. They are popped in reverse,
    // so the table must be turned round again to read 5, 6, 7. The end is the number of frames, 3.
    ASSERT_TRUE(Completed(CallCommand(26, {Int(6), Int(3), Int(5), Int(6), Int(7), Bool(0), Int(6)})));
    EXPECT_EQ(c->effect, 6);
    EXPECT_EQ(c->end, 3);
    EXPECT_EQ(c->frameTarget, 3);
    EXPECT_EQ(std::vector<int32_t>(c->frameTable, c->frameTable + 3), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(gEngineState.transitionPending, 1);

    // The longest form: a target and ten frames, count 13.
    std::vector<StackValue> args = {Int(6), Int(0)};
    for (int32_t i = 1; i <= 10; ++i)
        args.push_back(Int(i));
    args.push_back(Bool(1));
    // Effect, target, ten frames and the async flag make 13. A count of 14 is refused, so ten
    // frames is the limit.
    args.push_back(Int(13));
    ASSERT_TRUE(Completed(CallCommand(26, args)));
    EXPECT_EQ(c->end, 10);
    EXPECT_EQ(c->frameTarget, 0);
    EXPECT_EQ(std::vector<int32_t>(c->frameTable, c->frameTable + 10),
        (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(gEngineState.runDuringTransition, 1);
}

TEST_F(LayerCommandsTest, StartupGraphicEffectReadsIntAndFlagReferences)
{
    QRBMachine& m = *gQRBMachine;
    // Used twice: as a frame count of 3 it gives a step of 256 / 3 = 85, and as an effect number
    // it selects effect 3, whose step is 1.
    m.GameInts[2] = 3;
    m.CommonInts[3] = 1; // a cross-fade over 1 frame steps by 256
    m.GameFlags[1] = 1;
    m.GameFlags[2] = 2;
    struct Row {
        const char* name;
        std::vector<StackValue> args;
        int32_t step;
        uint8_t async;
        size_t boxes;
    };
    const std::vector<Row> rows = {
        {"frames from a game int, async from a flag of 1",
            {Int(0), Ref(ValueType::GameIntRef, 2), Ref(ValueType::GameFlagRef, 1), Int(3)}, 85, 1, 0},
        {"frames from a common int, a flag of 2 is not true",
            {Int(0), Ref(ValueType::CommonIntRef, 3), Ref(ValueType::GameFlagRef, 2), Int(3)}, 256, 0, 0},
        {"effect from a game int", {Ref(ValueType::GameIntRef, 2), Bool(0), Int(2)}, 1, 0, 0},
        // An int outside its store is reported and read as 0: a cross-fade in one step.
        {"frames outside the game ints", {Int(0), Ref(ValueType::GameIntRef, 16), Bool(0), Int(3)}, 256, 0, 1},
        {"async flag outside the game flags", {Int(0), Int(3), Ref(ValueType::GameFlagRef, 8), Int(3)}, 85, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        h.Platform().boxes.clear();
        ASSERT_TRUE(Completed(CallCommand(26, row.args)));
        EXPECT_EQ(c->step, row.step);
        EXPECT_EQ(gEngineState.runDuringTransition, row.async);
        // Builds a list of as many copies of the message as the row expects, which is an empty
        // list for 0.
        EXPECT_EQ(h.Boxes(), std::vector<std::string>(row.boxes, kAccess));
    }
    EXPECT_EQ(c->effect, 0);
}

// Start of a transition from OLD on screen to NEW in layer 0.
class EffectStartTest : public LayerCommandsTest {
protected:
    void SetUp() override
    {
        LayerCommandsTest::SetUp();
        WritePicture(h, "Old", kRed);
        WritePicture(h, "New", kGreen);
        ShowWholeLayer(0, "Old");
        // The form with only an effect number shows the layers at once, which puts the old picture
        // on screen without running a transition.
        ASSERT_TRUE(Completed(CallCommand(26, {Int(-1), Int(1)})));
        ASSERT_TRUE(AllPixels(gScreenSurface, kRed));
        // Loading changes only the layer; the screen keeps the old picture until something is
        // drawn to it.
        ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "New")})));
        // Counted last, so that the present made while showing the old picture is not charged to
        // the test.
        presents = h.Platform().presents.size();
    }

    size_t presents = 0;
};

TEST_F(EffectStartTest, OneArgumentFormShowsAtOnceWithTransitionsOn)
{
    gEngineState.transitionPending = 0;
    ASSERT_TRUE(Completed(CallCommand(26, {Int(-3), Int(1)})));
    // The negative number is stored as the effect even though no transition starts.
    EXPECT_EQ(c->effect, -3);
    EXPECT_EQ(gEngineState.transitionPending, 0);
    EXPECT_TRUE(AllPixels(gScreenSurface, kGreen));
    EXPECT_TRUE(AllPixels(gCleanSurface, kGreen));
    EXPECT_EQ(h.Platform().presents.size(), presents + 1);
    EXPECT_TRUE(WindowShowsScreen(h));
    // The pending flag is the one-argument form's to leave alone.
    gEngineState.transitionPending = 1;
    ASSERT_TRUE(Completed(CallCommand(26, {Int(-1), Int(1)})));
    EXPECT_EQ(gEngineState.transitionPending, 1);
}

TEST_F(EffectStartTest, TransitionStartKeepsTheOldPictureInWorkAndTheNewInBack)
{
    ASSERT_TRUE(Completed(CallCommand(26, {Int(0), Int(4), Bool(0), Int(3)})));
    EXPECT_EQ(gEngineState.transitionPending, 1);
    // Work holds what was on screen and Back the newly composed layers, the two pictures the
    // transition goes between.
    EXPECT_TRUE(AllPixels(gWorkSurface, kRed));
    EXPECT_TRUE(AllPixels(gBackSurface, kGreen));
    EXPECT_TRUE(AllPixels(gCleanSurface, kGreen));
    // Nothing reaches the screen before the first step.
    EXPECT_TRUE(AllPixels(gScreenSurface, kRed));
    EXPECT_EQ(h.Platform().presents.size(), presents);
}

TEST_F(EffectStartTest, FrameAnimationLeavesWorkAlone)
{
    // Blue is neither the old nor the new picture, so a copy of either into Work would be noticed.
    gWorkSurface->FillRect(0, 0, 640, 480, kBlue.r, kBlue.g, kBlue.b);
    ASSERT_TRUE(Completed(CallCommand(26, {Int(6), Int(0), Int(1), Bool(0), Int(4)})));
    EXPECT_TRUE(AllPixels(gWorkSurface, kBlue));
    EXPECT_TRUE(AllPixels(gBackSurface, kGreen));
}

TEST_F(EffectStartTest, CtrlSkipModeAndTransitionsOffShowAtOnceExceptTheFrameAnimation)
{
    ASSERT_TRUE(Completed(CallCommand(126, {})));
    struct Row {
        const char* name;
        bool ctrl, skip, off;
    } rows[] = {
        {"Ctrl held", true, false, false},
        {"skip mode", false, true, false},
        {"transitions off", false, false, true},
    };
    for (const Row& row : rows) {
        for (const int32_t effect : {0, 1, 2, 3, 4, 5, 6}) {
            SCOPED_TRACE(std::string(row.name) + ", effect " + std::to_string(effect));
            // Back to the old picture on screen and the new one in the layer.
            ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "Old")})));
            ASSERT_TRUE(Completed(CallCommand(26, {Int(-1), Int(1)})));
            ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "New")})));
            // Taken after the reset, which presents once itself.
            const size_t before = h.Platform().presents.size();
            // DirectInput marks a held key with the high bit, 0x80. All three conditions are
            // assigned in every round, so only the one the row names is active.
            h.Platform().keys[DIK_LCONTROL] = row.ctrl ? 0x80 : 0;
            gEngineState.skipMode = row.skip;
            gQRBMachine->CommonInts[0] = row.off ? 0 : 1;
            gEngineState.transitionPending = 0;
            // One argument list fits every effect: the cross-fade takes the last parameter, 1, as
            // its frames, the rule wipe takes 2 frames and mask 1, the frame animation takes
            // target 2 and the single frame 1, and effects 2 to 5 ignore both.
            ASSERT_TRUE(Completed(CallCommand(26, {Int(effect), Int(2), Int(1), Bool(0), Int(4)})));
            // The frame animation starts as usual under all three conditions, so the old picture
            // stays on screen and nothing is presented yet.
            if (effect == 6) {
                EXPECT_EQ(gEngineState.transitionPending, 1);
                EXPECT_TRUE(AllPixels(gScreenSurface, kRed));
                EXPECT_EQ(h.Platform().presents.size(), before);
            } else {
                EXPECT_EQ(gEngineState.transitionPending, 0);
                EXPECT_TRUE(AllPixels(gScreenSurface, kGreen));
                EXPECT_EQ(h.Platform().presents.size(), before + 1);
                EXPECT_TRUE(WindowShowsScreen(h));
            }
        }
    }
    h.Platform().keys[DIK_LCONTROL] = 0;
    gEngineState.skipMode = 0;
}

TEST_F(EffectStartTest, TransitionsSettingOutsideTheCommonIntsIsReportedAndCountsAsOff)
{
    // effectsVar is the index of the common int that holds the transitions setting. Index 4 is
    // outside the store, so the read is reported once and the new picture appears at once.
    gEngineState.effectsVar = 4;
    ASSERT_TRUE(Completed(CallCommand(26, {Int(2), Bool(0), Int(2)})));
    EXPECT_EQ(h.Boxes(), std::vector<std::string>{kAccess});
    EXPECT_EQ(gEngineState.transitionPending, 0);
    EXPECT_TRUE(AllPixels(gScreenSurface, kGreen));
    // Another variable holds the setting.
    gEngineState.effectsVar = 2;
    gQRBMachine->CommonInts[2] = 1;
    // Changes the layer again, so that there is a new picture to move to. The flag is still 0
    // here, so the 1 below comes from this second start.
    ASSERT_TRUE(Completed(CallCommand(18, {Int(0), Text(1, "Old")})));
    ASSERT_TRUE(Completed(CallCommand(26, {Int(2), Bool(0), Int(2)})));
    EXPECT_EQ(gEngineState.transitionPending, 1);
}

} // namespace
