/*
 * Checks where a MessageFlow puts characters and what its steps return, without looking at the
 * pixels drawn. Window supplies a flow with a known text area, and Type drives it to the end of a
 * text, noting the results and the pen before each drawn character. A table of texts covers
 * wrapping, hanging punctuation, bracket indentation and control bytes. The other tests call the
 * handlers or CheckFit directly and look at the fields they share, such as the pen, the bracket
 * depth and the record of the page.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/Surface.h"
#include "screens/Kinsoku.h"
#include "screens/MessageFlow.h"

namespace {

struct Pen {
    int32_t x;
    int32_t y;
    // Lets EXPECT_EQ compare whole vectors of pens.
    bool operator==(const Pen&) const = default;
};

// Writes pens as (10,20)(35,20), in the order drawn, so that a failed case can be compared with
// its table row.
std::string Show(const std::vector<Pen>& pens)
{
    std::string s;
    for (const Pen& p : pens)
        s.append("(").append(std::to_string(p.x)).append(",").append(std::to_string(p.y)).append(")");
    return s;
}

std::string Show(const std::vector<int32_t>& results)
{
    std::string s;
    for (int32_t r : results)
        s += std::to_string(r) + " ";
    return s;
}

// What typing a text did: every step result in order, and the pen at each drawn character.
struct Typed {
    std::vector<int32_t> results;
    std::vector<Pen> drawn;
    // Stays false when the step limit is reached first, which is how a flow that makes no progress
    // shows up.
    bool ended = false;
};

// Drives a window as every caller does: step; new line after 1, new page after 3; until 255.
Typed Type(MessageFlow& flow, const char* text, int maxSteps = 20000)
{
    Typed t;
    // Not an ASSERT, because this function returns a value; after a refused text the loop still
    // runs.
    EXPECT_TRUE(flow.SetText(text));
    for (int i = 0; i < maxSteps; ++i) {
        // Taken before the step, because drawing moves the pen on. When the step finds no room the
        // value is dropped, and the retry records the pen again after the handler has moved it.
        const Pen before{flow.penX, flow.penY};
        const int32_t r = (flow.*flow.stepHandler)();
        t.results.push_back(r);
        if (r == StepResult::Drawn)
            t.drawn.push_back(before);
        else if (r == StepResult::NewLine)
            (flow.*flow.newLineHandler)();
        else if (r == StepResult::NewPage)
            (flow.*flow.newPageHandler)();
        else if (r == StepResult::End) {
            t.ended = true;
            break;
        }
    }
    return t;
}

// A window as the scripts set one up: 24-pixel gothic, shadow 1/1, text area (10, 20, 100, 75)
// inside the window rectangle (0, 0, 200, 120), on a screen of its own, pen at the text area.
struct Window {
    // Declared before the flow, so it is destroyed after the flow that points to it.
    Surface screen;
    MessageFlow flow;

    Window()
    {
        screen.Create(640, 480, 24);
        flow.target = &screen;
        flow.windowRect = {0, 0, 200, 120};
        flow.textArea = {10, 20, 100, 75};
        // Needs the window rectangle set above, which gives the surfaces their size.
        flow.CreateSurfaces();
        (flow.*flow.newPageHandler)();
    }
};

// One text with its switches and what typing it must give. The results hold one entry a step, so
// the zeros among them match the pens one to one.
struct LayoutCase {
    const char* name;
    const char* text;
    uint8_t kinsoku;
    uint8_t bracketIndent;
    uint8_t shadowOn;
    std::vector<Pen> drawn;
    // For six full-width characters, four zeros bring the pen to 110. The fifth would end at 135,
    // so a 1 follows, then two zeros from the next line and 255 for the end.
    std::vector<int32_t> results;
};

// Cells are 25 wide with the shadow (24 + 1), 13 for a single byte (12 + 1), lines 25 apart:
// four full-width characters to a line (the fourth ends at 110, the right edge exactly), three
// lines at 20, 45 and 70.
const LayoutCase kLayoutCases[] = {
    {"wraps after the fourth full-width character", "ああああああ", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {10, 45}, {35, 45}}, {0, 0, 0, 0, 1, 0, 0, 255}},
    {"a full stop at the edge hangs", "ああああ。い", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {110, 20}, {10, 45}}, {0, 0, 0, 0, 0, 1, 0, 255}},
    {"a closing bracket at the edge hangs", "ああああ」", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {110, 20}}, {0, 0, 0, 0, 0, 255}},
    {"a comma after a hanging one hangs too", "ああああ、、い", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {110, 20}, {135, 20}, {10, 45}}, {0, 0, 0, 0, 0, 0, 1, 0, 255}},
    {"without kinsoku the full stop starts the next line", "ああああ。い", 0, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {10, 45}, {35, 45}}, {0, 0, 0, 0, 1, 0, 0, 255}},
    {"an opening bracket at the edge does not hang", "ああああ「", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {10, 45}}, {0, 0, 0, 0, 1, 0, 255}},
    {"seven single bytes to a line", "abcdefghi", 1, 1, 1,
        {{10, 20}, {23, 20}, {36, 20}, {49, 20}, {62, 20}, {75, 20}, {88, 20}, {10, 45}, {23, 45}},
        {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 255}},
    {"a single-byte full stop hangs", "abcdefg.h", 1, 1, 1,
        {{10, 20}, {23, 20}, {36, 20}, {49, 20}, {62, 20}, {75, 20}, {88, 20}, {101, 20}, {10, 45}},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 255}},
    {"a single-byte closing parenthesis hangs", "abcdefg)", 1, 1, 1,
        {{10, 20}, {23, 20}, {36, 20}, {49, 20}, {62, 20}, {75, 20}, {88, 20}, {101, 20}},
        {0, 0, 0, 0, 0, 0, 0, 0, 255}},
    {"a single-byte space hangs; a letter wraps", "abcdefg h", 1, 1, 1,
        {{10, 20}, {23, 20}, {36, 20}, {49, 20}, {62, 20}, {75, 20}, {88, 20}, {101, 20}, {10, 45}},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 255}},
    {"a character past the last line turns the page", "ああああああああああああい", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {10, 45}, {35, 45}, {60, 45}, {85, 45}, {10, 70}, {35, 70},
            {60, 70}, {85, 70}, {10, 20}},
        {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 255}},
    {"wrapped lines inside brackets start one cell in", "「ああああああ」あ", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {35, 45}, {60, 45}, {85, 45}, {110, 45}, {10, 70}},
        {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 255}},
    {"without bracket indentation wrapped lines start at the edge", "「ああああ", 1, 0, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {10, 45}}, {0, 0, 0, 0, 1, 0, 255}},
    {"nested brackets indent by one cell", "『（あああ", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {35, 45}}, {0, 0, 0, 0, 1, 0, 255}},
    {"a closed bracket ends the indentation", "「あ」あああ", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {10, 45}, {35, 45}}, {0, 0, 0, 0, 1, 0, 0, 255}},
    {"a closing bracket without an opening one leaves no depth", "」」「」ああ", 1, 1, 1,
        {{10, 20}, {35, 20}, {60, 20}, {85, 20}, {10, 45}, {35, 45}}, {0, 0, 0, 0, 1, 0, 0, 255}},
    {"single-byte brackets indent", "(abcdefgh", 1, 1, 1,
        {{10, 20}, {23, 20}, {36, 20}, {49, 20}, {62, 20}, {75, 20}, {88, 20}, {35, 45}, {48, 45}},
        {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 255}},
    {"control byte 1 ends the line", "あ\x01い", 1, 1, 1, {{10, 20}, {10, 45}}, {0, 1, 0, 255}},
    {"control byte 2 waits without moving the pen", "あ\x02い", 1, 1, 1, {{10, 20}, {35, 20}}, {0, 2, 0, 255}},
    {"control byte 3 starts a page", "あ\x01い\x03う", 1, 1, 1, {{10, 20}, {10, 45}, {10, 20}},
        {0, 1, 0, 3, 0, 255}},
    {"other control bytes come back as themselves", "\x04\x1f\x10あ", 1, 1, 1, {{10, 20}}, {4, 31, 16, 0, 255}},
    {"spaces take a cell", "　a b", 1, 1, 1, {{10, 20}, {35, 20}, {48, 20}, {61, 20}}, {0, 0, 0, 0, 255}},
    {"a lead byte at the end is a single byte", "\x82", 1, 1, 1, {{10, 20}}, {0, 255}},
    {"a lead byte before an invalid trail is a single byte", "\x82\x20\x82", 1, 1, 1,
        {{10, 20}, {23, 20}, {36, 20}}, {0, 0, 0, 255}},
    {"half-width katakana are single bytes", "\xb1\xb2", 1, 1, 1, {{10, 20}, {23, 20}}, {0, 0, 255}},
    // Without the shadow cells are 24 and 12 wide and lines 24 apart: still four to a line
    // (106 is the last end), lines at 20, 44 and 68.
    {"without the shadow cells and lines are narrower", "あああああ", 1, 1, 0,
        {{10, 20}, {34, 20}, {58, 20}, {82, 20}, {10, 44}}, {0, 0, 0, 0, 1, 0, 255}},
    {"without the shadow eight single bytes to a line", "abcdefghi", 1, 1, 0,
        {{10, 20}, {22, 20}, {34, 20}, {46, 20}, {58, 20}, {70, 20}, {82, 20}, {94, 20}, {10, 44}},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 255}},
    {"without the shadow the last line is the third", "ああああああああああああい", 1, 1, 0,
        {{10, 20}, {34, 20}, {58, 20}, {82, 20}, {10, 44}, {34, 44}, {58, 44}, {82, 44}, {10, 68}, {34, 68},
            {58, 68}, {82, 68}, {10, 20}},
        {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 255}},
};

TEST(MessageFlowLayoutTest, LaysOutTextAsTheTableSays)
{
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that neither the page nor an open bracket carries over.
        Window w;
        w.flow.kinsoku = c.kinsoku;
        w.flow.bracketIndent = c.bracketIndent;
        w.flow.shadowOn = c.shadowOn;
        const Typed t = Type(w.flow, c.text);
        EXPECT_TRUE(t.ended);
        EXPECT_EQ(t.drawn, c.drawn) << Show(t.drawn);
        EXPECT_EQ(t.results, c.results) << Show(t.results);
    }
}

TEST(MessageFlowLayoutTest, SpacingWidensCellsAndLines)
{
    Window w;
    w.flow.charSpacing = 2;
    w.flow.lineSpacing = 3;
    // Cells of 24 + 2 + 1: three fit (91), the fourth would end at 118; lines 28 apart.
    const Typed t = Type(w.flow, "ああああ");
    EXPECT_EQ(t.drawn, (std::vector<Pen>{{10, 20}, {37, 20}, {64, 20}, {10, 48}})) << Show(t.drawn);
}

// The answer is 0 when the character fits, 1 when it needs a new line and 3 when it needs a new
// page. The area's right edge is 110 and its lower edge 95, and ending exactly on either still
// fits.
TEST(MessageFlowLayoutTest, CheckFitAnswersForTheCharacterBeingLaidOut)
{
    struct FitCase {
        int32_t penX, penY;
        uint8_t halfWidth;
        int32_t expected;
    };
    const FitCase cases[] = {
        {85, 20, 0, 0},  // ends at 110, the edge
        {86, 20, 0, 1},  // one past it, another line fits below
        {86, 45, 0, 1},  // the line below would end at 95: still fits
        {86, 46, 0, 3},  // it would end at 96
        {97, 70, 1, 0},  // a single byte ends at 110
        {98, 70, 1, 3},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.penX) + "," + std::to_string(c.penY));
        Window w;
        w.flow.penX = c.penX;
        w.flow.penY = c.penY;
        // CheckFit takes no argument and reads the width from this field, so it is set by hand
        // along with the pen. From y = 45 the next line runs from 70 to 95 and fits; from 46 it
        // would end at 96, which calls for a new page.
        w.flow.halfWidth = c.halfWidth;
        EXPECT_EQ(w.flow.CheckFit(), c.expected);
    }
}

TEST(MessageFlowLayoutTest, StepsRecordThePageAndCountCharacters)
{
    Window w;
    // The literal is split because a hex escape takes in all the hex digits that follow it:
    // written together, the b would become part of the control byte.
    ASSERT_TRUE(w.flow.SetText("あ\x01" "b\x04"));
    (w.flow.*w.flow.stepHandler)();
    EXPECT_EQ(w.flow.charCount, 1);
    EXPECT_EQ((w.flow.*w.flow.stepHandler)(), 1);
    (w.flow.*w.flow.newLineHandler)();
    (w.flow.*w.flow.stepHandler)();
    EXPECT_EQ((w.flow.*w.flow.stepHandler)(), 4);
    // Two characters were drawn; the control bytes 1 and 4 do not count, though both go into the
    // record.
    EXPECT_EQ(w.flow.charCount, 2);
    EXPECT_EQ(std::string(w.flow.shown.c_str()), "あ\x01" "b\x04");
    EXPECT_EQ((w.flow.*w.flow.stepHandler)(), StepResult::End);

    // A new text continues the page; control byte 3 restarts the count and is recorded.
    ASSERT_TRUE(w.flow.SetText("い\x03"));
    // SetText restarts the count for the new text but leaves the page's record, which the next
    // steps add to.
    EXPECT_EQ(w.flow.charCount, 0);
    (w.flow.*w.flow.stepHandler)();
    EXPECT_EQ(w.flow.charCount, 1);
    EXPECT_EQ((w.flow.*w.flow.stepHandler)(), 3);
    EXPECT_EQ(w.flow.charCount, 0);
    EXPECT_EQ(std::string(w.flow.shown.c_str()), "あ\x01" "b\x04い\x03");
    // One single byte and one full-width cell after the line start: 10 + 13 + 25 = 48.
    EXPECT_EQ(w.flow.penX, 48); // the pen waits for the new-page handler
    (w.flow.*w.flow.newPageHandler)();
    EXPECT_TRUE(w.flow.shown.IsEmpty());
    EXPECT_EQ(w.flow.penX, 10);
    EXPECT_EQ(w.flow.penY, 20);
}

TEST(MessageFlowLayoutTest, AFailedFitLeavesEveryFieldForTheRetry)
{
    Window w;
    ASSERT_TRUE(w.flow.SetText("「い"));
    // From 100 a cell would end at 125, past the edge at 110, and an opening bracket may not hang
    // there.
    w.flow.penX = 100;
    EXPECT_EQ((w.flow.*w.flow.stepHandler)(), 1);
    EXPECT_EQ(w.flow.pos, 0);
    // Had the bracket been counted already, the new line would start one cell in and the retry
    // would count it a second time.
    EXPECT_EQ(w.flow.bracketDepth, 0);
    EXPECT_EQ(w.flow.charCount, 0);
    EXPECT_EQ(w.flow.penX, 100);
    EXPECT_TRUE(w.flow.shown.IsEmpty());
}

TEST(MessageFlowLayoutTest, EmptyTextEndsAtOnce)
{
    Window w;
    ASSERT_TRUE(w.flow.SetText(""));
    EXPECT_EQ((w.flow.*w.flow.stepHandler)(), StepResult::End);
    // A set but empty text stands at 0, whereas a flow that was given no text stands at -1; both
    // end at the first step.
    EXPECT_EQ(w.flow.pos, 0);
}

TEST(MessageFlowLayoutTest, StepBeforeAnyTextEnds)
{
    // A bare flow with no target, surfaces or text, which must still answer a step.
    MessageFlow flow;
    EXPECT_EQ(flow.pos, -1);
    EXPECT_EQ((flow.*flow.stepHandler)(), StepResult::End);
}

TEST(MessageFlowLayoutTest, TextsUpTo1023BytesAreTaken)
{
    Window w;
    const std::string fits(1023, 'a');
    const std::string tooLong(1024, 'b');
    ASSERT_TRUE(w.flow.SetText(fits.c_str()));
    EXPECT_EQ(w.flow.size, 1023);
    // Marks two fields with values that a successful SetText would have reset, so the checks below
    // show that a refusal changes nothing.
    w.flow.pos = 5;
    w.flow.charCount = 7;
    EXPECT_FALSE(w.flow.SetText(tooLong.c_str()));
    EXPECT_EQ(std::string(w.flow.text), fits);
    EXPECT_EQ(w.flow.pos, 5);
    EXPECT_EQ(w.flow.charCount, 7);
    // Null is refused like a text that is too long, not treated as an empty one.
    EXPECT_FALSE(w.flow.SetText(nullptr));
}

TEST(MessageFlowLayoutTest, NewLineFromTheLastLineClearsThePage)
{
    Window w;
    w.flow.penX = 60;
    // The next line would run from 95 to 120, below the area's end at 95, so the handler has to
    // start a new page.
    w.flow.penY = 70;
    w.flow.bracketDepth = 2;
    w.flow.shown.Assign("abc");
    w.flow.mask->FillRect(5, 5, 3, 3, 0, 0, 0);
    // Returns 1 when it had to clear the page and 0 when it just moved down a line.
    EXPECT_EQ((w.flow.*w.flow.newLineHandler)(), 1);
    EXPECT_EQ(w.flow.penX, 10);
    EXPECT_EQ(w.flow.penY, 20);
    // The depth is cleared along with the page, so the pen goes back to 10 and not one cell in.
    EXPECT_EQ(w.flow.bracketDepth, 0);
    EXPECT_TRUE(w.flow.shown.IsEmpty());
    EXPECT_EQ(w.flow.mask->Pixel(6, 6)[0], 255);

    // From the middle line the next one still fits.
    w.flow.penY = 45;
    w.flow.bracketDepth = 1;
    EXPECT_EQ((w.flow.*w.flow.newLineHandler)(), 0);
    // One open bracket indents by a cell, 10 + 25 = 35, and the line at 70 ends at 95, exactly on
    // the edge.
    EXPECT_EQ(w.flow.penX, 35);
    EXPECT_EQ(w.flow.penY, 70);
}

TEST(MessageFlowLayoutTest, ResetRestoresDefaultsButKeepsShownVoiceAndTimer)
{
    MessageFlow flow;
    flow.SetInterval(40);
    flow.glyph.font.lfHeight = 30;
    flow.shown.Assign("page");
    flow.voiceName.Assign("voice");
    flow.penX = 5;
    flow.kinsoku = 0;
    flow.textRGB[1] = 3;
    flow.handlerMode = 2;
    flow.voiceChannel = 4;
    // Keeps the interval, the font, the page's record and the voice name, and puts the other
    // fields checked here back to their defaults, the voice channel among them.
    flow.Reset();
    EXPECT_EQ(flow.intervalMs, 40);
    EXPECT_EQ(flow.glyph.font.lfHeight, 30);
    EXPECT_EQ(std::string(flow.shown.c_str()), "page");
    EXPECT_EQ(std::string(flow.GetVoiceName()->c_str()), "voice");
    EXPECT_EQ(flow.penX, 0);
    // With the position at -1 the flow is again without a text and ends at the first step until
    // SetText is called.
    EXPECT_EQ(flow.pos, -1);
    EXPECT_EQ(flow.kinsoku, 1);
    EXPECT_EQ(flow.textRGB[1], 255);
    EXPECT_EQ(flow.handlerMode, 0);
    EXPECT_EQ(flow.voiceChannel, -1);
    EXPECT_EQ(flow.shadowDx, 1);
    EXPECT_EQ(flow.shadowOn, 1);
    EXPECT_EQ(flow.toBacklog, 1);
    EXPECT_EQ(flow.instant, 0);
}

// A text area that cannot hold one character, or whose lines do not move down, must not make
// the caller's retry loop run for ever: the character is drawn where a new line would put it.
TEST(MessageFlowLayoutTest, AreaTooSmallForOneCharacterStillMakesProgress)
{
    struct TinyCase {
        const char* name;
        Rect area;
        int32_t lineSpacing;
        const char* text;
    };
    // In the case of a cell and a half the area ends at 47. A character at 10 ends at 35 and fits,
    // but an indented one would run from 35 to 60, so no wrapped line inside the bracket has room
    // for even one.
    const TinyCase cases[] = {
        {"narrower than a cell", {10, 20, 10, 75}, 0, "あいう"},
        {"no width at all", {10, 20, 0, 0}, 0, "あい"},
        {"negative size", {10, 20, -50, -50}, 0, "abc"},
        {"lower than a line", {10, 20, 100, 5}, 0, "ああああああ"},
        {"a cell and a half with bracket indentation", {10, 20, 37, 75}, 0, "「あああああ」"},
        {"lines that move up", {10, 20, 10, 75}, -60, "あいう"},
    };
    for (const TinyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.flow.textArea = c.area;
        w.flow.lineSpacing = c.lineSpacing;
        (w.flow.*w.flow.newPageHandler)();
        // The limit of 200 is far above what these short texts need, so a retry that repeats
        // without end fails quickly.
        const Typed t = Type(w.flow, c.text, 200);
        EXPECT_TRUE(t.ended);
        // All the characters have to be drawn. Each text is purely double-byte or purely ASCII, so
        // the first byte's high bit decides the divisor: six bytes of kana make 3 characters, and
        // abc makes 3 as well.
        EXPECT_EQ(static_cast<int32_t>(t.drawn.size()), static_cast<int32_t>(std::strlen(c.text)) / (c.text[0] & 0x80 ? 2 : 1));
    }
}

TEST(MessageFlowLayoutTest, TheTablesHoldTheirEntries)
{
    EXPECT_TRUE(KinsokuTableHas(LineStartForbiddenFull, 0x8142));
    // The full-width space is listed too, so it may hang at the end of a line like the
    // punctuation.
    EXPECT_TRUE(KinsokuTableHas(LineStartForbiddenFull, 0x8140));
    EXPECT_FALSE(KinsokuTableHas(LineStartForbiddenFull, 0x8144)); // ．
    EXPECT_FALSE(KinsokuTableHas(LineStartForbiddenFull, 0x8169)); // （
    // The half-width tables keep the character in the upper byte, so a comma, 0x2C, is looked up
    // as 0x2C00. The last check shows that the bare byte 0x5D is not found.
    EXPECT_TRUE(KinsokuTableHas(LineStartForbiddenHalf, 0x2C00));
    EXPECT_FALSE(KinsokuTableHas(LineStartForbiddenHalf, 0x2800));
    EXPECT_TRUE(KinsokuTableHas(OpeningBracketsFull, 0x8175));
    EXPECT_TRUE(KinsokuTableHas(ClosingBracketsFull, 0x8178));
    EXPECT_TRUE(KinsokuTableHas(OpeningBracketsHalf, 0x7B00));
    EXPECT_TRUE(KinsokuTableHas(ClosingBracketsHalf, 0x5D00));
    EXPECT_FALSE(KinsokuTableHas(ClosingBracketsHalf, 0x5D));
}

} // namespace
