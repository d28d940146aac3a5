/*
 * Lets the player enter a family and a given name in a modal dialog and hands accepted names to
 * script variables. NameEntryDialog pops the arguments and expands them into the shared buffers
 * below. While the dialog runs, NameEntryProcedure fills the fields from the default buffers,
 * checks what was typed and, once the player confirms, copies it to the result buffers. The
 * procedure has no other way to pass data than these buffers, so they must be filled before the
 * dialog runs.
 */
#include "commands/NameEntryCommands.h"

#include <cstring>

#include "core/EngineState.h"
#include "core/String.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "screens/Kinsoku.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"

namespace {

constexpr int32_t kIdDefaults = 1000;
constexpr int32_t kIdFamily = 1001;
constexpr int32_t kIdGiven = 1002;

constexpr size_t kNameSize = 7; // six bytes of name and the zero
constexpr size_t kEditSize = 9; // what OK reads of a field: eight bytes and the zero
// Lengths count Shift-JIS bytes, so six allow three full-width characters or six half-width ones.
// This must stay one below kNameSize.
constexpr size_t kMaxNameBytes = 6;

const char kRefusedCaption[] = "苗字／名前が正しくありません";
const char kLengthText[] = "苗字／名前が空白または全角４文字以上です。\n全角で３文字以下で入力してください。";
const char kForbiddenText[] = "\"？！、。，?!,.（）〔〕［］｛｝〈〉《》「」『』()[]{}\"の文字は使用できません。";
const char kKanaText[] = "半角カナ、スペースは使用できません";

// One set of buffers, kept from one use of the command to the next.
char gDefaultFamily[kNameSize];
char gDefaultGiven[kNameSize];
// Larger than a name on purpose: seven typed bytes arrive as seven and are refused, where a buffer
// of kNameSize would cut them to a valid six.
char gEditFamily[kEditSize];
char gEditGiven[kEditSize];
// Holds the variable's current text at first; the typed name replaces it only after Yes.
char gResultFamily[kNameSize];
char gResultGiven[kNameSize];
String gConfirmText;

const platform::DialogTemplate& NameEntryTemplate()
{
    using Kind = platform::DialogItemKind;
    static const platform::DialogTemplate dialog{
        "名前を入力してください",
        138,
        71,
        "ＭＳ Ｐゴシック",
        9,
        {
            {Kind::DefaultButton, platform::kDialogIdOk, "OK", 69, 52, 63, 14, true},
            {Kind::Button, kIdDefaults, "デフォルトに戻す", 4, 52, 62, 14, true},
            {Kind::Label, 0, "苗字：", 4, 9, 18, 8, false},
            {Kind::Label, 0, "名前：", 70, 9, 18, 8, false},
            {Kind::Edit, kIdFamily, "", 24, 6, 40, 14, true},
            {Kind::Edit, kIdGiven, "", 89, 6, 40, 14, true},
            {Kind::Label, 0, "※苗字／名前は最大で全角３文字です", 16, 24, 114, 8, false},
            {Kind::Label, 0, "※一部使用できない記号、文字があります", 6, 34, 123, 8, false},
        },
    };
    return dialog;
}

// Expands a text argument into a name buffer. A text cut by the buffer loses a double-byte
// character whose second byte did not fit, rather than keep half of it.
void ExpandName(const StackValue& value, char* dst, size_t size)
{
    std::memset(dst, 0, size);
    if (ExpandStringArg(value, dst, static_cast<int32_t>(size)))
        return;
    size_t n = 0;
    const size_t length = std::strlen(dst);
    while (n < length) {
        // Whole characters are stepped over, so a second byte is never tested as a lead byte.
        if (IsSjisDoubleByte(dst + n)) {
            n += 2;
            continue;
        }
        // Example: "A" and three full-width characters need seven bytes. If six are kept, index 5
        // holds a lone lead byte and n + 1 equals the length 6, so it is zeroed and five bytes
        // remain.
        if (platform::IsSjisLead(static_cast<uint8_t>(dst[n])) && n + 1 == length)
            dst[n] = '\0';
        ++n;
    }
}

// Walks by character, because second bytes can fall in the katakana range: か is 0x82 0xA9, and
// 0xA9 alone would be refused. The pair 0x81 0x40 is the full-width space.
bool HasKanaOrSpace(const char* name)
{
    for (const char* p = name; *p;) {
        if (IsSjisDoubleByte(p)) {
            if (static_cast<uint8_t>(p[0]) == 0x81 && static_cast<uint8_t>(p[1]) == 0x40)
                return true;
            p += 2;
            continue;
        }
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == 0x20 || (c >= 0xA6 && c <= 0xDF))
            return true;
        ++p;
    }
    return false;
}

void ReadField(platform::DialogWindow& dialog, int32_t id, char* buffer)
{
    // The copy below brings no zero of its own; this clearing supplies it. The limit of eight
    // bytes given to GetItemText keeps the copy inside the nine-byte buffer.
    std::memset(buffer, 0, kEditSize);
    const std::string text = dialog.GetItemText(id, kEditSize - 1);
    std::memcpy(buffer, text.data(), text.size());
}

class NameEntryProcedure : public platform::DialogProcedure {
public:
    void Init(platform::DialogWindow& dialog) override
    {
        dialog.SetItemText(kIdFamily, gDefaultFamily);
        dialog.SetItemText(kIdGiven, gDefaultGiven);
    }

    void Command(platform::DialogWindow& dialog, int32_t id) override
    {
        // The defaults button refills both fields and discards what was typed.
        if (id == kIdDefaults) {
            Init(dialog);
            return;
        }
        if (id != platform::kDialogIdOk)
            return; // Escape and the close box included: the dialog cannot be cancelled
        ReadField(dialog, kIdFamily, gEditFamily);
        ReadField(dialog, kIdGiven, gEditGiven);
        // Each refusal returns without End, so the dialog stays open with the player's text for
        // correction.
        switch (ValidateNames(gEditFamily, gEditGiven)) {
        case NameCheck::Length:
            dialog.ShowMessageBox(kLengthText, kRefusedCaption);
            return;
        case NameCheck::Forbidden:
            dialog.ShowMessageBox(kForbiddenText, kRefusedCaption);
            return;
        case NameCheck::Kana:
            dialog.ShowMessageBox(kKanaText, kRefusedCaption);
            return;
        case NameCheck::Ok:
            break;
        }
        gConfirmText.Clear();
        gConfirmText = String("苗字：") + gEditFamily + "　名前：" + gEditGiven + "\nでよろしいですか？";
        if (dialog.ShowMessageBox(gConfirmText.c_str(), "確認", platform::MsgButtons::YesNo) !=
            platform::MsgResult::Yes)
            return;
        // Seven of the nine bytes are enough: ValidateNames let through at most six, so the zero
        // is among them.
        std::memcpy(gResultFamily, gEditFamily, kNameSize);
        std::memcpy(gResultGiven, gEditGiven, kNameSize);
        gResultFamily[kNameSize - 1] = '\0';
        gResultGiven[kNameSize - 1] = '\0';
        // NameEntryDialog takes 1 as the sign that the result buffers hold confirmed names.
        dialog.End(1);
    }
};

} // namespace

bool HasForbiddenNameChar(const char* name)
{
    for (const char* p = name; *p;) {
        if (IsSjisDoubleByte(p)) {
            // The lead byte forms the high half: 0x81 and 0x49 give 0x8149, the full-width
            // exclamation mark. The casts keep bytes above 0x7F from turning negative.
            const int32_t code = static_cast<uint8_t>(p[0]) * 256 + static_cast<uint8_t>(p[1]);
            if (KinsokuTableHas(LineStartForbiddenFull, code) || KinsokuTableHas(OpeningBracketsFull, code) ||
                KinsokuTableHas(ClosingBracketsFull, code) || code == 0x8148 || code == 0x8149)
                return true;
            p += 2;
            continue;
        }
        // The half-width tables are searched with the byte in the high half, so "?" (0x3F) is
        // looked up as 0x3F00.
        const int32_t code = static_cast<uint8_t>(*p) * 256;
        if (KinsokuTableHas(LineStartForbiddenHalf, code) || KinsokuTableHas(OpeningBracketsHalf, code) ||
            KinsokuTableHas(ClosingBracketsHalf, code) || *p == '?' || *p == '!')
            return true;
        ++p;
    }
    return false;
}

// Each check covers both names before the next begins: a space in the family name and a bracket in
// the given name yield Forbidden, not Kana.
NameCheck ValidateNames(const char* family, const char* given)
{
    const size_t familyLength = std::strlen(family);
    const size_t givenLength = std::strlen(given);
    if (familyLength == 0 || familyLength > kMaxNameBytes || givenLength == 0 || givenLength > kMaxNameBytes)
        return NameCheck::Length;
    if (HasForbiddenNameChar(family) || HasForbiddenNameChar(given))
        return NameCheck::Forbidden;
    if (HasKanaOrSpace(family) || HasKanaOrSpace(given))
        return NameCheck::Kana;
    return NameCheck::Ok;
}

int NameEntryDialog()
{
    std::memset(gResultFamily, 0, sizeof gResultFamily);
    std::memset(gResultGiven, 0, sizeof gResultGiven);
    gEngineState.skipMode = 0;
    gEngineState.autoMode = 0;

    StackValue given, family, defaultGiven, defaultFamily;
    // The script pushes default family, default given, family, given, so they come off in reverse.
    gQRBMachine->Pop(given);
    gQRBMachine->Pop(family);
    gQRBMachine->Pop(defaultGiven);
    gQRBMachine->Pop(defaultFamily);
    // The names' current texts are read as every text argument is (a variable outside the store
    // is reported here); they are written back only with accepted names.
    ExpandName(given, gResultGiven, sizeof gResultGiven);
    ExpandName(family, gResultFamily, sizeof gResultFamily);
    ExpandName(defaultGiven, gDefaultGiven, sizeof gDefaultGiven);
    ExpandName(defaultFamily, gDefaultFamily, sizeof gDefaultFamily);

    NameEntryProcedure procedure;
    const int32_t result = platform::RunDialog(NameEntryTemplate(), procedure);
    if (result == platform::kDialogFailed)
        platform::ShowMessageBox(platform::MsgOwner::MainWindow, "Dialog表示失敗 in NameEntryDialog()", "error");
    // A dialog that never ran leaves the names as they were, not cut to six bytes.
    if (result == 1) {
        // The size includes the zero: three full-width characters give 6 + 1 = 7.
        gQRBMachine->SetGameString(family.value, static_cast<int32_t>(std::strlen(gResultFamily)) + 1, gResultFamily);
        gQRBMachine->SetGameString(given.value, static_cast<int32_t>(std::strlen(gResultGiven)) + 1, gResultGiven);
    }

    // Every outcome, a failed dialog included, moves the script on and pushes the same 0.
    gQRBMachine->pc += 1;
    gQRBMachine->Push(ValueType::Int, 0);
    return 1;
}
