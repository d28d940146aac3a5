#include "commands/MessageCommands.h"

#include <cstring>

#include "commands/CommandArgs.h"
#include "core/CommandTable.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/Clock.h"
#include "platform/KeyCodes.h"
#include "platform/MessageBox.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/MessageHistory.h"
#include "screens/RClickProcess.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"
#include "sound/SoundChannels.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

// The command's values in CommandContext::scratch; they survive frames, interruptions and saves.
enum Scratch : int32_t {
    kWindow = 0,       // index in gMessageFlows
    kHasVoice = 1,     // 1 when the message has a voice
    kNumber = 2,       // the message number: its read flag in CommonFlags
    kWasRead = 3,      // 1 when the flag was set as the message began
    kAutoDeadline = 4, // tick count at which an auto-mode page turns
    kVoiceStart = 5,   // tick count at which the voice started; 0 when none
    kIconsDrawn = 6,   // wait icons drawn during this page wait, one bit per icon
};

constexpr int32_t kTextSize = 1024;
constexpr uint32_t kVoiceTailMs = 1000;
// A page of at most 1023 bytes needs far fewer steps than this; a window whose geometry lets
// no character fit would otherwise step forever inside one frame.
constexpr int32_t kStepLimit = 4 * kTextSize;

const char kBadArgument[] = "引数が不正です in MessageFlowReady()";

int32_t* Scratch()
{
    return gEngineState.command.scratch;
}

bool ReadFlagInStore(int32_t number)
{
    const QRBMachine& m = *gQRBMachine;
    return number >= 0 && number < m.counts.commonFlagCount && m.CommonFlags;
}

bool IsRead(int32_t number)
{
    if (!ReadFlagInStore(number)) {
        ShowAccessViolation();
        return false;
    }
    return gQRBMachine->CommonFlags[number] != 0;
}

void MarkRead(int32_t number)
{
    if (!ReadFlagInStore(number)) {
        ShowAccessViolation();
        return;
    }
    gQRBMachine->CommonFlags[number] = 1;
}

// The window the running message types into. It may have gone while the command waited (an
// interrupting script can make the windows again): the game then ends as on a bad argument.
MessageFlow* CurrentWindow()
{
    return GetMessageFlow(Scratch()[kWindow]);
}

// The frame animation reads the input in the frame function; a second poll there would eat
// the releases. Once no transition is pending nobody else polls, whatever kind is left set.
void PollUnlessAnimating()
{
    if (gMainCompositor && gMainCompositor->AnimatesFrames() && gEngineState.transitionPending)
        return;
    PollInput();
}

// Whether the text is skipped now. An unread message is never skipped unless the player chose
// to skip unread text too; the waits then also leave skip mode.
bool SkipsText(bool leaveSkipModeWhenUnread)
{
    const int32_t skipUnread = gQRBMachine->GetCommonInt(gEngineState.skipUnreadVar);
    const bool held = IsCtrlHeld() || gEngineState.skipMode;
    if (skipUnread != 0 || Scratch()[kWasRead] != 0)
        return held;
    if (leaveSkipModeWhenUnread)
        gEngineState.skipMode = 0;
    return false;
}

void PresentWindow(const MessageFlow& w)
{
    if (gScreenSurface)
        BltToWindow(*gScreenSurface, w.windowRect.x, w.windowRect.y, w.windowRect.w, w.windowRect.h,
            w.windowRect.x, w.windowRect.y);
}

void RestoreWindow(const MessageFlow& w)
{
    if (gScreenSurface && gBackSurface)
        gScreenSurface->BltRect(gBackSurface, w.windowRect);
}

void SetAutoDeadline(const MessageFlow& w)
{
    int32_t* s = Scratch();
    const int32_t perChar = gQRBMachine->GetCommonInt(gEngineState.autoWaitVar);
    const uint32_t now = platform::TimeGetTime();
    const uint32_t voiceStart = static_cast<uint32_t>(s[kVoiceStart]);
    const uint32_t voiceMs = voiceStart != 0 ? VoiceDurationMs(w.voiceChannel) : 0;
    s[kAutoDeadline] = static_cast<int32_t>(AutoModeDeadline(now, perChar, w.charCount, voiceStart, voiceMs));
}

void EnterPageWait(const MessageFlow& w)
{
    if (gEngineState.autoMode)
        SetAutoDeadline(w);
    Scratch()[kIconsDrawn] = 0;
    gEngineState.command.state = 2;
}

// A new page while typing: the finished page to the history, then the window cleared on screen.
// Typing restores before it shows; laying out a rest of page shows the old page first.
void TurnPage(MessageFlow& w, bool typing)
{
    if (w.toBacklog && gBacklog)
        gBacklog->AddEntry(Scratch()[kWindow], w.shown.c_str());
    (w.*w.newPageHandler)();
    if (typing) {
        RestoreWindow(w);
        PresentWindow(w);
    } else {
        PresentWindow(w);
        RestoreWindow(w);
    }
}

// A line end. When the new line runs off the bottom the page is cleared for the next one; it
// reaches the history now, but the window keeps it on the screen until the next character
// comes, so a click wait or the end of the text right after it still shows it.
void EndLine(MessageFlow& w, bool typing)
{
    const String page = w.shown;
    if (w.NewLineKeepingPage() != 1)
        return;
    if (w.toBacklog && !page.IsEmpty() && gBacklog)
        gBacklog->AddEntry(Scratch()[kWindow], page.c_str());
    // Laid out at once, the page's last characters reach the window before they go.
    if (!typing)
        PresentWindow(w);
}

// Takes a kept page off the screen when the next step lays out a character, not a control
// byte or the end of the text.
void RestoreBeforeTheNextCharacter(MessageFlow& w)
{
    if (w.keptPage.IsEmpty() || w.pos < 0 || w.pos >= w.size)
        return;
    if (static_cast<uint8_t>(w.text[w.pos]) < 0x20)
        return;
    RestoreWindow(w);
    w.DropKeptPage();
}

int EndText(const MessageFlow& w)
{
    const int32_t* s = Scratch();
    if (s[kHasVoice])
        StopVoice(w.voiceChannel);
    MarkRead(s[kNumber]);
    return Complete();
}

// The rest of the page at once, shown when it reaches the page wait or the end of the text.
int MessageFlowFinishPage()
{
    MessageFlow* w = CurrentWindow();
    if (!w)
        return FailCommand(kBadArgument);
    for (int32_t steps = 0; steps < kStepLimit; ++steps) {
        RestoreBeforeTheNextCharacter(*w);
        switch ((w->*w->stepHandler)()) {
        case StepResult::NewLine:
            EndLine(*w, false);
            break;
        case StepResult::PageWait:
            PresentWindow(*w);
            EnterPageWait(*w);
            return 0;
        case StepResult::NewPage:
            TurnPage(*w, false);
            break;
        case StepResult::End:
            PresentWindow(*w);
            return EndText(*w);
        default: // a drawn character or an ignored control byte
            break;
        }
    }
    PresentWindow(*w);
    return EndText(*w);
}

// Icon i's bit in the drawn set.
int32_t IconBit(int32_t i)
{
    return 1 << i;
}

// Takes every icon drawn during this wait off the screen, and the icon always (-1 none) in any
// case.
void RestoreDrawnIcons(int32_t always)
{
    int32_t& drawn = Scratch()[kIconsDrawn];
    for (int32_t i = 0; i < WaitIconTable::kIconCount; ++i)
        if (i == always || (drawn & IconBit(i)) != 0)
            RestoreWaitIcon(i);
    drawn = 0;
}

const CommandHandler kMessageFlowStates[] = {
    MessageFlowReady, MessageFlowStep, MessageFlowWaitClick, MessageFlowWaitChar, MessageFlowInstant,
};

} // namespace

uint32_t AutoModeDeadline(uint32_t now, int32_t perChar, int32_t charCount, uint32_t voiceStart, uint32_t voiceMs)
{
    const int64_t typedMs = static_cast<int64_t>(perChar) * charCount;
    uint32_t deadline = now + static_cast<uint32_t>(typedMs);
    if (voiceStart != 0) {
        const uint32_t elapsed = now - voiceStart;
        if (static_cast<int64_t>(voiceMs) > typedMs + elapsed)
            deadline = now + (voiceMs - elapsed) + kVoiceTailMs;
    }
    return deadline;
}

int MessageFlowCommand()
{
    return DispatchState(kMessageFlowStates, "MessageFlowCommand");
}

int MessageFlowReady()
{
    int32_t* s = Scratch();
    s[kNumber] = PopNumber();
    s[kWasRead] = IsRead(s[kNumber]) ? 1 : 0;
    s[kHasVoice] = PopNumber() == 3 ? 1 : 0;
    StackValue text;
    gQRBMachine->Pop(text);
    StackValue voice{};
    if (s[kHasVoice])
        gQRBMachine->Pop(voice);

    int32_t index;
    if (!ReadInt(PopValue(), index))
        return FailCommand(kBadArgument);
    MessageFlow* w = GetMessageFlow(index);
    if (!w)
        return FailCommand(kBadArgument);
    s[kWindow] = index;

    bool voiceLoaded = false;
    if (s[kHasVoice]) {
        char name[kTextSize] = {};
        ExpandStringArg(voice, name, kTextSize);
        voiceLoaded = LoadVoice(name, w->voiceChannel);
        if (!voiceLoaded)
            platform::ShowMessageBox(platform::MsgOwner::MainWindow, "Voiceファイルロードに失敗 in MessageFlowReady()", "Warning");
        w->voiceName = String(name);
        const int32_t pen[2] = {w->penX, w->penY - w->textArea.y};
        // A ninth voice on a page is dropped; the message goes on.
        if (gBacklog)
            gBacklog->AddVoice(pen, name);
    } else {
        w->voiceName.Clear();
    }

    char body[kTextSize] = {};
    ExpandStringArg(text, body, kTextSize);
    w->SetText(body);

    gWaitIcons.icons[WaitIconTable::kClickIcon].frame = 0;
    PollInput();
    if (SkipsText(false)) {
        gEngineState.command.state = 4;
        return 0;
    }

    // A voice that could not be loaded is not played: the channel still holds the voice before.
    s[kVoiceStart] = 0;
    if (voiceLoaded) {
        if (!PlayVoice(w->voiceChannel))
            platform::ShowMessageBox(platform::MsgOwner::MainWindow, "Voice再生に失敗 in MessageFlowReady()", "error");
        s[kVoiceStart] = static_cast<int32_t>(platform::TimeGetTime());
    }

    const bool whole = w->instant != 0 || gQRBMachine->GetCommonInt(gEngineState.instantTextVar) != 0;
    gEngineState.command.state = whole ? 4 : 1;
    return 0;
}

int MessageFlowStep()
{
    MessageFlow* w = CurrentWindow();
    if (!w)
        return FailCommand(kBadArgument);
    for (int32_t steps = 0; steps < kStepLimit; ++steps) {
        RestoreBeforeTheNextCharacter(*w);
        switch ((w->*w->stepHandler)()) {
        case StepResult::Drawn:
            PresentWindow(*w);
            gEngineState.command.state = 3;
            return 0;
        case StepResult::NewLine:
            EndLine(*w, true);
            break;
        case StepResult::PageWait:
            EnterPageWait(*w);
            return 0;
        case StepResult::NewPage:
            TurnPage(*w, true);
            break;
        case StepResult::End:
            return EndText(*w);
        default: // control bytes without an effect
            break;
        }
    }
    PresentWindow(*w);
    return EndText(*w);
}

int MessageFlowWaitChar()
{
    MessageFlow* w = CurrentWindow();
    if (!w)
        return FailCommand(kBadArgument);
    PollUnlessAnimating();
    if (IsDecisionReleased())
        return MessageFlowFinishPage();
    if (SkipsText(true))
        return MessageFlowFinishPage();
    if (w->Check())
        gEngineState.command.state = 1;
    return 0;
}

int MessageFlowInstant()
{
    return MessageFlowFinishPage();
}

int MessageFlowWaitClick()
{
    int32_t* s = Scratch();
    PollUnlessAnimating();
    if (!gEngineState.autoMode) {
        if (SkipsText(true)) {
            // The icon must not stay on the screen while the rest of the text goes by.
            RestoreDrawnIcons(-1);
            gEngineState.command.state = 4;
            return 0;
        }
        if (ProcessSystemButton())
            return 1;
        if (gEngineState.rclickEnabled && (IsMouseButtonReleased(1) || IsKeyReleased(DIK_ESCAPE)) &&
            ReadyToJumpRClickProcess())
            return 1;
    }

    const int32_t icon = gEngineState.autoMode ? WaitIconTable::kAutoIcon : WaitIconTable::kClickIcon;
    WaitIcon& current = gWaitIcons.icons[icon];
    if (current.enabled && current.timer.Check()) {
        // The mode changed during the wait: the other icon's last frame goes first.
        const int32_t other = icon == WaitIconTable::kAutoIcon ? WaitIconTable::kClickIcon : WaitIconTable::kAutoIcon;
        if ((s[kIconsDrawn] & IconBit(other)) != 0) {
            RestoreWaitIcon(other);
            s[kIconsDrawn] &= ~IconBit(other);
        }
        DrawWaitIcon(icon);
        s[kIconsDrawn] |= IconBit(icon);
    }

    bool pageEnds;
    if (gEngineState.autoMode)
        pageEnds = platform::TimeReachedWrapping(static_cast<uint32_t>(s[kAutoDeadline]));
    else
        pageEnds = IsDecisionReleased();
    if (!pageEnds)
        return 0;
    gEngineState.command.state = gQRBMachine->GetCommonInt(gEngineState.instantTextVar) != 0 ? 4 : 1;
    RestoreDrawnIcons(icon);
    return 0;
}

int StartSkip()
{
    if (!ChoiceMenuShown())
        gEngineState.skipMode = 1;
    return Complete();
}

int EnableWaitIcon()
{
    const int32_t on = PopNumber();
    const int32_t index = PopNumber();
    // Icons other than the three do not exist; the command still completes.
    if (WaitIcon* icon = gWaitIcons.Get(index))
        icon->enabled = on != 0 ? 1 : 0;
    return Complete();
}

int SetWaitIcon()
{
    const int32_t intervalMs = PopNumber();
    const int32_t frames = PopNumber();
    const int32_t h = PopNumber();
    const int32_t w = PopNumber();
    const int32_t srcY = PopNumber();
    const int32_t srcX = PopNumber();
    const int32_t y = PopNumber();
    const int32_t x = PopNumber();
    const int32_t layer = PopNumber();
    const int32_t index = PopNumber();
    if (WaitIcon* icon = gWaitIcons.Get(index)) {
        icon->layer = layer;
        icon->x = x;
        icon->y = y;
        icon->srcX = srcX;
        icon->srcY = srcY;
        icon->w = w;
        icon->h = h;
        icon->frameCount = frames;
        icon->timer.SetInterval(intervalMs);
    }
    return Complete();
}

int SetAutoModeWaitVar()
{
    gEngineState.autoWaitVar = PopNumber();
    return Complete();
}

int StoreSystemVarIndex()
{
    gEngineState.spareVar = PopNumber();
    return Complete();
}

int StartAutoMode()
{
    if (!ChoiceMenuShown())
        gEngineState.autoMode = 1;
    return Complete();
}

int StopAutoMode()
{
    gEngineState.autoMode = 0;
    return Complete();
}

