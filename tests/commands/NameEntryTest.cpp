#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "commands/NameEntryCommands.h"
#include "core/EngineState.h"
#include "platform/Dialog.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"

namespace {

using headless::DialogAction;
using platform::MsgResult;

constexpr int32_t kOk = platform::kDialogIdOk;
constexpr int32_t kCancel = platform::kDialogIdCancel;
constexpr int32_t kDefaults = 1000;
constexpr int32_t kFamily = 1001;
constexpr int32_t kGiven = 1002;

// Plain literals here are Shift-JIS, as the engine's are.
const std::string kRefusedCaption = "苗字／名前が正しくありません";
const std::string kLengthText = "苗字／名前が空白または全角４文字以上です。\n全角で３文字以下で入力してください。";
const std::string kForbiddenText =
    "\"？！、。，?!,.（）〔〕［］｛｝〈〉《》「」『』()[]{}\"の文字は使用できません。";
const std::string kKanaText = "半角カナ、スペースは使用できません";

std::string Utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

std::string Confirmation(const std::string& family, const std::string& given)
{
    return "苗字：" + family + "　名前：" + given + "\nでよろしいですか？";
}

const char kNecemem[] = R"(
gameInts 4
gameStrings 4
)";

class NameEntryTest : public ::testing::Test {
protected:
    // INIT runs body (UTF-8 qrbasm text), then notes that it went on and parks.
    void StartGame(const std::string& body)
    {
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", kNecemem);
        H().Build().Script("INIT.QRB", body + R"(
    set gi:0 1
park:
    cmd 13
    cmd 14 1000000
    Jump park
)");
        ASSERT_EQ(H().Start(), 0);
    }
    // The usual command: defaults 山田 and 太郎, names into gs:0 and gs:1.
    void StartNameEntry() { StartGame(Utf8(u8"    cmd 78 \"山田\" \"太郎\" &gs:0 &gs:1\n")); }

    void Queue(std::initializer_list<DialogAction> actions)
    {
        for (const DialogAction& a : actions)
            P().dialogActions.push_back(a);
    }
    void Answer(MsgResult answer) { P().answers.push_back(answer); }

    // Frames until the script went past the command.
    void RunCommand()
    {
        for (int i = 0; i < 10 && gQRBMachine->GameInts[0] == 0; ++i)
            ASSERT_TRUE(H().Frame());
        ASSERT_EQ(gQRBMachine->GameInts[0], 1) << "the script never went past the dialog";
    }

    // A game string as stored, its terminating zero included.
    static std::string Stored(int32_t index)
    {
        const SizedBuffer& s = gQRBMachine->GameStrings[index];
        return std::string(reinterpret_cast<const char*>(s.bytes.get()), static_cast<size_t>(s.length));
    }
    static std::string WithZero(const std::string& text) { return text + std::string(1, '\0'); }

    headless::HeadlessPlatform& P() { return H().Platform(); }
    EngineHarness& H() { return *harness; }
    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
};

// ---- accepted names are stored ---------------------------------------------------------------

TEST_F(NameEntryTest, DefaultsAcceptedWithYesAreStoredWithTheirZero)
{
    StartNameEntry();
    gEngineState.skipMode = 1;
    gEngineState.autoMode = 1;
    Queue({DialogAction::Press(kOk)});
    Answer(MsgResult::Yes);
    RunCommand();

    ASSERT_EQ(P().dialogs.size(), 1u);
    const headless::RecordedDialog& d = P().dialogs[0];
    EXPECT_EQ(d.title, "名前を入力してください");
    EXPECT_EQ(d.fieldsAtStart.at(kFamily), "山田");
    EXPECT_EQ(d.fieldsAtStart.at(kGiven), "太郎");
    EXPECT_EQ(d.result, 1);
    EXPECT_FALSE(d.ranOut);

    ASSERT_EQ(P().boxes.size(), 1u);
    EXPECT_EQ(P().boxes[0].caption, "確認");
    EXPECT_EQ(P().boxes[0].text, Confirmation("山田", "太郎"));
    EXPECT_EQ(P().boxes[0].buttons, platform::MsgButtons::YesNo);

    EXPECT_EQ(Stored(0), WithZero("山田"));
    EXPECT_EQ(Stored(1), WithZero("太郎"));
    EXPECT_EQ(gEngineState.skipMode, 0);
    EXPECT_EQ(gEngineState.autoMode, 0);
}

// The longest names: three full-width characters and six single bytes, each stored as it was
// given plus its zero (7 bytes).
TEST_F(NameEntryTest, SixByteNamesAreStoredWhole)
{
    StartNameEntry();
    Queue({DialogAction::SetText(kFamily, "あいう"), DialogAction::SetText(kGiven, "abcdef"),
           DialogAction::Press(kOk)});
    Answer(MsgResult::Yes);
    RunCommand();
    EXPECT_EQ(gQRBMachine->GameStrings[0].length, 7);
    EXPECT_EQ(Stored(0), WithZero("あいう"));
    EXPECT_EQ(Stored(1), WithZero("abcdef"));
}

// ---- the rules of OK -------------------------------------------------------------------------

enum class Outcome { Confirmation, Length, Forbidden, Kana };

// Every case is one press of OK in one dialog: a refusal keeps the dialog open, and so does No
// to the confirmation, so the next case follows in the same dialog.
TEST_F(NameEntryTest, OkRefusesNamesByTheRulesInOrder)
{
    const struct {
        const char* what;
        std::string family;
        std::string given;
        Outcome outcome;
    } cases[] = {
        {"one letter each", "a", "b", Outcome::Confirmation},
        {"three full-width characters", "あいう", "かきく", Outcome::Confirmation},
        {"six letters", "abcdef", "x", Outcome::Confirmation},
        {"three letters", "abc", "xyz", Outcome::Confirmation},
        {"empty family", "", "太郎", Outcome::Length},
        {"empty given", "山田", "", Outcome::Length},
        {"four full-width characters", "あいうえ", "太郎", Outcome::Length},
        {"seven letters", "abcdefg", "x", Outcome::Length},
        {"seven letters given", "x", "abcdefg", Outcome::Length},
        {"three characters and a letter", "あいうa", "x", Outcome::Length},
        {"length before brackets", "あいう「", "x", Outcome::Length},
        {"opening bracket", "「あ", "x", Outcome::Forbidden},
        {"closing bracket", "x", "』", Outcome::Forbidden},
        {"full stop", "あ。", "x", Outcome::Forbidden},
        {"comma", "x", "，", Outcome::Forbidden},
        {"ideographic comma", "、", "x", Outcome::Forbidden},
        {"half-width parenthesis", "(a", "x", Outcome::Forbidden},
        {"half-width brace", "x", "a}", Outcome::Forbidden},
        {"half-width full stop", "a.b", "x", Outcome::Forbidden},
        {"question mark", "a?", "x", Outcome::Forbidden},
        {"exclamation mark", "x", "a!", Outcome::Forbidden},
        {"full-width question mark", "？", "x", Outcome::Forbidden},
        {"full-width exclamation mark", "x", "！", Outcome::Forbidden},
        {"space", "a b", "x", Outcome::Forbidden},
        {"full-width space", "あ　い", "x", Outcome::Forbidden},
        {"brackets before kana", "「\xB1", "x", Outcome::Forbidden},
        {"half-width katakana", "\xB1", "x", Outcome::Kana},
        {"half-width katakana given", "x", "\xB6\xC5", Outcome::Kana},
        {"lowest half-width kana", "\xA6", "x", Outcome::Kana},
        {"highest half-width kana", "x", "\xDF", Outcome::Kana},
        // Characters are walked, not bytes: a second byte that looks like something else counts
        // for nothing (か ends in 0xA9, ー in '[', ＋ in '{', ａ before '@' looks like 0x8140).
        {"kana whose second byte is in the half-width range", "か", "が", Outcome::Confirmation},
        {"long vowel mark", "ー", "x", Outcome::Confirmation},
        {"full-width plus", "＋", "x", Outcome::Confirmation},
        {"full-width a before @", "ａ@", "x", Outcome::Confirmation},
        {"full-width full stop", "．", "x", Outcome::Confirmation},
        {"half-width corner bracket", "\xA2", "x", Outcome::Confirmation},
        {"half-width bytes below the kana", "\xA1\xA3\xA4\xA5", "x", Outcome::Confirmation},
    };

    StartNameEntry();
    for (const auto& c : cases) {
        Queue({DialogAction::SetText(kFamily, c.family), DialogAction::SetText(kGiven, c.given),
               DialogAction::Press(kOk)});
        if (c.outcome == Outcome::Confirmation)
            Answer(MsgResult::No);
    }
    Queue({DialogAction::SetText(kFamily, "end"), DialogAction::SetText(kGiven, "end"), DialogAction::Press(kOk)});
    Answer(MsgResult::Yes);
    RunCommand();

    ASSERT_EQ(P().dialogs.size(), 1u);
    const headless::RecordedDialog& d = P().dialogs[0];
    ASSERT_EQ(d.steps.size(), 3 * (std::size(cases) + 1));
    size_t boxesBefore = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const headless::RecordedDialog::Step& press = d.steps[3 * i + 2];
        ASSERT_EQ(press.boxes, boxesBefore + 1) << "one box for each press of OK";
        boxesBefore = press.boxes;
        const headless::RecordedBox& box = P().boxes[press.boxes - 1];
        EXPECT_EQ(box.owner, platform::MsgOwner::MainWindow);
        switch (c.outcome) {
        case Outcome::Confirmation:
            EXPECT_EQ(box.caption, "確認");
            EXPECT_EQ(box.text, Confirmation(c.family, c.given));
            EXPECT_EQ(box.buttons, platform::MsgButtons::YesNo);
            break;
        case Outcome::Length:
            EXPECT_EQ(box.caption, kRefusedCaption);
            EXPECT_EQ(box.text, kLengthText);
            break;
        case Outcome::Forbidden:
            EXPECT_EQ(box.caption, kRefusedCaption);
            EXPECT_EQ(box.text, kForbiddenText);
            break;
        case Outcome::Kana:
            EXPECT_EQ(box.caption, kRefusedCaption);
            EXPECT_EQ(box.text, kKanaText);
            break;
        }
        if (c.outcome != Outcome::Confirmation) {
            EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
        }
        // The dialog stays with the names as they were typed.
        EXPECT_EQ(press.fields.at(kFamily), c.family);
        EXPECT_EQ(press.fields.at(kGiven), c.given);
    }
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(Stored(0), WithZero("end"));
}

// No to the confirmation keeps what was typed; Escape or the close box does nothing; the
// defaults button puts both defaults back whatever the fields hold.
TEST_F(NameEntryTest, NoEscapeAndDefaultsKeepTheDialogOpen)
{
    StartNameEntry();
    Queue({DialogAction::SetText(kFamily, "佐藤"), DialogAction::SetText(kGiven, "花子"), DialogAction::Press(kOk),
           DialogAction::Press(kCancel), DialogAction::Press(kDefaults), DialogAction::SetText(kFamily, "鈴木"),
           DialogAction::Press(kOk)});
    Answer(MsgResult::No);
    Answer(MsgResult::Yes);
    RunCommand();

    const headless::RecordedDialog& d = P().dialogs.at(0);
    ASSERT_EQ(d.steps.size(), 7u);
    EXPECT_EQ(d.steps[2].fields.at(kFamily), "佐藤") << "No keeps the typed names";
    EXPECT_EQ(d.steps[2].fields.at(kGiven), "花子");
    EXPECT_EQ(d.steps[3].boxes, 1u) << "Escape shows nothing";
    EXPECT_EQ(d.steps[3].fields.at(kFamily), "佐藤") << "and changes nothing";
    EXPECT_EQ(d.steps[4].fields.at(kFamily), "山田") << "the defaults are back";
    EXPECT_EQ(d.steps[4].fields.at(kGiven), "太郎");
    ASSERT_EQ(P().boxes.size(), 2u);
    EXPECT_EQ(P().boxes[1].text, Confirmation("鈴木", "太郎"));
    EXPECT_EQ(Stored(0), WithZero("鈴木"));
    EXPECT_EQ(Stored(1), WithZero("太郎"));
}

// Typed text reaches the field as Shift-JIS; characters without a Shift-JIS form and control
// characters never get in.
TEST_F(NameEntryTest, TypedTextKeepsOnlyShiftJisCharacters)
{
    StartNameEntry();
    Queue({DialogAction::SetText(kFamily, ""), DialogAction::Type(kFamily, Utf8(u8"高\u0001\u00e9\U0001F600橋")),
           DialogAction::SetText(kGiven, ""), DialogAction::Type(kGiven, Utf8(u8"ｱ")), DialogAction::Press(kOk),
           DialogAction::SetText(kGiven, ""), DialogAction::Type(kGiven, Utf8(u8"\t一\x7f郎\n")),
           DialogAction::Press(kOk)});
    Answer(MsgResult::Yes);
    RunCommand();
    const headless::RecordedDialog& d = P().dialogs.at(0);
    EXPECT_EQ(d.steps[1].fields.at(kFamily), "高橋");
    EXPECT_EQ(d.steps[3].fields.at(kGiven), "\xB1") << "half-width katakana has a one-byte form";
    EXPECT_EQ(P().boxes.at(0).text, kKanaText);
    EXPECT_EQ(Stored(0), WithZero("高橋"));
    EXPECT_EQ(Stored(1), WithZero("一郎"));
}

// A field holding far more than a name is read as its first eight bytes at most, never half a
// character, and refused for its length.
TEST_F(NameEntryTest, OverlongFieldsAreRefusedForTheirLength)
{
    StartNameEntry();
    Queue({DialogAction::Type(kFamily, Utf8(u8"あいうえおかきくけこ")), DialogAction::Press(kOk),
           DialogAction::SetText(kFamily, "abcdefgあ"), DialogAction::Press(kOk),
           DialogAction::SetText(kFamily, "山田"), DialogAction::Press(kOk)});
    Answer(MsgResult::Yes);
    RunCommand();
    ASSERT_EQ(P().boxes.size(), 3u);
    EXPECT_EQ(P().boxes[0].text, kLengthText);
    EXPECT_EQ(P().boxes[1].text, kLengthText);
    EXPECT_EQ(Stored(0), WithZero("山田"));
}

TEST(ShiftJisCutTest, CutsOnCharacterBoundaries)
{
    const struct {
        std::string text;
        size_t maxBytes;
        std::string cut;
    } cases[] = {
        {"abcdefghij", 8, "abcdefgh"},
        {"abcdefg", 8, "abcdefg"},
        {"あいうえお", 8, "あいうえ"},
        {"aあいうえ", 8, "aあいう"},   // the fourth character would end at byte 9
        {"abcdefgあ", 8, "abcdefg"},
        {"あ", 1, ""},
        {"", 8, ""},
        {"\x82 ", 1, "\x82"},          // no pair: two single bytes
        {"ab\x82", 8, "ab\x82"},        // a lead byte at the end stands alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::CutShiftJis(c.text, c.maxBytes), c.cut) << c.text;
}

// ---- the defaults and the variables ----------------------------------------------------------

// Defaults are expanded into six bytes; a double-byte character cut by that end is left out
// instead of half of it.
TEST_F(NameEntryTest, DefaultsAreCutToSixBytesOnCharacters)
{
    StartGame(Utf8(u8R"(
    set gs:2 "山本"
    cmd 78 "aあいう" "\{gs 2}さん" &gs:0 &gs:1
)"));
    Queue({DialogAction::Press(kOk)});
    Answer(MsgResult::Yes);
    RunCommand();
    const headless::RecordedDialog& d = P().dialogs.at(0);
    EXPECT_EQ(d.fieldsAtStart.at(kFamily), "aあい");
    EXPECT_EQ(d.fieldsAtStart.at(kGiven), "山本さ");
    EXPECT_EQ(Stored(0), WithZero("aあい"));
}

// A dialog that cannot be shown says so; the game goes on with the names it had.
TEST_F(NameEntryTest, ADialogThatCannotBeShownLeavesTheNames)
{
    StartGame(Utf8(u8R"(
    set gs:0 "長い苗字です"
    set gs:1 "名\0"
    cmd 78 "山田" "太郎" &gs:0 &gs:1
)"));
    P().failDialog = true;
    RunCommand();
    ASSERT_EQ(P().boxes.size(), 1u);
    EXPECT_EQ(P().boxes[0].caption, "error");
    EXPECT_EQ(P().boxes[0].text, "Dialog表示失敗 in NameEntryDialog()");
    EXPECT_EQ(P().boxes[0].owner, platform::MsgOwner::MainWindow);
    EXPECT_EQ(Stored(0), "長い苗字です");
    EXPECT_EQ(Stored(1), WithZero("名"));
}

// A variable outside the store is reported (when read for the dialog and when written) and
// nothing is written; the other name is stored.
TEST_F(NameEntryTest, AGivenVariableOutsideTheStoreIsNotWritten)
{
    StartGame(Utf8(u8"    cmd 78 \"山田\" \"太郎\" &gs:0 &gs:9\n"));
    Queue({DialogAction::Press(kOk)});
    Answer(MsgResult::Yes);
    RunCommand();
    std::vector<std::string> errs;
    for (const headless::RecordedBox& box : P().boxes)
        if (box.caption == "err")
            errs.push_back(box.text);
    EXPECT_EQ(errs, std::vector<std::string>(2, "アクセスバイオレーションしてます＞＜"));
    EXPECT_EQ(Stored(0), WithZero("山田"));
}

} // namespace
