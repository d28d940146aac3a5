/*
 * Turns what the script interpreter reports into engine commands and carries out those that steer
 * scripts, wait, and work on variables and texts. RunQRB lets the machine run until it stops and
 * puts the next command number into the shared CommandContext; the other handlers pop their
 * arguments from the machine's stack, last pushed first. Most finish through Complete, while those
 * that switch scripts set up the stack and program counter themselves. The waits span frames, so
 * they keep their values in the context's scratch, where an interrupting script can put them aside
 * and ReturnQRB bring them back.
 */
#include "commands/LanguageCommands.h"

#include <cstring>

#include "commands/ChoiceCommands.h"
#include "commands/CommandArgs.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "core/Random.h"
#include "core/String.h"
#include "pack/ScriptFinder.h"
#include "platform/Clock.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

// Length of a click wait in auto mode when the script gives 0 as its time.
constexpr int32_t kAutoWaitMs = 800;

// The index comes from the script, so one outside the store is reported and nothing is written;
// the calling command still completes.
void StoreGameFlag(int32_t index, uint8_t value)
{
    if (index < 0 || index >= gQRBMachine->counts.gameFlagCount || !gQRBMachine->GameFlags) {
        ShowAccessViolation();
        return;
    }
    gQRBMachine->GameFlags[index] = value;
}

void StoreText(int32_t index, const char* text, size_t length)
{
    // The size passed includes the closing zero, so text[length] must be that zero.
    gQRBMachine->SetGameString(index, static_cast<int32_t>(length) + 1, text);
}

int WaitTimerReady()
{
    gEngineState.command.scratch[0] = PopNumber();
    gEngineState.command.state = 1;
    return 0;
}

int WaitTimerWait()
{
    PollInput();
    // Result 1 tells the script that the wait was cut short, 0 that the time ran out.
    if (IsCtrlHeld() || gEngineState.skipMode)
        return Complete(1);
    // Time counts from StartTimer, not from the start of this wait: with 500 asked and 300 ms
    // already gone, about 200 ms remain.
    if (platform::TimeReached(gTimerBase + static_cast<uint32_t>(gEngineState.command.scratch[0])))
        return Complete(0);
    return 0;
}

int WaitClickReady()
{
    CommandContext& c = gEngineState.command;
    c.scratch[0] = PopNumber();
    // A first poll here, so a release from before the wait does not count.
    PollInput();
    gWaitClickStart = platform::TimeGetTime();
    if (gEngineState.autoMode)
        c.scratch[1] = static_cast<int32_t>(platform::TimeGetTime() +
                                            static_cast<uint32_t>(c.scratch[0] != 0 ? c.scratch[0] : kAutoWaitMs));
    c.state = 1;
    return 0;
}

int WaitClickWait()
{
    const CommandContext& c = gEngineState.command;
    PollInput();
    if (IsCtrlHeld() || gEngineState.skipMode || IsDecisionReleased())
        return Complete(1);
    // A time from the script wins over auto mode. With 0, only auto mode ends the wait by itself,
    // at the deadline kept in scratch[1].
    if (c.scratch[0] != 0) {
        if (platform::TimeReached(gWaitClickStart + static_cast<uint32_t>(c.scratch[0])))
            return Complete(0);
    } else if (gEngineState.autoMode && platform::TimeReached(static_cast<uint32_t>(c.scratch[1]))) {
        return Complete(0);
    }
    return 0;
}

// Bytes covered by `count` characters from byte `from`, a Shift-JIS pair counting as one.
int32_t CharacterBytes(const char* text, int32_t length, int32_t from, int32_t count)
{
    // For a one-byte letter, a pair and another letter, two characters from byte 0 cover 1 + 2 = 3
    // bytes. A lead byte at the very end counts as one, so the sum never runs past the text.
    int32_t at = from;
    for (int32_t i = 0; i < count && at < length; ++i)
        at += (at + 1 < length && IsSjisDoubleByte(text + at)) ? 2 : 1;
    return at - from;
}

} // namespace

int RunQRB()
{
    const int32_t r = gQRBMachine->Run();
    CommandContext& c = gEngineState.command;
    StackValue v;
    switch (r) {
    case RunEnd:
        c.command = 1;
        break;
    case RunCommand:
        // The command number lies on top of the command's arguments; it must come off before the
        // handler pops them.
        gQRBMachine->Pop(v);
        c.command = v.value;
        break;
    case RunLine:
        gQRBMachine->Pop(v);
        ShowQRBLineInTitle(v.value);
        break;
    case RunReturn:
        c.command = 2;
        break;
    case RunYield:
        break;
    default:
        ShowQRBError(r);
        c.command = 1;
        break;
    }
    return 0;
}

int Quit()
{
    gMainWindow->Destroy();
    return 1;
}

int ReturnQRB()
{
    String name;
    int32_t returnPc = 0;
    bool fromInterrupt = false;
    if (!gQRBMachine->PopFrame(name, returnPc, fromInterrupt)) {
        // A return from a script that nobody called: the game ends, as after a script error.
        ShowQRBError(RunFrameUnderflow);
        gEngineState.command.command = 1;
        return 0;
    }
    if (!FindAndLoadQRB(name.c_str()))
        return FailCommand("QRBファイルロードに失敗 in ReturnQRB()");
    // The return address belongs to the caller's script, so it is set once that script is loaded.
    gQRBMachine->pc = returnPc;
    if (fromInterrupt) {
        // contextDepth is the index of the top entry, and -1 means none: taking entry 0 leaves -1.
        if (gEngineState.contextDepth < 0 || gEngineState.contextDepth >= kContextStackSize)
            return FailCommand("中断したコマンドがありません in ReturnQRB()");
        // State and scratch come back together, so a wait goes on in the state it was interrupted
        // in.
        gEngineState.command = gEngineState.contextStack[gEngineState.contextDepth];
        gEngineState.contextDepth -= 1;
        ResumePutAsideMenu();
        return 0;
    }
    // Nothing is pushed here, as CallQRB has already left the call's result on the stack.
    return 1;
}

int LoadQRB()
{
    char name[128];
    PopText(name, sizeof name);
    if (!FindAndLoadQRB(name))
        return FailCommand("QRBファイルロードに失敗 in LoadQRB()");
    // Complete is not used, since it would step past a command in the newly loaded script.
    return 1;
}

int CallQRB()
{
    StackValue v;
    gQRBMachine->Pop(v);
    // The frame must hold the place after the call, or the return would run the call again; so the
    // step comes before PushFrame, and both before the load.
    gQRBMachine->pc += 1;
    gQRBMachine->PushFrame(false);
    char name[128] = {};
    ExpandStringArg(v, name, sizeof name);
    if (!FindAndLoadQRB(name))
        return FailCommand("QRBファイルロードに失敗 in CallQRB()");
    gQRBMachine->Push(ValueType::Int, 0);
    return 1;
}

int SetWindowTitle()
{
    char title[128];
    PopText(title, sizeof title);
    SetWindowTitleText(title);
    gMainWindow->SetCaption(gEngineState.windowTitle);
    return Complete(0);
}

int StartTimer()
{
    // Several timer waits after one start share this base, so time spent between them does not add
    // up.
    gTimerBase = platform::TimeGetTime();
    return Complete(0);
}

int WaitTimer()
{
    // CommandContext::state picks the entry, so the order must match the numbers the handlers set.
    static const CommandHandler states[] = {WaitTimerReady, WaitTimerWait};
    return DispatchState(states, "WaitTimer");
}

int WaitClick()
{
    static const CommandHandler states[] = {WaitClickReady, WaitClickWait};
    return DispatchState(states, "WaitClick");
}

int GetRandom()
{
    const int32_t result = PopNumber();
    const int32_t n = PopNumber();
    // A range below 1 stores 0, which also keeps the remainder from dividing by zero.
    StoreGameInt(result, n < 1 ? 0 : Random() % n);
    return Complete(0);
}

int CompareString()
{
    const int32_t result = PopNumber();
    char b[1024], a[1024];
    PopText(b, sizeof b);
    PopText(a, sizeof a);
    StoreGameFlag(result, std::strcmp(a, b) == 0 ? 1 : 0);
    return Complete(0);
}

int ClearGameVariables()
{
    // Only the game variables are reset; the common ones keep their values. The string store is
    // allocated anew at the same count.
    QRBMachine& m = *gQRBMachine;
    if (m.GameInts)
        for (int32_t i = 0; i < m.counts.gameIntCount; ++i)
            m.GameInts[i] = 0;
    if (m.GameFlags)
        for (int32_t i = 0; i < m.counts.gameFlagCount; ++i)
            m.GameFlags[i] = 0;
    if (m.counts.gameStringCount > 0)
        m.AllocGameStringVars(m.counts.gameStringCount);
    return Complete(0);
}

int MidString()
{
    const int32_t result = PopNumber();
    char source[256];
    PopText(source, sizeof source);
    const int32_t count = PopNumber();
    const int32_t start = PopNumber();
    const int32_t byteMode = PopNumber();

    const int32_t length = static_cast<int32_t>(std::strlen(source));
    int32_t offset, bytes;
    // Positions count from 1. For a letter, a pair and a letter, start 2 and count 1 give offset 1
    // and 2 bytes, the whole pair; byte mode would take just its first byte.
    if (byteMode == 0) {
        offset = start <= 1 ? 0 : CharacterBytes(source, length, 0, start - 1);
        bytes = count <= 0 ? 0 : CharacterBytes(source, length, offset, count);
    } else {
        // Any start below 1 lies before the text (and start - 1 must not overflow).
        offset = start < 1 ? -1 : start - 1;
        bytes = count;
    }
    // Mid keeps the part inside the text; a start before it or past it gives an empty part.
    const String part = (offset < 0 && byteMode != 0) ? String() : String(source).Mid(offset + 1, bytes);
    StoreText(result, part.c_str(), static_cast<size_t>(part.GetLength()));
    return Complete(0);
}

int ConcatString()
{
    const int32_t result = PopNumber();
    char a[256], b[256];
    // Two texts of at most 255 bytes and the closing zero need 511 bytes.
    char joined[512];
    PopText(b, sizeof b);
    PopText(a, sizeof a);
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    std::memcpy(joined, a, la);
    std::memcpy(joined + la, b, lb);
    joined[la + lb] = '\0';
    StoreText(result, joined, la + lb);
    return Complete(0);
}

int GetDateTime()
{
    int32_t vars[6]; // month, day, dayOfWeek, hour, minute, second
    for (int i = 5; i >= 0; --i)
        vars[i] = PopNumber();
    // One reading of the clock serves all six fields, so they belong to the same moment.
    const platform::LocalTime t = platform::GetLocalTime();
    const uint16_t fields[6] = {t.month, t.day, t.dayOfWeek, t.hour, t.minute, t.second};
    // A negative index means the script does not want that field.
    for (int i = 0; i < 6; ++i)
        if (vars[i] >= 0)
            StoreGameInt(vars[i], fields[i]);
    return Complete(0);
}

int NumberToString()
{
    // Room for one double-byte character and the closing zero.
    char pad[3];
    PopText(pad, sizeof pad);
    const int32_t width = PopNumber();
    const int32_t fullWidth = PopNumber();
    const int32_t result = PopNumber();
    const int32_t value = PopNumber();

    const String digits(value);
    // The longest number, -2147483648, has 11 characters, or 22 bytes in full width.
    char number[32];
    size_t numberLength = 0;
    for (int32_t i = 0; i < digits.GetLength(); ++i) {
        const char c = digits.c_str()[i];
        if (fullWidth == 0) {
            number[numberLength++] = c;
        } else if (c == '-') {
            // The full-width minus sign; the plain mapping would give a byte pair that is no character.
            number[numberLength++] = '\x81';
            number[numberLength++] = '\x7C';
        } else {
            number[numberLength++] = '\x82';
            // In Shift-JIS the full-width digits start at 82 4F, so '5' (0x35) becomes 82 54.
            number[numberLength++] = static_cast<char>(c + 0x1F);
        }
    }
    const int32_t characters = static_cast<int32_t>(fullWidth == 0 ? numberLength : numberLength / 2);
    const int32_t padBytes = fullWidth == 0 ? 1 : 2;
    // The text stays within the 255 bytes a string command handles; 64 bits, as any width
    // may come from the script.
    int64_t p = static_cast<int64_t>(width) - characters;
    // For 42 in half width there is room for 253 pads, in full width for (255 - 4) / 2 = 125.
    const int64_t room = (255 - static_cast<int64_t>(numberLength)) / padBytes;
    if (p > room)
        p = room;

    char text[256];
    size_t at = 0;
    // Width 5 and pad "0" turn 42 into 00042. The pad goes before a minus sign too, so -5 at width
    // 4 gives 00-5; a number wider than the width stays whole.
    for (int64_t i = 0; i < p; ++i)
        for (int32_t k = 0; k < padBytes; ++k)
            text[at++] = pad[k];
    std::memcpy(text + at, number, numberLength);
    at += numberLength;
    text[at] = '\0';
    // A one-byte pad in full-width mode leaves a zero inside: the text ends there.
    StoreText(result, text, std::strlen(text));
    return Complete(0);
}

void ShowQRBLineInTitle(int32_t line)
{
    // Built from the stored title, not from the present caption, so a new line marker replaces the
    // last one.
    const String caption = String(gEngineState.windowTitle) + gEngineState.subtitle + gQRBMachine->scriptName +
                           ".QRB=Line : " + String(line);
    gMainWindow->SetCaption(caption.c_str());
}
